// A minimal VST3 host for the tests: loads a built bundle's module as hosts
// do (dlopen, ModuleEntry, GetPluginFactory), makes instances through the
// factory and drives them only through the interface tables. Also the host's
// own objects a plug-in calls back: a memory stream and parameter changes.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <travesty/audio_processor.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/message.h>
#include <travesty/unit.h>

namespace vst3_host {

// Reads the object's first word as a pointer to its function table, so the caller must name the
// Table type the object really has. Since every interface table starts with FUnknown's slots,
// FUnknown works for any interface.
template <class Table>
const Table& tableOf(void* object) {
    return **static_cast<const Table* const*>(object);
}

// FUnknown's three slots followed by the stream's own, in the order the plug-in reads them; kTable
// below fills them.
struct BStreamTable : v3_funknown {
    v3_bstream stream;
};

// The four modules: name, the effect's four-character code, parameters.
struct Library {
    const char* name;
    // Four characters plus the terminator the string literals bring.
    char code[5];
    uint32_t params;
};
inline constexpr Library kLibraries[] = {
    {"Murkwell", "Mrkw", 10},
    {"Corvane", "Crvn", 8},
    {"Tessary", "Tssy", 6},
    {"Pamblet", "Pmbl", 5},
};

// A class id as Linux hosts hold it: "VFX3", the effect's code, "vst-efx3".
inline std::vector<uint8_t> classIdOf(const char* code) {
    // Sixteen bytes: 4 + 4 + 8, with the code's terminator left out; "Mrkw" gives
    // "VFX3Mrkwvst-efx3". `code` must have at least four readable bytes.
    std::vector<uint8_t> id(16);
    std::memcpy(id.data(), "VFX3", 4);
    std::memcpy(id.data() + 4, code, 4);
    std::memcpy(id.data() + 8, "vst-efx3", 8);
    return id;
}

#ifdef VST3_DIR
inline std::string modulePath(const std::string& name) {
#if defined(__aarch64__)
    return std::string(VST3_DIR) + "/" + name + ".vst3/Contents/aarch64-linux/" + name + ".so";
#else
    return std::string(VST3_DIR) + "/" + name + ".vst3/Contents/x86_64-linux/" + name + ".so";
#endif
}
#endif

#ifdef VST3_DIR
// One loaded module, unloaded when destroyed.
class Module {
public:
    explicit Module(const std::string& name) {
        // RTLD_NOW resolves every symbol at load, so a module with an unresolved symbol fails here
        // and not in a later call; RTLD_LOCAL keeps its symbols from the modules loaded after it.
        handle = dlopen(modulePath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        auto get = reinterpret_cast<v3_plugin_factory** (*)()>(dlsym(handle, "GetPluginFactory"));
        exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
        // Any missing entry point, or ModuleEntry answering false, leaves `factory` null, which
        // callers test; the handle stays set and the destructor closes it.
        if (entry == nullptr || get == nullptr || exit == nullptr || !entry(handle)) return;
        factory = get();
    }
    ~Module() {
        // ModuleExit runs only when a factory was obtained, so it follows a ModuleEntry that
        // succeeded.
        if (exit != nullptr && factory != nullptr) exit();
        if (handle != nullptr) dlclose(handle);
    }
    // Not copyable, so the handle is closed once.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const v3_plugin_factory_cpp& table() const { return tableOf<v3_plugin_factory_cpp>(factory); }

    void* handle = nullptr;
    v3_plugin_factory** factory = nullptr;

private:
    bool (*exit)() = nullptr;
};
#endif

// A stream over bytes in memory. Reads hand out at most `chunk` bytes at a
// time (hosts' streams may return less than asked); `failing` makes every
// read and write fail.
class MemoryStream {
public:
    // The default chunk of 1 << 30 bytes hands out in one read whatever is asked.
    explicit MemoryStream(std::vector<uint8_t> bytes = {}, int32_t chunk = 1 << 30)
        : data(std::move(bytes)), chunk(chunk) {}
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    // The face's first member is the table pointer, so its address serves as the stream object;
    // the face holds `this`, which is why copying is deleted.
    v3_bstream** stream() { return reinterpret_cast<v3_bstream**>(&face); }

    std::vector<uint8_t> data;
    size_t position = 0;
    int32_t chunk;
    bool failing = false;
    // Counts every read call, failed ones included.
    int reads = 0;

private:
    struct Face {
        const BStreamTable* table;
        MemoryStream* owner;
    };
    static MemoryStream& self(void* s) { return *static_cast<Face*>(s)->owner; }
    // No further interfaces; *obj is cleared so the caller holds no stale pointer.
    static v3_result V3_API query(void*, const v3_tuid, void** obj) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    // Serves as both addRef and release: the count is always 1 and the object lives as long as its
    // C++ scope.
    static uint32_t V3_API ref(void*) { return 1; }
    static v3_result V3_API read(void* s, void* buffer, int32_t size, int32_t* done) {
        MemoryStream& m = self(s);
        ++m.reads;
        // A negative size is refused before conversion to size_t would make it huge.
        if (m.failing || size < 0) return V3_INTERNAL_ERR;
        // At most the size asked, the chunk and what is left: 10 bytes left, chunk 3, asked 8
        // gives 3. At the end 0 bytes are handed out with V3_OK, so the end shows only through
        // *done.
        const size_t n = std::min({size_t(size), size_t(m.chunk), m.data.size() - m.position});
        std::copy_n(m.data.begin() + long(m.position), n, static_cast<uint8_t*>(buffer));
        m.position += n;
        if (done != nullptr) *done = int32_t(n);
        return V3_OK;
    }
    static v3_result V3_API write(void* s, void* buffer, int32_t size, int32_t* done) {
        MemoryStream& m = self(s);
        if (m.failing || size < 0) return V3_INTERNAL_ERR;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Writes always append, whatever the read position; only reads move `position`.
        m.data.insert(m.data.end(), bytes, bytes + size);
        if (done != nullptr) *done = size;
        return V3_OK;
    }
    static v3_result V3_API seek(void*, int64_t, int32_t, int64_t*) { return V3_NOT_IMPLEMENTED; }
    static v3_result V3_API tell(void* s, int64_t* pos) {
        *pos = int64_t(self(s).position);
        return V3_OK;
    }
    // Slot order: query, addRef, release, then read, write, seek, tell.
    static constexpr BStreamTable kTable = {{query, ref, ref}, {read, write, seek, tell}};
    Face face{&kTable, this};
};

// One parameter's points in a process call. A point with `fails` set is
// refused by get_point, as a host's broken queue might.
struct Point {
    int32_t offset;
    double value;
    bool fails = false;
};

// One parameter's queue as the plug-in reads it through its table.
class ParamQueue {
public:
    ParamQueue(uint32_t id, std::vector<Point> points) : id(id), points(std::move(points)) {}
    // The copy builds a new face pointing at the copy, not at `other`. With no move constructor
    // declared, vector growth uses it too, so every face keeps pointing at its own object.
    ParamQueue(const ParamQueue& other) : id(other.id), points(other.points) {}
    ParamQueue& operator=(const ParamQueue&) = delete;
    v3_param_value_queue** queue() { return reinterpret_cast<v3_param_value_queue**>(&face); }

    uint32_t id;
    std::vector<Point> points;

private:
    struct Face {
        const v3_param_value_queue_cpp* table;
        ParamQueue* owner;
    };
    static ParamQueue& self(void* s) { return *static_cast<Face*>(s)->owner; }
    static v3_result V3_API query(void*, const v3_tuid, void** obj) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static v3_param_id V3_API getId(void* s) { return self(s).id; }
    static int32_t V3_API count(void* s) { return int32_t(self(s).points.size()); }
    static v3_result V3_API get(void* s, int32_t index, int32_t* offset, double* value) {
        ParamQueue& q = self(s);
        // Indices outside the points and points marked `fails` are refused with V3_INVALID_ARG,
        // leaving *offset and *value untouched.
        if (index < 0 || size_t(index) >= q.points.size() || q.points[size_t(index)].fails) return V3_INVALID_ARG;
        *offset = q.points[size_t(index)].offset;
        *value = q.points[size_t(index)].value;
        return V3_OK;
    }
    // Queues are read-only: the plug-in cannot add points.
    static v3_result V3_API add(void*, int32_t, double, int32_t*) { return V3_NOT_IMPLEMENTED; }
    static constexpr v3_param_value_queue_cpp kTable = {{query, ref, ref}, {getId, count, get, add}};
    Face face{&kTable, this};
};

class ParamChanges {
public:
    explicit ParamChanges(std::vector<ParamQueue> queues = {}) : queues(std::move(queues)) {}
    // Copies each queue through ParamQueue's copy constructor, so the copied faces point at the
    // copied queues.
    ParamChanges(const ParamChanges& other) : queues(other.queues) {}
    ParamChanges& operator=(const ParamChanges&) = delete;
    v3_param_changes** changes() { return reinterpret_cast<v3_param_changes**>(&face); }

    std::vector<ParamQueue> queues;

private:
    struct Face {
        const v3_param_changes_cpp* table;
        ParamChanges* owner;
    };
    static ParamChanges& self(void* s) { return *static_cast<Face*>(s)->owner; }
    static v3_result V3_API query(void*, const v3_tuid, void** obj) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static uint32_t V3_API ref(void*) { return 1; }
    static int32_t V3_API count(void* s) { return int32_t(self(s).queues.size()); }
    static v3_param_value_queue** V3_API get(void* s, int32_t index) {
        ParamChanges& c = self(s);
        // An index outside the queues gives null rather than failing.
        return index >= 0 && size_t(index) < c.queues.size() ? c.queues[size_t(index)].queue() : nullptr;
    }
    static v3_param_value_queue** V3_API add(void*, v3_param_id*, int32_t*) { return nullptr; }
    static constexpr v3_param_changes_cpp kTable = {{query, ref, ref}, {count, get, add}};
    Face face{&kTable, this};
};

// One instance with its three interfaces, released when destroyed.
class Instance {
public:
#ifdef VST3_DIR
    Instance(const Module& module, const v3_tuid classId) : Instance(module.factory, classId) {}
#endif
    // When the factory is null or create_instance fails, all three pointers stay null and valid()
    // is false. The component is initialized with no host context before the other two interfaces
    // are asked for; each success adds a reference the destructor releases.
    Instance(v3_plugin_factory** factory, const v3_tuid classId) {
        void* obj = nullptr;
        if (factory == nullptr ||
            tableOf<v3_plugin_factory_cpp>(factory).v1.create_instance(factory, classId, v3_component_iid, &obj) != V3_OK)
            return;
        component = static_cast<v3_component**>(obj);
        comp().base.initialize(component, nullptr);
        if (unknown().query_interface(component, v3_audio_processor_iid, &obj) == V3_OK)
            processor = static_cast<v3_audio_processor**>(obj);
        if (unknown().query_interface(component, v3_edit_controller_iid, &obj) == V3_OK)
            controller = static_cast<v3_edit_controller**>(obj);
    }
    ~Instance() {
        // The two queried references go first; the component is then terminated and its own
        // reference released.
        if (controller != nullptr) ctrl().unref(controller);
        if (processor != nullptr) proc().unref(processor);
        if (component != nullptr) {
            comp().base.terminate(component);
            comp().unref(component);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool valid() const { return component != nullptr && processor != nullptr && controller != nullptr; }

    // Set up for 32-bit processing at `rate`, active and processing.
    void start(double rate = 48000.0, int32_t maxBlock = 8192) {
        // Set up, then activate, then start processing, in that order; the results are not
        // checked.
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
        proc().proc.setup_processing(processor, &setup);
        comp().comp.set_active(component, 1);
        proc().proc.set_processing(processor, 1);
    }

    const v3_funknown& unknown() const { return tableOf<v3_funknown>(component); }
    const v3_component_cpp& comp() const { return tableOf<v3_component_cpp>(component); }
    const v3_audio_processor_cpp& proc() const { return tableOf<v3_audio_processor_cpp>(processor); }
    const v3_edit_controller_cpp& ctrl() const { return tableOf<v3_edit_controller_cpp>(controller); }

    // One process call on stereo buffers (any may be null), with the given
    // parameter changes (null: none).
    v3_result process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                      ParamChanges* changes = nullptr, uint64_t* silence = nullptr) {
        // The bus takes non-const channel pointers, hence the casts; an in-place call passes the
        // same buffers as outputs.
        float* ins[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* outs[2] = {outL, outR};
        v3_audio_bus_buffers in{};
        in.num_channels = 2;
        in.channel_buffers_32 = ins;
        v3_audio_bus_buffers out{};
        out.num_channels = 2;
        // Every silence bit starts set, so a plug-in that writes must clear its bits; *silence
        // reports what remains.
        out.channel_silence_bitset = ~uint64_t(0);
        out.channel_buffers_32 = outs;
        // Zeroed, so the fields not set (context, events, output parameters) are null or 0.
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = frames;
        data.num_input_buses = 1;
        data.num_output_buses = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.input_params = changes != nullptr ? changes->changes() : nullptr;
        const v3_result r = proc().proc.process(processor, &data);
        // Passed back whatever process answered.
        if (silence != nullptr) *silence = out.channel_silence_bitset;
        return r;
    }

    // The component's state record, or empty when getState fails.
    std::vector<uint8_t> state() {
        MemoryStream s;
        // Any answer but V3_OK gives an empty vector, which cannot be told from an empty record.
        if (comp().comp.get_state(component, s.stream()) != V3_OK) return {};
        return s.data;
    }
    v3_result setState(std::vector<uint8_t> bytes, int32_t chunk = 1 << 30) {
        MemoryStream s(std::move(bytes), chunk);
        return comp().comp.set_state(component, s.stream());
    }
    // Returns whatever the controller answers, unknown ids included.
    double param(uint32_t id) const { return ctrl().ctrl.get_parameter_normalised(controller, id); }
    v3_result setParam(uint32_t id, double value) {
        return ctrl().ctrl.set_parameter_normalised(controller, id, value);
    }

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
};

inline std::string fromUtf16(const int16_t* text, size_t size) {
    std::string s;
    // Stops at `size` units or the first zero; each unit keeps only its low byte, so only ASCII
    // comes through unchanged.
    for (size_t i = 0; i < size && text[i] != 0; ++i) s += char(text[i]);
    return s;
}

}  // namespace vst3_host
