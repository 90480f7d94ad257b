// The effect shell seen through a small effect whose tick is easy to predict:
// left output twice the left input, right output its negation. The effect
// records what each tick saw so the tests can tell what the shell handed over.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "shell/block_processing.h"
#include "shell/denormal_guard.h"

namespace {
// Armed by a test, fails the next nothrow array allocation (the bank's).
bool failNextArrayAllocation = false;
}  // namespace

// Replaces the global nothrow array new for the whole test binary. When armed, it fails exactly
// one call and disarms. Otherwise it forwards to the throwing form and turns any exception into
// nullptr, so callers of the nothrow form still never see an exception.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failNextArrayAllocation) {
        // Disarming before returning lets every later allocation succeed; EffectShellFailure
        // checks that the flag came back false to prove the bank went through this operator.
        failNextArrayAllocation = false;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Used both as parameter values and as input samples; each test compares them by bits or by their
// clamped effect.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The padding on both sides lets the text tests show that names come back exactly as given,
// neither trimmed nor padded further.
const char* const kTestNames[] = {"  Mix  ", "  Tone  ", "  Width  ", "  Spread  "};

// An effect whose outputs are easy to predict, built on BlockProcessing through its own type. The
// tests drive it only through the shell's entry points and then read its public fields to see what
// each tick was handed.
class TestEffect final : public BlockProcessing<TestEffect> {
public:
    // Four parameters; index 0 acts as the Mix in every processing test.
    static constexpr int32_t kParams = 4;
    // Only the first 8192 ticks are recorded; the count keeps growing past that, so blocks longer
    // than this can still check `ticks`.
    static constexpr int kMaxRecorded = 8192;

    // The default identifier is the one the record test expects; a caller may pass its own through
    // fourCharCode.
    explicit TestEffect(int32_t uniqueId = kSharedUniqueId)
        : BlockProcessing(nullptr, kParams, kTestNames, uniqueId) {}

    // Records the frame's inputs, samples the float control word, makes one subnormal result and
    // reads one subnormal input, then writes left = 2 x left input and right = -left input. When
    // asked, it overwrites inputLeft last, after the outputs are set.
    void tick() {
        if (ticks < kMaxRecorded) {
            seenLeft[ticks] = inputLeft.value;
            seenRight[ticks] = inputRight.value;
        }
        ++ticks;
#ifdef HAVE_FLOAT_CONTROL
        modeInTick = FloatControl::read();
#endif
        // FLT_MIN halved is subnormal, so this reads 0 only if results flush to zero inside the
        // tick.
        flushedInTick = tinyValue * 0.5f;
        // FLT_MIN / 8 doubled is FLT_MIN / 4 when the subnormal input is taken as is, and 0 when
        // inputs are read as zero.
        flushedInputInTick = subnormalValue * 2.0f;
        outputLeft = 2 * inputLeft;
        // Built from the left input, so the right input can only reach the outputs through the
        // shell's own dry term; RightInputNeverReachesTheOutputs shows it does not.
        outputRight = -inputLeft;
        // Changing inputLeft after the outputs lets DryTermIsTheLeftInputAsTickLeftIt show that
        // the dry term is read from inputLeft after tick returns.
        if (replaceInput) inputLeft = replacement;
    }

    using EffectShell::param;
    // programs stays null when the nothrow bank allocation failed; EffectShellFailure relies on
    // this.
    bool hasBank() const { return programs != nullptr; }

    int ticks = 0;
    float seenLeft[kMaxRecorded] = {};
    float seenRight[kMaxRecorded] = {};
    // When true, each tick leaves `replacement` in inputLeft.
    bool replaceInput = false;
    float replacement = 0.0f;
#ifdef HAVE_FLOAT_CONTROL
    // The whole control word seen by the last tick; the test masks out the bits it checks.
    FloatControl::Word modeInTick = 0;
#endif
    // volatile keeps both products from being folded at compile time, so they run under the float
    // mode that is active inside the tick.
    volatile float tinyValue = FLT_MIN;            // halved: a subnormal result
    volatile float subnormalValue = FLT_MIN / 8;  // doubled: a subnormal input
    // Starting at -1 shows that a tick actually ran and wrote a result.
    volatile float flushedInTick = -1.0f;
    volatile float flushedInputInTick = -1.0f;
};

// Deterministic samples in [-scale, scale].
std::vector<float> noise(int count, uint32_t seed, float scale = 1.0f) {
    // One sample per count; the seed is taken by value, so equal seeds give equal vectors.
    std::vector<float> samples(count);
    for (float& s : samples) {
        // A linear congruential step modulo 2^32. Unsigned wraparound is well defined, so the
        // sequence is the same on every platform.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, times 2/16777215 span [0, 2]; minus 1 gives [-1, 1]. For
        // example 0 maps to -scale and 16777215 to +scale. The value is computed in double and
        // rounded to float once before scaling.
        s = static_cast<float>((seed >> 8) * (2.0 / 16777215.0) - 1.0) * scale;
    }
    return samples;
}

// Comparing bit patterns tells -0 from +0 and keeps NaNs comparable; memcpy reads the float's
// bytes without type punning.
uint32_t bits(float value) {
    uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// Two input and two output buffers of one block.
struct Block {
    // The outputs take in0's length and are filled with outFill; in1 is expected to be the same
    // length, since frames() reads only in0.
    std::vector<float> in0, in1, out0, out1;
    // These point into this object's own vectors. A copy of a Block keeps pointing at the
    // original's buffers, and reassigning out0 or out1 may reallocate, so the tests set outputs
    // again after such an assignment.
    float* inputs[2];
    float* outputs[2];

    Block(std::vector<float> left, std::vector<float> right, float outFill = 0.0f)
        : in0(std::move(left)), in1(std::move(right)), out0(in0.size(), outFill),
          out1(in0.size(), outFill) {
        inputs[0] = in0.data();
        inputs[1] = in1.data();
        outputs[0] = out0.data();
        outputs[1] = out1.data();
    }
    int32_t frames() const { return static_cast<int32_t>(in0.size()); }
};

// ASSERT stops at the first differing frame and prints both values, so a long block reports one
// failure.
void expectSameBits(const std::vector<float>& actual, const std::vector<float>& expected,
                    const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(bits(actual[i]), bits(expected[i]))
            << what << " frame " << i << ": " << actual[i] << " vs " << expected[i];
}

// The buffer is prefilled with 'x' so bytes the shell did not write stay recognisable; the result
// is read up to the first terminator.
std::string programName(TestEffect& effect) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    effect.getProgramName(text);
    return text;
}

// A fresh instance: five programs all named "Program", every parameter 0, program 0 selected and a
// level of 0.
TEST(EffectShellConstruction, NewInstanceHasDefaultBankRecordAndSilentLevel) {
    TestEffect effect;
    const AEffect* record = effect.record();
    EXPECT_EQ(record->magic, kEffectMagic);
    EXPECT_EQ(record->numPrograms, 5);
    EXPECT_EQ(record->numParams, TestEffect::kParams);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    // Both the named flags and the raw 28 are checked, so the flag constants and the value a host
    // reads both stay fixed.
    EXPECT_EQ(record->flags, effFlagsHasVu | effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(record->flags, 28);
    EXPECT_EQ(record->uniqueID, 0x4761696E);
    EXPECT_EQ(record->version, 1);
    EXPECT_TRUE(effect.hasBank());
    EXPECT_EQ(effect.getProgram(), 0);

    // Every program is visited, so the defaults are checked across the whole bank and not only in
    // program 0.
    for (int32_t p = 0; p < 5; ++p) {
        effect.setProgram(p);
        EXPECT_EQ(effect.getProgram(), p);
        EXPECT_EQ(programName(effect), "Program") << "program " << p;
        for (int32_t i = 0; i < TestEffect::kParams; ++i) {
            EXPECT_EQ(bits(effect.getParameter(i)), bits(0.0f)) << "program " << p << " index " << i;
            EXPECT_EQ(effect.param(i), 0.0);
        }
    }
    // Asked three times to show the level does not drift between calls.
    for (int call = 0; call < 3; ++call) EXPECT_EQ(effect.getVu(), 0.0f);
    EXPECT_EQ(effect.dispatcher(effGetVu, 0, 0, nullptr, 0.0f), 0);
}

// fourCharCode puts the first character in the highest byte: 'M' 0x4D, 'r' 0x72, 'k' 0x6B, 'w'
// 0x77 give 0x4D726B77.
TEST(EffectShellConstruction, IdentifierCanBeChosenByTheEffect) {
    TestEffect effect(fourCharCode('M', 'r', 'k', 'w'));
    EXPECT_EQ(effect.record()->uniqueID, 0x4D726B77);
}

// Each program keeps its own values: 0.7 set in program 0 reads 0 in program 1 and 0.7 again back
// in program 0.
TEST(EffectShellPrograms, EditSurvivesProgramSwitchAndEachProgramKeepsItsValues) {
    TestEffect effect;
    effect.setParameter(2, 0.7f);
    EXPECT_EQ(effect.getParameter(2), 0.7f);
    effect.setProgram(1);
    EXPECT_EQ(effect.getParameter(2), 0.0f);
    effect.setProgram(0);
    EXPECT_EQ(effect.getParameter(2), 0.7f);

    // A distinct value for each program and index, e.g. p = 3, i = 2 gives about 0.37, so any
    // value read from the wrong slot shows.
    auto valueFor = [](int32_t p, int32_t i) { return 0.05f + 0.1f * p + 0.01f * i; };
    for (int32_t p = 0; p < 5; ++p) {
        effect.setProgram(p);
        for (int32_t i = 0; i < TestEffect::kParams; ++i) effect.setParameter(i, valueFor(p, i));
    }
    // Programs are revisited out of order, with 3 twice, so a switch never depends on the previous
    // selection.
    for (int32_t p : {3, 0, 4, 1, 2, 3}) {
        effect.setProgram(p);
        EXPECT_EQ(effect.getProgram(), p);
        for (int32_t i = 0; i < TestEffect::kParams; ++i) {
            EXPECT_EQ(effect.getParameter(i), valueFor(p, i)) << "program " << p << " index " << i;
            // Inside [0, 1] param returns the stored float widened to double, unchanged.
            EXPECT_EQ(effect.param(i), static_cast<double>(valueFor(p, i)));
        }
    }
}

// The Mix belongs to the program. With program 0 at Mix 0, the input 0.5 comes out dry on both
// channels. With program 1 at Mix 1 the outputs are the tick's 1.0 and -0.5.
TEST(EffectShellPrograms, ProcessingUsesTheSelectedProgramsMix) {
    TestEffect effect;
    effect.setProgram(1);
    effect.setParameter(0, 1.0f);
    effect.setProgram(0);
    // The dry term is the left input on both outputs, so the right channel also reads 0.5 here.
    Block dry({0.5f}, {0.0f});
    effect.processReplacing(dry.inputs, dry.outputs, 1);
    EXPECT_EQ(dry.out0[0], 0.5f);
    EXPECT_EQ(dry.out1[0], 0.5f);

    effect.setProgram(1);
    Block wet({0.5f}, {0.0f});
    effect.processReplacing(wet.inputs, wet.outputs, 1);
    EXPECT_EQ(wet.out0[0], 1.0f);
    EXPECT_EQ(wet.out1[0], -0.5f);
}

// Names are kept per program up to 23 characters plus a terminator; longer names are cut to 23,
// and an empty name is stored as empty.
TEST(EffectShellPrograms, NamesRoundTripTruncateAndApplyToTheCurrentProgramOnly) {
    TestEffect effect;
    const std::string name23 = "ABCDEFGHIJKLMNOPQRSTUVW";
    ASSERT_EQ(name23.size(), 23u);
    effect.setProgram(2);
    std::string text = name23;
    effect.setProgramName(text.data());
    EXPECT_EQ(programName(effect), name23);
    for (int32_t p : {0, 1, 3, 4}) {
        effect.setProgram(p);
        EXPECT_EQ(programName(effect), "Program") << "program " << p;
    }

    // 30 characters: the first 23 are kept and the copy stops at the terminator.
    effect.setProgram(4);
    std::string name30 = "0123456789abcdefghijklmnopqrst";
    effect.setProgramName(name30.data());
    char out[64];
    std::memset(out, 'x', sizeof out);
    effect.getProgramName(out);
    EXPECT_EQ(std::string(out), name30.substr(0, 23));
    // The terminator is written at index 23 and index 24 keeps its 'x', so no more than 24 bytes
    // were written to the caller's buffer.
    EXPECT_EQ(out[23], 0);
    EXPECT_EQ(out[24], 'x');
    // Nothing spilled into the next program of the bank.
    effect.setProgram(3);
    // Program 3 sits beside program 4 in the bank; its unchanged name shows the 30-character input
    // was not copied past 24 bytes.
    EXPECT_EQ(programName(effect), "Program");

    effect.setProgram(2);
    EXPECT_EQ(programName(effect), name23);
    std::string empty;
    effect.setProgramName(empty.data());
    EXPECT_EQ(programName(effect), "");
}

// Indexes outside [0, kParams) and programs outside [0, 5) leave every value, name and the
// selection as they were, including the extremes of int32_t.
TEST(EffectShellPrograms, OutOfRangeIndexesAndProgramsChangeNothing) {
    TestEffect effect;
    effect.setProgram(1);
    for (int32_t i = 0; i < TestEffect::kParams; ++i) effect.setParameter(i, 0.25f + 0.125f * i);

    for (int32_t index : {-1, TestEffect::kParams, 9, 10, 11, 1000, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        effect.setParameter(index, 0.9f);
        EXPECT_EQ(effect.getParameter(index), 0.0f);
        char text[16];
        std::memset(text, '#', sizeof text);
        effect.getParameterDisplay(index, text);
        // getParameterDisplay writes nothing at all for a bad index; the '#' fill stays complete.
        for (char c : text) EXPECT_EQ(c, '#');
    }
    for (int32_t program : {-1, 5, 6, INT32_MIN, INT32_MAX}) {
        effect.setProgram(program);
        EXPECT_EQ(effect.getProgram(), 1) << program;
    }
    for (int32_t i = 0; i < TestEffect::kParams; ++i)
        EXPECT_EQ(effect.getParameter(i), 0.25f + 0.125f * i);
    // Only program 1 was edited, so the other programs still hold their defaults after all the
    // rejected calls.
    for (int32_t p : {0, 2, 3, 4}) {
        effect.setProgram(p);
        EXPECT_EQ(programName(effect), "Program") << "program " << p;
        for (int32_t i = 0; i < TestEffect::kParams; ++i) EXPECT_EQ(effect.getParameter(i), 0.0f);
    }
    effect.dispatcher(effSetProgram, 0, -1, nullptr, 0.0f);
    EXPECT_EQ(effect.getProgram(), 4);
}

// Texts cover indexes 0 to 10 whatever kParams is. Past the effect's own names, a placeholder
// carries the index; index 0's label is "  Dry-Wet  " and the rest are four spaces. From 11 on,
// and for negatives, the buffer is left untouched.
TEST(EffectShellTexts, NamesAndLabelsWithPlaceholdersAndUntouchedBuffers) {
    TestEffect effect;
    auto name = [&](int32_t index) {
        char text[32];
        std::memset(text, '#', sizeof text);
        // Terminated at index 31, so an untouched buffer reads as 31 '#' characters.
        text[31] = 0;
        effect.getParameterName(index, text);
        return std::string(text);
    };
    auto label = [&](int32_t index) {
        char text[32];
        std::memset(text, '#', sizeof text);
        text[31] = 0;
        effect.getParameterLabel(index, text);
        return std::string(text);
    };
    const std::string untouched(31, '#');

    for (int32_t i = 0; i < TestEffect::kParams; ++i) EXPECT_EQ(name(i), kTestNames[i]);
    for (int32_t i = TestEffect::kParams; i <= 10; ++i)
        EXPECT_EQ(name(i), "  name=" + std::to_string(i) + "  ");
    EXPECT_EQ(name(10), "  name=10  ");

    EXPECT_EQ(label(0), "  Dry-Wet  ");
    for (int32_t i = 1; i <= 10; ++i) EXPECT_EQ(label(i), "    ") << i;

    for (int32_t index : {11, 12, -1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(name(index), untouched) << index;
        EXPECT_EQ(label(index), untouched) << index;
    }

    // The same texts through the host's dispatcher.
    char text[32] = {};
    // The dispatcher passes the index as its second argument and fills the given pointer with the
    // same texts.
    effect.dispatcher(effGetParamName, 10, 0, text, 0.0f);
    EXPECT_STREQ(text, "  name=10  ");
    effect.dispatcher(effGetParamLabel, 0, 0, text, 0.0f);
    EXPECT_STREQ(text, "  Dry-Wet  ");
}

// The display is float2string of the stored value, for NaN, infinity, -0, tiny and large values
// alike, through both the direct call and the dispatcher.
TEST(EffectShellTexts, DisplayIsFloat2stringOfTheStoredValue) {
    TestEffect effect;
    const float values[] = {0.0f,  0.7f, 1.0f, 2.0f,    -0.0f,      -0.5f,
                            kNaN, kInf, 0.001f, 1e-30f, 12345678.0f, -2500000.0f};
    for (float value : values) {
        SCOPED_TRACE(value);
        effect.setParameter(1, value);
        char shown[32] = {};
        char expected[32] = {};
        effect.getParameterDisplay(1, shown);
        effect.float2string(value, expected);
        EXPECT_STREQ(shown, expected);
        effect.dispatcher(effGetParamDisplay, 1, 0, shown, 0.0f);
        EXPECT_STREQ(shown, expected);
    }
    // The stored value is shown, not the clamped one processing uses.
    char two[32] = {}, one[32] = {};
    // 2.0 is stored and shown as 2.0 even though processing acts as if it were 1.0.
    effect.setParameter(1, 2.0f);
    effect.getParameterDisplay(1, two);
    effect.float2string(1.0f, one);
    EXPECT_STRNE(two, one);
}

// The level stays 0 even after both kinds of processing at full Mix.
TEST(EffectShellTexts, LevelIsAlwaysZero) {
    TestEffect effect;
    effect.setParameter(0, 1.0f);
    Block block(noise(64, 3), noise(64, 4));
    effect.processReplacing(block.inputs, block.outputs, block.frames());
    effect.process(block.inputs, block.outputs, block.frames());
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(effect.getVu(), 0.0f);
        EXPECT_EQ(effect.dispatcher(effGetVu, 0, 0, nullptr, 0.0f), 0);
    }
}

// Out-of-range, NaN and negative-zero values are stored as written but act
// as their clamp to [0, 1] in processing.
struct MixCase {
    // The value written to parameter 0, and the in-range value it must behave like in processing.
    float stored;
    float acts;
};

// gtest prints each case with this in failure messages and test names.
void PrintTo(const MixCase& c, std::ostream* os) { *os << "stored " << c.stored << " acts " << c.acts; }

class EffectShellMixClamp : public ::testing::TestWithParam<MixCase> {};

// An effect holding an odd Mix and one holding its clamp must give the same bits through both
// entry points. param reports the clamp and is never -0.
TEST_P(EffectShellMixClamp, StoredUnchangedButProcessedClamped) {
    const MixCase c = GetParam();
    TestEffect odd;
    TestEffect reference;
    odd.setParameter(0, c.stored);
    reference.setParameter(0, c.acts);
    EXPECT_EQ(bits(odd.getParameter(0)), bits(c.stored));
    EXPECT_EQ(odd.param(0), static_cast<double>(c.acts));
    EXPECT_FALSE(std::signbit(odd.param(0)));

    // -0.0 in the output buffer shows a negative-zero Mix: -0 x 0 + -0 stays -0.
    Block oddBlock(noise(256, 11), noise(256, 12), -0.0f);
    // Both effects get the same noise, so any difference comes only from how the Mix is applied.
    Block refBlock(noise(256, 11), noise(256, 12), -0.0f);
    // With zero inputs the wet term is a signed zero, so the sign of the Mix shows. For in = -0,
    // -0 x +0 + -0 gives -0, but -0 x -0 + -0 gives +0.
    oddBlock.in0[5] = refBlock.in0[5] = 0.0f;
    oddBlock.in0[6] = refBlock.in0[6] = -0.0f;
    odd.process(oddBlock.inputs, oddBlock.outputs, oddBlock.frames());
    reference.process(refBlock.inputs, refBlock.outputs, refBlock.frames());
    expectSameBits(oddBlock.out0, refBlock.out0, "process left");
    expectSameBits(oddBlock.out1, refBlock.out1, "process right");

    // processReplacing overwrites the outputs that process just accumulated into, so the second
    // pass is compared on its own.
    odd.processReplacing(oddBlock.inputs, oddBlock.outputs, oddBlock.frames());
    reference.processReplacing(refBlock.inputs, refBlock.outputs, refBlock.frames());
    expectSameBits(oddBlock.out0, refBlock.out0, "processReplacing left");
    expectSameBits(oddBlock.out1, refBlock.out1, "processReplacing right");
}

// Values above 1 and +inf act as 1; NaN, -0, negative values and -inf act as 0; 1 and 0.375 are
// unchanged.
INSTANTIATE_TEST_SUITE_P(OddValues, EffectShellMixClamp,
                         ::testing::Values(MixCase{2.0f, 1.0f}, MixCase{kInf, 1.0f},
                                           MixCase{1.0f, 1.0f}, MixCase{kNaN, 0.0f},
                                           MixCase{-0.0f, 0.0f}, MixCase{-0.5f, 0.0f},
                                           MixCase{-kInf, 0.0f}, MixCase{0.375f, 0.375f}));

// Replacing writes (1 - m) x in + m x wet, and accumulating writes wet x m + out. Each is
// evaluated in double from the float wet outputs and rounded to float once.
TEST(EffectShellProcessing, BlendsAreEvaluatedInDoubleAndRoundedOnce) {
    const int frames = 4096;
    const std::vector<float> left = noise(frames, 21);
    const std::vector<float> right = noise(frames, 22);
    const std::vector<float> before = noise(frames, 23, 3.0f);

    for (float mix : {0.3f, 0.7f, 0.123456f}) {
        SCOPED_TRACE(mix);
        TestEffect replacing;
        replacing.setParameter(0, mix);
        Block r(left, right);
        replacing.processReplacing(r.inputs, r.outputs, frames);

        TestEffect accumulating;
        accumulating.setParameter(0, mix);
        Block a(left, right);
        a.out0 = before;
        a.out1 = before;
        a.outputs[0] = a.out0.data();
        a.outputs[1] = a.out1.data();
        accumulating.process(a.inputs, a.outputs, frames);

        std::vector<float> expL(frames), expR(frames), accL(frames), accR(frames);
        // Counts frames where float-only arithmetic would give different bits; if it stayed 0, the
        // check could not tell one rounding from many.
        int floatArithmeticDiffers = 0;
        for (int i = 0; i < frames; ++i) {
            const double m = mix;
            const double in = left[i];
            // The tick's outputs are floats, so the wet terms are rounded to float before the
            // double blend.
            const double wetL = static_cast<float>(2.0 * in);
            const double wetR = static_cast<float>(-in);
            // 1.0f - m is evaluated in double, since m is a double.
            expL[i] = static_cast<float>((1.0f - m) * in + m * wetL);
            // The dry term is the left input on the right channel too.
            expR[i] = static_cast<float>((1.0f - m) * in + m * wetR);
            accL[i] = static_cast<float>(wetL * m + before[i]);
            accR[i] = static_cast<float>(wetR * m + before[i]);
            const float single = (1.0f - mix) * left[i] + mix * static_cast<float>(wetL);
            if (bits(single) != bits(expL[i])) ++floatArithmeticDiffers;
        }
        // The fixture tells a single rounding from float arithmetic.
        EXPECT_GT(floatArithmeticDiffers, 0);
        // The EXPECT_GT above confirms the inputs can tell the two kinds of arithmetic apart;
        // these comparisons then require the single-rounding result.
        expectSameBits(r.out0, expL, "replacing left");
        expectSameBits(r.out1, expR, "replacing right");
        expectSameBits(a.out0, accL, "accumulating left");
        expectSameBits(a.out1, accR, "accumulating right");
    }
}

// Ticks run once per frame, in order, straight on across a replacing block followed by an
// accumulating one, and each sees that frame's left and right inputs.
TEST(EffectShellProcessing, TickRunsOncePerFrameInOrderWithTheFramesInputs) {
    TestEffect effect;
    const std::vector<float> left = noise(300, 31);
    const std::vector<float> right = noise(300, 32);
    Block first(std::vector<float>(left.begin(), left.begin() + 100),
                std::vector<float>(right.begin(), right.begin() + 100));
    Block second(std::vector<float>(left.begin() + 100, left.end()),
                 std::vector<float>(right.begin() + 100, right.end()));
    effect.processReplacing(first.inputs, first.outputs, first.frames());
    effect.process(second.inputs, second.outputs, second.frames());
    ASSERT_EQ(effect.ticks, 300);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(effect.seenLeft[i], left[i]) << i;
        ASSERT_EQ(effect.seenRight[i], right[i]) << i;
    }
}

// At the default Mix of 0, replacing copies the left input to both outputs bit for bit. The right
// input is scaled by 100 so any leak would show. Accumulating adds nothing, yet the tick still
// runs on every frame: 128 + 128 = 256.
TEST(EffectShellProcessing, NewInstanceReplacingGivesLeftInputAndAccumulatingAddsNothing) {
    TestEffect effect;
    Block block(noise(128, 41), noise(128, 42, 100.0f));
    effect.processReplacing(block.inputs, block.outputs, block.frames());
    expectSameBits(block.out0, block.in0, "left");
    expectSameBits(block.out1, block.in0, "right");

    const std::vector<float> before = noise(128, 43);
    block.out0 = before;
    block.out1 = before;
    block.outputs[0] = block.out0.data();
    block.outputs[1] = block.out1.data();
    // Comparing vectors uses float ==, so this also accepts a -0 added over a +0.
    effect.process(block.inputs, block.outputs, block.frames());
    EXPECT_EQ(block.out0, before);
    EXPECT_EQ(block.out1, before);
    EXPECT_EQ(effect.ticks, 256);
}

// At Mix 1 the dry term drops out and the outputs equal the tick's outputs exactly.
TEST(EffectShellProcessing, FullMixWritesTheTickOutputsExactly) {
    TestEffect effect;
    effect.setParameter(0, 1.0f);
    Block block(noise(128, 44), noise(128, 45));
    effect.processReplacing(block.inputs, block.outputs, block.frames());
    for (int i = 0; i < block.frames(); ++i) {
        ASSERT_EQ(block.out0[i], 2.0f * block.in0[i]);
        ASSERT_EQ(block.out1[i], -block.in0[i]);
    }
}

// Zero or negative frame counts run no tick and write no buffer, down to INT32_MIN.
TEST(EffectShellProcessing, EmptyAndNegativeBlocksTouchNothing) {
    for (int32_t frames : {0, -1, -1000, INT32_MIN}) {
        SCOPED_TRACE(frames);
        TestEffect effect;
        effect.setParameter(0, 0.5f);
        Block block(noise(16, 51), noise(16, 52), 7.0f);
        // Only this copy's vectors are compared; its pointers still refer to block's buffers.
        const Block untouched = block;
        effect.processReplacing(block.inputs, block.outputs, frames);
        effect.process(block.inputs, block.outputs, frames);
        EXPECT_EQ(effect.ticks, 0);
        EXPECT_EQ(block.in0, untouched.in0);
        EXPECT_EQ(block.in1, untouched.in1);
        EXPECT_EQ(block.out0, untouched.out0);
        EXPECT_EQ(block.out1, untouched.out1);
    }
}

// Passing the same arrays as inputs and outputs gives the same bits as separate buffers, even when
// the tick rewrites inputLeft. So each frame's inputs are taken before its outputs land in the
// same slots.
TEST(EffectShellProcessing, InPlaceReplacingEqualsSeparateBuffers) {
    for (bool replaceInput : {false, true}) {
        SCOPED_TRACE(replaceInput);
        TestEffect separate;
        TestEffect inPlace;
        for (TestEffect* effect : {&separate, &inPlace}) {
            effect->setParameter(0, 0.4f);
            effect->replaceInput = replaceInput;
            effect->replacement = 0.25f;
        }
        Block block(noise(512, 61), noise(512, 62));
        separate.processReplacing(block.inputs, block.outputs, block.frames());

        std::vector<float> left = block.in0;
        std::vector<float> right = block.in1;
        float* buffers[2] = {left.data(), right.data()};
        inPlace.processReplacing(buffers, buffers, block.frames());
        expectSameBits(left, block.out0, "left");
        expectSameBits(right, block.out1, "right");
    }
}

// In place, accumulating adds wet x Mix onto the buffers that held the input.
TEST(EffectShellProcessing, InPlaceAccumulatingAddsTheWetSignalToTheInput) {
    TestEffect effect;
    effect.setParameter(0, 0.5f);
    std::vector<float> left = noise(256, 63);
    std::vector<float> right = noise(256, 64);
    const std::vector<float> left0 = left, right0 = right;
    float* buffers[2] = {left.data(), right.data()};
    effect.process(buffers, buffers, 256);
    for (int i = 0; i < 256; ++i) {
        const double wetL = static_cast<float>(2.0 * left0[i]);
        // Negating a float is exact, so the tick's right output equals -left0 in double.
        const double wetR = -static_cast<double>(left0[i]);
        ASSERT_EQ(left[i], static_cast<float>(wetL * 0.5 + left0[i])) << i;
        ASSERT_EQ(right[i], static_cast<float>(wetR * 0.5 + right0[i])) << i;
    }
}

// With inputLeft changed to 0.25 in the tick, both outputs blend from 0.25 as the dry term. The
// wet term still comes from the original input, because the tick set its outputs first.
TEST(EffectShellProcessing, DryTermIsTheLeftInputAsTickLeftIt) {
    TestEffect effect;
    effect.setParameter(0, 0.5f);
    effect.replaceInput = true;
    effect.replacement = 0.25f;
    Block block(noise(64, 71), noise(64, 72));
    effect.processReplacing(block.inputs, block.outputs, block.frames());
    for (int i = 0; i < block.frames(); ++i) {
        const double in = block.in0[i];
        // 0.5 x 0.25 + 0.5 x 2 x in, rounded once to float.
        ASSERT_EQ(block.out0[i], static_cast<float>(0.5 * 0.25 + 0.5 * (2.0 * in))) << i;
        ASSERT_EQ(block.out1[i], static_cast<float>(0.5 * 0.25 + 0.5 * -in)) << i;
    }
}

TEST(EffectShellProcessing, RightInputNeverReachesTheOutputs) {
    const std::vector<float> left = noise(256, 81);
    for (float mix : {0.0f, 0.3f, 1.0f}) {
        for (bool replacing : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mix " << mix << " replacing " << replacing);
            std::vector<std::vector<float>> outputs;
            for (const std::vector<float>& right :
                 {std::vector<float>(256, 0.0f), noise(256, 82, 1000.0f),
                  std::vector<float>(256, kNaN), std::vector<float>(256, -kInf)}) {
                TestEffect effect;
                effect.setParameter(0, mix);
                Block block(left, right, 0.5f);
                if (replacing)
                    effect.processReplacing(block.inputs, block.outputs, block.frames());
                else
                    effect.process(block.inputs, block.outputs, block.frames());
                std::vector<float> both = block.out0;
                both.insert(both.end(), block.out1.begin(), block.out1.end());
                outputs.push_back(both);
            }
            for (size_t k = 1; k < outputs.size(); ++k) expectSameBits(outputs[k], outputs[0], "outputs");
        }
    }
}

// NaN, infinity and signaling NaN on either input reach the tick as +0, while finite values,
// -FLT_MAX included, pass unchanged. Every output is finite.
TEST(EffectShellProcessing, NonFiniteInputsReachTickAsZero) {
    TestEffect effect;
    effect.setParameter(0, 0.5f);
    Block block({kNaN, kInf, -kInf, 1.0f, -std::numeric_limits<float>::signaling_NaN(), 0.75f},
                {1.0f, kNaN, -kInf, kInf, 2.0f, -FLT_MAX});
    effect.processReplacing(block.inputs, block.outputs, block.frames());
    // Compared by bits, so the zeros must be +0, not -0.
    const float seenLeft[] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.75f};
    const float seenRight[] = {1.0f, 0.0f, 0.0f, 0.0f, 2.0f, -FLT_MAX};
    ASSERT_EQ(effect.ticks, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bits(effect.seenLeft[i]), bits(seenLeft[i])) << i;
        EXPECT_EQ(bits(effect.seenRight[i]), bits(seenRight[i])) << i;
        EXPECT_TRUE(std::isfinite(block.out0[i])) << i;
        EXPECT_TRUE(std::isfinite(block.out1[i])) << i;
    }
    // Frames whose left input was zeroed give 0 on both outputs at Mix 0.5.
    for (int i : {0, 1, 2, 4}) {
        EXPECT_EQ(block.out0[i], 0.0f) << i;
        EXPECT_EQ(block.out1[i], 0.0f) << i;
    }
    // Left in 1.0 at Mix 0.5: 0.5 x 1 + 0.5 x 2 = 1.5 on the left and 0.5 x 1 + 0.5 x -1 = 0 on
    // the right.
    EXPECT_EQ(block.out0[3], 1.5f);
    EXPECT_EQ(block.out1[3], 0.0f);
}

#ifdef HAVE_FLOAT_CONTROL
// x86 keeps exception flags in MXCSR, which processing may set; aarch64
// keeps them apart from its control register.
#if defined(__aarch64__)
constexpr FloatControl::Word kStatusBits = 0;
#else
// Masked out of the comparison at the end of the test, so exception flags raised during processing
// are not read as a changed mode.
constexpr FloatControl::Word kStatusBits = 0x003F;
#endif

// During processing the tick sees flush-to-zero set, with the caller's rounding bits kept;
// subnormal results and inputs become 0. Afterwards the caller's control word is back, apart from
// status bits.
TEST(EffectShellProcessing, DenormalsFlushInsideTickAndCallersModeComesBack) {
    using Word = FloatControl::Word;
    // The runner's own mode, written back right after each read so no expectation runs under a
    // changed mode.
    const Word saved = FloatControl::read();
    // The runner's mode with the flush and rounding bits cleared, as the base for each caller
    // mode.
    const Word plain = saved & ~(FloatControl::kFlushToZero | FloatControl::kRounding);
    // Both with no rounding bits and with all of them set, so the tick's rounding is shown to
    // follow the caller's either way.
    for (Word rounding : {Word{0}, FloatControl::kRounding}) {
        const Word callers = plain | rounding;
        for (bool replacing : {true, false}) {
            TestEffect effect;
            Block block({0.5f, 0.25f}, {0.0f, 0.0f});
            FloatControl::write(callers);
            if (replacing)
                effect.processReplacing(block.inputs, block.outputs, block.frames());
            else
                effect.process(block.inputs, block.outputs, block.frames());
            const Word after = FloatControl::read();
            FloatControl::write(saved);
            EXPECT_EQ(effect.modeInTick & FloatControl::kFlushToZero, FloatControl::kFlushToZero);
            EXPECT_EQ(effect.modeInTick & FloatControl::kRounding, rounding);
            EXPECT_EQ(effect.flushedInTick, 0.0f);
            EXPECT_EQ(effect.flushedInputInTick, 0.0f);
            EXPECT_EQ(after & ~kStatusBits, callers & ~kStatusBits);
        }
    }
    // Outside processing the caller's mode keeps subnormal results and inputs.
    FloatControl::write(plain);
    // The same products as in the tick, made under the plain mode: here a subnormal result stays
    // nonzero and a subnormal input doubles exactly.
    volatile float tiny = FLT_MIN;
    volatile float subnormal = FLT_MIN / 8;
    const float half = tiny * 0.5f;
    const float twice = subnormal * 2.0f;
    FloatControl::write(saved);
    EXPECT_GT(half, 0.0f);
    EXPECT_EQ(twice, FLT_MIN / 4);
}
#endif

// When the bank allocation fails, the instance still reports its record, keeps parameter values
// and processes. Program names read as empty, and the program stays 0.
TEST(EffectShellFailure, InstanceWithoutBankStillWorks) {
    failNextArrayAllocation = true;
    TestEffect effect;
    // The flag is cleared only by the replaced operator, so this proves the bank asked for nothrow
    // new[].
    ASSERT_FALSE(failNextArrayAllocation) << "the bank was not allocated with nothrow new[]";
    ASSERT_FALSE(effect.hasBank());

    const AEffect* record = effect.record();
    EXPECT_EQ(record->numPrograms, 5);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->flags, 28);
    EXPECT_EQ(record->uniqueID, 0x4761696E);

    // With no bank, getProgramName writes an empty name, and setProgramName stores nothing.
    EXPECT_EQ(programName(effect), "");
    char name[32] = "Mine";
    effect.setProgramName(name);
    EXPECT_EQ(programName(effect), "");
    char viaHost[32];
    std::memset(viaHost, 'x', sizeof viaHost);
    effect.dispatcher(effGetProgramName, 0, 0, viaHost, 0.0f);
    // The dispatcher path writes only a terminator at index 0.
    EXPECT_EQ(viaHost[0], 0);

    // Neither setProgram nor the dispatcher moves the selection off 0 without a bank.
    effect.setProgram(2);
    effect.dispatcher(effSetProgram, 0, 3, nullptr, 0.0f);
    EXPECT_EQ(effect.getProgram(), 0);

    // Parameters are still stored and read back without a bank.
    effect.setParameter(0, 1.0f);
    effect.setParameter(3, 0.6f);
    EXPECT_EQ(effect.getParameter(0), 1.0f);
    EXPECT_EQ(effect.getParameter(3), 0.6f);
    Block block({0.5f, -0.25f}, {0.0f, 0.0f});
    effect.processReplacing(block.inputs, block.outputs, block.frames());
    // Mix 1 at frames 0.5 and -0.25: left is 2 x in, right is -in.
    EXPECT_EQ(block.out0, (std::vector<float>{1.0f, -0.5f}));
    EXPECT_EQ(block.out1, (std::vector<float>{-0.5f, 0.25f}));
    EXPECT_EQ(effect.getVu(), 0.0f);
}

// The record's function pointers reach this instance's shell. The dispatcher takes the program in
// its value argument and returns it from effGetProgram.
TEST(EffectShellHost, RecordEntryPointsReachTheShell) {
    TestEffect effect;
    AEffect* record = effect.record();
    record->setParameter(record, 0, 1.0f);
    EXPECT_EQ(record->getParameter(record, 0), 1.0f);
    // An out-of-range index through the record reads 0, as with the direct call.
    EXPECT_EQ(record->getParameter(record, 7), 0.0f);

    Block block({0.5f}, {0.0f}, 1.0f);
    record->processReplacing(record, block.inputs, block.outputs, 1);
    EXPECT_EQ(block.out0[0], 1.0f);
    EXPECT_EQ(block.out1[0], -0.5f);
    // Accumulating onto the replacing result: 1.0 + 1.0 = 2.0 on the left and -0.5 + -0.5 = -1.0
    // on the right.
    record->process(record, block.inputs, block.outputs, 1);
    EXPECT_EQ(block.out0[0], 2.0f);
    EXPECT_EQ(block.out1[0], -1.0f);
    EXPECT_EQ(effect.ticks, 2);

    record->dispatcher(record, effSetProgram, 0, 2, nullptr, 0.0f);
    EXPECT_EQ(record->dispatcher(record, effGetProgram, 0, 0, nullptr, 0.0f), 2);
    // Only program 0's Mix was set, so program 2 reads its default 0.
    EXPECT_EQ(record->getParameter(record, 0), 0.0f);
    char text[32] = {};
    record->dispatcher(record, effGetParamName, 1, 0, text, 0.0f);
    EXPECT_STREQ(text, "  Tone  ");
}

}  // namespace
