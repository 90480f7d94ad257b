// The VST3 edition of one effect: the plug-in factory and a single component
// object that is audio processor and edit controller at once, written over
// the C declarations of the travesty headers. PluginCore does the effect's
// side (values, pieces of a block, state record).
//
// Every interface is a small record whose first field is its table of
// functions and whose second field points back at the object; the host's
// `self` is the address of that record. All interfaces share one reference
// count. FUnknown and IPluginBase answer with the IComponent record.
//
// On 32-bit Windows the interface functions are __stdcall (V3_API), with
// `self` as their first stack argument, as COM methods are.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>  // plugin_core.h uses std::begin and std::end
#include <new>

#include <travesty/audio_processor.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include "formats/common/descriptions.h"
#include "formats/common/parameter_texts.h"
#include "formats/common/plugin_core.h"

namespace vst3 {

// The travesty headers declare some tables without their FUnknown part in
// C++; these are the whole tables as objects point at them.
struct BStreamTable : v3_funknown {
    v3_bstream stream;
};

inline constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;
inline constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr int32_t kUnicodeFactory = 0x10;
inline constexpr const char* kVendor = "vst-effects";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kSdkVersion = "VST 3.7.7";
inline constexpr const char* kCategory = "Audio Module Class";

// Class ids never change: projects saved by hosts refer to them. Each spells
// "VFX3", the effect's own four-character code, then "vst-efx3".
template <class Effect>
struct ClassInfo;

template <>
struct ClassInfo<Murkwell> {
    static constexpr v3_tuid kId = V3_ID(0x56465833, 0x4D726B77, 0x7673742D, 0x65667833);
    static constexpr const char* kSubCategories = "Fx|Filter";
};
template <>
struct ClassInfo<Corvane> {
    static constexpr v3_tuid kId = V3_ID(0x56465833, 0x4372766E, 0x7673742D, 0x65667833);
    static constexpr const char* kSubCategories = "Fx|Distortion";
};
template <>
struct ClassInfo<Tessary> {
    static constexpr v3_tuid kId = V3_ID(0x56465833, 0x54737379, 0x7673742D, 0x65667833);
    static constexpr const char* kSubCategories = "Fx|Delay";
};
template <>
struct ClassInfo<Pamblet> {
    static constexpr v3_tuid kId = V3_ID(0x56465833, 0x506D626C, 0x7673742D, 0x65667833);
    static constexpr const char* kSubCategories = "Fx|Modulation";
};

// The table an object pointer leads to.
template <class Table>
const Table& tableOf(void* object) {
    return **static_cast<const Table* const*>(object);
}

// ASCII text into a zero-terminated UTF-16 field of `size` units, cut if long.
inline void toUtf16(const char* text, int16_t* out, size_t size) {
    size_t i = 0;
    for (; i + 1 < size && text[i] != '\0'; ++i) out[i] = int16_t(uint8_t(text[i]));
    out[i] = 0;
}
inline void copyText(const char* text, char* out, size_t size) {
    size_t i = 0;
    for (; i + 1 < size && text[i] != '\0'; ++i) out[i] = text[i];
    out[i] = '\0';
}

// Reads up to `size` bytes from a host stream, through as many reads as it
// takes. Returns the bytes read.
inline size_t readStream(v3_bstream** stream, uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        int32_t got = 0;
        const v3_result r = tableOf<BStreamTable>(stream).stream.read(stream, data + done, int32_t(size - done), &got);
        if (r != V3_OK || got <= 0) break;
        done += std::min(size_t(got), size - done);
    }
    return done;
}
inline bool writeStream(v3_bstream** stream, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        int32_t put = 0;
        const v3_result r = tableOf<BStreamTable>(stream).stream.write(
            stream, const_cast<uint8_t*>(data) + done, int32_t(size - done), &put);
        if (r != V3_OK || put <= 0) return false;
        done += std::min(size_t(put), size - done);
    }
    return true;
}

template <class Effect>
class Plugin {
public:
    using Core = PluginCore<Effect>;
    static constexpr uint32_t kParams = Core::kParams;
    // Queues for the effect's parameters a process call follows; hosts send
    // one per parameter, more only for ids that are not parameters (ignored).
    static constexpr int32_t kMaxQueues = 64;

    // A new object with one reference, or null when memory runs out.
    static Plugin* make() {
        Plugin* p = new (std::nothrow) Plugin;
        if (p != nullptr && !p->core.create()) {
            delete p;
            return nullptr;
        }
        return p;
    }

    // The interface `iid` names, with a new reference; V3_NO_INTERFACE and
    // null for one this object does not have.
    v3_result query(const v3_tuid iid, void** obj) {
        if (obj == nullptr) return V3_INVALID_ARG;
        void* face = nullptr;
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
            v3_tuid_match(iid, v3_component_iid))
            face = &component;
        else if (v3_tuid_match(iid, v3_audio_processor_iid))
            face = &processor;
        else if (v3_tuid_match(iid, v3_edit_controller_iid))
            face = &controller;
        else if (v3_tuid_match(iid, v3_process_context_requirements_iid))
            face = &requirements;
        *obj = face;
        if (face == nullptr) return V3_NO_INTERFACE;
        ref();
        return V3_OK;
    }
    uint32_t ref() { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t unref() {
        const uint32_t left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

private:
    // What the host holds of one interface: its table, then the object.
    struct Face {
        const void* table;
        Plugin* owner;
    };
    static Plugin& self(void* face) { return *static_cast<Face*>(face)->owner; }

    Plugin() = default;

    // FUnknown, for every interface.
    static v3_result V3_API queryInterface(void* s, const v3_tuid iid, void** obj) { return self(s).query(iid, obj); }
    static uint32_t V3_API addRef(void* s) { return self(s).ref(); }
    static uint32_t V3_API release(void* s) { return self(s).unref(); }

    // IPluginBase, through IComponent and IEditController alike.
    static v3_result V3_API initialize(void*, v3_funknown**) { return V3_OK; }
    static v3_result V3_API terminate(void*) { return V3_OK; }

    // IComponent. A single component: the controller is this object, so no
    // controller class is named.
    static v3_result V3_API getControllerClassId(void*, v3_tuid classId) {
        if (classId != nullptr) std::memset(classId, 0, sizeof(v3_tuid));
        return V3_NOT_IMPLEMENTED;
    }
    static v3_result V3_API setIoMode(void*, int32_t) { return V3_NOT_IMPLEMENTED; }
    static int32_t V3_API getBusCount(void*, int32_t type, int32_t direction) {
        return type == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) ? 1 : 0;
    }
    static bool isAudioBus(int32_t type, int32_t direction, int32_t index) {
        return type == V3_AUDIO && (direction == V3_INPUT || direction == V3_OUTPUT) && index == 0;
    }
    static v3_result V3_API getBusInfo(void*, int32_t type, int32_t direction, int32_t index, v3_bus_info* info) {
        if (info == nullptr || !isAudioBus(type, direction, index)) return V3_INVALID_ARG;
        info->media_type = V3_AUDIO;
        info->direction = direction;
        info->channel_count = 2;
        toUtf16(direction == V3_INPUT ? "Stereo In" : "Stereo Out", info->bus_name, 128);
        info->bus_type = V3_MAIN;
        info->flags = V3_DEFAULT_ACTIVE;
        return V3_OK;
    }
    static v3_result V3_API getRoutingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_FALSE; }
    static v3_result V3_API activateBus(void*, int32_t type, int32_t direction, int32_t index, v3_bool) {
        return isAudioBus(type, direction, index) ? V3_OK : V3_INVALID_ARG;
    }
    // Activation starts from the state of a new instance, keeping the values.
    static v3_result V3_API setActive(void* s, v3_bool state) {
        if (state) self(s).core.activate();
        return V3_OK;
    }
    static v3_result V3_API setComponentState(void* s, v3_bstream** stream) {
        if (stream == nullptr) return V3_INVALID_ARG;
        // One byte more than a record: a longer stream is read as too long.
        uint8_t data[Core::kStateSize + 1];
        const size_t size = readStream(stream, data, sizeof data);
        return self(s).core.loadState(data, size) ? V3_OK : V3_FALSE;
    }
    static v3_result V3_API getComponentState(void* s, v3_bstream** stream) {
        if (stream == nullptr) return V3_INVALID_ARG;
        uint8_t data[Core::kStateSize];
        self(s).core.saveState(data);
        return writeStream(stream, data, sizeof data) ? V3_OK : V3_FALSE;
    }

    // IAudioProcessor.
    static v3_result V3_API setBusArrangements(void*, v3_speaker_arrangement* inputs, int32_t numInputs,
                                               v3_speaker_arrangement* outputs, int32_t numOutputs) {
        const bool stereo = numInputs == 1 && numOutputs == 1 && inputs != nullptr && outputs != nullptr &&
                            inputs[0] == kStereo && outputs[0] == kStereo;
        return stereo ? V3_OK : V3_FALSE;
    }
    static v3_result V3_API getBusArrangement(void*, int32_t direction, int32_t index, v3_speaker_arrangement* arr) {
        if (arr == nullptr || !isAudioBus(V3_AUDIO, direction, index)) return V3_INVALID_ARG;
        *arr = kStereo;
        return V3_OK;
    }
    static v3_result V3_API canProcessSampleSize(void*, int32_t size) { return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE; }
    static uint32_t V3_API getLatencySamples(void*) { return 0; }
    // Any rate (the effects run at 44,100 Hz whatever it is) and block size.
    static v3_result V3_API setupProcessing(void*, v3_process_setup* setup) {
        if (setup == nullptr) return V3_INVALID_ARG;
        return setup->symbolic_sample_size == V3_SAMPLE_32 ? V3_OK : V3_FALSE;
    }
    static v3_result V3_API setProcessing(void*, v3_bool) { return V3_OK; }
    static v3_result V3_API process(void* s, v3_process_data* data) { return self(s).processBlock(data); }
    // Every effect feeds back up to 100 %: its echoes may ring for ever.
    static uint32_t V3_API getTailSamples(void*) { return kInfiniteTail; }

    // IEditController. The values are the core's: what the processor
    // follows is what the controller reports, and the other way round.
    static v3_result V3_API setControllerState(void*, v3_bstream**) { return V3_OK; }
    static v3_result V3_API getControllerState(void*, v3_bstream**) { return V3_OK; }
    static int32_t V3_API getParameterCount(void*) { return int32_t(kParams); }
    static v3_result V3_API getParameterInfo(void*, int32_t index, v3_param_info* info) {
        if (info == nullptr || index < 0 || uint32_t(index) >= kParams) return V3_INVALID_ARG;
        std::memset(info, 0, sizeof *info);
        info->param_id = v3_param_id(index);
        toUtf16(titles().text[index], info->title, 128);
        toUtf16(titles().text[index], info->short_title, 128);
        info->step_count = 0;
        info->default_normalised_value = Core::defaultValue(uint32_t(index));
        info->unit_id = 0;
        info->flags = V3_PARAM_CAN_AUTOMATE;
        return V3_OK;
    }
    static v3_result V3_API getParameterStringForValue(void*, v3_param_id id, double value, v3_str_128 out) {
        char text[128];
        if (out == nullptr || value != value || !parameterValueText<Effect>(id, value, text, sizeof text))
            return V3_INVALID_ARG;
        toUtf16(text, out, 128);
        return V3_OK;
    }
    static v3_result V3_API getParameterValueForString(void*, v3_param_id id, int16_t* input, double* value) {
        if (input == nullptr || value == nullptr || id >= kParams) return V3_INVALID_ARG;
        char text[129];
        size_t n = 0;
        for (; n < 128 && input[n] != 0; ++n) {
            if (input[n] < 0x20 || input[n] > 0x7E) return V3_FALSE;  // no number has such a character
            text[n] = char(input[n]);
        }
        text[n] = '\0';
        double v = 0.0;
        if (!parameterTextValue<Effect>(id, text, &v)) return V3_FALSE;
        *value = v;
        return V3_OK;
    }
    static double V3_API normalisedToPlain(void*, v3_param_id, double value) { return value; }
    static double V3_API plainToNormalised(void*, v3_param_id, double value) { return value; }
    static double V3_API getParameterNormalised(void* s, v3_param_id id) { return self(s).core.parameter(id); }
    static v3_result V3_API setParameterNormalised(void* s, v3_param_id id, double value) {
        if (id >= kParams) return V3_INVALID_ARG;
        return self(s).core.setParameter(id, value) ? V3_OK : V3_FALSE;
    }
    // No editor: the host draws its own panel, so the handler is never called
    // and no reference to it is kept.
    static v3_result V3_API setComponentHandler(void*, v3_component_handler**) { return V3_OK; }
    static v3_plugin_view** V3_API createView(void*, const char*) { return nullptr; }

    // IProcessContextRequirements: the effects need nothing of the transport.
    static uint32_t V3_API getProcessContextRequirements(void*) { return 0; }

    // The parameter names without their padding, read once from an effect.
    struct Titles {
        char text[kParams][64];
    };
    static const Titles& titles() {
        static const Titles table = [] {
            Titles t{};
            Effect* fx = new (std::nothrow) Effect(nullptr);
            for (uint32_t i = 0; i < kParams; ++i) {
                char name[256] = {};
                if (fx != nullptr) fx->getParameterName(int32_t(i), name);
                const char* first = name;
                while (*first == ' ') ++first;
                size_t n = std::strlen(first);
                while (n > 0 && first[n - 1] == ' ') --n;
                n = std::min(n, sizeof t.text[i] - 1);
                std::memcpy(t.text[i], first, n);
                t.text[i][n] = '\0';
            }
            delete fx;
            return t;
        }();
        return table;
    }

    // One queue of parameter points, read a point at a time.
    struct Cursor {
        v3_param_value_queue** queue;
        uint32_t id;
        int32_t count;
        int32_t next;     // index of the point after the loaded one
        uint32_t offset;  // the loaded point's offset, within the block
        double value;
        bool pending;     // a point is loaded
    };
    // Loads the cursor's next readable point; offsets clamp to the block.
    static void advance(Cursor& c, uint32_t frames) {
        c.pending = false;
        while (c.next < c.count) {
            int32_t offset = 0;
            double value = 0.0;
            const v3_result r = tableOf<v3_param_value_queue_cpp>(c.queue).queue.get_point(c.queue, c.next++, &offset, &value);
            if (r != V3_OK) continue;
            c.offset = uint32_t(std::clamp<int64_t>(offset, 0, frames));
            c.value = value;
            c.pending = true;
            return;
        }
    }

    // Renders the block in pieces split at every offset where a parameter
    // point falls, each piece with the values in force from its start.
    v3_result processBlock(v3_process_data* data) {
        if (data == nullptr || data->nframes < 0) return V3_INVALID_ARG;
        if (data->symbolic_sample_size != V3_SAMPLE_32) return V3_FALSE;
        const uint32_t frames = uint32_t(data->nframes);

        const float* in[2] = {nullptr, nullptr};
        float* out[2] = {nullptr, nullptr};
        if (data->num_input_buses > 0 && data->inputs != nullptr && data->inputs[0].channel_buffers_32 != nullptr) {
            const v3_audio_bus_buffers& bus = data->inputs[0];
            for (int32_t c = 0; c < std::min(bus.num_channels, int32_t(2)); ++c) in[c] = bus.channel_buffers_32[c];
        }
        if (data->num_output_buses > 0 && data->outputs != nullptr) {
            v3_audio_bus_buffers& bus = data->outputs[0];
            if (bus.channel_buffers_32 != nullptr)
                for (int32_t c = 0; c < std::min(bus.num_channels, int32_t(2)); ++c) out[c] = bus.channel_buffers_32[c];
            bus.channel_silence_bitset = 0;
        }

        Cursor cursors[kMaxQueues];
        int32_t queues = 0;
        if (v3_param_changes** changes = data->input_params; changes != nullptr) {
            const auto& table = tableOf<v3_param_changes_cpp>(changes).changes;
            const int32_t count = table.get_param_count(changes);
            for (int32_t i = 0; i < count && queues < kMaxQueues; ++i) {
                v3_param_value_queue** queue = table.get_param_data(changes, i);
                if (queue == nullptr) continue;
                const auto& q = tableOf<v3_param_value_queue_cpp>(queue).queue;
                const uint32_t id = q.get_param_id(queue);
                if (id >= kParams) continue;
                Cursor& c = cursors[queues];
                c = Cursor{queue, id, q.get_point_count(queue), 0, 0, 0.0, false};
                advance(c, frames);
                if (c.pending) ++queues;
            }
        }

        uint32_t done = 0;
        for (;;) {
            uint32_t at = frames + 1;
            for (int32_t i = 0; i < queues; ++i)
                if (cursors[i].pending) at = std::min(at, std::max(cursors[i].offset, done));
            if (at > frames) break;
            renderPiece(in, out, done, at);
            done = at;
            // Every point due by here, in queue order; within a queue the last wins.
            for (int32_t i = 0; i < queues; ++i) {
                Cursor& c = cursors[i];
                while (c.pending && c.offset <= done) {
                    core.setParameter(c.id, c.value);
                    advance(c, frames);
                }
            }
        }
        if (frames == 0) core.render(nullptr, nullptr, nullptr, nullptr, 0);
        else renderPiece(in, out, done, frames);
        return V3_OK;
    }
    void renderPiece(const float* const (&in)[2], float* const (&out)[2], uint32_t from, uint32_t to) {
        if (to <= from) return;
        auto at = [from](auto* p) { return p != nullptr ? p + from : nullptr; };
        core.render(at(in[0]), at(in[1]), at(out[0]), at(out[1]), to - from);
    }

    static constexpr v3_component_cpp kComponentTable = {
        {queryInterface, addRef, release},
        {initialize, terminate},
        {getControllerClassId, setIoMode, getBusCount, getBusInfo, getRoutingInfo, activateBus, setActive,
         setComponentState, getComponentState}};
    static constexpr v3_audio_processor_cpp kProcessorTable = {
        {queryInterface, addRef, release},
        {setBusArrangements, getBusArrangement, canProcessSampleSize, getLatencySamples, setupProcessing,
         setProcessing, process, getTailSamples}};
    static constexpr v3_edit_controller_cpp kControllerTable = {
        {queryInterface, addRef, release},
        {initialize, terminate},
        {setComponentState, setControllerState, getControllerState, getParameterCount, getParameterInfo,
         getParameterStringForValue, getParameterValueForString, normalisedToPlain, plainToNormalised,
         getParameterNormalised, setParameterNormalised, setComponentHandler, createView}};
    static constexpr v3_process_context_requirements_cpp kRequirementsTable = {
        {queryInterface, addRef, release}, {getProcessContextRequirements}};

    Face component{&kComponentTable, this};
    Face processor{&kProcessorTable, this};
    Face controller{&kControllerTable, this};
    Face requirements{&kRequirementsTable, this};
    std::atomic<uint32_t> refs{1};
    Core core;
};

// The library's factory: one class, the effect's single component.
template <class Effect>
class Factory {
public:
    // The factory lives as long as the library; references are not counted.
    static v3_plugin_factory** instance() {
        static Face face{&kTable};
        return reinterpret_cast<v3_plugin_factory**>(&face);
    }

private:
    struct Face {
        const v3_plugin_factory_cpp* table;
    };

    static v3_result V3_API queryInterface(void* s, const v3_tuid iid, void** obj) {
        if (obj == nullptr) return V3_INVALID_ARG;
        const bool known = v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
                           v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid);
        *obj = known ? s : nullptr;
        return known ? V3_OK : V3_NO_INTERFACE;
    }
    static uint32_t V3_API addRef(void*) { return 1; }
    static uint32_t V3_API release(void*) { return 1; }

    static v3_result V3_API getFactoryInfo(void*, v3_factory_info* info) {
        if (info == nullptr) return V3_INVALID_ARG;
        std::memset(info, 0, sizeof *info);
        copyText(kVendor, info->vendor, sizeof info->vendor);
        info->flags = kUnicodeFactory;
        return V3_OK;
    }
    static int32_t V3_API numClasses(void*) { return 1; }
    static v3_result V3_API getClassInfo(void*, int32_t index, v3_class_info* info) {
        if (info == nullptr || index != 0) return V3_INVALID_ARG;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->class_id, ClassInfo<Effect>::kId, sizeof(v3_tuid));
        info->cardinality = kManyInstances;
        copyText(kCategory, info->category, sizeof info->category);
        copyText(Description<Effect>::kName, info->name, sizeof info->name);
        return V3_OK;
    }
    static v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** obj) {
        if (obj == nullptr) return V3_INVALID_ARG;
        *obj = nullptr;
        if (classId == nullptr || iid == nullptr || !v3_tuid_match(classId, ClassInfo<Effect>::kId))
            return V3_NO_INTERFACE;
        Plugin<Effect>* plugin = Plugin<Effect>::make();
        if (plugin == nullptr) return V3_NOMEM;
        const v3_result r = plugin->query(iid, obj);
        plugin->unref();  // the reference query took is the caller's
        return r;
    }
    static v3_result V3_API getClassInfo2(void*, int32_t index, v3_class_info_2* info) {
        if (info == nullptr || index != 0) return V3_INVALID_ARG;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->class_id, ClassInfo<Effect>::kId, sizeof(v3_tuid));
        info->cardinality = kManyInstances;
        copyText(kCategory, info->category, sizeof info->category);
        copyText(Description<Effect>::kName, info->name, sizeof info->name);
        info->class_flags = 0;
        copyText(ClassInfo<Effect>::kSubCategories, info->sub_categories, sizeof info->sub_categories);
        copyText(kVendor, info->vendor, sizeof info->vendor);
        copyText(kVersion, info->version, sizeof info->version);
        copyText(kSdkVersion, info->sdk_version, sizeof info->sdk_version);
        return V3_OK;
    }
    static v3_result V3_API getClassInfoUtf16(void*, int32_t index, v3_class_info_3* info) {
        if (info == nullptr || index != 0) return V3_INVALID_ARG;
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->class_id, ClassInfo<Effect>::kId, sizeof(v3_tuid));
        info->cardinality = kManyInstances;
        copyText(kCategory, info->category, sizeof info->category);
        toUtf16(Description<Effect>::kName, info->name, 64);
        info->class_flags = 0;
        copyText(ClassInfo<Effect>::kSubCategories, info->sub_categories, sizeof info->sub_categories);
        toUtf16(kVendor, info->vendor, 64);
        toUtf16(kVersion, info->version, 64);
        toUtf16(kSdkVersion, info->sdk_version, 64);
        return V3_OK;
    }
    static v3_result V3_API setHostContext(void*, v3_funknown**) { return V3_OK; }

    static constexpr v3_plugin_factory_cpp kTable = {
        {queryInterface, addRef, release},
        {getFactoryInfo, numClasses, getClassInfo, createInstance},
        {getClassInfo2},
        {getClassInfoUtf16, setHostContext}};
};

}  // namespace vst3
