// libFuzzer target over the VST3 component of all four effects, compiled in
// with the fuzzer's instrumentation and driven through its interface tables.
// The first byte picks the call and the effect:
//   bit 0      0: setState with the rest of the input, 1: process calls
//   bits 1-2   the effect (Murkwell, Corvane, Tessary, Pamblet)
//   bits 3-7   setState: bytes handed out per stream read (0: all at once,
//              31: every read fails)
// Process calls read from the rest, up to six calls, each:
//   u16        frame count, modulo 4097
//   byte       bits 0-2 (modulo 5) the buffers: separate, in place, no
//              input, no output, no buses; bit 3 one channel per bus; bit 4
//              loud input (up to 1e30); bit 5 deactivated and activated
//              again after the call; bit 6 the queues refuse every third
//              point they are asked for
//   byte       queue count: bit 7 set, 60 to 75 (past what the plug-in
//              follows), else modulo 16; per queue an id byte (bit 7: a u32
//              id follows, else the id is the byte modulo parameters + 2;
//              bit 6: offsets as they are, else times 64), a point count
//              modulo 9 and per point an i16 offset and a value byte (255: a
//              raw f64 follows, else byte / 200 - 0.1).
// Multi-byte fields are little-endian. Past the end every byte reads 0.
// Checks: every output written is finite, nothing is written where there is
// no buffer, a written output is not flagged silent, every value reads within
// [0, 1], a refused state changes nothing, an accepted one saves back as
// read.
//
// Seeds in corpus/, <effect>-state-<case> (a record sound, read in small
// pieces, at the range ends, or empty, cut, long, foreign, of another magic,
// version or count, with NaN, infinity, a value above 1 or below 0, through
// a failing stream) and <effect>-process-<case> (every buffer layout with
// points across each parameter; hostile values, ids, offsets and queues;
// mono buses, loud input, restarts and refused points).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/tests/fuzz_input.h"
#include "formats/vst3/tests/vst3_host.h"
#include "formats/vst3/vst3_plugin.h"

namespace {

using vst3_host::Instance;
using vst3_host::ParamChanges;
using vst3_host::ParamQueue;
using vst3_host::Point;

constexpr size_t kFrames = 4096;
constexpr float kUnwritten = 7.0f;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "vst3_fuzz: %s\n", what);
    std::abort();
}

bool finite(const std::vector<float>& v, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i)
        if (!std::isfinite(v[size_t(i)])) return false;
    return true;
}

template <class Effect>
void run(uint8_t first, const uint8_t* data, size_t size) {
    constexpr uint32_t n = Effect::kNumParams;
    Instance instance(vst3::Factory<Effect>::instance(), vst3::ClassInfo<Effect>::kId);
    check(instance.valid(), "no instance");
    instance.start();
    for (uint32_t i = 0; i < n; ++i) instance.setParam(i, 0.3 + 0.05 * i);

    auto allWithin = [&] {
        for (uint32_t i = 0; i < n; ++i) {
            const double v = instance.param(i);
            if (!(v >= 0.0 && v <= 1.0)) return false;
        }
        return true;
    };
    std::vector<float> left(kFrames), right(kFrames), outL(kFrames), outR(kFrames);
    auto fillInput = [&](double level) {
        for (size_t i = 0; i < kFrames; ++i) {
            left[i] = float(std::sin(0.01 * double(i)) * 0.9 * level);
            right[i] = float(std::cos(0.013 * double(i)) * 0.9 * level);
        }
    };
    fillInput(1.0);

    if ((first & 1) == 0) {
        const std::vector<uint8_t> record(data, data + size);
        const std::vector<uint8_t> before = instance.state();
        const int32_t chunk = first >> 3;
        vst3_host::MemoryStream stream(record, chunk == 0 ? 1 << 30 : chunk);
        stream.failing = chunk == 31;
        const v3_result r = instance.comp().comp.set_state(instance.component, stream.stream());
        const std::vector<uint8_t> after = instance.state();
        check(r == V3_OK || r == V3_FALSE, "setState answered neither ok nor false");
        if (r == V3_OK) {
            check(!stream.failing, "a state was taken from a stream that failed");
            check(after == record, "an accepted state saves back otherwise");
        } else {
            check(after == before, "a refused state changed the values");
        }
        check(allWithin(), "a value outside 0..1 after setState");
        check(instance.process(left.data(), right.data(), outL.data(), outR.data(), 1024) == V3_OK, "process failed");
        check(finite(outL, 1024) && finite(outR, 1024), "output not finite after setState");
        return;
    }

    FuzzInput in(data, size);
    for (int call = 0; call < 6 && !in.empty(); ++call) {
        const int32_t frames = int32_t(in.u16() % (kFrames + 1));
        const uint8_t flags = in.byte();
        const uint8_t layout = (flags & 7) % 5;
        const bool mono = (flags & 0x08) != 0, loud = (flags & 0x10) != 0, restart = (flags & 0x20) != 0,
                   refusing = (flags & 0x40) != 0;
        const uint8_t countByte = in.byte();
        std::vector<ParamQueue> queues;
        for (int q = countByte & 0x80 ? 60 + countByte % 16 : countByte % 16; q > 0; --q) {
            const uint8_t idByte = in.byte();
            const uint32_t id = idByte & 0x80 ? in.u32() : idByte % (n + 2);
            std::vector<Point> points;
            for (int p = in.byte() % 9; p > 0; --p) {
                const int32_t offset = int16_t(in.u16()) * (idByte & 0x40 ? 1 : 64);
                const uint8_t v = in.byte();
                const double value = v == 255 ? in.f64() : v / 200.0 - 0.1;
                points.push_back({offset, value, refusing && points.size() % 3 == 1});
            }
            queues.emplace_back(id, points);
        }
        ParamChanges changes(queues);

        fillInput(loud ? 1e30 : 1.0);
        const std::vector<float> rightIn = right;
        std::fill(outL.begin(), outL.end(), kUnwritten);
        std::fill(outR.begin(), outR.end(), kUnwritten);
        float* ins[2] = {layout == 2 ? nullptr : left.data(), layout == 2 ? nullptr : right.data()};
        float* outs[2] = {layout == 3 ? nullptr : layout == 1 ? left.data() : outL.data(),
                          layout == 3 ? nullptr : layout == 1 ? right.data() : outR.data()};
        v3_audio_bus_buffers inBus{}, outBus{};
        inBus.num_channels = outBus.num_channels = mono ? 1 : 2;
        inBus.channel_buffers_32 = ins;
        outBus.channel_buffers_32 = outs;
        outBus.channel_silence_bitset = ~uint64_t(0);
        v3_process_data pd{};
        pd.process_mode = V3_REALTIME;
        pd.symbolic_sample_size = V3_SAMPLE_32;
        pd.nframes = frames;
        if (layout != 4) {
            pd.num_input_buses = pd.num_output_buses = 1;
            pd.inputs = &inBus;
            pd.outputs = &outBus;
        }
        pd.input_params = changes.changes();
        check(instance.proc().proc.process(instance.processor, &pd) == V3_OK, "process refused a sound call");
        check(allWithin(), "a value outside 0..1 after process");
        if (layout <= 2) check(outBus.channel_silence_bitset == 0, "written output left flagged as silence");

        if (layout == 1) {
            check(finite(left, frames), "in-place output not finite");
            if (mono) check(right == rightIn, "a channel outside the bus was written");
            else check(finite(right, frames), "in-place output not finite");
        } else if (layout == 0 || layout == 2) {
            check(finite(outL, frames), "output not finite");
            if (!mono) check(finite(outR, frames), "output not finite");
        }
        // Past the block, and every channel without a buffer, stays as it was.
        for (size_t i = 0; i < kFrames; ++i) {
            const bool written = i < size_t(frames) && (layout == 0 || layout == 2);
            if (!written || mono) check(outR[i] == kUnwritten, "output without buffer written");
            if (!written) check(outL[i] == kUnwritten, "output without buffer written");
        }
        if (restart) {
            instance.proc().proc.set_processing(instance.processor, 0);
            instance.comp().comp.set_active(instance.component, 0);
            instance.comp().comp.set_active(instance.component, 1);
            instance.proc().proc.set_processing(instance.processor, 1);
            check(allWithin(), "a value outside 0..1 after a restart");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t first = data[0];
    switch ((first >> 1) & 3) {
    case 0: run<Murkwell>(first, data + 1, size - 1); break;
    case 1: run<Corvane>(first, data + 1, size - 1); break;
    case 2: run<Tessary>(first, data + 1, size - 1); break;
    default: run<Pamblet>(first, data + 1, size - 1); break;
    }
    return 0;
}
