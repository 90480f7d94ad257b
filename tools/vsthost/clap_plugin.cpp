/*
 * Loads a CLAP plug-in library, picks one plug-in from its factory, creates, activates and starts
 * it, then feeds it audio blocks, parameter values and state. Entry keeps the library's entry
 * initialised for as long as it lives; Instance owns the plug-in object, the host table handed to
 * it and the event lists the host reads from. Parameter values from the caller are held in
 * Instance as pending plain values and reach the plug-in as events at frame 0 of the next process
 * call, or through flushParameters when no block runs, which saveState calls first. Each call that
 * may run the plug-in's audio code is bracketed by inAudioCall, which the thread-check extension
 * reports, and is followed by runCallback so a requested main-thread callback runs once no plug-in
 * call is under way.
 */
#include "clap_plugin.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/plugin-factory.h"

namespace fs = std::filesystem;

namespace {

// Descriptor and port strings may be null; they become empty strings.
std::string textOf(const char* text) { return text != nullptr ? text : ""; }
// Fixed-size name fields need not end in a null, so the copy stops at the first null or after size
// bytes, whichever comes first.
std::string fieldText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// --- entry ---------------------------------------------------------------------

// The file's entry, initialised; deinit on destruction.
struct ClapPlugin::Entry {
    const clap_plugin_entry_t* entry = nullptr;
    bool initialised = false;
    // deinit runs only after a successful init, which the constructor records by setting
    // initialised.
    ~Entry() {
        if (initialised && entry->deinit != nullptr) entry->deinit();
    }
};

// --- instance ------------------------------------------------------------------

struct ClapPlugin::Instance {
    // The plug-in keeps this table's address, and host_data points back at this Instance so every
    // callback can find its state.
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    // Each flag records a step the destructor must undo, latest first: stop processing,
    // deactivate, destroy.
    bool initialised = false, active = false, processing = false;

    // Plug-in calls the host answers; the host runs everything on one thread,
    // which is the audio thread while a block or a flush runs.
    std::atomic<bool> inAudioCall{false};
    // Set by request_callback; runCallback clears and reads it in one exchange, so each request is
    // acted on once.
    std::atomic<bool> callbackRequested{false};
    // Each distinct extension id the plug-in queried, in the order first asked, whether or not the
    // host supports it.
    std::vector<std::string> extensionsAsked;

    // The values set since the last block, as events at its first frame.
    std::vector<clap_event_param_value_t> events;
    // Number of valid entries at the front of events; only these are visible through inputEvents.
    uint32_t eventCount = 0;
    clap_input_events_t inputEvents{};
    clap_output_events_t outputEvents{};
    // Passed as steady_time, so the first block starts at 0 and each later one at the sum of the
    // earlier frame counts.
    int64_t framesDone = 0;

    Instance() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "vsthost";
        host.vendor = "vst_effects";
        host.url = "";
        host.version = "1.0";
        host.get_extension = getExtension;
        // Restart and process requests are accepted and ignored; blocks run only when the host's
        // caller asks.
        host.request_restart = [](const clap_host_t*) {};
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { of(h)->callbackRequested = true; };
        inputEvents.ctx = this;
        // The plug-in reads the pending parameter events through size and get; get returns null
        // for any index at or past eventCount.
        inputEvents.size = [](const clap_input_events_t* list) {
            return static_cast<Instance*>(list->ctx)->eventCount;
        };
        inputEvents.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
            const Instance* in = static_cast<Instance*>(list->ctx);
            return index < in->eventCount ? &in->events[index].header : nullptr;
        };
        outputEvents.ctx = this;
        // Events the plug-in sends out are accepted and dropped.
        outputEvents.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    }

    // Undoes only the steps the flags show were done, so an Instance left half-built by a throw in
    // the constructor is torn down as far as it was built.
    ~Instance() {
        if (processing) plugin->stop_processing(plugin);
        if (active) plugin->deactivate(plugin);
        if (plugin != nullptr) plugin->destroy(plugin);
    }

    static Instance* of(const clap_host_t* h) { return static_cast<Instance*>(h->host_data); }

    // Records the request, then answers from static tables whose callbacks do nothing except the
    // thread check; an unknown id gives null.
    static const void* getExtension(const clap_host_t* h, const char* id) {
        if (id == nullptr) return nullptr;
        Instance* in = of(h);
        if (std::find(in->extensionsAsked.begin(), in->extensionsAsked.end(), id) == in->extensionsAsked.end())
            in->extensionsAsked.push_back(id);
        // The host calls everything from one thread, so is_main_thread and is_audio_thread depend
        // only on whether an audio call is under way.
        static const clap_host_thread_check_t threadCheck = {
            [](const clap_host_t* host) { return !of(host)->inAudioCall.load(); },
            [](const clap_host_t* host) { return of(host)->inAudioCall.load(); }};
        static const clap_host_params_t params = {
            [](const clap_host_t*, clap_param_rescan_flags) {},
            [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
            [](const clap_host_t*) {}};
        static const clap_host_state_t state = {[](const clap_host_t*) {}};
        static const clap_host_latency_t latency = {[](const clap_host_t*) {}};
        static const clap_host_audio_ports_t audioPorts = {
            [](const clap_host_t*, uint32_t) { return false; }, [](const clap_host_t*, uint32_t) {}};
        if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &threadCheck;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
        if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latency;
        if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &audioPorts;
        return nullptr;
    }

    // What the plug-in asked to run on the main thread, run now that no
    // call of it is under way.
    void runCallback() {
        if (callbackRequested.exchange(false) && plugin->on_main_thread != nullptr) plugin->on_main_thread(plugin);
    }

    // Turns each pending value into a parameter-value event at time 0, in parameter order, and
    // clears its flag; events has a slot per parameter, so eventCount stays within it. Flags
    // {0,1,1} give two events, for parameters 1 and 2.
    void takePending(std::vector<double>& pending, std::vector<uint8_t>& isPending,
                     const std::vector<ClapParameterInfo>& parameters) {
        eventCount = 0;
        for (size_t i = 0; i < pending.size(); ++i) {
            if (!isPending[i]) continue;
            isPending[i] = 0;
            clap_event_param_value_t& e = events[eventCount++];
            e = clap_event_param_value_t{};
            e.header.size = sizeof e;
            e.header.time = 0;
            e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            e.header.type = CLAP_EVENT_PARAM_VALUE;
            e.header.flags = 0;
            e.param_id = parameters[i].id;
            e.cookie = nullptr;
            // -1 in note, port, channel and key makes the value apply to the whole plug-in rather
            // than one note.
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = pending[i];
        }
    }

    // Plain values set since the last block, indexed like parameters_; isPending marks which
    // entries are live.
    std::vector<double> pending;
    std::vector<uint8_t> isPending;
};

ClapPlugin::ClapPlugin(const std::string& path, const OpenOptions& options) : Plugin(path) {
    library_ = std::make_unique<SharedLibrary>(path, path);
    entry_ = std::make_unique<Entry>();
    // A library that does not export clap_entry is rejected before any of its code is called.
    auto* entry = static_cast<const clap_plugin_entry_t*>(library_->symbol("clap_entry"));
    if (entry == nullptr) throw HostError("'" + path + "' is not a CLAP plug-in: it exports no clap_entry");
    if (!clap_version_is_compatible(entry->clap_version))
        throw HostError("'" + path + "': CLAP version " + std::to_string(entry->clap_version.major) + "." +
                        std::to_string(entry->clap_version.minor) + " is not one this host knows");
    if (entry->init == nullptr || entry->get_factory == nullptr)
        throw HostError("'" + path + "': its clap_entry lacks init or get_factory");
    entry_->entry = entry;
    std::error_code error;
    const std::string absolute = fs::absolute(path, error).string();
    if (!entry->init(absolute.c_str())) throw HostError("'" + path + "': clap_entry.init failed");
    // From here on Entry's destructor calls deinit, including on every throw below.
    entry_->initialised = true;

    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr) throw HostError("'" + path + "' has no plug-in factory");
    const uint32_t count = factory->get_plugin_count(factory);
    // The count comes from the plug-in, so the loop is capped; descriptors without an id are
    // skipped.
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        if (d == nullptr || d->id == nullptr) continue;
        ClapDescriptorInfo info;
        info.id = d->id;
        info.name = textOf(d->name);
        info.vendor = textOf(d->vendor);
        info.url = textOf(d->url);
        info.version = textOf(d->version);
        info.description = textOf(d->description);
        for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f) {
            info.features.push_back(*f);
            info.audioEffect = info.audioEffect || std::strcmp(*f, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT) == 0;
        }
        plugins_.push_back(info);
    }
    if (plugins_.empty()) throw HostError("'" + path + "' holds no plug-ins");
    // The plug-in asked for, else the first audio effect, else the first.
    bool found = false;
    // With no id given, the first audio effect wins; with an id, the first exact match.
    // Descriptors [instrument, effect A, effect B] and no id choose index 1; when nothing matches,
    // chosen_ is left as it was.
    for (size_t i = 0; i < plugins_.size() && !found; ++i) {
        if (options.pluginId.empty() ? plugins_[i].audioEffect : plugins_[i].id == options.pluginId) {
            chosen_ = i;
            found = true;
        }
    }
    // Only a named id that matches nothing is an error, and the message lists every id on offer.
    if (!found && !options.pluginId.empty()) {
        std::string list;
        for (const ClapDescriptorInfo& p : plugins_) list += (list.empty() ? "" : ", ") + p.id;
        throw HostError("'" + path + "' has no plug-in '" + options.pluginId + "' (plug-ins: " + list + ")");
    }

    instance_ = std::make_unique<Instance>();
    Instance& in = *instance_;
    in.plugin = factory->create_plugin(factory, &in.host, chosen().id.c_str());
    if (in.plugin == nullptr) throw HostError("'" + path + "': the factory made no plug-in '" + chosen().id + "'");
    if (!in.plugin->init(in.plugin)) {
        // A plug-in whose init failed is destroyed, never used.
        in.plugin->destroy(in.plugin);
        // Cleared so the Instance destructor does not destroy the plug-in a second time.
        in.plugin = nullptr;
        throw HostError("'" + path + "': the plug-in '" + chosen().id + "' failed to initialise");
    }
    // Any of these is null when the plug-in lacks the extension; the state methods and latency()
    // check for that.
    in.params = static_cast<const clap_plugin_params_t*>(in.plugin->get_extension(in.plugin, CLAP_EXT_PARAMS));
    in.audioPorts = static_cast<const clap_plugin_audio_ports_t*>(in.plugin->get_extension(in.plugin, CLAP_EXT_AUDIO_PORTS));
    in.state = static_cast<const clap_plugin_state_t*>(in.plugin->get_extension(in.plugin, CLAP_EXT_STATE));
    in.latency = static_cast<const clap_plugin_latency_t*>(in.plugin->get_extension(in.plugin, CLAP_EXT_LATENCY));

    if (in.params != nullptr) {
        const uint32_t params = in.params->count(in.plugin);
        // Parameters whose info cannot be read are skipped, so an index here need not equal the
        // plug-in's own index; events name parameters by id.
        for (uint32_t i = 0; i < params && i < 100000; ++i) {
            clap_param_info_t info{};
            if (!in.params->get_info(in.plugin, i, &info)) continue;
            ClapParameterInfo p;
            p.id = info.id;
            p.flags = info.flags;
            p.name = fieldText(info.name, sizeof info.name);
            p.module = fieldText(info.module, sizeof info.module);
            p.minValue = info.min_value;
            p.maxValue = info.max_value;
            p.defaultValue = info.default_value;
            parameters_.push_back(p);
        }
    }
    // One event slot per parameter, at least one, so takePending can write every pending value.
    in.events.resize(std::max<size_t>(parameters_.size(), 1));
    in.pending.assign(parameters_.size(), 0.0);
    in.isPending.assign(parameters_.size(), 0);

    // The main ports (the first each way) carry the audio; the host runs
    // plug-ins of at most two channels each way, as it has stereo buffers.
    if (in.audioPorts != nullptr) {
        // Inputs are scanned first, then outputs; only port 0 each way sets the channel count,
        // capped at 64, while every port readable is listed in ports_.
        for (bool input : {true, false}) {
            const uint32_t ports = in.audioPorts->count(in.plugin, input);
            for (uint32_t i = 0; i < ports && i < 64; ++i) {
                clap_audio_port_info_t info{};
                if (!in.audioPorts->get(in.plugin, i, input, &info)) continue;
                ClapPortInfo port;
                port.input = input;
                port.id = info.id;
                port.name = fieldText(info.name, sizeof info.name);
                port.portType = textOf(info.port_type);
                port.channels = info.channel_count;
                port.flags = info.flags;
                port.inPlacePair = info.in_place_pair;
                ports_.push_back(port);
                if (i == 0) (input ? inputChannels_ : outputChannels_) = static_cast<int32_t>(std::min<uint32_t>(info.channel_count, 64));
            }
        }
    }
    if (outputChannels_ < 1) throw HostError("'" + path + "': the plug-in has no audio output port");
    if (inputChannels_ > 2 || outputChannels_ > 2)
        throw HostError("'" + path + "': the main ports have " + std::to_string(inputChannels_) + " and " +
                        std::to_string(outputChannels_) + " channels; this host runs mono and stereo ports only");

    // Activated with the caller's sample rate, a smallest block of 1 frame and the caller's block
    // size as the largest.
    if (!in.plugin->activate(in.plugin, options.sampleRate, 1, static_cast<uint32_t>(options.blockSize)))
        throw HostError("'" + path + "': the plug-in refused to activate");
    in.active = true;
    // start_processing belongs to the audio thread in CLAP, so the thread check reports audio
    // while it runs.
    in.inAudioCall = true;
    const bool started = in.plugin->start_processing(in.plugin);
    in.inAudioCall = false;
    if (!started) throw HostError("'" + path + "': the plug-in refused to start processing");
    in.processing = true;
    // A callback requested during init or activation runs once the plug-in has started.
    in.runCallback();
}

ClapPlugin::~ClapPlugin() = default;

std::string ClapPlugin::entryVersion() const {
    const clap_version_t& v = entry_->entry->clap_version;
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision);
}

const std::vector<std::string>& ClapPlugin::extensionsAsked() const { return instance_->extensionsAsked; }

namespace {

// The command line's 0..1 covers each parameter's own range.
double plainValue(const ClapParameterInfo& p, double normalized) {
    // Maps 0..1 linearly onto the parameter's range: for -24..24, 0.25 gives -24 + 0.25 × 48 =
    // -12. A range of exactly 0..1 passes the value through untouched.
    if (p.minValue == 0.0 && p.maxValue == 1.0) return normalized;
    return p.minValue + normalized * (p.maxValue - p.minValue);
}

double normalizedValue(const ClapParameterInfo& p, double plain) {
    if (p.minValue == 0.0 && p.maxValue == 1.0) return plain;
    // The inverse mapping, so -12 in -24..24 reads back as 0.25; a range whose max is not above
    // its min has no width to divide by and reads as 0.
    return p.maxValue > p.minValue ? (plain - p.minValue) / (p.maxValue - p.minValue) : 0.0;
}

}  // namespace

// The plain value: the one set last, else the plug-in's.
double ClapPlugin::plainParameter(int32_t index) {
    Instance& in = *instance_;
    // A value set but not yet sent wins, as the plug-in has not seen it yet; a failed get_value
    // reads as 0.
    if (in.isPending[index]) return in.pending[index];
    double value = 0.0;
    if (!in.params->get_value(in.plugin, parameters_[index].id, &value)) return 0.0;
    return value;
}

std::string ClapPlugin::parameterDisplay(int32_t index) {
    Instance& in = *instance_;
    char text[512] = {};
    // value_to_text is optional; without it, or when it declines, the display is empty.
    if (in.params->value_to_text == nullptr ||
        !in.params->value_to_text(in.plugin, parameters_[index].id, plainParameter(index), text, sizeof text))
        return "";
    // Forcing the last byte to zero keeps an unterminated text inside the buffer.
    text[sizeof text - 1] = 0;
    return text;
}

double ClapPlugin::parameter(int32_t index) { return normalizedValue(parameters_[index], plainParameter(index)); }

void ClapPlugin::setParameterValue(int32_t index, float value) {
    Instance& in = *instance_;
    // Stored, not sent; a second set before the next block replaces the first.
    in.pending[index] = plainValue(parameters_[index], value);
    in.isPending[index] = 1;
}

void ClapPlugin::process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) {
    if (mode != ProcessMode::replacing) throw HostError("CLAP plug-ins process in replacing mode only");
    Instance& in = *instance_;
    // Pending values become this block's events and their flags clear now, so plainParameter asks
    // the plug-in from here on.
    in.takePending(in.pending, in.isPending, parameters_);

    clap_audio_buffer_t inputBuffer{};
    inputBuffer.data32 = inputs;
    inputBuffer.channel_count = static_cast<uint32_t>(inputChannels_);
    clap_audio_buffer_t outputBuffer{};
    outputBuffer.data32 = outputs;
    outputBuffer.channel_count = static_cast<uint32_t>(outputChannels_);

    clap_process_t data{};
    // Blocks of 512 frames get steady times 0, 512, 1024 and so on.
    data.steady_time = in.framesDone;
    data.frames_count = static_cast<uint32_t>(frames);
    data.transport = nullptr;
    // A plug-in with no main input gets no input buffer list at all.
    data.audio_inputs = inputChannels_ > 0 ? &inputBuffer : nullptr;
    data.audio_inputs_count = inputChannels_ > 0 ? 1 : 0;
    data.audio_outputs = &outputBuffer;
    data.audio_outputs_count = 1;
    data.in_events = &in.inputEvents;
    data.out_events = &in.outputEvents;
    in.inAudioCall = true;
    const clap_process_status status = in.plugin->process(in.plugin, &data);
    in.inAudioCall = false;
    // The events belonged to this block, so the input list reads empty until the next takePending.
    in.eventCount = 0;
    in.framesDone += frames;
    in.runCallback();
    // The error is thrown only after framesDone and the callback are dealt with, so the next block
    // still gets the right steady time.
    if (status == CLAP_PROCESS_ERROR) throw HostError("the plug-in failed to process a block");
}

void ClapPlugin::flushParameters() {
    Instance& in = *instance_;
    // With nothing pending the plug-in is not called, so a plug-in without flush still works when
    // no value was set.
    if (std::find(in.isPending.begin(), in.isPending.end(), 1) == in.isPending.end()) return;
    if (in.params->flush == nullptr) throw HostError("the plug-in cannot take parameter values outside processing");
    in.takePending(in.pending, in.isPending, parameters_);
    in.inAudioCall = true;
    // Marked as an audio call like process, since flush hands the plug-in the same events outside
    // a block.
    in.params->flush(in.plugin, &in.inputEvents, &in.outputEvents);
    in.inAudioCall = false;
    in.eventCount = 0;
    in.runCallback();
}

namespace {

// Collects every byte the plug-in writes; each write is taken whole, so the count returned equals
// size.
struct ByteSink {
    std::vector<uint8_t> bytes;
    static int64_t CLAP_ABI write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
        auto* sink = static_cast<ByteSink*>(stream->ctx);
        const auto* data = static_cast<const uint8_t*>(buffer);
        sink->bytes.insert(sink->bytes.end(), data, data + size);
        return static_cast<int64_t>(size);
    }
};

struct ByteSource {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
    static int64_t CLAP_ABI read(const clap_istream_t* stream, void* buffer, uint64_t size) {
        auto* source = static_cast<ByteSource*>(stream->ctx);
        // Gives at most what is left: with 10 bytes and position 8, a request for 4 copies 2 and
        // the next returns 0, the end of the stream.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, source->bytes->size() - source->position));
        if (n > 0) std::memcpy(buffer, source->bytes->data() + source->position, n);
        source->position += n;
        return static_cast<int64_t>(n);
    }
};

}  // namespace

std::vector<uint8_t> ClapPlugin::saveState() {
    Instance& in = *instance_;
    if (in.state == nullptr) throw HostError("'" + path() + "': the plug-in has no state extension");
    // Pending values are sent first so the saved state holds them; if any is pending and the
    // plug-in has no flush, this throws.
    flushParameters();
    ByteSink sink;
    const clap_ostream_t stream = {&sink, ByteSink::write};
    if (!in.state->save(in.plugin, &stream)) throw HostError("the plug-in did not save its state");
    return sink.bytes;
}

void ClapPlugin::loadState(const std::vector<uint8_t>& data) {
    Instance& in = *instance_;
    if (in.state == nullptr) throw HostError("'" + path() + "': the plug-in has no state extension");
    ByteSource source{&data};
    const clap_istream_t stream = {&source, ByteSource::read};
    const bool loaded = in.state->load(in.plugin, &stream);
    // Runs any callback the load requested, even when it failed, before the failure is reported.
    in.runCallback();
    if (!loaded) throw HostError("the plug-in refused the state");
}

int64_t ClapPlugin::latency() {
    Instance& in = *instance_;
    // -1 means the plug-in has no latency extension; otherwise the plug-in's own frame count is
    // returned.
    if (in.latency == nullptr) return -1;
    return in.latency->get(in.plugin);
}
