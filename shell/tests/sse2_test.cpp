// The double to float conversions of shell/sse2.h, which the fast paths rely
// on to give exactly what the per-sample code's conversions give: rounding
// to nearest with ties to even, overflow to infinity, subnormal results kept
// or flushed by the caller's mode, upper lanes left alone. Expected results
// are float bit patterns worked out by hand, so a conversion that rounds any
// other way (to odd, toward zero) fails here.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "shell/denormal_guard.h"
#include "shell/sse2.h"

namespace {

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float lowLane(__m128 v) { return _mm_cvtss_f32(v); }

// The scalar conversion with recognisable upper lanes, which must survive.
float convertScalar(double d) {
    const __m128 upper = _mm_setr_ps(-7.0f, 11.0f, 13.0f, 17.0f);
    const __m128 r = _mm_cvtsd_ss(upper, _mm_set_sd(d));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, r);
    EXPECT_EQ(lanes[1], 11.0f);
    EXPECT_EQ(lanes[2], 13.0f);
    EXPECT_EQ(lanes[3], 17.0f);
    return lowLane(r);
}

// The packed conversion, with the value in both lanes.
float convertPacked(double d) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_cvtpd_ps(_mm_set1_pd(d)));
    EXPECT_EQ(bitsOf(lanes[0]), bitsOf(lanes[1]));
    EXPECT_EQ(lanes[2], 0.0f);
    EXPECT_EQ(lanes[3], 0.0f);
    return lanes[0];
}

struct Case {
    const char* what;
    double value;
    uint32_t expected;
};

double two(int exponent) { return std::ldexp(1.0, exponent); }

void expectConversions(const Case& c) {
    EXPECT_EQ(bitsOf(convertScalar(c.value)), c.expected) << c.what;
    EXPECT_EQ(bitsOf(convertPacked(c.value)), c.expected) << c.what << " (packed)";
}

const double kFloatMax = static_cast<double>(FLT_MAX);  // (2 - 2^-23) * 2^127
const double kHalfUlpAtMax = two(103);

}  // namespace

// Caller's mode as a program starts: to nearest, subnormal numbers kept.
TEST(Sse2Conversion, RoundsToNearestWithTiesToEven) {
    const Case cases[] = {
        {"exact", 1.5, 0x3FC00000},
        {"halfway above an even float", 1 + two(-24), 0x3F800000},
        {"halfway above an odd float", 1 + 3 * two(-24), 0x3F800002},
        {"just below halfway", 1 + two(-24) - two(-52), 0x3F800000},
        {"just above halfway", 1 + two(-24) + two(-52), 0x3F800001},
        {"negative halfway", -(1 + two(-24)), 0xBF800000},
        {"negative halfway, odd", -(1 + 3 * two(-24)), 0xBF800002},
        {"largest float", kFloatMax, 0x7F7FFFFF},
        {"below halfway past the largest float", kFloatMax + kHalfUlpAtMax - two(75), 0x7F7FFFFF},
        {"halfway past the largest float", kFloatMax + kHalfUlpAtMax, 0x7F800000},
        {"far past the largest float", 1e300, 0x7F800000},
        {"far past the largest float, negative", -1e300, 0xFF800000},
        {"infinity", std::numeric_limits<double>::infinity(), 0x7F800000},
        {"smallest normal float", two(-126), 0x00800000},
        {"just below the smallest normal float", two(-126) - two(-160), 0x00800000},
        {"smallest subnormal float", two(-149), 0x00000001},
        {"half the smallest subnormal: tie to zero", two(-150), 0x00000000},
        {"one and a half subnormal steps: tie to two", 3 * two(-150), 0x00000002},
        {"just above half the smallest subnormal", two(-150) + two(-200), 0x00000001},
        {"far below every float", 1e-300, 0x00000000},
        {"negative zero", -0.0, 0x80000000},
    };
    FloatControl::Word saved = FloatControl::read();
    FloatControl::write(saved & ~(FloatControl::kFlushToZero | FloatControl::kRounding));
    for (const Case& c : cases) expectConversions(c);
    FloatControl::write(saved);
}

TEST(Sse2Conversion, FollowsTheRoundingModeAndKeepsNaN) {
    const Case towardZero[] = {
        {"just above halfway", 1 + two(-24) + two(-52), 0x3F800000},
        {"almost the next float", 1 + two(-23) - two(-52), 0x3F800000},
        {"negative, almost the next float", -(1 + two(-23) - two(-52)), 0xBF800000},
        {"halfway past the largest float", kFloatMax + kHalfUlpAtMax, 0x7F7FFFFF},
        {"far past the largest float", 1e300, 0x7F7FFFFF},
    };
    FloatControl::Word saved = FloatControl::read();
    FloatControl::write((saved & ~FloatControl::kFlushToZero) | FloatControl::kRounding);
    for (const Case& c : towardZero) expectConversions(c);
    FloatControl::write(saved);

    EXPECT_TRUE(std::isnan(convertScalar(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(convertPacked(-std::numeric_limits<double>::quiet_NaN())));
}

// Inside the guard results below the smallest normal float are zero. Just
// below it the machines differ: x86 decides a result is too small after
// rounding it (and it rounds up to the smallest normal float), aarch64
// before (and flushes it).
TEST(Sse2Conversion, FlushesSubnormalResultsInsideTheGuard) {
#if defined(__aarch64__)
    constexpr uint32_t kJustBelowSmallestNormal = 0x00000000;
#else
    constexpr uint32_t kJustBelowSmallestNormal = 0x00800000;
#endif
    const Case cases[] = {
        {"smallest normal float", two(-126), 0x00800000},
        {"negative smallest normal float", -two(-126), 0x80800000},
        {"just below the smallest normal float", two(-126) - two(-160), kJustBelowSmallestNormal},
        {"largest subnormal float", two(-126) - two(-149), 0x00000000},
        {"smallest subnormal float", two(-149), 0x00000000},
        {"one and a half normal steps", 1 + 3 * two(-24), 0x3F800002},
    };
    DenormalGuard guard;
    for (const Case& c : cases) expectConversions(c);
}
