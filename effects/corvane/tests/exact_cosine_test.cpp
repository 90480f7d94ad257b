// The resonators' polynomial cosine against the library's, for every float
// centre the effect can produce: all of [0, 0.5], about 1.06e9 values, split
// between two threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "effects/corvane/exact_cosine.h"

namespace {

float floatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct Findings {
    uint64_t mismatches = 0;
    float firstMismatch = 0.0f;
    uint64_t undecided = 0;
    double largestRelativeError = 0.0;  // of the polynomial against std::cos
};

// Centres with bit patterns first to last, two at a time as the effect
// takes them.
Findings check(uint32_t first, uint32_t last) {
    Findings found;
    for (uint64_t bits = first; bits <= last; bits += 2) {
        const float fc[2] = {floatFromBits(static_cast<uint32_t>(bits)),
                             floatFromBits(static_cast<uint32_t>(bits + 1 <= last ? bits + 1 : bits))};
        const __m128d centres = _mm_set_pd(fc[1], fc[0]);
        alignas(16) float got[4];
        _mm_store_ps(got, corvane::exactCosine(centres));
        alignas(16) double approx[2];
        const __m128d x = _mm_mul_pd(centres, _mm_set1_pd(corvane::kTurn));
        const __m128d v = corvane::cosineApprox(x);
        _mm_store_pd(approx, v);
        int undecided;
        corvane::roundedIfDecided(v, undecided);
        found.undecided += (undecided & 1) + (undecided >> 1);
        for (int lane = 0; lane < 2; ++lane) {
            const double library = std::cos(double(fc[lane]) * corvane::kTurn);
            const float expected = static_cast<float>(library);
            if (std::memcmp(&got[lane], &expected, sizeof expected) != 0 && found.mismatches++ == 0)
                found.firstMismatch = fc[lane];
            const double error = std::fabs(approx[lane] - library) / std::fabs(library);
            if (error > found.largestRelativeError) found.largestRelativeError = error;
        }
    }
    return found;
}

TEST(CorvaneExactCosine, EqualsTheLibraryCosineRoundedForEveryFloatCentre) {
    uint32_t half;
    const float halfValue = 0.5f;
    std::memcpy(&half, &halfValue, sizeof half);
    const uint32_t split = half / 2 & ~1u;  // even, so each thread pairs its own values
    Findings low, high;
    std::thread other([&] { high = check(split, half); });
    low = check(0, split - 1);
    other.join();

    EXPECT_EQ(low.mismatches + high.mismatches, 0u)
        << "first at " << (low.mismatches ? low.firstMismatch : high.firstMismatch);
    // The bound the fallback relies on: 2^-44, plus the library's own error
    // of at most a double ulp or so.
    EXPECT_LE(std::max(low.largestRelativeError, high.largestRelativeError), 0x1p-44 + 0x1p-51);
    // The library call stays rare: a few in a million.
    const uint64_t undecided = low.undecided + high.undecided;
    EXPECT_LT(undecided, (uint64_t(half) + 1) / 50000) << undecided << " undecided";
    std::printf("largest relative error of the polynomial %.3g, %llu of %u centres undecided\n",
                std::max(low.largestRelativeError, high.largestRelativeError),
                static_cast<unsigned long long>(undecided), half + 1);
}

}  // namespace
