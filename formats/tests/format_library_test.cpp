// The LV2 and LADSPA libraries as a host loads them (dlopen, the one exported
// descriptor function), each effect in both formats: what the descriptors
// say, and that every way hosts are known to drive a plug-in (one frame at a
// time, in place in large blocks, reconnecting before each run, activating
// more than once) gives the samples of the effect class processed the VST 2
// way, bit for bit, with the control ports in real units and the effect given
// the parameter values parameterFromPort makes of them. Also the host errors:
// unconnected ports, empty runs, controls outside their range or NaN, a
// caller without flush-to-zero.
#include <dlfcn.h>
#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "effects/test_support/effect_test_support.h"
#include "formats/common/descriptions.h"
#include "formats/common/parameter_units.h"
#include "formats/tests/format_host.h"
#include "shell/denormal_guard.h"

namespace {

using effect_test::bitsOf;
using effect_test::expectSameBits;
using effect_test::noise;

struct EffectCase {
    const char* name;
    const char* label;
    const char* uri;
    unsigned long ladspaId;
    int numParams;
    std::function<std::unique_ptr<BasicEffect>()> make;
    std::vector<float> settings;  // one parameter value per parameter, a busy setting
    std::vector<ParameterUnit> units;

    // The port values meaning parameter values, and back.
    std::vector<float> ports(const std::vector<float>& values) const {
        std::vector<float> out;
        for (size_t i = 0; i < values.size(); ++i) out.push_back(portFromParameter(units[i], values[i]));
        return out;
    }
    std::vector<float> parameters(const std::vector<float>& ports) const {
        std::vector<float> out;
        for (size_t i = 0; i < ports.size(); ++i) out.push_back(parameterFromPort(units[i], ports[i]));
        return out;
    }
};

template <class Effect>
EffectCase effectCase(std::vector<float> settings) {
    using Info = Description<Effect>;
    const auto& units = ParameterUnits<Effect>::kUnits;
    return {Info::kName, Info::kLabel, Info::kUri, Info::kLadspaId, Effect::kNumParams,
            [] { return std::make_unique<Effect>(nullptr); }, std::move(settings),
            std::vector<ParameterUnit>(std::begin(units), std::end(units))};
}

const std::vector<EffectCase>& effectCases() {
    static const std::vector<EffectCase> cases = {
        effectCase<Murkwell>({0.9f, 0.3f, 0.25f, 0.01f, 0.3f, 0.5f, 0.004f, 0.4f, 0.05f, 0.55f}),
        effectCase<Corvane>({0.7f, 0.2f, 0.25f, 0.3f, 0.08f, 0.9f, 0.1f, 0.06f}),
        effectCase<Tessary>({1.0f, 0.6f, 0.5f, 0.02f, 0.3f, 0.7f}),
        effectCase<Pamblet>({0.5f, 0.4f, 0.6f, 0.2f, 1.0f}),
    };
    return cases;
}

struct Param {
    Format format;
    int effect;
};

void PrintTo(const Param& param, std::ostream* os) {
    *os << (param.format == Format::lv2 ? "LV2 " : "LADSPA ") << effectCases()[param.effect].name;
}

std::string paramName(const testing::TestParamInfo<Param>& info) {
    return std::string(info.param.format == Format::lv2 ? "Lv2_" : "Ladspa_") +
           effectCases()[info.param.effect].name;
}

struct Stereo {
    std::vector<float> left, right;
};

class FormatLibrary : public testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const EffectCase& e = effect();
        path = libraryPath(GetParam().format, e.name, e.label);
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        if (GetParam().format == Format::lv2) {
            auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
            ASSERT_NE(entry, nullptr);
            lv2 = entry(0);
            ASSERT_NE(lv2, nullptr);
            EXPECT_EQ(entry(1), nullptr);
        } else {
            auto entry = reinterpret_cast<const LADSPA_Descriptor* (*)(unsigned long)>(
                dlsym(library, "ladspa_descriptor"));
            ASSERT_NE(entry, nullptr);
            ladspa = entry(0);
            ASSERT_NE(ladspa, nullptr);
            EXPECT_EQ(entry(1), nullptr);
        }
    }
    void TearDown() override {
        if (library != nullptr) dlclose(library);
    }

    const EffectCase& effect() const { return effectCases()[GetParam().effect]; }
    uint32_t ports() const { return uint32_t(4 + effect().numParams); }

    std::unique_ptr<Instance> instantiate() {
        if (lv2 != nullptr) {
            auto instance = std::make_unique<Lv2Instance>(lv2, bundlePath(effect().name));
            if (!instance->valid()) return nullptr;
            return instance;
        }
        auto instance = std::make_unique<LadspaInstance>(ladspa);
        if (!instance->valid()) return nullptr;
        return instance;
    }

    // The VST 2 way: the effect class, the settings set once, then
    // processReplacing in blocks of 512 on separate buffers.
    Stereo reference(const std::vector<float>& controls, const std::vector<float>& left,
                     const std::vector<float>& right, size_t silentFrames = 0) {
        auto fx = effect().make();
        for (size_t i = 0; i < controls.size(); ++i) fx->setParameter(int32_t(i), controls[i]);
        if (silentFrames > 0) {
            std::vector<float> zeros(silentFrames), out0(silentFrames), out1(silentFrames);
            float* ins[2] = {zeros.data(), zeros.data()};
            float* outs[2] = {out0.data(), out1.data()};
            fx->processReplacing(ins, outs, int32_t(silentFrames));
        }
        std::vector<float> l(left), r(right);
        Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
        for (size_t start = 0; start < left.size(); start += 512) {
            const auto n = int32_t(std::min<size_t>(512, left.size() - start));
            float* ins[2] = {l.data() + start, r.data() + start};
            float* outs[2] = {out.left.data() + start, out.right.data() + start};
            fx->processReplacing(ins, outs, n);
        }
        return out;
    }

    // Fresh copies of left and right and two output buffers on the audio
    // ports, one run over them all, the outputs against expected.
    static void expectRendersLike(Instance& instance, const std::vector<float>& left,
                                  const std::vector<float>& right, const Stereo& expected) {
        std::vector<float> l(left), r(right), oL(left.size()), oR(left.size());
        instance.connectAudio(l.data(), r.data(), oL.data(), oR.data());
        instance.run(uint32_t(left.size()));
        expectSameBits(oL, expected.left, "left output");
        expectSameBits(oR, expected.right, "right output");
    }

    void* library = nullptr;
    std::string path;
    const LV2_Descriptor* lv2 = nullptr;
    const LADSPA_Descriptor* ladspa = nullptr;
};

std::string trimmed(const char* text) {
    std::string s(text);
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The value a LADSPA default hint stands for in the hint's range (NaN for
// none), by the rules of ladspa.h.
double ladspaDefault(int defaultHint, const LADSPA_PortRangeHint& hint) {
    const double lo = hint.LowerBound, hi = hint.UpperBound;
    const bool log = LADSPA_IS_HINT_LOGARITHMIC(hint.HintDescriptor);
    auto along = [&](double f) { return log ? std::exp(std::log(lo) * (1 - f) + std::log(hi) * f) : lo * (1 - f) + hi * f; };
    switch (defaultHint) {
        case LADSPA_HINT_DEFAULT_MINIMUM: return lo;
        case LADSPA_HINT_DEFAULT_LOW: return along(0.25);
        case LADSPA_HINT_DEFAULT_MIDDLE: return along(0.5);
        case LADSPA_HINT_DEFAULT_HIGH: return along(0.75);
        case LADSPA_HINT_DEFAULT_MAXIMUM: return hi;
        case LADSPA_HINT_DEFAULT_0: return 0;
        case LADSPA_HINT_DEFAULT_1: return 1;
        case LADSPA_HINT_DEFAULT_100: return 100;
        case LADSPA_HINT_DEFAULT_440: return 440;
        default: return NAN;
    }
}
const int kDefaultHints[] = {LADSPA_HINT_DEFAULT_MINIMUM, LADSPA_HINT_DEFAULT_LOW, LADSPA_HINT_DEFAULT_MIDDLE,
                             LADSPA_HINT_DEFAULT_HIGH,    LADSPA_HINT_DEFAULT_MAXIMUM, LADSPA_HINT_DEFAULT_0,
                             LADSPA_HINT_DEFAULT_1,       LADSPA_HINT_DEFAULT_100,     LADSPA_HINT_DEFAULT_440};

// How far a value lies from the port's default along its slider.
double alongSlider(const PortRange& range, double value) {
    return range.logarithmic ? std::abs(std::log(value / range.defaultValue)) : std::abs(value - range.defaultValue);
}

TEST_P(FormatLibrary, DescriptorNamesTheEffectAndItsPorts) {
    const EffectCase& e = effect();
    if (lv2 != nullptr) {
        EXPECT_STREQ(lv2->URI, e.uri);
        EXPECT_EQ(std::string(e.uri), "urn:vst-effects:" + std::string(e.label));
        return;
    }
    EXPECT_EQ(ladspa->UniqueID, e.ladspaId);
    EXPECT_STREQ(ladspa->Label, e.label);
    EXPECT_STREQ(ladspa->Name, e.name);
    EXPECT_TRUE(LADSPA_IS_HARD_RT_CAPABLE(ladspa->Properties));
    EXPECT_FALSE(LADSPA_IS_INPLACE_BROKEN(ladspa->Properties));
    ASSERT_EQ(ladspa->PortCount, ports());
    const char* audioNames[] = {"In Left", "In Right", "Out Left", "Out Right"};
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_STREQ(ladspa->PortNames[p], audioNames[p]);
        EXPECT_EQ(ladspa->PortDescriptors[p], LADSPA_PORT_AUDIO | (p < 2 ? LADSPA_PORT_INPUT : LADSPA_PORT_OUTPUT));
    }
    // Control names are the VST 2 names without their padding.
    auto fx = e.make();
    for (int i = 0; i < e.numParams; ++i) {
        char name[64] = {};
        fx->getParameterName(i, name);
        const uint32_t p = uint32_t(4 + i);
        EXPECT_EQ(ladspa->PortNames[p], trimmed(name)) << "port " << p;
        EXPECT_EQ(ladspa->PortDescriptors[p], LADSPA_PORT_CONTROL | LADSPA_PORT_INPUT);
        // Bounds and scale are the port range's; the default hint is the
        // one whose value lies nearest the default along the slider.
        const LADSPA_PortRangeHint& hint = ladspa->PortRangeHints[p];
        const PortRange range = portRange(e.units[size_t(i)]);
        const auto flags = LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE |
                           (range.logarithmic ? LADSPA_HINT_LOGARITHMIC : 0);
        EXPECT_EQ(hint.HintDescriptor & ~LADSPA_HINT_DEFAULT_MASK, flags) << "port " << p;
        EXPECT_EQ(hint.LowerBound, range.minimum) << "port " << p;
        EXPECT_EQ(hint.UpperBound, range.maximum) << "port " << p;
        const double chosen = ladspaDefault(hint.HintDescriptor & LADSPA_HINT_DEFAULT_MASK, hint);
        for (const int other : kDefaultHints) {
            const double value = ladspaDefault(other, hint);
            if (std::isnan(value) || value < range.minimum || value > range.maximum) continue;
            EXPECT_LE(alongSlider(range, chosen), alongSlider(range, value))
                << "port " << p << ": default hint " << other << " lies nearer " << range.defaultValue;
        }
    }
    EXPECT_EQ(ladspa->run_adding, nullptr);
    EXPECT_EQ(ladspa->set_run_adding_gain, nullptr);
}

// How hosts drive a plug-in, each against the VST 2 rendering; the controls
// change once, between two runs, at frame `change`.
struct HostStyle {
    const char* name;
    std::vector<uint32_t> blocks;  // repeated until the input ends
    enum { reconnectEachRun, inPlace, fixedBuffers } buffers;
};

TEST_P(FormatLibrary, EveryHostStyleRendersLikeVst2) {
    const std::vector<HostStyle> styles = {
        {"one frame at a time (lv2apply)", {1}, HostStyle::reconnectEachRun},
        {"in place, blocks of 8192, reconnected before each run (Ardour)", {8192}, HostStyle::inPlace},
        {"irregular blocks, in place", {1, 7, 300, 64, 1000, 13}, HostStyle::inPlace},
        {"buffers of 512 connected once, data copied through", {512, 100}, HostStyle::fixedBuffers},
    };
    const size_t frames = 12000, change = 5000;
    const std::vector<float> left = noise(int(frames), 3), right = noise(int(frames), 4);
    // The controls as a host sets them, in real units, and the parameter
    // values the effect is given.
    const EffectCase& e = effect();
    std::vector<float> secondSettings(e.settings.size());
    for (size_t i = 0; i < secondSettings.size(); ++i) secondSettings[i] = e.settings[i] * 0.5f + 0.25f;
    const std::vector<float> firstPorts = e.ports(e.settings), secondPorts = e.ports(secondSettings);
    const std::vector<float> first = e.parameters(firstPorts), second = e.parameters(secondPorts);

    // Reference: the first settings up to `change`, then the second.
    Stereo expected{std::vector<float>(frames), std::vector<float>(frames)};
    {
        auto fx = effect().make();
        std::vector<float> l(left), r(right);
        for (size_t i = 0; i < first.size(); ++i) fx->setParameter(int32_t(i), first[i]);
        for (size_t start = 0; start < frames;) {
            if (start == change)
                for (size_t i = 0; i < second.size(); ++i) fx->setParameter(int32_t(i), second[i]);
            const size_t end = start < change ? change : frames;
            const auto n = int32_t(std::min<size_t>(512, end - start));
            float* ins[2] = {l.data() + start, r.data() + start};
            float* outs[2] = {expected.left.data() + start, expected.right.data() + start};
            fx->processReplacing(ins, outs, n);
            start += size_t(n);
        }
    }

    for (const HostStyle& style : styles) {
        SCOPED_TRACE(style.name);
        auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        std::vector<float> controls(firstPorts);
        std::vector<float> inL(left), inR(right), outL(frames), outR(frames);
        std::vector<float> fixed[4] = {std::vector<float>(512), std::vector<float>(512), std::vector<float>(512),
                                       std::vector<float>(512)};
        auto connectAll = [&](size_t at) {
            const bool inPlace = style.buffers == HostStyle::inPlace;
            instance->connectAudio(inL.data() + at, inR.data() + at, (inPlace ? inL : outL).data() + at,
                                   (inPlace ? inR : outR).data() + at);
            for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &controls[p - 4]);
        };
        for (uint32_t p = 0; p < ports(); ++p) instance->connect(p, nullptr);
        if (style.buffers == HostStyle::fixedBuffers) {
            for (uint32_t p = 0; p < 4; ++p) instance->connect(p, fixed[p].data());
            for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &controls[p - 4]);
        }
        instance->activate();
        size_t at = 0;
        for (size_t k = 0; at < frames; ++k) {
            // Runs end at the change, as a host's automation splits its cycle.
            const size_t end = at < change ? change : frames;
            const auto n = uint32_t(std::min<size_t>(style.blocks[k % style.blocks.size()], end - at));
            if (at == change) std::copy(secondPorts.begin(), secondPorts.end(), controls.begin());
            if (style.buffers == HostStyle::fixedBuffers) {
                std::copy_n(inL.begin() + long(at), n, fixed[0].begin());
                std::copy_n(inR.begin() + long(at), n, fixed[1].begin());
                instance->run(n);
                std::copy_n(fixed[2].begin(), n, outL.begin() + long(at));
                std::copy_n(fixed[3].begin(), n, outR.begin() + long(at));
            } else {
                connectAll(at);
                instance->run(n);
            }
            at += n;
        }
        instance->deactivate();
        const bool inPlace = style.buffers == HostStyle::inPlace;
        expectSameBits(inPlace ? inL : outL, expected.left, "left output");
        expectSameBits(inPlace ? inR : outR, expected.right, "right output");
    }
}

// activate forgets the history (delay line, LFO, filters) and keeps the
// controls: after it, the instance renders what a new one with the same
// controls renders. Ardour calls activate, deactivate, activate.
TEST_P(FormatLibrary, ActivateResetsToANewInstanceKeepingControls) {
    const std::vector<float> warm = noise(6000, 5), left = noise(4000, 6), right = noise(4000, 7);
    const std::vector<float> portValues = effect().ports(effect().settings);
    const Stereo expected = reference(effect().parameters(portValues), left, right);
    for (const int activations : {1, 2}) {
        SCOPED_TRACE(testing::Message() << activations << " activation(s) after the first run");
        auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        std::vector<float> controls(portValues);
        std::vector<float> inL(warm), inR(warm), outL(warm.size()), outR(warm.size());
        instance->connectAudio(inL.data(), inR.data(), outL.data(), outR.data());
        for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &controls[p - 4]);
        instance->activate();
        instance->run(uint32_t(warm.size()));
        // The control ports go away: activate must keep the values handed over.
        for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, nullptr);
        for (int a = 0; a < activations; ++a) {
            instance->deactivate();
            instance->activate();
        }
        expectRendersLike(*instance, left, right, expected);
    }
}

// Ports left unconnected: no crash. An input without buffer is silence, an
// output without buffer is discarded, a control without buffer keeps its
// value; processing goes on, so the frames count. The gap follows loud
// input, so the echoes ringing through it show what the effect heard.
TEST_P(FormatLibrary, UnconnectedPortsAreSilenceDiscardedOrKept) {
    const std::vector<float> before = noise(2000, 16), left = noise(3000, 8), right = noise(3000, 9);
    const std::vector<float> portValues = effect().ports(effect().settings);
    const std::vector<float> controls = effect().parameters(portValues);
    const size_t gap = 700;  // more than the adapter's scratch block
    std::vector<float> all(before);
    all.insert(all.end(), gap, 0.0f);
    all.insert(all.end(), left.begin(), left.end());
    std::vector<float> allRight(before);
    allRight.insert(allRight.end(), gap, 0.0f);
    allRight.insert(allRight.end(), right.begin(), right.end());
    const Stereo whole = reference(controls, all, allRight);
    const size_t tail = before.size() + gap;
    const Stereo expected{std::vector<float>(whole.left.begin() + long(tail), whole.left.end()),
                          std::vector<float>(whole.right.begin() + long(tail), whole.right.end())};

    // Which ports stay unconnected during the gap.
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        {"inputs", {0, 1}},
        {"outputs", {2, 3}},
        {"left input and right output", {0, 3}},
        {"every audio port", {0, 1, 2, 3}},
    };
    for (const auto& [what, missing] : cases) {
        SCOPED_TRACE(what);
        // Nothing connected at all: runs of any length do nothing harmful.
        auto bare = instantiate();
        ASSERT_NE(bare, nullptr);
        bare->activate();
        bare->run(0);
        bare->run(1);
        bare->run(300);

        auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        std::vector<float> c(portValues);
        std::vector<float> l0(before), r0(before), o0(before.size()), o1(before.size());
        float* first[4] = {l0.data(), r0.data(), o0.data(), o1.data()};
        for (uint32_t p = 0; p < 4; ++p) instance->connect(p, first[p]);
        for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &c[p - 4]);
        instance->activate();
        instance->run(uint32_t(before.size()));

        std::vector<float> silence(gap, 0.0f), sinkL(gap), sinkR(gap);
        float* buffers[4] = {silence.data(), silence.data(), sinkL.data(), sinkR.data()};
        for (uint32_t p = 0; p < 4; ++p)
            instance->connect(p, std::find(missing.begin(), missing.end(), p) != missing.end() ? nullptr : buffers[p]);
        instance->run(uint32_t(gap));
        // Then every audio port, and no control port: the controls stay.
        for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, nullptr);
        expectRendersLike(*instance, left, right, expected);
    }
}

// A run of 0 frames, connected or not, writes nothing and advances nothing.
TEST_P(FormatLibrary, ZeroFramesDoNothing) {
    const std::vector<float> left = noise(2000, 10), right = noise(2000, 11);
    std::vector<float> controls = effect().ports(effect().settings);
    const Stereo expected = reference(effect().parameters(controls), left, right);
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    instance->activate();
    instance->run(0);  // nothing connected
    std::vector<float> l(left), r(right), oL(left.size(), 9.0f), oR(left.size(), 9.0f);
    instance->connectAudio(l.data(), r.data(), oL.data(), oR.data());
    for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &controls[p - 4]);
    for (int i = 0; i < 3; ++i) instance->run(0);
    EXPECT_EQ(oL[0], 9.0f);
    EXPECT_EQ(oR[0], 9.0f);
    instance->run(uint32_t(left.size()));
    expectSameBits(oL, expected.left, "left output");
    expectSameBits(oR, expected.right, "right output");
}

// Controls outside their range, infinite or NaN are converted unclamped and
// act as in VST 2: as the parameter value clamped to 0..1 (NaN as 0).
TEST_P(FormatLibrary, OutOfRangeControlsActClamped) {
    const std::vector<float> left = noise(3000, 12), right = noise(3000, 13);
    for (const bool mixToo : {false, true})
    for (const float bad : effect_test::kBadValues) {
        SCOPED_TRACE(testing::Message() << (mixToo ? "every control = " : "every control but Mix = ") << bad);
        std::vector<float> controls(effect().settings.size(), bad), clamped(controls.size());
        for (size_t i = 0; i < controls.size(); ++i)
            clamped[i] = effect_test::clampedTwin(parameterFromPort(effect().units[i], bad));
        if (!mixToo) {  // Mix in range, so the wet signal shows
            controls[0] = 80.0f;
            clamped[0] = 0.8f;
        }
        const Stereo expected = reference(clamped, left, right);
        auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &controls[p - 4]);
        instance->activate();
        expectRendersLike(*instance, left, right, expected);
    }
}

// lv2apply runs without flush-to-zero: each run flushes subnormal numbers
// itself (a subnormal dry input comes out as 0) and gives the caller's mode back.
TEST_P(FormatLibrary, RunFlushesSubnormalsAndRestoresTheCallersMode) {
    const FloatControl::Word saved = FloatControl::read();
    const FloatControl::Word plain = saved & ~FloatControl::kFlushToZero;
    FloatControl::write(plain);
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    // Every parameter at 0, Mix too: the dry signal.
    std::vector<float> controls = effect().ports(std::vector<float>(effect().settings.size(), 0.0f));
    std::vector<float> in(64, 1e-40f), outL(64, 1.0f), outR(64, 1.0f);
    instance->connectAudio(in.data(), in.data(), outL.data(), outR.data());
    for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &controls[p - 4]);
    instance->activate();
    instance->run(64);
    const FloatControl::Word after = FloatControl::read();
    FloatControl::write(saved);
    // The mode (control bits); the exception flags are the caller's to clear:
    // setting a parameter may raise "inexact" like any float arithmetic.
    EXPECT_EQ(after & ~0x3Fu, plain & ~0x3Fu);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bitsOf(outL[i]), 0u) << "frame " << i;
        ASSERT_EQ(bitsOf(outR[i]), 0u) << "frame " << i;
    }
}

// Instances share nothing: two with different controls, run by turns, each
// render what they would alone.
TEST_P(FormatLibrary, InstancesAreIndependent) {
    const std::vector<float> left = noise(4096, 14), right = noise(4096, 15);
    const EffectCase& e = effect();
    std::vector<float> flipped(e.settings.size());
    for (size_t i = 0; i < flipped.size(); ++i) flipped[i] = 1.0f - e.settings[i];
    std::vector<float> a = e.ports(e.settings), b = e.ports(flipped);
    const Stereo expectedA = reference(e.parameters(a), left, right), expectedB = reference(e.parameters(b), left, right);
    auto first = instantiate(), second = instantiate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<float> lA(left), rA(right), lB(left), rB(right);
    for (auto [instance, controls, l, r] : {std::tuple{first.get(), &a, &lA, &rA}, std::tuple{second.get(), &b, &lB, &rB}}) {
        instance->connectAudio(l->data(), r->data(), l->data(), r->data());
        for (uint32_t p = 4; p < ports(); ++p) instance->connect(p, &(*controls)[p - 4]);
        instance->activate();
    }
    for (size_t at = 0; at < left.size(); at += 256) {
        for (auto [instance, l, r] : {std::tuple{first.get(), &lA, &rA}, std::tuple{second.get(), &lB, &rB}}) {
            instance->connectAudio(l->data() + at, r->data() + at, l->data() + at, r->data() + at);
            instance->run(256);
        }
    }
    expectSameBits(lA, expectedA.left, "first instance, left");
    expectSameBits(rA, expectedA.right, "first instance, right");
    expectSameBits(lB, expectedB.left, "second instance, left");
    expectSameBits(rB, expectedB.right, "second instance, right");
}

std::vector<Param> allParams() {
    std::vector<Param> params;
    for (const Format format : {Format::lv2, Format::ladspa})
        for (int e = 0; e < int(effectCases().size()); ++e) params.push_back({format, e});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Editions, FormatLibrary, testing::ValuesIn(allParams()), paramName);

}  // namespace
