// Murkwell's block path against tick, bit for bit, over settings that take
// each of its shortcuts and each of the ways tick can branch: instant and
// slow envelopes, a fixed and a moving cutoff, no resonance (the four stages
// as a cascade) and a resonance that runs away, no echo, echoes one slot
// behind, just either side of a chunk behind and a full cycle behind, lags
// whose positions round up to whole slots or wrap, full feedback. The
// silence after full-scale noise lets the filter decay below the float
// range, where the block path filters again with the conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "effects/test_support/fast_path_check.h"
#include "murkwell_support.h"

namespace {

using namespace murkwell_test;
using effect_test::Setting;

// Every parameter given: 0.5 except the listed ones.
Setting halfExcept(const Setting& changes) {
    Setting s;
    for (int i = 0; i < kParams; ++i) s.push_back({i, 0.5f});
    for (const auto& [index, value] : changes) s[index].second = value;
    return s;
}

// A Delay Time whose left lag lies just above `lag` samples (one float step
// of the parameter), so the tap's position lands a hair below a whole slot.
float delayJustAbove(double lag) { return std::nextafter(static_cast<float>(lag / 22050.0), 1.0f); }

constexpr size_t kRunawaySettings = 2;  // at the end of the table

const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        // A fresh instance: instant envelope, fixed cutoff, no resonance, no echo.
        halfExcept({{kMix, 0}, {kLpFreq, 0}, {kLpRes, 0}, {kAttack, 0}, {kRelease, 0}, {kAmount, 0},
                    {kLfoSpeed, 0}, {kLfoDepth, 0}, {kDelayTime, 0}, {kFeedBack, 0}}),
        halfExcept({}),
        // The comparison setting with the fast LFO.
        halfExcept({{kMix, 1}, {kAttack, 0.01f}, {kRelease, 0.3f}, {kLfoSpeed, 1}, {kLfoDepth, 1}}),
        halfExcept({{kAttack, 0}, {kRelease, 0}}),
        halfExcept({{kAttack, 1}, {kRelease, 1}}),
        halfExcept({{kAttack, 0}, {kRelease, 1}}),
        halfExcept({{kAmount, 0}}),                      // cutoff moved by the LFO alone
        halfExcept({{kAmount, 0}, {kLfoDepth, 0}}),      // fixed cutoff
        halfExcept({{kAmount, 0}, {kLfoSpeed, 0}, {kLfoDepth, 1}}),  // fixed, LFO still
        halfExcept({{kAmount, 1}, {kLfoDepth, 0}}),
        halfExcept({{kAmount, 1}, {kLpFreq, 1}, {kLfoSpeed, 1}}),  // cutoff often held at 1
        halfExcept({{kLpFreq, 0}, {kAmount, 0}, {kLfoDepth, 0}}),  // held at 0.1
        halfExcept({{kLpRes, 0}}),                       // no resonance, moving cutoff
        halfExcept({{kLpRes, 0}, {kAmount, 0}, {kLfoDepth, 0}, {kAttack, 0}, {kRelease, 0}}),
        halfExcept({{kLpRes, 0}, {kAmount, 0}, {kLfoSpeed, 0}}),  // cascade, slow envelope
        halfExcept({{kDelayTime, 0}, {kFeedBack, 1}}),
        halfExcept({{kDelayTime, 1}, {kFeedBack, 1}}),
        halfExcept({{kDelayTime, 1.0f / 22050}, {kFeedBack, 1}}),  // right tap reads the slot just written
        halfExcept({{kDelayTime, 1e-9f}, {kFeedBack, 1}}),        // both taps round up to the write slot
        halfExcept({{kDelayTime, delayJustAbove(2)}, {kFeedBack, 0.9f}}),
        halfExcept({{kDelayTime, delayJustAbove(12345)}}),
        halfExcept({{kDelayTime, delayJustAbove(22049)}}),
        halfExcept({{kDelayTime, 0.3f}, {kFeedBack, 1}}),
        // The right tap a whole chunk behind, and a little less.
        halfExcept({{kDelayTime, 512.0f / 22050}, {kFeedBack, 1}}),
        halfExcept({{kDelayTime, delayJustAbove(510)}, {kFeedBack, 1}}),
        halfExcept({{kLpFreq, 1}, {kLpRes, 1}, {kAmount, 0}, {kLfoDepth, 0}}),  // fixed, full resonance
        // Last: resonance running away again and again, with and without echo.
        halfExcept({{kMix, 1}, {kLpFreq, 0.3f}, {kLpRes, 1}, {kAttack, 0}, {kRelease, 0}, {kLfoDepth, 1},
                    {kLfoSpeed, 1}, {kDelayTime, 0}}),
        halfExcept({{kMix, 1}, {kLpFreq, 0.3f}, {kLpRes, 1}, {kAttack, 0}, {kRelease, 0}, {kAmount, 1},
                    {kDelayTime, 0.01f}, {kFeedBack, 1}}),
    };
    return table;
}

// Runs long enough for the write position to come round twice, so wrapped
// tap positions read slots that hold signal.
TEST(MurkwellFastPath, EqualsTickBitForBit) {
    effect_test::expectFastPathEqualsTickEverywhere<Murkwell>(settings(), 2 * kCycle + 10000);
}

// The runaway settings of the table do restart the filter on the block
// path, under the test's own noise: otherwise the comparison above would
// not cover the restart.
TEST(MurkwellFastPath, TableReachesTheFilterRestart) {
    const std::vector<float> input = effect_test::fastPathSignals(30000)[0].left;
    for (size_t s = settings().size() - kRunawaySettings; s < settings().size(); ++s) {
        SCOPED_TRACE(s);
        auto effect = std::make_unique<Murkwell>(nullptr);
        effect_test::applySetting(*effect, settings()[s]);
        MurkwellProbe probe(*effect);
        int restarts = 0;
        for (float sample : input) {
            float in0 = sample, in1 = 0.0f, out0 = 0.0f, out1 = 0.0f;
            float* inputs[2] = {&in0, &in1};
            float* outputs[2] = {&out0, &out1};
            effect->processReplacing(inputs, outputs, 1);
            if (probe.stageIn1() == 0.0f && probe.stageOut4() == 0.0f && sample != 0.0f) ++restarts;
        }
        EXPECT_GT(restarts, 0);
    }
}

// Without resonance the driven input is the input itself, except for an
// input of zero, where tick's expression gives -0 or +0 by the sign of the
// last stage. Negative zeros and negative subnormals (read as zeros) among
// noise, with no huge sample to send the block path down its slow road:
// the driven inputs, the filter state and every delay slot keep tick's bits.
TEST(MurkwellFastPath, NegativeZeroInputsLeaveTicksBitsWithoutResonance) {
    std::vector<float> left = effect_test::noise(3 * kCycle / 2, 12, 0.5f);
    for (size_t n = 0; n < left.size(); n += 3) left[n] = n % 2 ? -0.0f : -1e-40f;
    for (size_t n = 1; n < left.size(); n += 7) left[n] = 0.0f;
    const Setting cases[] = {
        {},                                                            // fixed cutoff
        halfExcept({{kLpRes, 0}, {kFeedBack, 1}, {kDelayTime, 0.001f}}),  // moving cutoff
        halfExcept({{kLpRes, 0}, {kAmount, 0}, {kLfoDepth, 0}, {kFeedBack, 1}}),
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(c);
        auto fast = std::make_unique<Murkwell>(nullptr), reference = std::make_unique<Murkwell>(nullptr);
        effect_test::applySetting(*fast, cases[c]);
        effect_test::applySetting(*reference, cases[c]);
        MurkwellProbe f(*fast), r(*reference);
        std::vector<float> outF(1024), outR(1024), right(512, 0.0f);
        for (size_t start = 0; start + 512 <= left.size(); start += 512) {
            std::vector<float> inF(left.begin() + start, left.begin() + start + 512), inR(inF);
            float* insF[2] = {inF.data(), right.data()};
            float* insR[2] = {inR.data(), right.data()};
            float* outsF[2] = {outF.data(), outF.data() + 512};
            float* outsR[2] = {outR.data(), outR.data() + 512};
            fast->processReplacing(insF, outsF, 512);
            reference->processReplacingOnReference(insR, outsR, 512);
            effect_test::expectSameBits(outF, outR, "outputs");
            ASSERT_EQ(bitsOf(f.stageIn1()), bitsOf(r.stageIn1())) << start;
            ASSERT_EQ(bitsOf(f.stageOut4()), bitsOf(r.stageOut4())) << start;
        }
        for (int slot = 0; slot < kLineSize; ++slot) {
            ASSERT_EQ(bitsOf(f.delaySlot(slot)), bitsOf(r.delaySlot(slot))) << slot;
        }
    }
}

}  // namespace
