// One effect as a CLAP plug-in: the entry's functions, the factory with its
// one descriptor, the plug-in object and the extensions it answers
// (audio-ports, params, state, latency), over PluginCore<Effect>.
//
// Each library defines clap_entry from ClapPlugin<Effect> (clap_entry.cpp);
// the fuzzer drives the same code without a library around it.
//
// Threads, as the format assigns them: the audio thread runs process, reset,
// start/stop_processing and flush while active; get_value, value_to_text,
// text_to_value and state save/load may run on the main thread at the same
// time: PluginCore keeps the values as atomics, so none of them waits for
// the others. process allocates nothing, locks nothing and calls no host
// function.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>  // plugin_core.h uses std::begin and std::end
#include <new>

#include "formats/common/descriptions.h"
#include "formats/common/parameter_texts.h"
#include "formats/common/plugin_core.h"

// What the CLAP descriptor says beyond Description<Effect>. The ids are what
// saved sessions refer to: they never change.
template <class Effect>
struct ClapDescription;

template <>
struct ClapDescription<Murkwell> {
    static constexpr const char* kId = "org.vst-effects.murkwell";
    static constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                                CLAP_PLUGIN_FEATURE_FILTER, nullptr};
};
template <>
struct ClapDescription<Corvane> {
    static constexpr const char* kId = "org.vst-effects.corvane";
    static constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                                CLAP_PLUGIN_FEATURE_DISTORTION, nullptr};
};
template <>
struct ClapDescription<Tessary> {
    static constexpr const char* kId = "org.vst-effects.tessary";
    static constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                                CLAP_PLUGIN_FEATURE_DELAY, nullptr};
};
template <>
struct ClapDescription<Pamblet> {
    static constexpr const char* kId = "org.vst-effects.pamblet";
    static constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO,
                                                CLAP_PLUGIN_FEATURE_CHORUS, CLAP_PLUGIN_FEATURE_FLANGER,
                                                nullptr};
};

template <class Effect>
class ClapPlugin {
public:
    using Core = PluginCore<Effect>;
    static constexpr uint32_t kParams = Core::kParams;

    // The entry's three functions.
    static bool CLAP_ABI entryInit(const char*) { return true; }
    static void CLAP_ABI entryDeinit() {}
    static const void* CLAP_ABI entryFactory(const char* id) {
        return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
    }

    static const clap_plugin_descriptor_t* descriptor() { return &kDescriptor; }
    static const clap_plugin_factory_t* factory() { return &kFactory; }

private:
    // One plug-in instance; `plugin` is what the host holds, its
    // plugin_data leads back here.
    struct Instance {
        clap_plugin_t plugin;
        const clap_host_t* host;
        Core core;
    };

    static Instance& of(const clap_plugin_t* plugin) { return *static_cast<Instance*>(plugin->plugin_data); }

    // -- factory --------------------------------------------------------

    static uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) { return 1; }
    static const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*,
                                                                     uint32_t index) {
        return index == 0 ? &kDescriptor : nullptr;
    }
    static const clap_plugin_t* CLAP_ABI createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                                      const char* id) {
        if (host == nullptr || id == nullptr || !clap_version_is_compatible(host->clap_version) ||
            std::strcmp(id, ClapDescription<Effect>::kId) != 0)
            return nullptr;
        Instance* instance = new (std::nothrow) Instance;
        if (instance == nullptr) return nullptr;
        instance->plugin = {&kDescriptor, instance, init, destroy, activate, deactivate, startProcessing,
                            stopProcessing, reset, process, extension, onMainThread};
        instance->host = host;
        return &instance->plugin;
    }

    // -- plug-in --------------------------------------------------------

    static bool CLAP_ABI init(const clap_plugin_t* plugin) {
        if (!of(plugin).core.create()) return false;
        parameterNames();  // made here, on the main thread, before anyone asks
        return true;
    }
    static void CLAP_ABI destroy(const clap_plugin_t* plugin) { delete &of(plugin); }
    static bool CLAP_ABI activate(const clap_plugin_t* plugin, double, uint32_t, uint32_t) {
        Instance& instance = of(plugin);
        instance.core.activate();
        instance.core.replenish();
        return true;
    }
    static void CLAP_ABI deactivate(const clap_plugin_t*) {}
    static bool CLAP_ABI startProcessing(const clap_plugin_t*) { return true; }
    static void CLAP_ABI stopProcessing(const clap_plugin_t*) {}

    // Audio thread: the state of a new instance through the spare object; the
    // main thread then makes the next spare.
    static void CLAP_ABI reset(const clap_plugin_t* plugin) {
        Instance& instance = of(plugin);
        if (instance.core.restart() && instance.host->request_callback != nullptr)
            instance.host->request_callback(instance.host);
    }
    static void CLAP_ABI onMainThread(const clap_plugin_t* plugin) { of(plugin).core.replenish(); }

    // The first two channels of a 32-bit buffer; null where there is none.
    static void channels(const clap_audio_buffer_t* buffers, uint32_t count, float* (&out)[2]) {
        out[0] = out[1] = nullptr;
        if (buffers == nullptr || count == 0 || buffers[0].data32 == nullptr) return;
        if (buffers[0].channel_count > 0) out[0] = buffers[0].data32[0];
        if (buffers[0].channel_count > 1) out[1] = buffers[0].data32[1];
    }

    // The value of a parameter event of the core space; others are skipped.
    static void applyEvent(Core& core, const clap_event_header_t* event) {
        if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            event->type != CLAP_EVENT_PARAM_VALUE || event->size < sizeof(clap_event_param_value_t))
            return;
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
        core.setParameter(value->param_id, value->value);  // refuses unknown ids and NaN
    }

    // Renders the block in pieces between the distinct times of its events,
    // each piece with the values in force. Events come sorted by time; one
    // that is not is applied where the block has got to, one beyond the
    // block at its end.
    static clap_process_status CLAP_ABI process(const clap_plugin_t* plugin, const clap_process_t* process) {
        if (process == nullptr) return CLAP_PROCESS_ERROR;
        Core& core = of(plugin).core;
        const uint32_t frames = process->frames_count;
        float* in[2];
        float* out[2];
        channels(process->audio_inputs, process->audio_inputs_count, in);
        channels(process->audio_outputs, process->audio_outputs_count, out);
        if (process->audio_outputs != nullptr && process->audio_outputs_count > 0)
            process->audio_outputs[0].constant_mask = 0;

        auto renderTo = [&](uint32_t from, uint32_t to) {
            auto at = [from](float* p) { return p != nullptr ? p + from : nullptr; };
            core.render(at(in[0]), at(in[1]), at(out[0]), at(out[1]), to - from);
        };
        uint32_t done = 0;
        const clap_input_events_t* events = process->in_events;
        const uint32_t count = events != nullptr && events->size != nullptr ? events->size(events) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* event = events->get(events, i);
            if (event == nullptr) continue;
            const uint32_t time = std::min(event->time, frames);
            if (time > done) {
                renderTo(done, time);
                done = time;
            }
            applyEvent(core, event);
        }
        renderTo(done, frames);  // 0 frames still hands the values over
        return CLAP_PROCESS_CONTINUE;
    }

    static const void* CLAP_ABI extension(const clap_plugin_t*, const char* id) {
        if (id == nullptr) return nullptr;
        if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParamsExtension;
        if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
        return nullptr;
    }

    // -- audio-ports: one stereo main input, one stereo main output, usable
    // in place --------------------------------------------------------------

    static uint32_t CLAP_ABI portCount(const clap_plugin_t*, bool) { return 1; }
    static bool CLAP_ABI portInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        if (index != 0 || info == nullptr) return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        std::strcpy(info->name, isInput ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = 0;
        return true;
    }

    // -- params: id = index, 0 to 1, defaults from the unit table -----------

    struct ParameterNames {
        char name[kParams][CLAP_NAME_SIZE];
    };
    // The effect's own names without their padding spaces, read once from a
    // throwaway effect object.
    static const ParameterNames& parameterNames() {
        static const ParameterNames names = [] {
            ParameterNames n{};
            Effect* probe = new (std::nothrow) Effect(nullptr);
            for (uint32_t i = 0; i < kParams; ++i) {
                char padded[64] = {};
                if (probe != nullptr) probe->getParameterName(int32_t(i), padded);
                const char* first = padded;
                while (*first == ' ') ++first;
                size_t length = std::strlen(first);
                while (length > 0 && first[length - 1] == ' ') --length;
                std::memcpy(n.name[i], first, std::min<size_t>(length, CLAP_NAME_SIZE - 1));
            }
            delete probe;
            return n;
        }();
        return names;
    }

    static uint32_t CLAP_ABI paramCount(const clap_plugin_t*) { return kParams; }
    static bool CLAP_ABI paramInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
        if (index >= kParams || info == nullptr) return false;
        std::memset(info, 0, sizeof *info);
        info->id = index;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        std::strcpy(info->name, parameterNames().name[index]);
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = Core::defaultValue(index);
        return true;
    }
    static bool CLAP_ABI paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
        if (id >= kParams || value == nullptr) return false;
        *value = of(plugin).core.parameter(id);
        return true;
    }
    static bool CLAP_ABI valueToText(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t size) {
        if (text == nullptr) return false;
        return parameterValueText<Effect>(id, value, text, size);
    }
    static bool CLAP_ABI textToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
        if (text == nullptr || value == nullptr) return false;
        return parameterTextValue<Effect>(id, text, value);
    }
    // Parameter changes outside processing; nothing goes back to the host.
    static void CLAP_ABI flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                               const clap_output_events_t*) {
        if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
        Core& core = of(plugin).core;
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i) applyEvent(core, in->get(in, i));
    }

    // -- state: PluginCore's record -------------------------------------------

    static bool CLAP_ABI saveState(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
        if (stream == nullptr || stream->write == nullptr) return false;
        uint8_t record[Core::kStateSize];
        of(plugin).core.saveState(record);
        for (size_t done = 0; done < sizeof record;) {
            const int64_t wrote = stream->write(stream, record + done, sizeof record - done);
            if (wrote <= 0 || uint64_t(wrote) > sizeof record - done) return false;
            done += size_t(wrote);
        }
        return true;
    }
    // Reads to the end of the stream, at most one byte more than a record
    // (so a long one shows), then takes the record whole or not at all.
    static bool CLAP_ABI loadState(const clap_plugin_t* plugin, const clap_istream_t* stream) {
        if (stream == nullptr || stream->read == nullptr) return false;
        uint8_t record[Core::kStateSize + 1];
        size_t size = 0;
        while (size < sizeof record) {
            const int64_t got = stream->read(stream, record + size, sizeof record - size);
            if (got == 0) break;
            if (got < 0 || uint64_t(got) > sizeof record - size) return false;
            size += size_t(got);
        }
        return of(plugin).core.loadState(record, size);
    }

    static uint32_t CLAP_ABI latency(const clap_plugin_t*) { return 0; }

    static constexpr clap_plugin_descriptor_t kDescriptor = {
        CLAP_VERSION_INIT,
        ClapDescription<Effect>::kId,
        Description<Effect>::kName,
        "vst-effects",
        "",
        "",
        "",
        "1.0.0",
        Description<Effect>::kSummary,
        const_cast<const char**>(ClapDescription<Effect>::kFeatures),
    };
    static constexpr clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};
    static constexpr clap_plugin_audio_ports_t kAudioPorts = {portCount, portInfo};
    static constexpr clap_plugin_params_t kParamsExtension = {paramCount, paramInfo,   paramValue,
                                                              valueToText, textToValue, flush};
    static constexpr clap_plugin_state_t kState = {saveState, loadState};
    static constexpr clap_plugin_latency_t kLatency = {latency};
};
