// Display texts of numbers: exact texts, the fixed texts for numbers out of
// range, and the 8-character limit with its terminator.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "test_effect.h"

namespace {

// Selects which conversion a case runs; `write` dispatches on it and `nameOf` labels it in failure
// traces.
enum class Text { Float, Long, Decibel, Hertz, Milliseconds };

// Gives the operation's name for the scoped trace; the final return is reached only for a value
// outside the enumerators.
const char* nameOf(Text kind) {
    switch (kind) {
        case Text::Float: return "float2string";
        case Text::Long: return "long2string";
        case Text::Decibel: return "dB2string";
        case Text::Hertz: return "Hz2string";
        case Text::Milliseconds: return "ms2string";
    }
    return "?";
}

// One conversion call and the exact text it must produce; the rate is passed to `setSampleRate`
// before the call, so it matters for the Hz and ms cases, e.g. 100 samples at 44100 give 441.0000.
struct TextCase {
    Text kind;
    double input;  // converted to the operation's argument type
    const char* expected;
    float rate = 44100.0f;
};

// Kept as doubles like every input; `write` narrows them to float, where infinities and NaN keep
// their kind.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const TextCase kTextCases[] = {
    // float2string
    {Text::Float, 0.0, "0.000000"},
    {Text::Float, 0.5, "0.500000"},
    {Text::Float, 1.0, "1.000000"},
    {Text::Float, -1.0, "-1.00000"},
    {Text::Float, -0.25, "-0.25000"},
    {Text::Float, 0.7, "0.699999"},  // the float below 0.7, truncated
    {Text::Float, 3.14159, "3.141590"},
    {Text::Float, 123.456, "123.4560"},
    {Text::Float, 44100.0, "44100.00"},
    {Text::Float, 1234567.5, "1234567."},
    {Text::Float, 1000000000.0, " Huge!  "},
    {Text::Float, -20000000.0, " Huge!  "},
    {Text::Float, -0.0, "0.000000"},
    {Text::Float, 0.999999, "0.999998"},
    {Text::Float, 1.0e-45, "0.000000"},
    {Text::Float, -1.0e-45, "-0.00000"},
    // The range limits: no leading digit is dropped.
    {Text::Float, 9999999.0, "9999999."},
    {Text::Float, 10000000.0, " Huge!  "},
    {Text::Float, 12345678.0, " Huge!  "},
    {Text::Float, 100000000.0, " Huge!  "},
    {Text::Float, -999999.0, "-999999."},
    {Text::Float, -999999.5, "-999999."},
    {Text::Float, -1000000.0, " Huge!  "},
    {Text::Float, -9999999.0, " Huge!  "},
    {Text::Float, kInf, " Huge!  "},
    {Text::Float, -kInf, " Huge!  "},
    {Text::Float, std::numeric_limits<float>::max(), " Huge!  "},
    {Text::Float, kNaN, "  NaN   "},
    {Text::Float, -kNaN, "  NaN   "},

    // long2string
    {Text::Long, 0, "      0"},
    {Text::Long, -5, "     -5"},
    {Text::Long, 1234567, "1234567"},
    {Text::Long, 12345678, "12345678"},
    {Text::Long, 99999999, "99999999"},
    {Text::Long, -1234567, "-1234567"},
    {Text::Long, -9999999, "-9999999"},
    {Text::Long, 100000000, " Huge!  "},
    {Text::Long, -10000000, " Huge!  "},
    {Text::Long, std::numeric_limits<int32_t>::max(), " Huge!  "},
    {Text::Long, std::numeric_limits<int32_t>::min(), " Huge!  "},

    // dB2string
    {Text::Decibel, 1.0, "0.000000"},
    {Text::Decibel, 0.5, "-6.02059"},
    {Text::Decibel, 2.0, "6.020599"},
    {Text::Decibel, 10.0, "20.00000"},
    {Text::Decibel, 0.001, "-60.0000"},
    {Text::Decibel, 0.0, "  -oo   "},
    {Text::Decibel, -0.0, "  -oo   "},
    {Text::Decibel, -1.0, "  -oo   "},
    {Text::Decibel, kNaN, "  -oo   "},
    {Text::Decibel, -kInf, "  -oo   "},
    {Text::Decibel, kInf, " Huge!  "},
    // The smallest positive float is a level, not silence.
    {Text::Decibel, std::numeric_limits<float>::denorm_min(), "-897.069"},

    // Hz2string
    {Text::Hertz, 100.0, "441.0000"},
    {Text::Hertz, 3.0, "14700.00"},
    {Text::Hertz, 44100.0, "1.000000"},
    {Text::Hertz, 0.0, "0.000000"},
    {Text::Hertz, kNaN, "0.000000"},
    {Text::Hertz, 0.0, "0.000000", 48000.0f},
    {Text::Hertz, 0.0, "0.000000", 0.0f},
    {Text::Hertz, 100.0, "480.0000", 48000.0f},

    // ms2string
    {Text::Milliseconds, 44100.0, "1000.000"},
    {Text::Milliseconds, 441.0, "10.00000"},
    {Text::Milliseconds, 1.0, "0.022675"},
    {Text::Milliseconds, 0.0, "0.000000"},
    {Text::Milliseconds, 48.0, "1.000000", 48000.0f},
    // A rate of 0 is not guarded: x/0 is infinite, 0/0 not a number.
    {Text::Milliseconds, 1.0, " Huge!  ", 0.0f},
    {Text::Milliseconds, 0.0, "  NaN   ", 0.0f},
};

// Narrows the input to float once for the float operations; `long2string` instead gets the input
// cast straight to int32_t, so the int32 limits in the table arrive exactly.
void write(TestEffect& effect, const TextCase& c, char* text) {
    const float value = static_cast<float>(c.input);
    switch (c.kind) {
        case Text::Float: effect.float2string(value, text); break;
        case Text::Long: effect.long2string(static_cast<int32_t>(c.input), text); break;
        case Text::Decibel: effect.dB2string(value, text); break;
        case Text::Hertz: effect.Hz2string(value, text); break;
        case Text::Milliseconds: effect.ms2string(value, text); break;
    }
}

// Each case gets a fresh effect so one case's rate never carries into the next; the buffer is
// prefilled with a marker so any byte written past the 9-byte limit shows up.
TEST(ValueTexts, ExactTextsWithinEightCharacters) {
    constexpr char kMarker = '\x7F';
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(testing::Message() << nameOf(c.kind) << "(" << c.input << ") at rate "
                                        << c.rate);
        TestEffect effect(nullptr);
        effect.setSampleRate(c.rate);
        char text[32];
        std::memset(text, kMarker, sizeof text);

        write(effect, c, text);

        // The terminator must appear within the 8 characters plus one; ASSERT stops the case here,
        // so the std::string below never scans an unterminated buffer.
        const void* end = std::memchr(text, '\0', 9);
        ASSERT_NE(end, nullptr) << "no terminator within 9 bytes";
        EXPECT_EQ(std::string(text), c.expected);
        // Bytes 9 to 31 must still hold the marker: nothing beyond the terminator's place may be
        // touched.
        for (size_t i = 9; i < sizeof text; ++i) {
            ASSERT_EQ(text[i], kMarker) << "written beyond 9 bytes at " << i;
        }
    }
}

// The conversions go through the virtual operations, so an effect's own
// sample rate or number printing is the one that is used.
class OwnRateEffect : public TestEffect {
public:
    // Overrides the rate to 1000 and records each value handed to `float2string`, so the test can
    // tell the conversions reached the overrides.
    explicit OwnRateEffect(HostCallback host) : TestEffect(host) {}
    float getSampleRate() override { return 1000.0f; }
    void float2string(float value, char* text) override {
        printed = value;
        TestEffect::float2string(value, text);
    }
    // Starts at -1, a value none of the conversions in the test produce, so a call that bypassed
    // the override would leave it unchanged.
    float printed = -1.0f;
};

// Traced at rate 1000: 1000 / 100 samples = 10 Hz; 250 samples x 1000 / 1000 = 250 ms; 20 x
// log10(10) = 20 dB. Checking `printed` after each shows the number went through the effect's own
// `float2string`.
TEST(ValueTexts, ConversionsUseTheEffectsOverrides) {
    OwnRateEffect effect(nullptr);
    char text[16];
    effect.Hz2string(100.0f, text);
    EXPECT_STREQ(text, "10.00000");
    EXPECT_EQ(effect.printed, 10.0f);
    effect.ms2string(250.0f, text);
    EXPECT_STREQ(text, "250.0000");
    EXPECT_EQ(effect.printed, 250.0f);
    effect.dB2string(10.0f, text);
    EXPECT_STREQ(text, "20.00000");
    EXPECT_EQ(effect.printed, 20.0f);
}

}  // namespace
