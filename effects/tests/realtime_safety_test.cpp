// The audio path allocates nothing, frees nothing, takes no lock and calls
// no host. Allocations and locks are counted by realtime_watch, calls of the
// host callback here, while each effect processes blocks through both
// entries after construction, with parameter changes between blocks.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "effects/corvane/corvane.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"
#include "effects/test_support/realtime_watch.h"

namespace {

using realtime_watch::allocations;
using realtime_watch::locks;

std::atomic<long> hostCalls{0};

VstIntPtr VST_CALL countingHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
    if (realtime_watch::watching()) hostCalls.fetch_add(1, std::memory_order_relaxed);
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Counts allocations, locks and host calls on this thread while alive.
struct Watch {
    Watch() { hostCalls = 0; }
    realtime_watch::Watch counting;
};

// The counters see what they should: without this, a test that counts
// nothing would pass for the wrong reason.
TEST(RealtimeSafety, CountersSeeAllocationsLocksAndHostCalls) {
    {
        Watch watch;
        // Through a volatile, so the compiler cannot drop the pairs.
        float* volatile block = new float[64];
        void* volatile raw = std::malloc(16);
        std::free(raw);
        delete[] block;
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
        countingHost(nullptr, audioMasterIdle, 0, 0, nullptr, 0.0f);
    }
    EXPECT_EQ(allocations(), 4);  // new[], malloc, free, delete[]
    EXPECT_EQ(locks(), 1);
    EXPECT_EQ(hostCalls.load(), 1);
}

template <class Effect>
void expectProcessingAllocatesNothing() {
    auto effect = std::make_unique<Effect>(countingHost);
    std::vector<float> left(8192), right(8192), outLeft(8192), outRight(8192);
    for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = ((i * 7919) % 2001) / 1000.0f - 1.0f;
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    const int sizes[] = {0, 1, 7, 64, 256, 257, 512, 4096, 8192};
    {
        Watch watch;
        for (int round = 0; round < 36; ++round) {
            // Parameter changes between blocks: all of them, to values across the range.
            for (int32_t i = 0; i < Effect::kNumParams; ++i)
                effect->setParameter(i, static_cast<float>((round * 3 + i) % 7) / 6.0f);
            const int frames = sizes[round % 9];
            if (round % 2 == 0) effect->processReplacing(inputs, outputs, frames);
            else effect->process(inputs, outputs, frames);
        }
    }
    EXPECT_EQ(allocations(), 0);
    EXPECT_EQ(locks(), 0);
    EXPECT_EQ(hostCalls.load(), 0);
}

TEST(RealtimeSafety, MurkwellProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Murkwell>();
}
TEST(RealtimeSafety, CorvaneProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Corvane>();
}
TEST(RealtimeSafety, TessaryProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Tessary>();
}
TEST(RealtimeSafety, PambletProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Pamblet>();
}

}  // namespace
