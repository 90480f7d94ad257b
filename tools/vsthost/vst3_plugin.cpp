/*
 * Hosts a VST3 plug-in through the travesty C interface. The constructor resolves a bundle to its
 * platform module, runs the module entry, lists the factory's classes and picks one, then creates
 * and initializes its component and controller, connects them, activates the main buses and starts
 * processing. Host-side objects (application, handler, parameter changes, event list, memory
 * stream) are plain structs whose first member points to a static function table, so a struct's
 * address can be handed over as an interface pointer. Parameter values set between blocks wait in
 * Instance::pending and reach the processor as points at offset 0 of the next process call, which
 * flushParameters forces with an empty block. Instance's destructor undoes, in reverse order, each
 * step the constructor completed.
 */
#include "vst3_plugin.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace fs = std::filesystem;

namespace {

// --- ids and texts -------------------------------------------------------------

// The four 32-bit words a class id is written with. The bytes hold them
// big-endian, except on Windows, where the first three follow the COM GUID
// layout; reading them back as words gives the same text on every platform.
void tuidWords(const v3_tuid id, uint32_t words[4]) {
    // Each byte is widened to an unsigned 32-bit value before shifting, so a shift by 24 stays in
    // range.
    const auto b = [&](int i) { return static_cast<uint32_t>(id[i]); };
#if V3_COM_COMPAT
    // In the COM layout the first word is little-endian (bytes 78 56 34 12 give 0x12345678); in
    // the second, bytes 4 and 5 form the high half and bytes 6 and 7 the low half, each
    // little-endian, so 34 12 78 56 gives 0x12345678.
    words[0] = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    words[1] = b(4) << 16 | b(5) << 24 | b(6) | b(7) << 8;
#else
    // Outside COM layout both words are plain big-endian.
    words[0] = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    words[1] = b(4) << 24 | b(5) << 16 | b(6) << 8 | b(7);
#endif
    // The last eight bytes are big-endian in both layouts.
    words[2] = b(8) << 24 | b(9) << 16 | b(10) << 8 | b(11);
    words[3] = b(12) << 24 | b(13) << 16 | b(14) << 8 | b(15);
}

std::string tuidText(const v3_tuid id) {
    uint32_t words[4];
    tuidWords(id, words);
    char text[40];
    // Four words of eight hex digits make 32 characters, plus the terminator, within the 40-byte
    // buffer.
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", static_cast<unsigned>(words[0]),
                  static_cast<unsigned>(words[1]), static_cast<unsigned>(words[2]),
                  static_cast<unsigned>(words[3]));
    return text;
}

// The constructor treats an all-zero controller class id as no separate controller.
bool tuidIsZero(const v3_tuid id) {
    for (int i = 0; i < 16; ++i)
        if (id[i] != 0) return false;
    return true;
}

// UTF-16 text of a fixed-size field, up to its first zero, as UTF-8.
std::string utf8(const int16_t* text, size_t size) {
    std::string out;
    // Stops at the first zero or at size, so an unterminated field is never read past its end.
    for (size_t i = 0; i < size && text[i] != 0; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        // A high surrogate followed by a low one is combined into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped. A high surrogate
        // at the last position is not paired.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < size) {
            const uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Standard UTF-8 widths: one byte below 0x80, two below 0x800, three below 0x10000, four
        // above; an unpaired surrogate falls through to the three-byte branch.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A char field the plug-in filled, never read beyond its size.
std::string fieldText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string resultText(v3_result result) {
    // The codes are COM's HRESULTs on Windows, small numbers elsewhere.
    static const struct {
        v3_result code;
        const char* text;
    } known[] = {{static_cast<v3_result>(V3_OK), "ok"},
                 {static_cast<v3_result>(V3_FALSE), "false"},
                 {static_cast<v3_result>(V3_NO_INTERFACE), "no interface"},
                 {static_cast<v3_result>(V3_INVALID_ARG), "invalid argument"},
                 {static_cast<v3_result>(V3_NOT_IMPLEMENTED), "not implemented"},
                 {static_cast<v3_result>(V3_INTERNAL_ERR), "internal error"},
                 {static_cast<v3_result>(V3_NOT_INITIALIZED), "not initialized"},
                 {static_cast<v3_result>(V3_NOMEM), "out of memory"}};
    for (const auto& k : known)
        if (k.code == result) return k.text;
    // Codes not in the table are shown by number, e.g. result 5.
    return "result " + std::to_string(result);
}

// --- calling plug-in objects --------------------------------------------------

// A plug-in object is a pointer to its table of functions: FUnknown's three,
// then each interface's own in order.
template <class T>
v3_funknown* unknownOf(T** object) {
    // Reads the object's first pointer, its table, as FUnknown's part, which every interface table
    // begins with.
    return static_cast<v3_funknown*>(static_cast<void*>(*object));
}

template <class To, class From>
To** queryInterface(From** object, const v3_tuid iid) {
    void* result = nullptr;
    // A null object or any answer other than V3_OK, V3_FALSE included, yields null; a non-null
    // result holds a reference the caller must release.
    if (object == nullptr) return nullptr;
    if (unknownOf(object)->query_interface(object, iid, &result) != V3_OK) return nullptr;
    return static_cast<To**>(result);
}

template <class T>
void release(T**& object) {
    // Drops one reference and nulls the caller's pointer, so a second release of the same variable
    // does nothing.
    if (object != nullptr) unknownOf(object)->unref(object);
    object = nullptr;
}

// The interface's own functions, after FUnknown's (and IPluginBase's, which
// travesty's v3_cpp_obj accounts for).
template <class T>
T* methods(T** object) {
    // The interface's own functions, after FUnknown's (and IPluginBase's, which v3_cpp_obj
    // accounts for); used for every call into a plug-in object.
    return v3_cpp_obj(object);
}

// --- the host's objects ---------------------------------------------------------

// Host objects are owned by the instance and outlive every plug-in object
// that may hold them; their reference counts are kept but never free them.
template <class Interface>
struct HostTable {
    // FUnknown's three entries first, then the interface's own, matching the layout a plug-in
    // expects behind an object pointer.
    v3_funknown unknown;
    Interface methods;
};

template <class Self>
v3_result V3_API hostQuery(void* self, const v3_tuid iid, void** object) {
    // Answers only FUnknown and the struct's own interface; each successful query adds a
    // reference, and any other id gets V3_NO_INTERFACE with the out pointer nulled.
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, Self::iid())) {
        ++static_cast<Self*>(self)->references;
        *object = self;
        return V3_OK;
    }
    *object = nullptr;
    return V3_NO_INTERFACE;
}

template <class Self>
uint32_t V3_API hostRef(void* self) {
    // The count lives in the struct's references field, which every host struct declares.
    return ++static_cast<Self*>(self)->references;
}

template <class Self>
uint32_t V3_API hostUnref(void* self) {
    auto& count = static_cast<Self*>(self)->references;
    // The count never goes below zero and reaching zero frees nothing, since the instance owns
    // these objects.
    return count > 0 ? --count : 0;
}

template <class Self>
constexpr v3_funknown unknownTable() {
    // One FUnknown table per host struct type, routing self back to that struct.
    return {hostQuery<Self>, hostRef<Self>, hostUnref<Self>};
}

void writeUtf16(v3_str_128 out, const char* text) {
    size_t i = 0;
    // Each byte becomes one UTF-16 unit, so only ASCII text converts faithfully; at most 127 units
    // are copied, leaving room for the terminator at index 127.
    for (; text[i] != 0 && i < 127; ++i) out[i] = static_cast<int16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// The application context given to initialize: a name, and no objects to
// create for the plug-in.
struct HostApplication {
    // The table pointer is the first member, so the struct's address serves as a
    // v3_host_application object pointer.
    const HostTable<v3_host_application>* table;
    // Starts at 1 for the host's own hold on the object.
    std::atomic<uint32_t> references{1};
    static const uint8_t* iid() { return v3_host_application_iid; }

    static v3_result V3_API getName(void*, v3_str_128 name) {
        writeUtf16(name, "vsthost");
        return V3_OK;
    }
    static v3_result V3_API createInstance(void*, v3_tuid, v3_tuid, void** object) {
        // Creates nothing: any out pointer is nulled and the plug-in is told the call is not
        // implemented.
        if (object != nullptr) *object = nullptr;
        return V3_NOT_IMPLEMENTED;
    }
    static const HostTable<v3_host_application> kTable;
    HostApplication() : table(&kTable) {}
};
const HostTable<v3_host_application> HostApplication::kTable = {
    unknownTable<HostApplication>(), {getName, createInstance}};

// The controller's handler: edits and restart requests are accepted and
// ignored (nothing here shows them).
struct ComponentHandler {
    const HostTable<v3_component_handler>* table;
    std::atomic<uint32_t> references{1};
    static const uint8_t* iid() { return v3_component_handler_iid; }

    // The one edit function fills both the first and the third slot of the handler table below,
    // both of which take just a parameter id.
    static v3_result V3_API edit(void*, v3_param_id) { return V3_OK; }
    static v3_result V3_API perform(void*, v3_param_id, double) { return V3_OK; }
    static v3_result V3_API restart(void*, int32_t) { return V3_OK; }
    static const HostTable<v3_component_handler> kTable;
    ComponentHandler() : table(&kTable) {}
};
const HostTable<v3_component_handler> ComponentHandler::kTable = {
    unknownTable<ComponentHandler>(), {edit, perform, edit, restart}};

// One parameter's points within a block.
struct ParamQueue {
    // Room for 64 points per parameter in one block; a 65th addPoint is refused.
    static constexpr int32_t kCapacity = 64;
    const HostTable<v3_param_value_queue>* table;
    std::atomic<uint32_t> references{1};
    v3_param_id id = 0;
    int32_t count = 0;
    int32_t offsets[kCapacity] = {};
    double values[kCapacity] = {};
    static const uint8_t* iid() { return v3_param_value_queue_iid; }

    static ParamQueue* of(void* self) { return static_cast<ParamQueue*>(self); }
    static v3_param_id V3_API paramId(void* self) { return of(self)->id; }
    static int32_t V3_API pointCount(void* self) { return of(self)->count; }
    static v3_result V3_API point(void* self, int32_t index, int32_t* offset, double* value) {
        ParamQueue* q = of(self);
        // Rejects out-of-range indexes and null out pointers rather than writing through them.
        if (index < 0 || index >= q->count || offset == nullptr || value == nullptr) return V3_INVALID_ARG;
        *offset = q->offsets[index];
        *value = q->values[index];
        return V3_OK;
    }
    static v3_result V3_API addPoint(void* self, int32_t offset, double value, int32_t* index) {
        ParamQueue* q = of(self);
        // A full queue answers V3_NOMEM and leaves count as it was.
        if (q->count >= kCapacity) return V3_NOMEM;
        q->offsets[q->count] = offset;
        q->values[q->count] = value;
        if (index != nullptr) *index = q->count;
        ++q->count;
        return V3_OK;
    }
    static const HostTable<v3_param_value_queue> kTable;
    ParamQueue() : table(&kTable) {}
};
const HostTable<v3_param_value_queue> ParamQueue::kTable = {
    unknownTable<ParamQueue>(), {paramId, pointCount, point, addPoint}};

// The changes of one block, one queue per parameter at most. The queues are
// made once; a block only fills and clears them.
struct ParamChanges {
    const HostTable<v3_param_changes>* table;
    std::atomic<uint32_t> references{1};
    // Allocated once by reserve; clear and add reuse the same queues for every block.
    std::unique_ptr<ParamQueue[]> queues;
    int32_t capacity = 0;
    int32_t used = 0;
    static const uint8_t* iid() { return v3_param_changes_iid; }

    ParamChanges() : table(&kTable) {}
    // Room for `size` parameters; made before processing starts.
    void reserve(int32_t size) {
        // At least one queue, even for a plug-in with no parameters, so the array is never empty.
        queues.reset(new ParamQueue[static_cast<size_t>(std::max(size, 1))]);
        capacity = std::max(size, 1);
        used = 0;
    }
    void clear() {
        // Only the queues in use are reset; queues past used already have count 0, from clear or
        // from construction.
        for (int32_t i = 0; i < used; ++i) queues[i].count = 0;
        used = 0;
    }
    ParamQueue* add(v3_param_id id, int32_t* index) {
        // A parameter already in the block gets its existing queue back, so each id has one queue
        // at most.
        for (int32_t i = 0; i < used; ++i) {
            if (queues[i].id == id) {
                if (index != nullptr) *index = i;
                return &queues[i];
            }
        }
        // When every queue is taken, add gives null and the caller drops the change.
        if (used >= capacity) return nullptr;
        ParamQueue* q = &queues[used];
        q->id = id;
        q->count = 0;
        if (index != nullptr) *index = used;
        ++used;
        return q;
    }

    static ParamChanges* of(void* self) { return static_cast<ParamChanges*>(self); }
    static int32_t V3_API paramCount(void* self) { return of(self)->used; }
    static v3_param_value_queue** V3_API paramData(void* self, int32_t index) {
        ParamChanges* c = of(self);
        if (index < 0 || index >= c->used) return nullptr;
        // A ParamQueue starts with its table pointer, so its address serves as a
        // v3_param_value_queue object.
        return reinterpret_cast<v3_param_value_queue**>(&c->queues[index]);
    }
    static v3_param_value_queue** V3_API addParamData(void* self, v3_param_id* id, int32_t* index) {
        // Without an id to look up, no queue is handed out.
        if (id == nullptr) return nullptr;
        return reinterpret_cast<v3_param_value_queue**>(of(self)->add(*id, index));
    }
    static const HostTable<v3_param_changes> kTable;
};
const HostTable<v3_param_changes> ParamChanges::kTable = {
    unknownTable<ParamChanges>(), {paramCount, paramData, addParamData}};

// No events in; events out are dropped.
struct EventList {
    const HostTable<v3_event_list>* table;
    std::atomic<uint32_t> references{1};
    static const uint8_t* iid() { return v3_event_list_iid; }

    // The event list reports no events, refuses every get, and accepts and drops every added
    // event; the same object serves as input and output in process.
    static uint32_t V3_API count(void*) { return 0; }
    static v3_result V3_API get(void*, int32_t, v3_event*) { return V3_INVALID_ARG; }
    static v3_result V3_API add(void*, v3_event*) { return V3_OK; }
    static const HostTable<v3_event_list> kTable;
    EventList() : table(&kTable) {}
};
const HostTable<v3_event_list> EventList::kTable = {unknownTable<EventList>(), {count, get, add}};

// A stream over bytes in memory: a saved state, or one to load.
struct MemoryStream {
    const HostTable<v3_bstream>* table;
    std::atomic<uint32_t> references{1};
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    static const uint8_t* iid() { return v3_bstream_iid; }

    static MemoryStream* of(void* self) { return static_cast<MemoryStream*>(self); }
    static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* done) {
        MemoryStream* s = of(self);
        if (size < 0 || (buffer == nullptr && size > 0)) return V3_INVALID_ARG;
        // left is negative after a seek past the end; the clamp below then makes n 0, so such a
        // read returns nothing instead of copying.
        const int64_t left = static_cast<int64_t>(s->bytes.size()) - s->position;
        // Reads the smaller of size and what is left: with 10 bytes, position 8 and size 5, left
        // is 2 and 2 bytes are copied.
        const int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(size, left)));
        if (n > 0) std::memcpy(buffer, s->bytes.data() + s->position, static_cast<size_t>(n));
        s->position += n;
        if (done != nullptr) *done = n;
        return V3_OK;
    }
    static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* done) {
        MemoryStream* s = of(self);
        if (size < 0 || (buffer == nullptr && size > 0)) return V3_INVALID_ARG;
        const size_t end = static_cast<size_t>(s->position) + static_cast<size_t>(size);
        // A write past the end grows the buffer; any gap left by an earlier seek beyond the end is
        // zero-filled by resize.
        if (end > s->bytes.size()) s->bytes.resize(end);
        if (size > 0) std::memcpy(s->bytes.data() + s->position, buffer, static_cast<size_t>(size));
        s->position += size;
        if (done != nullptr) *done = size;
        return V3_OK;
    }
    static v3_result V3_API seek(void* self, int64_t offset, int32_t mode, int64_t* result) {
        MemoryStream* s = of(self);
        int64_t base = 0;
        // V3_SEEK_CUR counts from the position, V3_SEEK_END from the byte count, V3_SEEK_SET from
        // 0; any other mode is refused.
        if (mode == V3_SEEK_CUR) base = s->position;
        else if (mode == V3_SEEK_END) base = static_cast<int64_t>(s->bytes.size());
        else if (mode != V3_SEEK_SET) return V3_INVALID_ARG;
        // A target before the start is refused and the position kept; a target past the end is
        // allowed.
        if (base + offset < 0) return V3_INVALID_ARG;
        s->position = base + offset;
        if (result != nullptr) *result = s->position;
        return V3_OK;
    }
    static v3_result V3_API tell(void* self, int64_t* position) {
        if (position == nullptr) return V3_INVALID_ARG;
        *position = of(self)->position;
        return V3_OK;
    }
    static const HostTable<v3_bstream> kTable;
    MemoryStream() : table(&kTable) {}
    // The struct's address, typed as the bstream object pointer that get_state and set_state take.
    v3_bstream** object() { return reinterpret_cast<v3_bstream**>(this); }
};
const HostTable<v3_bstream> MemoryStream::kTable = {unknownTable<MemoryStream>(), {read, write, seek, tell}};

// Only classes whose category equals this text exactly count as audio modules and can be chosen.
constexpr const char* kAudioModuleClass = "Audio Module Class";

// Picked at compile time from the target's platform and word size; it names the folder under
// Contents that holds this platform's module.
std::string platformFolder() {
#if defined(_WIN32) && defined(_WIN64)
    return "x86_64-win";
#elif defined(_WIN32)
    return "x86-win";
#elif defined(__x86_64__)
    return "x86_64-linux";
#elif defined(__aarch64__)
    return "aarch64-linux";
#elif defined(__i386__)
    return "i386-linux";
#else
    return "unknown-linux";
#endif
}

v3_speaker_arrangement arrangementOf(int32_t channels) {
    // One channel is the single mono speaker bit, not bit 0.
    if (channels == 1) return 1u << 19;  // mono: the M speaker
    v3_speaker_arrangement bits = 0;
    // Other counts set the lowest bits, one per channel: 2 gives 0b11 = 3, and 0 gives no speakers
    // at all.
    for (int32_t c = 0; c < channels && c < 64; ++c) bits |= v3_speaker_arrangement(1) << c;
    return bits;
}

}  // namespace

std::string vst3ModulePath(const std::string& bundle) {
    std::string path = bundle;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    std::error_code error;
    // A path that is not a directory, or cannot be checked, is returned unchanged and taken to be
    // the module itself.
    if (!fs::is_directory(path, error)) return path;
    const std::string stem = fs::path(path).stem().string();
#if defined(_WIN32)
    const std::string file = stem + ".vst3";
#else
    const std::string file = stem + ".so";
#endif
    // For Gain.vst3 on 64-bit x86 Linux: Gain.vst3/Contents/x86_64-linux/Gain.so.
    return (fs::path(path) / "Contents" / platformFolder() / file).string();
}

// --- module --------------------------------------------------------------------

// The module's entry and exit: ModuleEntry/ModuleExit (Linux) or
// InitDll/ExitDll (Windows), each called when exported.
struct Vst3Plugin::Module {
    using ExitProc = bool (*)();
    // Set only when the module exports an exit function; the destructor calls it once.
    ExitProc exit = nullptr;
    ~Module() {
        if (exit != nullptr) exit();
    }
};

// --- instance ------------------------------------------------------------------

struct Vst3Plugin::Instance {
    // The host objects live inside Instance, so they stay valid for as long as the plug-in objects
    // that may hold them.
    HostApplication application;
    ComponentHandler handler;
    ParamChanges inputChanges, outputChanges;
    EventList events;
    v3_process_context context{};

    // Each plug-in object is released in the destructor; a null one is skipped by release.
    v3_plugin_factory** factory = nullptr;
    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    v3_connection_point** componentPoint = nullptr;
    v3_connection_point** controllerPoint = nullptr;
    // Each flag is set only once its step succeeded, so the destructor undoes exactly the steps
    // that were done, also after a throw in the constructor.
    bool componentInitialized = false;
    bool controllerSeparate = false;
    bool controllerInitialized = false;
    bool connected = false;
    bool active = false;
    bool processing = false;

    // Values set since the last block, by parameter index.
    std::vector<double> pending;
    // Marks which entries of pending hold a value not yet sent in a block.
    std::vector<uint8_t> isPending;
    // Frames processed so far, which becomes the block's position in the process context.
    int64_t framesDone = 0;
    // The same offline mode is given at set-up and in every block.
    int32_t processMode = V3_OFFLINE;

    ~Instance() {
        // Stop processing, deactivate, then disconnect, so the plug-in is idle before its parts
        // are torn down.
        if (processing) methods(processor)->set_processing(processor, false);
        if (active) methods(component)->set_active(component, false);
        if (connected) {
            methods(componentPoint)->disconnect(componentPoint, controllerPoint);
            methods(controllerPoint)->disconnect(controllerPoint, componentPoint);
        }
        release(componentPoint);
        release(controllerPoint);
        // Only a separately created controller is terminated here; when the component is also the
        // controller, terminating the component covers both, and release below only drops the
        // extra reference its query took.
        if (controllerInitialized) v3_cpp_obj_terminate(controller);
        release(controller);
        release(processor);
        // The component is terminated after the processor and controller references are released,
        // and the factory goes last.
        if (componentInitialized) v3_cpp_obj_terminate(component);
        release(component);
        release(factory);
    }

    // The application struct's address as an FUnknown object, given to the factory and to
    // initialize as the host context.
    v3_funknown** context_() { return reinterpret_cast<v3_funknown**>(&application); }
};

Vst3Plugin::Vst3Plugin(const std::string& path, const OpenOptions& options) : Plugin(path) {
    modulePath_ = vst3ModulePath(path);
    std::error_code error;
    // A bundle directory without this platform's module is refused with the missing path relative
    // to the bundle; a plain file path equals modulePath_ and skips the check.
    if (modulePath_ != path && !fs::exists(modulePath_, error)) {
        std::string inside = fs::relative(modulePath_, path, error).generic_string();
        throw HostError("'" + path + "' holds no module for this platform (" + inside + ")");
    }
    // The library is loaded before any entry point is looked up; the path argument is passed as
    // the second constructor argument.
    library_ = std::make_unique<SharedLibrary>(modulePath_, path);
    module_ = std::make_unique<Module>();

#if defined(_WIN32)
    // InitDll runs as soon as it is found and its failure ends the constructor; a module without
    // it is still accepted.
    if (auto init = reinterpret_cast<bool (*)()>(library_->symbol("InitDll"))) {
        entryPoints_.push_back("InitDll");
        if (!init()) throw HostError("'" + path + "': InitDll failed");
    }
    if (auto exit = reinterpret_cast<bool (*)()>(library_->symbol("ExitDll"))) {
        entryPoints_.push_back("ExitDll");
        // Kept in module_, whose destructor calls it.
        module_->exit = exit;
    }
#else
    if (auto entry = reinterpret_cast<bool (*)(void*)>(library_->symbol("ModuleEntry"))) {
        entryPoints_.push_back("ModuleEntry");
        // ModuleEntry receives the library's handle.
        if (!entry(library_->handle())) throw HostError("'" + path + "': ModuleEntry failed");
    }
    if (auto exit = reinterpret_cast<bool (*)()>(library_->symbol("ModuleExit"))) {
        entryPoints_.push_back("ModuleExit");
        module_->exit = exit;
    }
#endif
    using FactoryProc = v3_plugin_factory** (*)();
    auto getFactory = reinterpret_cast<FactoryProc>(library_->symbol("GetPluginFactory"));
    if (getFactory == nullptr)
        throw HostError("'" + path + "' is not a VST3 plug-in: its module exports no GetPluginFactory");
    // Resolved last but listed first among the entry points.
    entryPoints_.insert(entryPoints_.begin(), "GetPluginFactory");

    instance_ = std::make_unique<Instance>();
    Instance& in = *instance_;
    in.factory = getFactory();
    if (in.factory == nullptr) throw HostError("'" + path + "': GetPluginFactory returned no factory");

    v3_factory_info factoryInfo{};
    // The factory vendor is kept only when the factory answers; it is the default vendor for every
    // class.
    if (methods(in.factory)->get_factory_info(in.factory, &factoryInfo) == V3_OK)
        factoryVendor_ = fieldText(factoryInfo.vendor, sizeof factoryInfo.vendor);
    // Giving the factory the host context is what the third version is for.
    v3_plugin_factory_2** factory2 = queryInterface<v3_plugin_factory_2>(in.factory, v3_plugin_factory_2_iid);
    // A third-version factory gets the host context; a factory without it skips that call.
    v3_plugin_factory_3** factory3 = queryInterface<v3_plugin_factory_3>(in.factory, v3_plugin_factory_3_iid);
    if (factory3 != nullptr) methods(factory3)->set_host_context(factory3, in.context_());
    // factory3 is needed only for that one call; factory2 stays held until the class loop is done.
    release(factory3);

    const int32_t count = methods(in.factory)->num_classes(in.factory);
    std::vector<std::array<uint8_t, 16>> ids;
    // At most 4096 classes are read; a class whose info call fails is skipped in both lists, so
    // classes_ and ids stay index for index.
    for (int32_t i = 0; i < count && i < 4096; ++i) {
        v3_class_info info{};
        if (methods(in.factory)->get_class_info(in.factory, i, &info) != V3_OK) continue;
        Vst3ClassInfo c;
        c.id = tuidText(info.class_id);
        c.name = fieldText(info.name, sizeof info.name);
        c.category = fieldText(info.category, sizeof info.category);
        c.audioModule = c.category == kAudioModuleClass;
        c.vendor = factoryVendor_;
        v3_class_info_2 info2{};
        if (factory2 != nullptr && methods(factory2)->get_class_info_2(factory2, i, &info2) == V3_OK) {
            c.subCategories = fieldText(info2.sub_categories, sizeof info2.sub_categories);
            const std::string vendor = fieldText(info2.vendor, sizeof info2.vendor);
            // A class's own vendor replaces the factory's only when it is non-empty.
            if (!vendor.empty()) c.vendor = vendor;
            c.version = fieldText(info2.version, sizeof info2.version);
            c.sdkVersion = fieldText(info2.sdk_version, sizeof info2.sdk_version);
            c.classFlags = info2.class_flags;
        }
        classes_.push_back(c);
        std::array<uint8_t, 16> id;
        std::memcpy(id.data(), info.class_id, 16);
        // The raw 16 bytes are kept beside the text id for create_instance, which takes the bytes.
        ids.push_back(id);
    }
    release(factory2);

    // The class asked for, by id (case and separators ignored) or name;
    // else the first audio module.
    std::string wanted;
    // Keeps only hex digits, upper-cased, so {abcd-...} in any case or separator style compares
    // with the 32-character text ids.
    for (char c : options.pluginId)
        if (std::isxdigit(static_cast<unsigned char>(c))) wanted += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool found = false;
    for (size_t i = 0; i < classes_.size() && !found; ++i) {
        if (!classes_[i].audioModule) continue;
        // An empty id takes the first audio module; otherwise a class matches by name ignoring
        // case, or by id when the filtered text has exactly 32 digits. Classes that are not audio
        // modules are never chosen.
        const bool match = options.pluginId.empty() || equalIgnoringCase(classes_[i].name, options.pluginId) ||
                           (wanted.size() == 32 && wanted == classes_[i].id);
        if (match) {
            chosen_ = i;
            found = true;
        }
    }
    // The error lists every audio module's id and name, so the caller can pick one.
    if (!found) {
        std::string list;
        for (const Vst3ClassInfo& c : classes_)
            if (c.audioModule) list += (list.empty() ? "" : ", ") + c.id + " \"" + c.name + "\"";
        if (options.pluginId.empty()) throw HostError("'" + path + "' holds no audio module class");
        throw HostError("'" + path + "' has no class '" + options.pluginId + "' (classes: " + list + ")");
    }

    // The component, its processor and its controller.
    void* object = nullptr;
    // The component is asked for through the component interface id, with the raw bytes kept for
    // the chosen class.
    v3_result result = methods(in.factory)->create_instance(in.factory, ids[chosen_].data(), v3_component_iid, &object);
    if (result != V3_OK || object == nullptr)
        throw HostError("'" + path + "': the factory made no component of class " + chosen().id + " (" +
                        resultText(result) + ")");
    in.component = static_cast<v3_component**>(object);
    // Initialized with the host context; componentInitialized is set only after this succeeds, so
    // a refusal leaves nothing to terminate.
    result = v3_cpp_obj_initialize(in.component, in.context_());
    if (result != V3_OK) throw HostError("'" + path + "': the component refused to initialize (" + resultText(result) + ")");
    in.componentInitialized = true;
    // A component without the processor interface cannot run audio and is refused.
    in.processor = queryInterface<v3_audio_processor>(in.component, v3_audio_processor_iid);
    if (in.processor == nullptr) throw HostError("'" + path + "': the component has no audio processor");

    in.controller = queryInterface<v3_edit_controller>(in.component, v3_edit_controller_iid);
    // A component that answers the controller query is its own controller: no second object, no
    // connection and no state transfer.
    if (in.controller != nullptr) {
        controllerText_ = "the component itself";
    } else {
        v3_tuid controllerId{};
        // An all-zero or unreadable controller class id means the plug-in has no controller;
        // parameters then stay empty.
        if (methods(in.component)->get_controller_class_id(in.component, controllerId) == V3_OK &&
            !tuidIsZero(controllerId)) {
            controllerText_ = tuidText(controllerId);
            object = nullptr;
            result = methods(in.factory)->create_instance(in.factory, controllerId, v3_edit_controller_iid, &object);
            if (result != V3_OK || object == nullptr)
                throw HostError("'" + path + "': the factory made no controller of class " + controllerText_ + " (" +
                                resultText(result) + ")");
            in.controller = static_cast<v3_edit_controller**>(object);
            // Marked separate before initialize, so the destructor releases it even if initialize
            // fails.
            in.controllerSeparate = true;
            result = v3_cpp_obj_initialize(in.controller, in.context_());
            if (result != V3_OK)
                throw HostError("'" + path + "': the controller refused to initialize (" + resultText(result) + ")");
            in.controllerInitialized = true;
            in.componentPoint = queryInterface<v3_connection_point>(in.component, v3_connection_point_iid);
            in.controllerPoint = queryInterface<v3_connection_point>(in.controller, v3_connection_point_iid);
            // Connected both ways only when both sides offer a connection point; otherwise they
            // run unconnected and connected stays false.
            if (in.componentPoint != nullptr && in.controllerPoint != nullptr) {
                methods(in.componentPoint)->connect(in.componentPoint, in.controllerPoint);
                methods(in.controllerPoint)->connect(in.controllerPoint, in.componentPoint);
                in.connected = true;
            }
        } else {
            controllerText_ = "none";
        }
    }
    if (in.controller != nullptr) {
        // The handler is the host's struct, passed by address as an interface object.
        methods(in.controller)->set_component_handler(in.controller, reinterpret_cast<v3_component_handler**>(&in.handler));
        if (in.controllerSeparate) {
            // The controller starts from the component's state.
            MemoryStream state;
            // get_state leaves the stream at its end, so it is rewound before the controller reads
            // it.
            if (methods(in.component)->get_state(in.component, state.object()) == V3_OK) {
                state.position = 0;
                methods(in.controller)->set_component_state(in.controller, state.object());
            }
        }
        const int32_t params = methods(in.controller)->get_parameter_count(in.controller);
        // At most 100000 parameters are listed; the info call's result is not checked, so a
        // failing call leaves the zeroed info in the list.
        for (int32_t i = 0; i < params && i < 100000; ++i) {
            v3_param_info info{};
            methods(in.controller)->get_parameter_info(in.controller, i, &info);
            Vst3ParameterInfo p;
            p.id = info.param_id;
            // Title, short title and units are 128-unit fields, converted up to their first zero.
            p.title = utf8(info.title, 128);
            p.shortTitle = utf8(info.short_title, 128);
            p.units = utf8(info.units, 128);
            p.stepCount = info.step_count;
            p.defaultValue = info.default_normalised_value;
            p.flags = info.flags;
            parameters_.push_back(p);
        }
    }
    // Room for a change of every parameter in one block, both ways.
    in.inputChanges.reserve(static_cast<int32_t>(parameters_.size()));
    // Both changes lists have as many queues as there are parameters, so a block can carry a
    // change for every one.
    in.outputChanges.reserve(static_cast<int32_t>(parameters_.size()));
    // pending and isPending are indexed like parameters_, the index the Plugin interface uses.
    in.pending.assign(parameters_.size(), 0.0);
    in.isPending.assign(parameters_.size(), 0);

    // The main audio buses, active, in the arrangement they report.
    for (int32_t direction : {V3_INPUT, V3_OUTPUT}) {
        // Every bus is listed in buses_, event buses too, but only audio bus 0 of each direction
        // sets the channel counts and is activated.
        for (int32_t media : {V3_AUDIO, V3_EVENT}) {
            const int32_t busCount = methods(in.component)->get_bus_count(in.component, media, direction);
            for (int32_t b = 0; b < busCount && b < 64; ++b) {
                v3_bus_info info{};
                if (methods(in.component)->get_bus_info(in.component, media, direction, b, &info) != V3_OK) continue;
                Vst3BusInfo bus;
                bus.input = direction == V3_INPUT;
                bus.event = media == V3_EVENT;
                bus.name = utf8(info.bus_name, 128);
                bus.channels = info.channel_count;
                bus.main = info.bus_type == V3_MAIN;
                bus.defaultActive = (info.flags & V3_DEFAULT_ACTIVE) != 0;
                buses_.push_back(bus);
                if (media == V3_AUDIO && b == 0) {
                    (bus.input ? inputChannels_ : outputChannels_) = std::clamp(info.channel_count, 0, 64);
                    methods(in.component)->activate_bus(in.component, media, direction, 0, true);
                }
            }
        }
    }
    // Output bus 0 must have at least one channel; a plug-in without inputs is accepted.
    if (outputChannels_ < 1) throw HostError("'" + path + "': the plug-in has no audio output bus");
    v3_speaker_arrangement inputArrangement = arrangementOf(inputChannels_);
    v3_speaker_arrangement outputArrangement = arrangementOf(outputChannels_);
    // The input arrangement is passed with a count of 0 when there are no input channels, and the
    // output always as one bus.
    methods(in.processor)->set_bus_arrangements(in.processor, &inputArrangement, inputChannels_ > 0 ? 1 : 0,
                                                &outputArrangement, 1);

    // Only 32-bit float processing is used, so a plug-in that cannot do it is refused before
    // set-up.
    if (methods(in.processor)->can_process_sample_size(in.processor, V3_SAMPLE_32) != V3_OK)
        throw HostError("'" + path + "': the plug-in does not process 32-bit samples");
    v3_process_setup setup{};
    setup.process_mode = in.processMode;
    setup.symbolic_sample_size = V3_SAMPLE_32;
    // The set-up uses the same offline mode and the same 32-bit sample size as every block later.
    setup.max_block_size = options.blockSize;
    setup.sample_rate = options.sampleRate;
    result = methods(in.processor)->setup_processing(in.processor, &setup);
    if (result != V3_OK) throw HostError("'" + path + "': the plug-in refused the processing set-up (" + resultText(result) + ")");
    result = methods(in.component)->set_active(in.component, true);
    if (result != V3_OK) throw HostError("'" + path + "': the plug-in refused to become active (" + resultText(result) + ")");
    in.active = true;
    // Some processors answer "not implemented" here and process anyway.
    methods(in.processor)->set_processing(in.processor, true);
    // Marked regardless of the answer, so the destructor always stops processing.
    in.processing = true;
    // Only the sample rate is fixed here; each block fills in the time fields.
    in.context.sample_rate = options.sampleRate;
}

Vst3Plugin::~Vst3Plugin() = default;

// Reads through parameter(), so a value set but not yet processed is the one shown; a failed call
// gives an empty text.
std::string Vst3Plugin::parameterDisplay(int32_t index) {
    Instance& in = *instance_;
    v3_str_128 text{};
    const double value = parameter(index);
    if (methods(in.controller)->get_parameter_string_for_value(in.controller, parameters_[index].id, value, text) != V3_OK)
        return "";
    // The last unit is forced to zero before conversion.
    text[127] = 0;
    return utf8(text, 128);
}

double Vst3Plugin::parameter(int32_t index) {
    Instance& in = *instance_;
    // A value set since the last block is returned as set, since the controller's answer may
    // differ until the processor has seen it.
    if (in.isPending[index]) return in.pending[index];
    return methods(in.controller)->get_parameter_normalised(in.controller, parameters_[index].id);
}

void Vst3Plugin::setParameterValue(int32_t index, float value) {
    Instance& in = *instance_;
    // The value is stored for the next block and passed to the controller at once, so both sides
    // get it.
    in.pending[index] = value;
    in.isPending[index] = 1;
    methods(in.controller)->set_parameter_normalised(in.controller, parameters_[index].id, value);
}

void Vst3Plugin::process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) {
    // VST3 has only replacing processing; the accumulating mode is refused.
    if (mode != ProcessMode::replacing)
        throw HostError("VST3 plug-ins process in replacing mode only");
    Instance& in = *instance_;
    // The values set since the last block, at its first frame.
    in.inputChanges.clear();
    // Last block's points are cleared before this block's are added.
    in.outputChanges.clear();
    for (size_t i = 0; i < in.pending.size(); ++i) {
        if (!in.isPending[i]) continue;
        in.isPending[i] = 0;
        // Each pending value becomes one point at offset 0; when no queue is free the value is
        // dropped, though its pending mark is already cleared.
        if (ParamQueue* queue = in.inputChanges.add(parameters_[i].id, nullptr)) {
            int32_t ignored;
            // The static table function is called directly with the queue as self.
            ParamQueue::addPoint(queue, 0, in.pending[i], &ignored);
        }
    }
    v3_audio_bus_buffers inputBus{};
    inputBus.num_channels = inputChannels_;
    inputBus.channel_buffers_32 = inputs;
    v3_audio_bus_buffers outputBus{};
    outputBus.num_channels = outputChannels_;
    outputBus.channel_buffers_32 = outputs;

    // framesDone makes project and continuous time advance by each block's length from 0.
    in.context.project_time_in_samples = in.framesDone;
    in.context.continuous_time_in_samples = in.framesDone;
    // Only the continuous-time field is marked valid; no tempo or bar information is given.
    in.context.state = V3_PROCESS_CTX_CONT_TIME_VALID;

    v3_process_data data{};
    data.process_mode = in.processMode;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = frames;
    // No input bus is passed when the plug-in has no input channels.
    data.num_input_buses = inputChannels_ > 0 ? 1 : 0;
    data.num_output_buses = 1;
    data.inputs = inputChannels_ > 0 ? &inputBus : nullptr;
    data.outputs = &outputBus;
    auto* inputChanges = reinterpret_cast<v3_param_changes**>(&in.inputChanges);
    auto* outputChanges = reinterpret_cast<v3_param_changes**>(&in.outputChanges);
    // One event list serves both directions: it offers no input events and drops every output
    // event.
    auto* events = reinterpret_cast<v3_event_list**>(&in.events);
    data.input_params = inputChanges;
    data.output_params = outputChanges;
    data.input_events = events;
    data.output_events = events;
    data.ctx = &in.context;
    const v3_result result = methods(in.processor)->process(in.processor, &data);
    if (result != V3_OK) throw HostError("the plug-in failed to process a block (" + resultText(result) + ")");
    // Time advances only after a successful block; a failed block throws first.
    in.framesDone += frames;
}

void Vst3Plugin::flushParameters() {
    Instance& in = *instance_;
    // With no value pending no block runs, so the plug-in's timeline and state stay untouched.
    if (std::find(in.isPending.begin(), in.isPending.end(), 1) == in.isPending.end()) return;
    // A zero-frame block with null channel pointers, enough for up to 64 channels, carries the
    // pending values to the processor.
    float* none[64] = {};
    process(none, none, 0, ProcessMode::replacing);
}

std::vector<uint8_t> Vst3Plugin::saveState() {
    // Pending values are delivered before saving, so the saved state includes values set since the
    // last block.
    flushParameters();
    Instance& in = *instance_;
    MemoryStream stream;
    const v3_result result = methods(in.component)->get_state(in.component, stream.object());
    if (result != V3_OK) throw HostError("the plug-in did not save its state (" + resultText(result) + ")");
    // The bytes the component wrote, from the start of the stream.
    return stream.bytes;
}

void Vst3Plugin::loadState(const std::vector<uint8_t>& data) {
    Instance& in = *instance_;
    MemoryStream stream;
    // The stream starts at position 0, so the component reads the state from its first byte.
    stream.bytes = data;
    const v3_result result = methods(in.component)->set_state(in.component, stream.object());
    if (result != V3_OK) throw HostError("the plug-in refused the state (" + resultText(result) + ")");
    if (in.controller != nullptr) {
        // Rewound after the component's read, so the controller sees the same state from the
        // start; its answer is not checked.
        stream.position = 0;
        methods(in.controller)->set_component_state(in.controller, stream.object());
    }
}

uint32_t Vst3Plugin::latencySamples() {
    // Asks the processor each time instead of keeping a copy, so the value reflects its current
    // set-up.
    return methods(instance_->processor)->get_latency_samples(instance_->processor);
}

uint32_t Vst3Plugin::tailSamples() {
    return methods(instance_->processor)->get_tail_samples(instance_->processor);
}
