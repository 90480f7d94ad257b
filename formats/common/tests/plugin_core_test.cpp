// The pieces the VST3 and CLAP editions share: the state record's reader
// refuses everything but a whole, sound record of the right effect, and
// PluginCore renders like the effect class processed the VST 2 way, also
// across a return to the state of a new instance and with missing buffers;
// a new core starts at the unit table's defaults, which are each effect's
// first factory preset at 50 % Mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "effects/corvane/corvane.h"
#include "effects/factory_presets.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"
#include "effects/test_support/effect_test_support.h"
#include "formats/common/descriptions.h"
#include "formats/common/plugin_core.h"
#include "formats/common/state_record.h"

namespace {

using effect_test::expectSameBits;
using effect_test::noise;

using Bytes = std::vector<uint8_t>;

Bytes pambletRecord(const std::vector<float>& values) {
    Bytes record(state_record::size(uint32_t(values.size())));
    state_record::write(Pamblet::kOwnUniqueId, values.data(), uint16_t(values.size()), record.data());
    return record;
}

void putFloat(Bytes& record, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int b = 0; b < 4; ++b) record[at + b] = uint8_t(bits >> (8 * b));
}

TEST(StateRecord, IsLittleEndianAndReadsBackExactly) {
    const std::vector<float> values = {0.5f, 1.0f, 0.0f, 0.1f, 0.25f};
    const Bytes record = pambletRecord(values);
    const Bytes header = {'V', 'F', 'X', 'S', 'P', 'm', 'b', 'l', 1, 0, 5, 0};
    ASSERT_EQ(record.size(), 32u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 12), header);
    EXPECT_EQ(Bytes(record.begin() + 12, record.begin() + 16), (Bytes{0, 0, 0, 0x3f}));  // 0.5f
    float read[5] = {};
    ASSERT_TRUE(state_record::read(Pamblet::kOwnUniqueId, record.data(), record.size(), 5, read));
    EXPECT_EQ(std::vector<float>(read, read + 5), values);
}

TEST(StateRecord, RefusesAnythingButAWholeSoundRecordOfTheEffect) {
    const Bytes good = pambletRecord({0.5f, 1.0f, 0.0f, 0.1f, 0.25f});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<Bytes()> make;
    };
    const Case cases[] = {
        {"empty", [] { return Bytes{}; }},
        {"header only", [&] { return Bytes(good.begin(), good.begin() + 12); }},
        {"one byte short", [&] { return Bytes(good.begin(), good.end() - 1); }},
        {"one byte long", [&] { Bytes b = good; b.push_back(0); return b; }},
        {"wrong magic", [&] { Bytes b = good; b[0] = 'X'; return b; }},
        {"another effect's", [&] { Bytes b = good; b[4] = 'M'; return b; }},
        {"version 2", [&] { Bytes b = good; b[8] = 2; return b; }},
        {"version 256", [&] { Bytes b = good; b[9] = 1; return b; }},
        {"four values", [] { return pambletRecord({0.5f, 1.0f, 0.0f, 0.1f}); }},
        {"six values", [] { return pambletRecord({0.5f, 1.0f, 0.0f, 0.1f, 0.2f, 0.3f}); }},
        {"NaN", [&] { Bytes b = good; putFloat(b, 16, nan); return b; }},
        {"infinity", [&] { Bytes b = good; putFloat(b, 20, inf); return b; }},
        {"above 1", [&] { Bytes b = good; putFloat(b, 24, 1.0000001f); return b; }},
        {"below 0", [&] { Bytes b = good; putFloat(b, 28, -1e-30f); return b; }},
    };
    for (const Case& c : cases) {
        const Bytes record = c.make();
        float values[5] = {7, 7, 7, 7, 7};
        EXPECT_FALSE(state_record::read(Pamblet::kOwnUniqueId, record.data(), record.size(), 5, values)) << c.what;
        for (float v : values) EXPECT_EQ(v, 7.0f) << c.what;
    }
    EXPECT_FALSE(state_record::read(Pamblet::kOwnUniqueId, nullptr, 32, 5, nullptr));
}

// Murkwell at a busy setting with resonance, envelope, LFO and echo.
const float kSetting[Murkwell::kNumParams] = {0.9f, 0.3f, 0.25f, 0.01f, 0.3f, 0.5f, 0.004f, 0.4f, 0.05f, 0.55f};

struct CoreFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(core.create());
        for (uint32_t i = 0; i < Murkwell::kNumParams; ++i) core.setParameter(i, kSetting[i]);
    }
    // The core over `left` in blocks of `block`; the right input is loud and unused.
    effect_test::Stereo render(PluginCore<Murkwell>& c, const std::vector<float>& left, int block) {
        const int frames = int(left.size());
        std::vector<float> right(frames, 1000.0f);
        effect_test::Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
        for (int start = 0; start < frames; start += block) {
            const uint32_t n = uint32_t(std::min(block, frames - start));
            c.render(left.data() + start, right.data() + start, out.left.data() + start,
                     out.right.data() + start, n);
        }
        return out;
    }
    effect_test::Stereo reference(const std::vector<float>& left) {
        Murkwell fx(nullptr);
        for (int i = 0; i < Murkwell::kNumParams; ++i) fx.setParameter(i, kSetting[i]);
        return effect_test::runReplacing(fx, left, 512, 1000.0f);
    }
    PluginCore<Murkwell> core;
    const std::vector<float> input = noise(6000, 11, 0.8f);
};

TEST_F(CoreFixture, RendersAsTheEffectProcessedTheVst2Way) {
    const auto expected = reference(input);
    const auto out = render(core, input, 333);
    expectSameBits(out.left, expected.left, "left");
    expectSameBits(out.right, expected.right, "right");
}

TEST_F(CoreFixture, RestartGivesANewInstanceKeepingTheValues) {
    const auto expected = reference(input);
    // First from the spare, then again before the main thread made a new
    // one (a new object made in place), then after replenish.
    for (int round = 0; round < 3; ++round) {
        render(core, noise(3000, 5 + round), 256);
        const bool usedSpare = core.restart();
        EXPECT_EQ(usedSpare, round != 1) << round;
        const auto out = render(core, input, 512);
        expectSameBits(out.left, expected.left, "left");
        expectSameBits(out.right, expected.right, "right");
        if (round == 1) core.replenish();
    }
    // Activate does the same on the main thread.
    core.activate();
    expectSameBits(render(core, input, 512).left, expected.left, "left");
}

TEST_F(CoreFixture, MissingBuffersAreSilenceInAndNothingOut) {
    PluginCore<Murkwell> withBuffers;
    ASSERT_TRUE(withBuffers.create());
    for (uint32_t i = 0; i < Murkwell::kNumParams; ++i) withBuffers.setParameter(i, kSetting[i]);
    const std::vector<float> silence(700, 0.0f);
    std::vector<float> outLeft(700), outRight(700), expectLeft(700), expectRight(700);
    // No inputs: the same as silence.
    core.render(nullptr, nullptr, outLeft.data(), outRight.data(), 700);
    withBuffers.render(silence.data(), silence.data(), expectLeft.data(), expectRight.data(), 700);
    expectSameBits(outLeft, expectLeft, "left");
    expectSameBits(outRight, expectRight, "right");
    // No outputs: nothing written, and the state goes on as with them.
    core.render(input.data(), input.data(), nullptr, nullptr, 700);
    withBuffers.render(input.data(), input.data(), expectLeft.data(), expectRight.data(), 700);
    const auto a = render(core, input, 512);
    const auto b = render(withBuffers, input, 512);
    expectSameBits(a.left, b.left, "left");
    expectSameBits(a.right, b.right, "right");
}

TEST_F(CoreFixture, ParametersAreClampedAndNaNOrUnknownIndexesRefused) {
    EXPECT_TRUE(core.setParameter(2, 7.0));
    EXPECT_EQ(core.parameter(2), 1.0f);
    EXPECT_TRUE(core.setParameter(2, -3.0));
    EXPECT_EQ(core.parameter(2), 0.0f);
    EXPECT_FALSE(core.setParameter(2, std::nan("")));
    EXPECT_EQ(core.parameter(2), 0.0f);
    EXPECT_FALSE(core.setParameter(Murkwell::kNumParams, 0.5));
    EXPECT_EQ(core.parameter(Murkwell::kNumParams), 0.0f);
}

TEST_F(CoreFixture, StateMovesTheValuesToAnotherInstance) {
    uint8_t record[PluginCore<Murkwell>::kStateSize];
    core.saveState(record);
    PluginCore<Murkwell> other;
    ASSERT_TRUE(other.create());
    ASSERT_TRUE(other.loadState(record, sizeof record));
    const auto expected = reference(input);
    expectSameBits(render(other, input, 1024).left, expected.left, "left");
    // A damaged record changes nothing.
    record[15] = 0xbf;  // the first value becomes negative
    EXPECT_FALSE(other.loadState(record, sizeof record));
    for (uint32_t i = 0; i < Murkwell::kNumParams; ++i) EXPECT_EQ(other.parameter(i), kSetting[i]);
}

// A new core holds the defaults, saves them as its state, and renders like
// a new effect given them before the first frame: not the dry input.
template <class Effect>
struct NewCore : ::testing::Test {};
using AllEffects = ::testing::Types<Murkwell, Corvane, Tessary, Pamblet>;
TYPED_TEST_SUITE(NewCore, AllEffects);

TYPED_TEST(NewCore, StartsAtTheFirstPresetWithHalfMixAndRendersIt) {
    using Effect = TypeParam;
    constexpr uint32_t n = Effect::kNumParams;
    // Expected: the effect's first factory preset, Mix at 0.5, the parameters
    // it does not name at 0.
    const FactoryPreset* first = nullptr;
    for (const FactoryPreset& preset : kFactoryPresets)
        if (first == nullptr && std::strcmp(preset.effect, Description<Effect>::kName) == 0) first = &preset;
    ASSERT_NE(first, nullptr);
    std::vector<float> expected(n, 0.0f);
    for (int32_t k = 0; k < first->count; ++k) expected[size_t(first->values[k].index)] = first->values[k].value;
    expected[0] = 0.5f;

    PluginCore<Effect> core;
    ASSERT_TRUE(core.create());
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(float(ParameterUnits<Effect>::kUnits[i].defaultValue), expected[i]) << "parameter " << i;
        EXPECT_EQ(PluginCore<Effect>::defaultValue(i), expected[i]) << "parameter " << i;
        EXPECT_EQ(core.parameter(i), expected[i]) << "parameter " << i;
    }
    EXPECT_EQ(PluginCore<Effect>::defaultValue(n), 0.0f);

    uint8_t record[PluginCore<Effect>::kStateSize], defaults[PluginCore<Effect>::kStateSize];
    core.saveState(record);
    state_record::write(Effect::kOwnUniqueId, expected.data(), uint16_t(n), defaults);
    EXPECT_EQ(std::memcmp(record, defaults, sizeof record), 0);

    const std::vector<float> input = noise(8000, 3, 0.8f);
    Effect fx(nullptr);
    for (uint32_t i = 0; i < n; ++i) fx.setParameter(int32_t(i), expected[i]);
    const auto reference = effect_test::runReplacing(fx, input, 512);
    std::vector<float> right(input.size(), 1000.0f);
    effect_test::Stereo out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    core.render(input.data(), right.data(), out.left.data(), out.right.data(), uint32_t(input.size()));
    expectSameBits(out.left, reference.left, "left");
    expectSameBits(out.right, reference.right, "right");
    EXPECT_NE(out.left, input);
}

}  // namespace
