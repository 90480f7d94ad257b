// The CLAP libraries loaded as a host loads them (dlopen, clap_entry, the
// plug-in factory), each effect: what the descriptor and the extensions say;
// that every way of driving process (block sizes from 1 to 8192, in place,
// parameter events inside blocks, flush between blocks, empty calls) gives
// the samples of the effect class processed the VST 2 way with the same
// values over the same pieces, bit for bit; missing and 64-bit-only buffers;
// state saved and loaded, and hostile records refused without a trace;
// activate and reset returning to a new instance's state; the setting a new
// instance starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "effects/test_support/effect_test_support.h"
#include "formats/clap/tests/clap_test_host.h"
#include "formats/common/descriptions.h"
#include "formats/common/parameter_texts.h"
#include "formats/common/parameter_units.h"
#include "formats/common/state_record.h"

namespace {

using namespace clap_test;
using effect_test::expectSameBits;
using effect_test::noise;
using effect_test::Stereo;

struct EffectCase {
    const char* name;
    const char* id;
    const char* summary;
    std::vector<std::string> features;
    uint32_t numParams;
    int32_t code;
    std::function<std::unique_ptr<BasicEffect>()> make;
    bool (*valueText)(uint32_t, double, char*, size_t);
    bool (*textValue)(uint32_t, const char*, double*);
    std::vector<float> settings;  // one value per parameter, a busy setting
    std::vector<float> defaults;  // where a new instance starts, as the unit table says
};

template <class Effect>
std::vector<float> defaultsOf() {
    std::vector<float> values;
    for (uint32_t i = 0; i < Effect::kNumParams; ++i) values.push_back(startingValue<Effect>(i));
    return values;
}

template <class Effect>
EffectCase effectCase(const char* id, std::vector<std::string> features, std::vector<float> settings) {
    return {Description<Effect>::kName,
            id,
            Description<Effect>::kSummary,
            std::move(features),
            uint32_t(Effect::kNumParams),
            Effect::kOwnUniqueId,
            [] { return std::make_unique<Effect>(nullptr); },
            parameterValueText<Effect>,
            parameterTextValue<Effect>,
            std::move(settings),
            defaultsOf<Effect>()};
}

const std::vector<EffectCase>& effectCases() {
    static const std::vector<EffectCase> cases = {
        effectCase<Murkwell>("org.vst-effects.murkwell", {"audio-effect", "stereo", "filter"},
                             {0.9f, 0.3f, 0.25f, 0.01f, 0.3f, 0.5f, 0.004f, 0.4f, 0.05f, 0.55f}),
        effectCase<Corvane>("org.vst-effects.corvane", {"audio-effect", "stereo", "distortion"},
                            {0.7f, 0.2f, 0.25f, 0.3f, 0.08f, 0.9f, 0.1f, 0.06f}),
        effectCase<Tessary>("org.vst-effects.tessary", {"audio-effect", "stereo", "delay"},
                            {1.0f, 0.6f, 0.5f, 0.02f, 0.3f, 0.7f}),
        effectCase<Pamblet>("org.vst-effects.pamblet", {"audio-effect", "stereo", "chorus", "flanger"},
                            {0.5f, 0.4f, 0.6f, 0.2f, 1.0f}),
    };
    return cases;
}

// Parameter `id` becomes `value` before frame `frame`.
struct Change {
    size_t frame;
    uint32_t id;
    float value;
};

std::vector<Change> settingsAt(size_t frame, const std::vector<float>& values) {
    std::vector<Change> changes;
    for (uint32_t i = 0; i < values.size(); ++i) changes.push_back({frame, i, values[i]});
    return changes;
}

std::vector<Event> settingEvents(uint32_t time, const std::vector<float>& values) {
    std::vector<Event> events;
    for (uint32_t i = 0; i < values.size(); ++i) events.push_back(paramValue(time, i, values[i]));
    return events;
}

std::string trimmed(const char* text) {
    std::string s(text);
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class ClapLibrary : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        library = std::make_unique<Library>(effect().name);
        ASSERT_NE(library->handle, nullptr) << dlerror();
        ASSERT_NE(library->entry, nullptr);
        ASSERT_NE(library->factory, nullptr);
    }

    const EffectCase& effect() const { return effectCases()[size_t(GetParam())]; }

    std::unique_ptr<Plugin> make() {
        auto plugin = std::make_unique<Plugin>(*library, host, effect().id);
        return plugin->valid() ? std::move(plugin) : nullptr;
    }
    std::unique_ptr<Plugin> started() {
        auto plugin = make();
        if (plugin != nullptr && !plugin->start()) return nullptr;
        return plugin;
    }

    // The VST 2 way: a new effect object given the defaults (where a new
    // instance starts), each change set before its frame,
    // processReplacing over the pieces between changes (in calls of at most
    // 512 frames) on separate buffers.
    Stereo vst2(std::vector<Change> changes, const std::vector<float>& left, const std::vector<float>& right) const {
        std::stable_sort(changes.begin(), changes.end(),
                         [](const Change& a, const Change& b) { return a.frame < b.frame; });
        auto fx = effect().make();
        for (uint32_t i = 0; i < effect().numParams; ++i) fx->setParameter(int32_t(i), effect().defaults[i]);
        std::vector<float> l(left), r(right);
        Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
        size_t next = 0;
        for (size_t at = 0; at < left.size();) {
            for (; next < changes.size() && changes[next].frame <= at; ++next)
                fx->setParameter(int32_t(changes[next].id), changes[next].value);
            size_t end = std::min(left.size(), at + 512);
            if (next < changes.size()) end = std::min(end, changes[next].frame);
            float* ins[2] = {l.data() + at, r.data() + at};
            float* outs[2] = {out.left.data() + at, out.right.data() + at};
            fx->processReplacing(ins, outs, int32_t(end - at));
            at = end;
        }
        return out;
    }

    // Runs the plug-in over the whole input in blocks of the given sizes
    // (repeated), with the events eventsFor gives for each block (its
    // index, first frame and size), on separate buffers or in place.
    static Stereo runClap(Plugin& plugin, const std::vector<float>& left, const std::vector<float>& right,
                          const std::vector<uint32_t>& blocks, bool inPlace,
                          const std::function<std::vector<Event>(size_t, size_t, uint32_t)>& eventsFor) {
        std::vector<float> l(left), r(right);
        Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
        size_t at = 0;
        for (size_t k = 0; at < left.size(); ++k) {
            const auto n = uint32_t(std::min<size_t>(blocks[k % blocks.size()], left.size() - at));
            float* outL = inPlace ? l.data() + at : out.left.data() + at;
            float* outR = inPlace ? r.data() + at : out.right.data() + at;
            EXPECT_EQ(plugin.process(l.data() + at, r.data() + at, outL, outR, n, eventsFor(k, at, n)),
                      CLAP_PROCESS_CONTINUE);
            at += n;
        }
        if (inPlace) {
            out.left = l;
            out.right = r;
        }
        return out;
    }

    // The settings as events at the start of the first block, nothing else.
    std::function<std::vector<Event>(size_t, size_t, uint32_t)> settingsFirst() const {
        const std::vector<float> settings = effect().settings;
        return [settings](size_t block, size_t, uint32_t) {
            return block == 0 ? settingEvents(0, settings) : std::vector<Event>{};
        };
    }

    static void expectSame(const Stereo& actual, const Stereo& expected) {
        expectSameBits(actual.left, expected.left, "left output");
        expectSameBits(actual.right, expected.right, "right output");
    }

    Host host;
    std::unique_ptr<Library> library;
};

std::string effectName(const testing::TestParamInfo<int>& info) { return effectCases()[size_t(info.param)].name; }

INSTANTIATE_TEST_SUITE_P(Effects, ClapLibrary, testing::Range(0, 4), effectName);

TEST_P(ClapLibrary, DescriptorAndExtensionsDescribeTheEffect) {
    const EffectCase& e = effect();
    const clap_plugin_factory_t* factory = library->factory;
    EXPECT_EQ(library->entry->get_factory("clap.no-such-factory"), nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, e.id);
    EXPECT_STREQ(d->name, e.name);
    EXPECT_STREQ(d->vendor, "vst-effects");
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->version, "1.0.0");
    EXPECT_STREQ(d->description, e.summary);
    std::vector<std::string> features;
    for (const char* const* f = d->features; *f != nullptr; ++f) features.push_back(*f);
    EXPECT_EQ(features, e.features);

    // Only the descriptor's own id makes a plug-in.
    const std::string otherId = std::string(e.id) + "x";
    EXPECT_EQ(factory->create_plugin(factory, &host.host, otherId.c_str()), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &host.host, effectCases()[size_t(GetParam() + 1) % 4].id), nullptr);

    auto plugin = make();
    ASSERT_NE(plugin, nullptr);
    const clap_plugin_t* p = plugin->plugin;
    EXPECT_EQ(p->desc, d);
    EXPECT_EQ(p->get_extension(p, "clap.no-such-extension"), nullptr);

    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    ASSERT_NE(ports, nullptr);
    for (const bool input : {true, false}) {
        SCOPED_TRACE(input ? "input port" : "output port");
        ASSERT_EQ(ports->count(p, input), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(p, 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_EQ(info.flags, uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_GT(std::strlen(info.name), 0u);
        EXPECT_FALSE(ports->get(p, 1, input, &info));
    }

    // Parameters: id = index, the effect's names without padding, 0 to 1,
    // the unit table's default, which a new instance holds, automatable.
    const clap_plugin_params_t* params = plugin->params;
    ASSERT_EQ(params->count(p), e.numParams);
    auto fx = e.make();
    for (uint32_t i = 0; i < e.numParams; ++i) {
        SCOPED_TRACE(testing::Message() << "parameter " << i);
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(p, i, &info));
        char name[64] = {};
        fx->getParameterName(int32_t(i), name);
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.name, trimmed(name));
        EXPECT_EQ(info.flags, uint32_t(CLAP_PARAM_IS_AUTOMATABLE));
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, double(e.defaults[i]));
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(plugin->value(i), double(e.defaults[i]));
    }
    clap_param_info_t info{};
    EXPECT_FALSE(params->get_info(p, e.numParams, &info));

    const auto* latency = static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(p), 0u);
    EXPECT_EQ(host.calls.load(), 0);
}

// A new instance, given nothing, renders the default setting: the samples of
// the effect given the defaults, which are not the dry input; its saved
// state holds the defaults.
TEST_P(ClapLibrary, ANewInstanceRendersTheDefaultSetting) {
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    std::vector<uint8_t> record(state_record::size(effect().numParams));
    state_record::write(effect().code, effect().defaults.data(), uint16_t(effect().numParams), record.data());
    EXPECT_EQ(plugin->save(), record);
    const std::vector<float> left = noise(6000, 30), right = noise(6000, 31);
    const Stereo out = runClap(*plugin, left, right, {1000, 5000}, false,
                               [](size_t, size_t, uint32_t) { return std::vector<Event>{}; });
    expectSame(out, vst2({}, left, right));
    EXPECT_NE(out.left, left);
    EXPECT_NE(out.right, right);
}

// How hosts size their blocks, each on separate buffers and in place, with
// the settings sent at the first frame and new values at frame `change`
// (inside whichever block holds it).
TEST_P(ClapLibrary, EveryBlockStyleRendersLikeVst2) {
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> styles = {
        {"one frame per call", {1}},
        {"blocks of 512", {512}},
        {"blocks of 8192", {8192}},
        {"irregular blocks", {1, 7, 300, 64, 1000, 13, 4097}},
    };
    const size_t frames = 20000, change = 5000;
    const std::vector<float> left = noise(int(frames), 3), right = noise(int(frames), 4);
    const std::vector<float> first = effect().settings;
    std::vector<float> second(first.size());
    for (size_t i = 0; i < second.size(); ++i) second[i] = first[i] * 0.5f + 0.25f;
    std::vector<Change> changes = settingsAt(0, first);
    for (const Change& c : settingsAt(change, second)) changes.push_back(c);
    const Stereo expected = vst2(changes, left, right);

    for (const auto& [what, blocks] : styles)
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(testing::Message() << what << (inPlace ? ", in place" : ", separate buffers"));
        auto plugin = started();
        ASSERT_NE(plugin, nullptr);
        const Stereo out = runClap(*plugin, left, right, blocks, inPlace,
                                   [&](size_t block, size_t at, uint32_t n) {
                                       std::vector<Event> events;
                                       if (block == 0) events = settingEvents(0, first);
                                       if (at <= change && change < at + n)
                                           for (const Event& ev : settingEvents(uint32_t(change - at), second))
                                               events.push_back(ev);
                                       return events;
                                   });
        expectSame(out, expected);
    }
}

// Events inside blocks of 4096: each case lists the events (block, time in
// block, id, value) and the changes the VST 2 path must get (absolute
// frame, id, value) to give the same samples.
TEST_P(ClapLibrary, ParameterEventsApplyAtTheirTimeInsideTheBlock) {
    struct Sent {
        size_t block;
        Event event;
    };
    auto at = [](size_t block, uint32_t time, clap_id id, double value) {
        return Sent{block, paramValue(time, id, value)};
    };
    const uint32_t n = effect().numParams;
    Event truncated = paramValue(350, 1, 0.9);
    truncated.header.size = sizeof(clap_event_header_t);
    std::vector<Sent> everyFrame;
    std::vector<Change> everyFrameExpected;
    for (uint32_t k = 0; k < 10; ++k) {
        everyFrame.push_back(at(0, 2000 + k, 0, 0.1 * k));
        everyFrameExpected.push_back({2000 + k, 0, float(0.1 * k)});
    }
    const std::vector<std::tuple<const char*, std::vector<Sent>, std::vector<Change>>> cases = {
        {"one parameter in mid-block", {at(0, 1000, 1, 0.8)}, {{1000, 1, 0.8f}}},
        {"two parameters at one time, then another time",
         {at(1, 300, 0, 0.2), at(1, 300, 2, 0.9), at(1, 3000, 0, 1.0)},
         {{4396, 0, 0.2f}, {4396, 2, 0.9f}, {7096, 0, 1.0f}}},
        {"at the first and the last frame of a block",
         {at(1, 0, 1, 0.1), at(1, 4095, 1, 0.95)},
         {{4096, 1, 0.1f}, {8191, 1, 0.95f}}},
        {"beyond the block's end: from the next block",
         {at(0, 4096, 1, 0.6), at(0, 99999, 2, 0.7), at(1, 10, 0, 0.3)},
         {{4096, 1, 0.6f}, {4096, 2, 0.7f}, {4106, 0, 0.3f}}},
        {"one parameter twice at one time: the later value", {at(0, 500, 1, 0.2), at(0, 500, 1, 0.7)},
         {{500, 1, 0.7f}}},
        {"on ten consecutive frames", everyFrame, everyFrameExpected},
        {"outside 0..1 clamped, NaN refused",
         {at(0, 700, 1, -3.0), at(0, 1400, 1, 2.5), at(0, 2100, 1, NAN), at(0, 2800, 1, -INFINITY),
          at(2, 5, 2, INFINITY)},
         {{700, 1, 0.0f}, {1400, 1, 1.0f}, {2800, 1, 0.0f}, {8197, 2, 1.0f}}},
        {"other event types, another space, unknown ids and cut events ignored",
         {{0, noteOn(100)}, {0, paramMod(200, 1, 0.5)}, {0, paramValue(300, 1, 0.9, 1)}, {0, truncated},
          at(0, 400, n, 0.9), at(0, 500, UINT32_MAX, 0.9), at(0, 600, 2, 0.9)},
         {{600, 2, 0.9f}}},
        {"out of time order: applied where the block has got to", {at(0, 2000, 1, 0.5), at(0, 1000, 2, 0.5)},
         {{2000, 1, 0.5f}, {2000, 2, 0.5f}}},
    };
    const size_t frames = 3 * 4096;
    const std::vector<float> left = noise(int(frames), 5), right = noise(int(frames), 6);
    for (const auto& [what, sent, changes] : cases)
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(testing::Message() << what << (inPlace ? ", in place" : ""));
        std::vector<Change> expectedChanges = settingsAt(0, effect().settings);
        expectedChanges.insert(expectedChanges.end(), changes.begin(), changes.end());
        auto plugin = started();
        ASSERT_NE(plugin, nullptr);
        const Stereo out = runClap(*plugin, left, right, {4096}, inPlace, [&](size_t block, size_t, uint32_t) {
            std::vector<Event> events = block == 0 ? settingEvents(0, effect().settings) : std::vector<Event>{};
            for (const Sent& s : sent)
                if (s.block == block) events.push_back(s.event);
            return events;
        });
        expectSame(out, vst2(expectedChanges, left, right));
    }
}

// flush sets values outside processing, before activation (main thread) and
// between blocks while active; they act from the next block, and flush
// sends nothing back.
TEST_P(ClapLibrary, FlushAppliesValuesOutsideProcessing) {
    const size_t frames = 6000, change = 3000;
    const std::vector<float> left = noise(int(frames), 7), right = noise(int(frames), 8);
    std::vector<Change> changes = settingsAt(0, effect().settings);
    changes.push_back({change, 1, 0.7f});
    changes.push_back({change, 0, 0.35f});

    auto plugin = make();
    ASSERT_NE(plugin, nullptr);
    const clap_plugin_t* p = plugin->plugin;
    OutputEvents out;
    InputEvents before(settingEvents(123, effect().settings));  // times mean nothing here
    plugin->params->flush(p, &before.list, &out.list);
    for (uint32_t i = 0; i < effect().numParams; ++i) EXPECT_EQ(plugin->value(i), double(effect().settings[i]));
    ASSERT_TRUE(plugin->start());

    Stereo result{std::vector<float>(frames), std::vector<float>(frames)};
    std::vector<float> l(left), r(right);
    for (size_t at = 0; at < frames; at += 500) {
        if (at == change) {
            p->stop_processing(p);
            InputEvents between({paramValue(0, 1, 0.7), noteOn(1), paramValue(2, 0, 0.35), paramValue(3, 999, 1.0)});
            plugin->params->flush(p, &between.list, &out.list);
            ASSERT_TRUE(p->start_processing(p));
        }
        plugin->process(l.data() + at, r.data() + at, result.left.data() + at, result.right.data() + at, 500);
    }
    EXPECT_EQ(out.pushed, 0);
    expectSame(result, vst2(changes, left, right));
}

// A call of 0 frames writes nothing and advances nothing; values sent with
// it act from the next frame, as if sent at the start of the next block.
TEST_P(ClapLibrary, ZeroFrameCallsWriteNothingAndAdvanceNothing) {
    const size_t frames = 4096, middle = 2048;
    const std::vector<float> left = noise(int(frames), 9), right = noise(int(frames), 10);
    std::vector<Change> changes = settingsAt(0, effect().settings);
    changes.push_back({middle, 1, 0.45f});

    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    const clap_plugin_t* p = plugin->plugin;
    std::vector<float> l(left), r(right);
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    // Nothing at all: no buffers, no ports, no events.
    clap_process_t bare{};
    bare.steady_time = -1;
    EXPECT_EQ(p->process(p, &bare), CLAP_PROCESS_CONTINUE);
    plugin->process(l.data(), r.data(), nullptr, nullptr, 0, settingEvents(0, effect().settings));
    plugin->process(l.data(), r.data(), out.left.data(), out.right.data(), uint32_t(middle));
    std::vector<float> sentinel(8, 9.0f), sentinelRight(8, 9.0f);
    plugin->process(l.data() + middle, r.data() + middle, sentinel.data(), sentinelRight.data(), 0,
                    {paramValue(0, 1, 0.45), paramValue(5, 2, 0.5)});  // time 5 beyond the empty block
    EXPECT_EQ(sentinel, std::vector<float>(8, 9.0f));
    EXPECT_EQ(sentinelRight, std::vector<float>(8, 9.0f));
    changes.push_back({middle, 2, 0.5f});
    plugin->process(l.data() + middle, r.data() + middle, out.left.data() + middle, out.right.data() + middle,
                    uint32_t(frames - middle));
    expectSame(out, vst2(changes, left, right));
}

// Ports without 32-bit buffers: an input without one reads as silence, an
// output without one is left alone; processing goes on, so the frames count.
// The gap follows loud input, so the echoes ringing through it show what the
// effect heard. 64-bit buffers offered instead are never touched.
TEST_P(ClapLibrary, MissingBuffersReadAsSilenceAndWriteNothing) {
    const std::vector<float> before = noise(2000, 16), after = noise(3000, 17), afterRight = noise(3000, 18);
    const size_t gap = 700;
    std::vector<float> all(before), allRight(before);
    all.insert(all.end(), gap, 0.0f);
    allRight.insert(allRight.end(), gap, 0.0f);
    all.insert(all.end(), after.begin(), after.end());
    allRight.insert(allRight.end(), afterRight.begin(), afterRight.end());
    const Stereo whole = vst2(settingsAt(0, effect().settings), all, allRight);

    enum Missing { none = 0, inputPort = 1, input64 = 2, inputChannels = 4, outputPort = 8, output64 = 16,
                   outputChannels = 32, monoPorts = 64 };
    const std::vector<std::pair<const char*, int>> cases = {
        {"no input port", inputPort},
        {"64-bit input only", input64},
        {"null input channels", inputChannels},
        {"no output port", outputPort},
        {"64-bit output only", output64},
        {"null output channels", outputChannels},
        {"one channel per port", monoPorts},
        {"64-bit buffers only", input64 | output64},
        {"no ports at all", inputPort | outputPort},
    };
    for (const auto& [what, missing] : cases) {
        SCOPED_TRACE(what);
        auto plugin = started();
        ASSERT_NE(plugin, nullptr);
        std::vector<float> l(before), r(before), oL(before.size()), oR(before.size());
        plugin->process(l.data(), r.data(), oL.data(), oR.data(), uint32_t(before.size()),
                        settingEvents(0, effect().settings));

        // The gap: zeros where a 32-bit input is read, 9s in every output.
        std::vector<float> zeros(gap, 0.0f), gapL(gap, 9.0f), gapR(gap, 9.0f);
        std::vector<double> loud64(gap, 0.75), out64L(gap, 9.0), out64R(gap, 9.0);
        double* in64[2] = {loud64.data(), loud64.data()};
        double* outs64[2] = {out64L.data(), out64R.data()};
        Audio audio(zeros.data(), zeros.data(), gapL.data(), gapR.data());
        InputEvents none;
        OutputEvents out;
        clap_process_t p = processOf(audio, uint32_t(gap), none, out);
        if (missing & inputPort) {
            p.audio_inputs = nullptr;
            p.audio_inputs_count = 0;
        }
        if (missing & input64) {
            audio.input.data32 = nullptr;
            audio.input.data64 = in64;
        }
        if (missing & inputChannels) audio.inChannels[0] = audio.inChannels[1] = nullptr;
        if (missing & outputPort) {
            p.audio_outputs = nullptr;
            p.audio_outputs_count = 0;
        }
        if (missing & output64) {
            audio.output.data32 = nullptr;
            audio.output.data64 = outs64;
        }
        if (missing & outputChannels) audio.outChannels[0] = audio.outChannels[1] = nullptr;
        if (missing & monoPorts) audio.input.channel_count = audio.output.channel_count = 1;
        EXPECT_EQ(plugin->plugin->process(plugin->plugin, &p), CLAP_PROCESS_CONTINUE);

        if (!(missing & outputPort)) {
            EXPECT_EQ(audio.output.constant_mask, 0u);
        }
        EXPECT_EQ(out64L, std::vector<double>(gap, 9.0));
        EXPECT_EQ(out64R, std::vector<double>(gap, 9.0));
        EXPECT_EQ(loud64, std::vector<double>(gap, 0.75));
        const bool leftWritten = !(missing & (outputPort | output64 | outputChannels));
        const bool rightWritten = leftWritten && !(missing & monoPorts);
        const auto from = whole.left.begin() + long(before.size());
        const std::vector<float> expectLeft(from, from + long(gap));
        const auto fromRight = whole.right.begin() + long(before.size());
        const std::vector<float> expectRight(fromRight, fromRight + long(gap));
        expectSameBits(gapL, leftWritten ? expectLeft : std::vector<float>(gap, 9.0f), "left output in the gap");
        expectSameBits(gapR, rightWritten ? expectRight : std::vector<float>(gap, 9.0f), "right output in the gap");

        // Then every buffer again.
        std::vector<float> l2(after), r2(afterRight), o2L(after.size()), o2R(after.size());
        plugin->process(l2.data(), r2.data(), o2L.data(), o2R.data(), uint32_t(after.size()));
        const size_t tail = before.size() + gap;
        expectSameBits(o2L, std::vector<float>(whole.left.begin() + long(tail), whole.left.end()), "left after");
        expectSameBits(o2R, std::vector<float>(whole.right.begin() + long(tail), whole.right.end()), "right after");
    }
}

// A record saved by one instance (the stream taking a few bytes per write)
// loads into a new one (read a byte at a time): same values, same samples.
// A stream that fails or takes nothing fails the save.
TEST_P(ClapLibrary, StateSavedFromOneInstanceLoadsIntoAnother) {
    const std::vector<float> left = noise(5000, 19), right = noise(5000, 20);
    const uint32_t n = effect().numParams;
    auto source = started();
    ASSERT_NE(source, nullptr);
    std::vector<float> warm = noise(3000, 21), sink(3000), sinkRight(3000);
    source->process(warm.data(), warm.data(), sink.data(), sinkRight.data(), 3000,
                    settingEvents(0, effect().settings));

    OStream chunked(3);
    ASSERT_TRUE(source->state->save(source->plugin, &chunked.stream));
    EXPECT_EQ(chunked.bytes.size(), state_record::size(n));
    EXPECT_EQ(chunked.bytes, source->save());
    for (const auto& [what, chunk, failAt] : std::vector<std::tuple<const char*, uint64_t, int64_t>>{
             {"a stream that fails at once", UINT64_MAX, 0},
             {"a stream that fails halfway", 4, 9},
             {"a stream that takes nothing", 0, -1}}) {
        SCOPED_TRACE(what);
        OStream failing(chunk, failAt);
        EXPECT_FALSE(source->state->save(source->plugin, &failing.stream));
    }

    for (const uint64_t chunk : {uint64_t(1), uint64_t(5), UINT64_MAX}) {
        SCOPED_TRACE(testing::Message() << "read " << chunk << " bytes at a time");
        auto target = make();
        ASSERT_NE(target, nullptr);
        IStream in(chunked.bytes, chunk);
        ASSERT_TRUE(target->state->load(target->plugin, &in.stream));
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(target->value(i), double(effect().settings[i]));
        ASSERT_TRUE(target->start());
        expectSame(runClap(*target, left, right, {512}, false, [](size_t, size_t, uint32_t) {
                       return std::vector<Event>{};
                   }),
                   vst2(settingsAt(0, effect().settings), left, right));
    }
}

// Records that are not this effect's, whole and sound, and streams that
// fail: each load returns false and changes no value; the instance then
// renders as if none had been tried. Loads happen while active, between
// blocks, as a host's main thread may.
TEST_P(ClapLibrary, HostileStateRecordsChangeNothing) {
    const uint32_t n = effect().numParams;
    const std::vector<float> settings = effect().settings;
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    std::vector<float> silence(16), o0(16), o1(16);
    plugin->process(silence.data(), silence.data(), o0.data(), o1.data(), 0, settingEvents(0, settings));

    // A sound record of other values, to be damaged.
    std::vector<float> others(n, 0.125f);
    std::vector<uint8_t> good(state_record::size(n));
    state_record::write(effect().code, others.data(), uint16_t(n), good.data());
    auto with = [&](const std::function<void(std::vector<uint8_t>&)>& damage) {
        std::vector<uint8_t> record(good);
        damage(record);
        return record;
    };
    auto setFloat = [](std::vector<uint8_t>& record, size_t index, float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        for (int b = 0; b < 4; ++b) record[12 + 4 * index + size_t(b)] = uint8_t(bits >> (8 * b));
    };
    std::vector<uint8_t> foreign(state_record::size(n));
    state_record::write(effect().code ^ 0x01000000, others.data(), uint16_t(n), foreign.data());
    std::vector<uint8_t> longer(state_record::size(n + 1));
    others.push_back(0.125f);
    state_record::write(effect().code, others.data(), uint16_t(n + 1), longer.data());

    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t chunk = UINT64_MAX;
        int64_t failAt = -1;
        bool overread = false;
    };
    const std::vector<Bad> cases = {
        {"empty", {}},
        {"one byte short", with([](auto& r) { r.pop_back(); })},
        {"header only", with([](auto& r) { r.resize(12); })},
        {"one byte long", with([](auto& r) { r.push_back(0); })},
        {"much longer", with([](auto& r) { r.resize(r.size() * 4, 0); })},
        {"wrong magic", with([](auto& r) { r[0] = 'X'; })},
        {"another effect's code", foreign},
        {"version 2", with([](auto& r) { r[8] = 2; })},
        {"version 256", with([](auto& r) { r[9] = 1; })},
        {"one value more, count and size agreeing", longer},
        {"count one less", with([](auto& r) { r[10] = uint8_t(r[10] - 1); })},
        {"a NaN value", with([&](auto& r) { setFloat(r, n - 1, NAN); })},
        {"a value above 1", with([&](auto& r) { setFloat(r, 0, 1.5f); })},
        {"a value below 0", with([&](auto& r) { setFloat(r, 1, -0.25f); })},
        {"an infinite value", with([&](auto& r) { setFloat(r, 0, INFINITY); })},
        {"a stream that fails at once", good, UINT64_MAX, 0},
        {"a stream that fails halfway", good, 4, 10},
        {"a stream that fails after the whole record", good, UINT64_MAX, int64_t(good.size())},
        {"a stream that claims more than asked for", good, UINT64_MAX, -1, true},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.what);
        IStream in(bad.bytes, bad.chunk, bad.failAt, bad.overread);
        EXPECT_FALSE(plugin->state->load(plugin->plugin, &in.stream));
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(plugin->value(i), double(settings[i])) << "parameter " << i;
    }
    // The sound record itself loads, so each case above failed for its damage.
    EXPECT_TRUE(plugin->load(good));
    EXPECT_EQ(plugin->value(0), 0.125);
    EXPECT_TRUE(plugin->load(plugin->save()));
    ASSERT_TRUE(plugin->load(with([&](auto& r) {
        for (uint32_t i = 0; i < n; ++i) setFloat(r, i, settings[i]);
    })));

    const std::vector<float> left = noise(4000, 22), right = noise(4000, 23);
    expectSame(runClap(*plugin, left, right, {512}, false, [](size_t, size_t, uint32_t) { return std::vector<Event>{}; }),
               vst2(settingsAt(0, settings), left, right));
}

// What the host asks about parameters that do not exist, and values out of
// range: refused or clamped, never stored as given.
TEST_P(ClapLibrary, OutOfRangeIdsAndValues) {
    const uint32_t n = effect().numParams;
    auto plugin = started();
    ASSERT_NE(plugin, nullptr);
    const clap_plugin_t* p = plugin->plugin;
    const clap_plugin_params_t* params = plugin->params;
    char text[64];
    double value = -7.0;
    for (const clap_id id : {n, n + 1, clap_id(1000), CLAP_INVALID_ID}) {
        SCOPED_TRACE(testing::Message() << "id " << id);
        EXPECT_FALSE(params->get_value(p, id, &value));
        EXPECT_FALSE(params->value_to_text(p, id, 0.5, text, sizeof text));
        EXPECT_FALSE(params->text_to_value(p, id, "0.5", &value));
    }
    EXPECT_EQ(value, -7.0);
    EXPECT_FALSE(params->value_to_text(p, 0, 0.5, text, 0));
    EXPECT_FALSE(params->text_to_value(p, 0, nullptr, &value));

    // Values sent by events: clamped, NaN keeps the value before.
    const std::vector<std::pair<double, double>> values = {
        {0.25, 0.25}, {-1.0, 0.0}, {7.0, 1.0}, {NAN, 1.0}, {-INFINITY, 0.0}, {INFINITY, 1.0}, {-0.0, 0.0}, {1e-30, 1e-30}};
    std::vector<float> buffer(4);
    for (const auto& [sent, stored] : values) {
        SCOPED_TRACE(testing::Message() << "sent " << sent);
        plugin->process(buffer.data(), buffer.data(), buffer.data(), buffer.data(), 4, {paramValue(1, n - 1, sent)});
        EXPECT_EQ(plugin->value(n - 1), double(float(stored)));
    }
}

// activate after processing, and reset, return to the state of a new
// instance keeping the values; a reset asks the host for a main-thread
// callback (to make the next spare object) only when it used the spare.
TEST_P(ClapLibrary, ActivateAndResetReturnToANewInstanceKeepingValues) {
    const std::vector<float> left = noise(4000, 24), right = noise(4000, 25);
    const Stereo expected = vst2(settingsAt(0, effect().settings), left, right);
    auto none = [](size_t, size_t, uint32_t) { return std::vector<Event>{}; };

    // What happens between a warm-up block and the rendering, and how many
    // callbacks it must ask for.
    enum Step { cycle, reset, render, mainThread };
    const std::vector<std::tuple<const char*, std::vector<Step>, int>> cases = {
        {"deactivate, activate", {cycle}, 0},
        {"deactivate, activate, twice", {cycle, cycle}, 0},
        {"reset", {reset}, 1},
        {"reset twice in a row", {reset, reset}, 1},
        {"reset, render, reset before the main thread ran", {reset, render, reset}, 1},
        {"reset, callback, render, reset", {reset, mainThread, render, reset}, 2},
        {"reset then deactivate, activate", {reset, mainThread, render, cycle}, 1},
    };
    for (const auto& [what, steps, callbacks] : cases) {
        SCOPED_TRACE(what);
        host.callbacks = 0;
        auto plugin = started();
        ASSERT_NE(plugin, nullptr);
        const clap_plugin_t* p = plugin->plugin;
        p->reset(p);  // nothing rendered yet: nothing to do, nothing to ask
        EXPECT_EQ(host.callbacks.load(), 0);
        std::vector<float> warm = noise(6000, 26), oL(6000), oR(6000);
        plugin->process(warm.data(), warm.data(), oL.data(), oR.data(), 6000, settingEvents(0, effect().settings));
        for (const Step step : steps) {
            if (step == cycle) {
                plugin->stop();
                ASSERT_TRUE(plugin->start(96000.0));
            } else if (step == reset) {
                p->reset(p);
            } else if (step == render) {
                plugin->process(warm.data(), warm.data(), oL.data(), oR.data(), 777);
            } else {
                p->on_main_thread(p);
            }
        }
        EXPECT_EQ(host.callbacks.load(), callbacks);
        for (uint32_t i = 0; i < effect().numParams; ++i) EXPECT_EQ(plugin->value(i), double(effect().settings[i]));
        expectSame(runClap(*plugin, left, right, {512}, false, none), expected);
    }
}

// The texts are the shared real-unit tables' for this effect, both ways.
TEST_P(ClapLibrary, ValueTextsComeFromTheEffectsTables) {
    auto plugin = make();
    ASSERT_NE(plugin, nullptr);
    const clap_plugin_t* p = plugin->plugin;
    for (uint32_t i = 0; i < effect().numParams; ++i)
    for (const double v : {0.0, 0.05, 0.5, 0.999, 1.0}) {
        SCOPED_TRACE(testing::Message() << "parameter " << i << " at " << v);
        char text[CLAP_NAME_SIZE] = {}, expected[CLAP_NAME_SIZE] = {};
        ASSERT_TRUE(plugin->params->value_to_text(p, i, v, text, sizeof text));
        ASSERT_TRUE(effect().valueText(i, v, expected, sizeof expected));
        EXPECT_STREQ(text, expected);
        double back = -1.0, expectedBack = -1.0;
        const bool read = plugin->params->text_to_value(p, i, text, &back);
        EXPECT_EQ(read, effect().textValue(i, text, &expectedBack));
        if (read) {
            EXPECT_EQ(back, expectedBack);
        }
        char cut[4] = {'x', 'x', 'x', 'x'};
        ASSERT_TRUE(plugin->params->value_to_text(p, i, v, cut, 3));
        EXPECT_EQ(cut[3], 'x');
        EXPECT_EQ(std::strlen(cut), std::min<size_t>(2, std::strlen(expected)));
    }
}

}  // namespace
