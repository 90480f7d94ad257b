// One instance of each effect driven from three threads at once, as hosts
// do: an audio thread processing blocks of 1 to 2048 frames with parameter
// points in its queues, an automation thread setting and reading values
// (some outside 0..1, NaN, unknown ids), and a UI thread asking for
// parameter texts and infos, saving the state and loading it back (sound
// and damaged records, through the component and the controller). Every
// output must be finite; under ThreadSanitizer no access may race.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "effects/test_support/effect_test_support.h"
#include "formats/vst3/tests/vst3_host.h"

namespace {

using effect_test::Lcg;
using vst3_host::classIdOf;
using vst3_host::Instance;
using vst3_host::kLibraries;
using vst3_host::Library;
using vst3_host::MemoryStream;
using vst3_host::Module;
using vst3_host::ParamChanges;
using vst3_host::ParamQueue;
using vst3_host::Point;

class Vst3ThreadSafety : public testing::TestWithParam<int> {};

TEST_P(Vst3ThreadSafety, AudioAutomationAndUiThreadsAtOnce) {
    const Library& library = kLibraries[GetParam()];
    Module module(library.name);
    ASSERT_NE(module.factory, nullptr);
    Instance instance(module, classIdOf(library.code).data());
    ASSERT_TRUE(instance.valid());
    instance.start();
    const uint32_t n = library.params;
    constexpr int kBlocks = 300;

    // The audio thread's blocks and points, made beforehand.
    std::vector<int32_t> sizes;
    std::vector<std::unique_ptr<ParamChanges>> changes;
    Lcg rng(uint32_t(GetParam()) + 1);
    for (int b = 0; b < kBlocks; ++b) {
        const int32_t frames = 1 + rng.below(2048);
        std::vector<ParamQueue> queues;
        for (int q = rng.below(4); q > 0; --q) {
            std::vector<Point> points;
            for (int p = rng.below(4); p > 0; --p) points.push_back({rng.below(frames + 1), 0.5 + 0.7 * rng.uniform()});
            queues.emplace_back(uint32_t(rng.below(int(n) + 1)), points);
        }
        sizes.push_back(frames);
        changes.push_back(std::make_unique<ParamChanges>(queues));
    }

    std::atomic<bool> audioDone{false};
    std::atomic<long> nonFinite{0};
    std::thread audio([&] {
        std::vector<float> left(2048), right(2048), outL(2048), outR(2048);
        Lcg noise(7);
        for (int b = 0; b < kBlocks; ++b) {
            for (int32_t i = 0; i < sizes[size_t(b)]; ++i) left[size_t(i)] = right[size_t(i)] = noise.uniform();
            const bool inPlace = b % 3 == 2;
            float* oL = inPlace ? left.data() : outL.data();
            float* oR = inPlace ? right.data() : outR.data();
            instance.process(left.data(), right.data(), oL, oR, sizes[size_t(b)], changes[size_t(b)].get());
            for (int32_t i = 0; i < sizes[size_t(b)]; ++i)
                if (!std::isfinite(oL[i]) || !std::isfinite(oR[i])) ++nonFinite;
        }
        audioDone = true;
    });
    std::thread automation([&] {
        const double values[] = {0.0, 0.25, 1.0, 0.7, -1.0, 3.0, NAN};
        for (int k = 0; !audioDone || k < 200; ++k) {
            for (uint32_t id = 0; id <= n; ++id) {
                instance.setParam(id, values[(k + int(id)) % 7]);
                const double v = instance.param(id);
                if (!(v >= 0.0 && v <= 1.0)) ++nonFinite;
            }
        }
    });
    std::thread ui([&] {
        std::vector<uint8_t> damaged;
        for (int k = 0; !audioDone || k < 100; ++k) {
            const v3_edit_controller& ctrl = instance.ctrl().ctrl;
            for (uint32_t id = 0; id < n; ++id) {
                int16_t text[128];
                ctrl.get_parameter_string_for_value(instance.controller, id, instance.param(id), text);
                double value = 0.0;
                ctrl.get_parameter_value_for_string(instance.controller, id, text, &value);
                v3_param_info info;
                ctrl.get_parameter_info(instance.controller, int32_t(id), &info);
            }
            std::vector<uint8_t> saved = instance.state();
            if (k % 2 == 0) {
                instance.setState(saved, 3);
            } else {
                damaged = saved;
                if (!damaged.empty()) damaged.back() ^= 0x80;  // a negative last value
                MemoryStream stream(damaged);
                ctrl.set_component_state(instance.controller, stream.stream());
            }
        }
    });
    audio.join();
    automation.join();
    ui.join();
    EXPECT_EQ(nonFinite.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Effects, Vst3ThreadSafety, testing::Range(0, 4),
                         [](const testing::TestParamInfo<int>& info) { return kLibraries[info.param].name; });

}  // namespace
