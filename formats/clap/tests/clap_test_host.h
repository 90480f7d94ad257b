// A small CLAP host for the tests: loads a built .clap as a host does
// (dlopen, clap_entry, init, the plug-in factory), offers a clap_host that
// counts the plug-in's requests, and holds what a process call needs: event
// lists, audio buffers, memory streams.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace clap_test {

inline std::string clapPath(const std::string& name) { return std::string(CLAP_DIR) + "/" + name + ".clap"; }

// One loaded library: its entry initialised, its plug-in factory.
class Library {
public:
    explicit Library(const std::string& name) : path(clapPath(name)) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        if (entry == nullptr || !clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str())) {
            entry = nullptr;
            return;
        }
        factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~Library() {
        if (entry != nullptr) entry->deinit();
        if (handle != nullptr) dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::string path;
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

// The host side: counts what the plug-in asks for. `calls` counts every
// host function the plug-in called.
struct Host {
    Host() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "clap-tests";
        host.vendor = "vst-effects";
        host.url = "";
        host.version = "1.0";
        host.get_extension = [](const clap_host_t* h, const char*) -> const void* {
            self(h).calls.fetch_add(1);
            return nullptr;
        };
        host.request_restart = [](const clap_host_t* h) { self(h).calls.fetch_add(1); };
        host.request_process = [](const clap_host_t* h) { self(h).calls.fetch_add(1); };
        host.request_callback = [](const clap_host_t* h) {
            self(h).calls.fetch_add(1);
            self(h).callbacks.fetch_add(1);
        };
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    static Host& self(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }

    clap_host_t host{};
    std::atomic<int> calls{0};      // every host function
    std::atomic<int> callbacks{0};  // request_callback
};

// Any event the tests send.
union Event {
    clap_event_header_t header;
    clap_event_param_value_t value;
    clap_event_param_mod_t mod;
    clap_event_note_t note;
};

inline Event paramValue(uint32_t time, clap_id id, double value, uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
    Event e{};
    e.value.header = {sizeof(clap_event_param_value_t), time, space, CLAP_EVENT_PARAM_VALUE, 0};
    e.value.param_id = id;
    e.value.note_id = -1;
    e.value.port_index = e.value.channel = e.value.key = -1;
    e.value.value = value;
    return e;
}
inline Event paramMod(uint32_t time, clap_id id, double amount) {
    Event e{};
    e.mod.header = {sizeof(clap_event_param_mod_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    e.mod.param_id = id;
    e.mod.note_id = -1;
    e.mod.port_index = e.mod.channel = e.mod.key = -1;
    e.mod.amount = amount;
    return e;
}
inline Event noteOn(uint32_t time) {
    Event e{};
    e.note.header = {sizeof(clap_event_note_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    e.note.note_id = -1;
    e.note.key = 60;
    e.note.velocity = 1.0;
    return e;
}

// An input event list over a vector the caller fills (in time order).
struct InputEvents {
    InputEvents() {
        list.ctx = this;
        list.size = [](const clap_input_events_t* l) {
            return uint32_t(static_cast<const InputEvents*>(l->ctx)->events.size());
        };
        list.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            const auto& events = static_cast<const InputEvents*>(l->ctx)->events;
            return i < events.size() ? &events[i].header : nullptr;
        };
    }
    explicit InputEvents(std::vector<Event> e) : InputEvents() { events = std::move(e); }
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    std::vector<Event> events;
    clap_input_events_t list{};
};

// An output event list that refuses nothing and counts what it got.
struct OutputEvents {
    OutputEvents() {
        list.ctx = this;
        list.try_push = [](const clap_output_events_t* l, const clap_event_header_t*) {
            static_cast<OutputEvents*>(l->ctx)->pushed++;
            return true;
        };
    }
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;
    int pushed = 0;
    clap_output_events_t list{};
};

// The audio of one process call: one stereo input port and one stereo
// output port over the caller's buffers, any of them null.
struct Audio {
    Audio(float* inLeft, float* inRight, float* outLeft, float* outRight) {
        inChannels[0] = inLeft;
        inChannels[1] = inRight;
        outChannels[0] = outLeft;
        outChannels[1] = outRight;
        input.data32 = inChannels;
        input.channel_count = 2;
        output.data32 = outChannels;
        output.channel_count = 2;
        output.constant_mask = ~uint64_t(0);
    }
    float* inChannels[2];
    float* outChannels[2];
    clap_audio_buffer_t input{};
    clap_audio_buffer_t output{};
};

// A process call of `frames` frames over audio and events.
inline clap_process_t processOf(Audio& audio, uint32_t frames, const InputEvents& in, const OutputEvents& out) {
    clap_process_t p{};
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = &audio.input;
    p.audio_outputs = &audio.output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &in.list;
    p.out_events = &out.list;
    return p;
}

// An output stream into memory, taking at most `chunk` bytes per write;
// `failAt` (if set) makes the write reaching that many bytes return -1.
struct OStream {
    explicit OStream(uint64_t chunk = UINT64_MAX, int64_t failAt = -1) : chunk(chunk), failAt(failAt) {
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<OStream*>(s->ctx);
            const uint64_t n = std::min(size, self.chunk);
            if (self.failAt >= 0 && int64_t(self.bytes.size() + n) >= self.failAt) return -1;
            const auto* p = static_cast<const uint8_t*>(buffer);
            self.bytes.insert(self.bytes.end(), p, p + n);
            return int64_t(n);
        };
    }
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;
    uint64_t chunk;
    int64_t failAt;
    std::vector<uint8_t> bytes;
    clap_ostream_t stream{};
};

// An input stream over bytes, giving at most `chunk` bytes per read; after
// `failAt` bytes (if set) a read returns -1. `overread` makes every read
// claim one byte more than was asked for.
struct IStream {
    explicit IStream(std::vector<uint8_t> data, uint64_t chunk = UINT64_MAX, int64_t failAt = -1,
                     bool overread = false)
        : bytes(std::move(data)), chunk(chunk), failAt(failAt), overread(overread) {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto& self = *static_cast<IStream*>(s->ctx);
            if (self.failAt >= 0 && int64_t(self.at) >= self.failAt) return -1;
            uint64_t n = std::min<uint64_t>({size, self.chunk, self.bytes.size() - self.at});
            if (self.failAt >= 0) n = std::min<uint64_t>(n, uint64_t(self.failAt) - self.at);
            if (n > 0) std::memcpy(buffer, self.bytes.data() + self.at, n);
            self.at += n;
            return self.overread && n > 0 ? int64_t(size) + 1 : int64_t(n);
        };
    }
    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;
    std::vector<uint8_t> bytes;
    size_t at = 0;
    uint64_t chunk;
    int64_t failAt;
    bool overread;
    clap_istream_t stream{};
};

// One plug-in instance made by a library's factory, with its extensions;
// deactivated and destroyed when it goes.
class Plugin {
public:
    Plugin(const Library& library, Host& host, const char* id) {
        if (library.factory == nullptr) return;
        plugin = library.factory->create_plugin(library.factory, &host.host, id);
        if (plugin == nullptr) return;
        if (!plugin->init(plugin)) {
            plugin->destroy(plugin);
            plugin = nullptr;
            return;
        }
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    }
    ~Plugin() {
        if (plugin == nullptr) return;
        if (active) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool valid() const { return plugin != nullptr && params != nullptr && state != nullptr; }

    // Activated (the rate and sizes must not matter) and processing.
    bool start(double rate = 48000.0) {
        active = plugin->activate(plugin, rate, 1, 8192);
        return active && plugin->start_processing(plugin);
    }
    void stop() {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        active = false;
    }

    // One block with the events given, separate or in-place buffers.
    clap_process_status process(float* inLeft, float* inRight, float* outLeft, float* outRight, uint32_t frames,
                                const std::vector<Event>& events = {}) {
        Audio audio(inLeft, inRight, outLeft, outRight);
        InputEvents in(events);
        OutputEvents out;
        const clap_process_t p = processOf(audio, frames, in, out);
        return plugin->process(plugin, &p);
    }

    double value(clap_id id) const {
        double v = -1.0;
        params->get_value(plugin, id, &v);
        return v;
    }

    std::vector<uint8_t> save() const {
        OStream out;
        return state->save(plugin, &out.stream) ? out.bytes : std::vector<uint8_t>{};
    }
    bool load(const std::vector<uint8_t>& bytes) const {
        IStream in(bytes);
        return state->load(plugin, &in.stream);
    }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    bool active = false;
};

}  // namespace clap_test
