// The steps Tessary's and Pamblet's chunk rendering shares, against the
// per-sample steps they replace: the triangle LFO in runs of even steps
// (bit for bit, phases and offsets, through steps that round halfway in some
// binade), feedback sums four at a time, and the two range tests.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/delay_chunk_steps.h"
#include "shell/delay_line.h"
#include "shell/denormal_guard.h"
#include "shell/triangle_lfo.h"

namespace {

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// triangleOffsets over `frames` frames in chunks of varied sizes against
// the per-sample triangle: every offset, the phase and the direction after
// every chunk; and the phase alone (no offsets) the same way.
void expectTriangleOffsetsMatch(float step, double depth, float startPhase, bool startRising,
                                int frames) {
    Float32 refPhase = startPhase;
    bool refRising = startRising;
    float phase = startPhase;
    bool rising = startRising;
    std::vector<float> offsets(256 + 4);
    const int sizes[] = {256, 1, 7, 100, 3, 4, 255, 5};
    for (int done = 0, k = 0; done < frames; ++k) {
        const int n = std::min(sizes[k % 8], frames - done);
        delay_chunk::triangleOffsets(phase, rising, step, depth, offsets.data(), n);
        for (int i = 0; i < n; ++i) {
            advanceTriangle(refPhase, refRising, step);
            const Float32 m = refPhase * depth;
            ASSERT_EQ(bitsOf(offsets[i]), bitsOf(m.value)) << "frame " << done + i;
        }
        ASSERT_EQ(bitsOf(phase), bitsOf(refPhase.value)) << "after frame " << done + n;
        ASSERT_EQ(rising, refRising) << "after frame " << done + n;
        done += n;
    }
    float alone = startPhase;
    bool aloneRising = startRising;
    for (int done = 0; done < frames; done += 256)
        delay_chunk::triangleOffsets(alone, aloneRising, step, depth, nullptr,
                                     std::min(256, frames - done));
    EXPECT_EQ(bitsOf(alone), bitsOf(phase));
    EXPECT_EQ(aloneRising, rising);
}

TEST(TriangleOffsets, EqualTheTriangleStepByStepOverWholePeriods) {
    DenormalGuard guard;
    const struct {
        const char* name;
        float step;
    } steps[] = {
        {"speed 1", static_cast<float>(1.0 / 4410)},
        {"speed 0.5", static_cast<float>(0.5 / 4410)},
        {"speed 0.77", static_cast<float>(0.77f / 4410.0)},
        {"speed 0.013", static_cast<float>(0.013f / 4410.0)},
        // Halfway between two floats of [1/2, 1), of [1/4, 1/2).
        {"2^-12 + 2^-25", 0x1p-12f + 0x1p-25f},
        {"2^-11 + 2^-26", 0x1p-11f + 0x1p-26f},
        // Too small to move the phase once it is large.
        {"2^-30", 0x1p-30f},
    };
    const double depths[] = {1.0 * 44.1, 0.37f * 44.1};
    const struct {
        float phase;
        bool rising;
    } starts[] = {{0.0f, true}, {1.0f, false}, {1.0f, true},
                  {0.7f, true}, {0.3f, false}, {0.5f, false}};
    for (const auto& st : steps) {
        const int frames = static_cast<int>(std::min(3 * 2.0 / st.step, 40000.0));  // 3 periods
        for (const double depth : depths) {
            for (const auto& start : starts) {
                SCOPED_TRACE(testing::Message()
                             << st.name << ", depth " << depth << ", from " << start.phase
                             << (start.rising ? " rising" : " falling"));
                expectTriangleOffsetsMatch(st.step, depth, start.phase, start.rising, frames);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(TriangleOffsets, EqualTheTriangleWhereDifferencesFlushToZero) {
    // A step near the smallest normal float: falling from 1.25 x 2^-126 the
    // difference is too small for a normal float and flushes to -0, which
    // is not below 0; the next step reflects.
    DenormalGuard guard;
    expectTriangleOffsetsMatch(0x1.8p-126f, 44.1, 0x1.4p-126f, false, 600);
    expectTriangleOffsetsMatch(0x1.8p-126f, 44.1, 0.0f, true, 600);
}

TEST(FeedbackSums, FourAtATimeEqualOneAtATime) {
    DenormalGuard guard;
    // Overflowing sums, signed zeros, subnormals (read as zeros) and plain values.
    const std::vector<float> reads = {FLT_MAX, -FLT_MAX, -0.0f, 0.0f,  -0.0f, 1e-40f, -1e-40f, 0.5f,
                                      -3.0f,   2.5e38f,  1.0f,  -1.0f, 0.0f,  3e-39f, -0.25f};
    const std::vector<float> inputs = {FLT_MAX, -1e38f, -0.0f, -0.0f, 0.0f,  -0.0f,  -0.0f, 1e-40f,
                                       -0.0f,   3e38f,  -1.0f, 1.0f,  -0.0f, 1e-39f, 0.75f};
    for (const double feedback : {1.0, 0.5, 0.0, 0.999000012874603}) {
        SCOPED_TRACE(testing::Message() << "feedback " << feedback);
        std::vector<float> slots(reads.size(), 7.0f);
        delay_chunk::writeFeedbackSums(slots.data(), reads.data(), inputs.data(),
                                       static_cast<int32_t>(reads.size()), feedback);
        for (size_t i = 0; i < reads.size(); ++i) {
            float expected;
            storeFinite(expected, reads[i] * feedback + inputs[i]);
            EXPECT_EQ(bitsOf(slots[i]), bitsOf(expected)) << "frame " << i;
        }
    }
}

TEST(RangeTests, NormalSamplesAndOpenBinades) {
    const std::vector<float> normal = {1.0f, -2.0f, FLT_MIN, -FLT_MIN, 3e38f, 0.1f, -7.0f};
    EXPECT_TRUE(delay_chunk::allNormal(normal.data(), 7));
    for (const float bad : {0.0f, -0.0f, 1e-40f, -1e-45f}) {
        for (int at : {0, 5, 6}) {  // in the block of four and in the tail
            std::vector<float> v = normal;
            v[at] = bad;
            EXPECT_FALSE(delay_chunk::allNormal(v.data(), 7)) << bad << " at " << at;
        }
    }
    using delay_chunk::sameOpenBinade;
    EXPECT_TRUE(sameOpenBinade(1.5, 1.75));
    EXPECT_TRUE(sameOpenBinade(-300.25, -500.0));
    EXPECT_TRUE(sameOpenBinade(1000.5f, 1023.99f));
    EXPECT_FALSE(sameOpenBinade(1.0, 1.5));  // a power of two: rounded up from below, maybe
    EXPECT_FALSE(sameOpenBinade(1.5, 2.0));
    EXPECT_FALSE(sameOpenBinade(1.5, 2.5));   // two binades
    EXPECT_FALSE(sameOpenBinade(-1.5, 1.5));  // two signs
    EXPECT_FALSE(sameOpenBinade(0.0, 0.0));
    EXPECT_FALSE(sameOpenBinade(1e-40f, 1.2e-40f));    // subnormal
    EXPECT_FALSE(sameOpenBinade(0x1.8p52, 0x1.9p52));  // whole numbers no longer even steps
    EXPECT_FALSE(sameOpenBinade(0x1.8p23f, 0x1.9p23f));
}

}  // namespace
