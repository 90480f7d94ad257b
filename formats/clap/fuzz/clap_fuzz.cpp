// libFuzzer target: one instance of one effect's CLAP plug-in, driven by the
// input through the same entry points a host calls.
//
//   byte 0, bits 0-1  which effect (Murkwell, Corvane, Tessary, Pamblet)
//   byte 0, bit 2     0: load the rest as a state record; 1: process calls
//
// State: byte 1 shapes the stream (read sizes from 1 to 64, varying or
// fixed; the end as 0 or as an error), the rest is the record. A refused
// record must leave every value as it was; a taken one must save back as
// exactly the bytes read, with every value in [0, 1].
//
// Process: a sequence of calls, each a small header (block size, buffer
// layout, input level, event count, sort or not, reset after) and its
// parameter events (type, time, id, value as raw double bits). Every output
// sample must be finite, buffers the plug-in must not write stay as they
// were, and every value stays in [0, 1].
#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/clap/clap_plugin.h"
#include "formats/tests/fuzz_input.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "clap_fuzz: %s\n", what);
    std::abort();
}

const void* CLAP_ABI noExtension(const clap_host_t*, const char*) { return nullptr; }
void CLAP_ABI nothing(const clap_host_t*) {}
const clap_host_t kHost = {CLAP_VERSION_INIT, nullptr, "clap_fuzz", "", "", "1", noExtension, nothing, nothing, nothing};

// A clap_istream over the record, in read sizes the input chose.
struct RecordStream {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t shape;
    uint32_t lcg;
    clap_istream_t stream;

    RecordStream(const uint8_t* d, size_t n, uint8_t s) : data(d), size(n), shape(s), lcg(s) {
        stream = {this, read};
    }
    static int64_t CLAP_ABI read(const clap_istream_t* s, void* buffer, uint64_t want) {
        auto& self = *static_cast<RecordStream*>(s->ctx);
        if (self.at == self.size) return (self.shape & 0x80) != 0 ? -1 : 0;  // the end: an error or EOF
        uint64_t chunk = (self.shape & 0x3f) + 1u;
        if ((self.shape & 0x40) != 0) {  // varying sizes
            self.lcg = self.lcg * 1664525u + 1013904223u;
            chunk = (self.lcg >> 24) % chunk + 1;
        }
        const uint64_t n = std::min<uint64_t>({want, chunk, self.size - self.at});
        std::memcpy(buffer, self.data + self.at, n);
        self.at += n;
        return int64_t(n);
    }
};

struct SaveStream {
    std::vector<uint8_t> bytes;
    clap_ostream_t stream;
    SaveStream() { stream = {this, write}; }
    static int64_t CLAP_ABI write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
        auto& self = *static_cast<SaveStream*>(s->ctx);
        const auto* p = static_cast<const uint8_t*>(buffer);
        self.bytes.insert(self.bytes.end(), p, p + size);
        return int64_t(size);
    }
};

union AnyEvent {
    clap_event_header_t header;
    clap_event_param_value_t value;
    clap_event_param_mod_t mod;
};

struct EventList {
    std::vector<AnyEvent> events;
    clap_input_events_t list;
    EventList() { list = {this, size, get}; }
    static uint32_t CLAP_ABI size(const clap_input_events_t* l) {
        return uint32_t(static_cast<const EventList*>(l->ctx)->events.size());
    }
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* l, uint32_t i) {
        return &static_cast<const EventList*>(l->ctx)->events[i].header;
    }
};

bool CLAP_ABI pushNothing(const clap_output_events_t*, const clap_event_header_t*) { return true; }
const clap_output_events_t kOut = {nullptr, pushNothing};

template <class Effect>
class Driver {
public:
    Driver() {
        const clap_plugin_factory_t* factory = ClapPlugin<Effect>::factory();
        plugin = factory->create_plugin(factory, &kHost, ClapDescription<Effect>::kId);
        if (plugin == nullptr || !plugin->init(plugin)) fail("no plug-in");
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        if (!plugin->activate(plugin, 44100.0, 1, 4096) || !plugin->start_processing(plugin)) fail("not active");
    }
    ~Driver() {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }

    void load(const uint8_t* data, size_t size) {
        // Values to lose, set beforehand.
        EventList before;
        for (uint32_t i = 0; i < kParams; ++i) before.events.push_back(valueEvent(0, i, 0.0625 * (i + 1)));
        params->flush(plugin, &before.list, &kOut);
        const std::vector<uint8_t> saved = save();
        const uint8_t shape = size > 0 ? data[0] : 0;
        const uint8_t* record = size > 0 ? data + 1 : data;
        const size_t recordSize = size > 0 ? size - 1 : 0;
        RecordStream stream(record, recordSize, shape);
        if (state->load(plugin, &stream.stream)) {
            if ((shape & 0x80) != 0 && stream.at == recordSize) fail("a stream that failed was taken");
            if (save() != std::vector<uint8_t>(record, record + recordSize)) fail("a taken record saves differently");
        } else if (save() != saved) {
            fail("a refused record changed values");
        }
        checkValues();
        processSome(256);
    }

    void process(FuzzInput& in) {
        for (int call = 0; call < 8 && !in.empty(); ++call) {
            const uint32_t frames = in.u16() % 4097;
            const uint8_t layout = in.byte();
            const uint8_t counts = in.byte();  // bits 0-4 events, bit 7 loud input
            const uint8_t count = counts & 0x1f;
            EventList list;
            for (uint8_t k = 0; k < count; ++k) {
                const uint8_t kind = in.byte();
                const uint32_t time = in.u16();
                const uint32_t id = in.byte();  // beyond the parameters too
                const double value = in.f64();
                AnyEvent e = valueEvent(time, (kind & 0x10) != 0 ? CLAP_INVALID_ID : id, value);
                if ((kind & 3) == 1) e.header.type = CLAP_EVENT_PARAM_MOD;
                if ((kind & 3) == 2) e.header.space_id = 1;
                if ((kind & 3) == 3) e.header.size = sizeof(clap_event_header_t);
                list.events.push_back(e);
            }
            if ((layout & 0x80) == 0)
                std::stable_sort(list.events.begin(), list.events.end(),
                                 [](const AnyEvent& a, const AnyEvent& b) { return a.header.time < b.header.time; });
            run(frames, layout, (counts & 0x80) != 0, list);
            if ((layout & 0x40) != 0) plugin->reset(plugin);
            if ((layout & 0x20) != 0) plugin->on_main_thread(plugin);
            checkValues();
        }
    }

private:
    static constexpr uint32_t kParams = Effect::kNumParams;

    static AnyEvent valueEvent(uint32_t time, uint32_t id, double value) {
        AnyEvent e{};
        e.value.header = {sizeof(clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.value.param_id = id;
        e.value.note_id = -1;
        e.value.port_index = e.value.channel = e.value.key = -1;
        e.value.value = value;
        return e;
    }

    std::vector<uint8_t> save() {
        SaveStream out;
        if (!state->save(plugin, &out.stream)) fail("save failed");
        return out.bytes;
    }

    void checkValues() {
        for (uint32_t i = 0; i < kParams; ++i) {
            double v = -1.0;
            if (!params->get_value(plugin, i, &v) || !(v >= 0.0 && v <= 1.0)) fail("a value outside [0, 1]");
        }
    }

    // layout bits: 0 in place, 1 no input port, 2 no output port, 3 64-bit
    // buffers only, 4 one channel per port (5-7: see process). A loud input
    // has samples up to 1e30.
    void run(uint32_t frames, uint8_t layout, bool loud, const EventList& list) {
        const bool inPlace = (layout & 1) != 0, noInput = (layout & 2) != 0, noOutput = (layout & 4) != 0,
                   only64 = (layout & 8) != 0, mono = (layout & 0x10) != 0;
        const float level = loud ? 1e30f : 1.0f;
        std::vector<float> inL(frames + 1), inR(frames + 1), outL(frames + 1, 7.0f), outR(frames + 1, 7.0f);
        uint32_t lcg = frames * 2654435761u + layout;
        for (uint32_t i = 0; i < frames; ++i) {
            lcg = lcg * 1664525u + 1013904223u;
            inL[i] = level * (float(lcg >> 8) / 8388608.0f - 1.0f);
            inR[i] = -inL[i];
        }
        std::vector<double> out64(frames + 1, 7.0);
        double* channels64[2] = {out64.data(), out64.data()};
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data()};
        clap_audio_buffer_t input{ins, nullptr, mono ? 1u : 2u, 0, 0};
        clap_audio_buffer_t output{outs, nullptr, mono ? 1u : 2u, 0, ~uint64_t(0)};
        if (only64) {
            input.data32 = output.data32 = nullptr;
            input.data64 = output.data64 = channels64;
        }
        clap_process_t p{};
        p.steady_time = -1;
        p.frames_count = frames;
        p.audio_inputs = noInput ? nullptr : &input;
        p.audio_inputs_count = noInput ? 0 : 1;
        p.audio_outputs = noOutput ? nullptr : &output;
        p.audio_outputs_count = noOutput ? 0 : 1;
        p.in_events = &list.list;
        p.out_events = &kOut;
        if (plugin->process(plugin, &p) != CLAP_PROCESS_CONTINUE) fail("process did not continue");
        if (!noOutput && output.constant_mask != 0) fail("constant mask left set");
        for (const double v : out64)
            if (v != 7.0) fail("a 64-bit buffer was written");
        const bool written = !noOutput && !only64;
        const float* left = outs[0];
        const float* right = outs[1];
        for (uint32_t i = 0; i < frames; ++i) {
            if (written && !std::isfinite(left[i])) fail("left output not finite");
            if (written && !mono && !std::isfinite(right[i])) fail("right output not finite");
        }
        if (!inPlace && (!written || mono))
            for (uint32_t i = 0; i < frames; ++i)
                if (outR[i] != 7.0f || (!written && outL[i] != 7.0f)) fail("an output without a buffer was written");
        if (!inPlace && outL[frames] != 7.0f) fail("written past the block");
    }

    void processSome(uint32_t frames) {
        EventList none;
        run(frames, 0, false, none);
    }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

template <class Effect>
void drive(uint8_t mode, const uint8_t* data, size_t size) {
    Driver<Effect> driver;
    if ((mode & 4) == 0) {
        driver.load(data, size);
    } else {
        FuzzInput in(data, size);
        driver.process(in);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    switch (mode & 3) {
        case 0: drive<Murkwell>(mode, data + 1, size - 1); break;
        case 1: drive<Corvane>(mode, data + 1, size - 1); break;
        case 2: drive<Tessary>(mode, data + 1, size - 1); break;
        default: drive<Pamblet>(mode, data + 1, size - 1); break;
    }
    return 0;
}
