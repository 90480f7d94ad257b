// process allocates nothing, frees nothing and takes no lock, for each
// effect, whatever the host sends: parameter points inside blocks (on ids
// that are no parameter too), blocks from 0 frames to beyond the core's
// scratch block, in place, without input or output buffers. realtime_watch
// counts allocations and locks; the modules, loaded with dlopen, reach its
// counting versions through the C and C++ runtimes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/test_support/realtime_watch.h"
#include "formats/common/state_record.h"
#include "formats/vst3/tests/vst3_host.h"

namespace {

using realtime_watch::allocations;
using realtime_watch::locks;
using realtime_watch::Watch;
using vst3_host::classIdOf;
using vst3_host::Instance;
using vst3_host::kLibraries;
using vst3_host::Library;
using vst3_host::Module;
using vst3_host::ParamChanges;
using vst3_host::ParamQueue;
using vst3_host::Point;

// The counters see what happens inside a module: activation after
// processing makes a new effect object and frees the old one. Without this,
// a test that counts nothing would pass for the wrong reason.
TEST(Vst3RealtimeSafety, CountersSeeAllocationsInsideTheModules) {
    Module module(kLibraries[0].name);
    ASSERT_NE(module.factory, nullptr);
    Instance instance(module, classIdOf(kLibraries[0].code).data());
    ASSERT_TRUE(instance.valid());
    instance.start();
    std::vector<float> buffer(64);
    instance.process(buffer.data(), buffer.data(), buffer.data(), buffer.data(), 64);
    {
        Watch watch;
        instance.comp().comp.set_active(instance.component, 0);
        instance.comp().comp.set_active(instance.component, 1);
    }
    EXPECT_GE(allocations(), 2);
}

TEST(Vst3RealtimeSafety, ProcessAllocatesAndLocksNothing) {
    for (const Library& library : kLibraries) {
        SCOPED_TRACE(library.name);
        Module module(library.name);
        ASSERT_NE(module.factory, nullptr);
        Instance instance(module, classIdOf(library.code).data());
        ASSERT_TRUE(instance.valid());
        instance.start();

        const int32_t sizes[] = {0, 1, 7, 64, 256, 257, 700, 4096, 8192};
        std::vector<float> left(8192), right(8192), outLeft(8192), outRight(8192);
        for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
        // Every call's parameter changes, made before counting starts.
        std::vector<std::unique_ptr<ParamChanges>> changes;
        for (int round = 0; round < 36; ++round) {
            const int32_t frames = sizes[round % 9];
            std::vector<ParamQueue> queues;
            for (uint32_t id = 0; id < library.params + 2; ++id) {  // two ids that are no parameter
                std::vector<Point> points;
                for (int p = 0; p < 3; ++p)
                    points.push_back({frames * p / 3 + int32_t(id), double((round * 3 + int(id) + p) % 9) / 6.0 - 0.2});
                queues.emplace_back(id, points);
            }
            changes.push_back(std::make_unique<ParamChanges>(queues));
        }
        {
            Watch watch;
            for (int round = 0; round < 36; ++round) {
                // Every fourth round without outputs, every sixth in place,
                // every fifth without inputs.
                const bool noOutput = round % 4 == 3, inPlace = round % 6 == 5, noInput = round % 5 == 4;
                float* outL = noOutput ? nullptr : inPlace ? left.data() : outLeft.data();
                float* outR = noOutput ? nullptr : inPlace ? right.data() : outRight.data();
                instance.process(noInput ? nullptr : left.data(), noInput ? nullptr : right.data(), outL, outR,
                                 sizes[round % 9], changes[size_t(round)].get());
            }
        }
        EXPECT_EQ(allocations(), 0);
        EXPECT_EQ(locks(), 0);
    }
}

}  // namespace
