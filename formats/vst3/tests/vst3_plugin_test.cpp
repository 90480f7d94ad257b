// The VST3 modules as a host loads them (dlopen, ModuleEntry,
// GetPluginFactory), each effect through every interface it offers: what
// the factory and the interfaces answer, and that processing through them
// gives the samples of the effect class processed the VST 2 way, bit for
// bit, whatever the blocks, buffers and parameter points. Also the state
// record across instances, records and calls a host should not send,
// activation, and the setting a new instance starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/test_support/effect_test_support.h"
#include "formats/common/descriptions.h"
#include "formats/common/parameter_texts.h"
#include "formats/common/parameter_units.h"
#include "formats/common/state_record.h"
#include "formats/vst3/tests/vst3_host.h"

namespace {

using effect_test::bitsOf;
using effect_test::expectSameBits;
using effect_test::Lcg;
using effect_test::noise;
using vst3_host::fromUtf16;
using vst3_host::Instance;
using vst3_host::MemoryStream;
using vst3_host::Module;
using vst3_host::ParamChanges;
using vst3_host::ParamQueue;
using vst3_host::Point;

struct EffectCase {
    const char* name;
    const char* subCategories;
    int32_t code;
    uint32_t numParams;
    std::function<std::unique_ptr<BasicEffect>()> make;
    std::function<bool(uint32_t, double, char*, size_t)> valueText;
    std::function<bool(uint32_t, const char*, double*)> textValue;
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
EffectCase effectCase(const char* subCategories, std::vector<float> settings) {
    return {Description<Effect>::kName, subCategories, Effect::kOwnUniqueId, uint32_t(Effect::kNumParams),
            [] { return std::make_unique<Effect>(nullptr); }, parameterValueText<Effect>,
            parameterTextValue<Effect>, std::move(settings), defaultsOf<Effect>()};
}

const std::vector<EffectCase>& effectCases() {
    static const std::vector<EffectCase> cases = {
        effectCase<Murkwell>("Fx|Filter", {0.9f, 0.3f, 0.25f, 0.01f, 0.3f, 0.5f, 0.004f, 0.4f, 0.05f, 0.55f}),
        effectCase<Corvane>("Fx|Distortion", {0.7f, 0.2f, 0.25f, 0.3f, 0.08f, 0.9f, 0.1f, 0.06f}),
        effectCase<Tessary>("Fx|Delay", {1.0f, 0.6f, 0.5f, 0.02f, 0.3f, 0.7f}),
        effectCase<Pamblet>("Fx|Modulation", {0.5f, 0.4f, 0.6f, 0.2f, 1.0f}),
    };
    return cases;
}

std::vector<uint8_t> expectedClassId(int32_t code) {
    uint8_t c[5] = {};
    state_record::codeChars(code, c);
    return vst3_host::classIdOf(reinterpret_cast<const char*>(c));
}

// The state record of these values.
std::vector<uint8_t> record(int32_t code, const std::vector<float>& values) {
    std::vector<uint8_t> bytes(state_record::size(uint32_t(values.size())));
    state_record::write(code, values.data(), uint16_t(values.size()), bytes.data());
    return bytes;
}

std::string trimmed(const char* text) {
    std::string s(text);
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

struct Stereo {
    std::vector<float> left, right;
};

// One process call as a test sends it.
struct Block {
    int32_t frames;
    std::vector<ParamQueue> queues;
    enum Buffers { separate, inPlace, noInput, noOutput, noBuses } buffers = separate;
};

class Vst3Plugin : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        module = std::make_unique<Module>(effect().name);
        ASSERT_NE(module->handle, nullptr) << dlerror();
        ASSERT_NE(module->factory, nullptr);
        classId = expectedClassId(effect().code);
    }

    const EffectCase& effect() const { return effectCases()[size_t(GetParam())]; }

    std::unique_ptr<Instance> instantiate() {
        auto instance = std::make_unique<Instance>(*module, classId.data());
        if (!instance->valid()) return nullptr;
        instance->start();
        return instance;
    }

    // The blocks through the VST3 instance; the outputs of all blocks one
    // after the other (frames of blocks without output stay 0).
    static Stereo renderVst3(Instance& instance, const std::vector<float>& left, const std::vector<float>& right,
                             std::vector<Block> blocks) {
        Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
        size_t at = 0;
        for (Block& b : blocks) {
            const auto n = size_t(b.frames);
            std::vector<float> inL(left.begin() + long(at), left.begin() + long(at + n)),
                inR(right.begin() + long(at), right.begin() + long(at + n));
            // Outputs start as a sentinel, to see what was written.
            std::vector<float> outL(n, 7.0f), outR(n, 7.0f);
            ParamChanges changes(b.queues);
            uint64_t silence = 0;
            v3_result r = V3_OK;
            switch (b.buffers) {
            case Block::separate:
                r = instance.process(inL.data(), inR.data(), outL.data(), outR.data(), b.frames, &changes, &silence);
                break;
            case Block::inPlace:
                r = instance.process(inL.data(), inR.data(), inL.data(), inR.data(), b.frames, &changes, &silence);
                outL = inL, outR = inR;
                break;
            case Block::noInput:
                r = instance.process(nullptr, nullptr, outL.data(), outR.data(), b.frames, &changes, &silence);
                break;
            case Block::noOutput:
                r = instance.process(inL.data(), inR.data(), nullptr, nullptr, b.frames, &changes, &silence);
                break;
            case Block::noBuses: {
                v3_process_data data{};
                data.symbolic_sample_size = V3_SAMPLE_32;
                data.nframes = b.frames;
                data.input_params = changes.changes();
                r = instance.proc().proc.process(instance.processor, &data);
                break;
            }
            }
            EXPECT_EQ(r, V3_OK);
            if (b.buffers == Block::noOutput || b.buffers == Block::noBuses) {
                EXPECT_TRUE(std::all_of(outL.begin(), outL.end(), [](float s) { return s == 7.0f; }) &&
                            std::all_of(outR.begin(), outR.end(), [](float s) { return s == 7.0f; }))
                    << "an output without buffer was written";
                std::fill(outL.begin(), outL.end(), 0.0f);
                std::fill(outR.begin(), outR.end(), 0.0f);
            } else {
                EXPECT_EQ(silence, 0u);
            }
            std::copy(outL.begin(), outL.end(), out.left.begin() + long(at));
            std::copy(outR.begin(), outR.end(), out.right.begin() + long(at));
            at += n;
        }
        return out;
    }

    // The same through the effect class the VST 2 way, one frame per
    // processReplacing call, by default a new effect given the defaults
    // first, as a new instance starts: each point takes effect from its frame (offsets
    // clamped to the block, never before an earlier point of its queue),
    // clamped to [0, 1]; NaN, refused points and ids that are no parameter
    // are skipped. The fast block paths give the same samples for any split.
    Stereo renderVst2(const std::vector<float>& left, const std::vector<float>& right,
                      const std::vector<Block>& blocks, BasicEffect* fx = nullptr) const {
        std::unique_ptr<BasicEffect> own;
        if (fx == nullptr) {
            own = effect().make(), fx = own.get();
            for (uint32_t i = 0; i < effect().numParams; ++i) fx->setParameter(int32_t(i), effect().defaults[i]);
        }
        Stereo out{std::vector<float>(left.size()), std::vector<float>(left.size())};
        size_t at = 0;
        for (const Block& b : blocks) {
            struct Due {
                int32_t frame;
                uint32_t id;
                double value;
            };
            std::vector<Due> due;
            for (const ParamQueue& q : b.queues) {
                int32_t earliest = 0;
                for (const Point& p : q.points) {
                    if (p.fails) continue;
                    earliest = std::max(earliest, std::clamp(p.offset, 0, b.frames));
                    if (q.id < effect().numParams) due.push_back({earliest, q.id, p.value});
                }
            }
            std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& c) { return a.frame < c.frame; });
            auto apply = [&](int32_t frame) {
                for (const Due& d : due)
                    if (d.frame == frame && !std::isnan(d.value))
                        fx->setParameter(int32_t(d.id), float(std::clamp(d.value, 0.0, 1.0)));
            };
            const bool silentIn = b.buffers == Block::noInput || b.buffers == Block::noBuses;
            const bool written = b.buffers != Block::noOutput && b.buffers != Block::noBuses;
            for (int32_t i = 0; i < b.frames; ++i) {
                apply(i);
                float l = silentIn ? 0.0f : left[at + size_t(i)], r = silentIn ? 0.0f : right[at + size_t(i)];
                float oL = 0.0f, oR = 0.0f;
                float* ins[2] = {&l, &r};
                float* outs[2] = {&oL, &oR};
                fx->processReplacing(ins, outs, 1);
                if (written) out.left[at + size_t(i)] = oL, out.right[at + size_t(i)] = oR;
            }
            apply(b.frames);
            at += size_t(b.frames);
        }
        return out;
    }

    // The busy setting as points at offset 0.
    std::vector<ParamQueue> settingQueues(const std::vector<float>& values) const {
        std::vector<ParamQueue> queues;
        for (uint32_t i = 0; i < values.size(); ++i) queues.emplace_back(i, std::vector<Point>{{0, values[i]}});
        return queues;
    }
    static size_t framesOf(const std::vector<Block>& blocks) {
        size_t n = 0;
        for (const Block& b : blocks) n += size_t(b.frames);
        return n;
    }

    // Renders the blocks both ways on fresh instances and compares.
    void expectBlocksRenderLikeVst2(const std::vector<Block>& blocks, uint32_t seed) {
        const size_t frames = framesOf(blocks);
        const std::vector<float> left = noise(int(frames), seed), right = noise(int(frames), seed + 1);
        auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        const Stereo actual = renderVst3(*instance, left, right, blocks);
        const Stereo expected = renderVst2(left, right, blocks);
        expectSameBits(actual.left, expected.left, "left output");
        expectSameBits(actual.right, expected.right, "right output");
    }

    std::unique_ptr<Module> module;
    std::vector<uint8_t> classId;
};

std::string paramName(const testing::TestParamInfo<int>& info) { return effectCases()[size_t(info.param)].name; }

INSTANTIATE_TEST_SUITE_P(Effects, Vst3Plugin, testing::Range(0, 4), paramName);

// ---------------------------------------------------------------------------
// Factory

TEST_P(Vst3Plugin, FactoryDescribesOneAudioEffectClass) {
    const v3_plugin_factory_cpp& f = module->table();
    v3_plugin_factory** factory = module->factory;

    v3_factory_info info;
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(f.v1.get_factory_info(factory, &info), V3_OK);
    EXPECT_STREQ(info.vendor, "vst-effects");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 0x10);  // strings in UTF-16 where the factory offers both
    ASSERT_EQ(f.v1.num_classes(factory), 1);

    v3_class_info c1;
    ASSERT_EQ(f.v1.get_class_info(factory, 0, &c1), V3_OK);
    EXPECT_EQ(std::vector<uint8_t>(c1.class_id, c1.class_id + 16), classId);
    EXPECT_EQ(c1.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, effect().name);

    v3_class_info_2 c2;
    ASSERT_EQ(f.v2.get_class_info_2(factory, 0, &c2), V3_OK);
    EXPECT_EQ(std::vector<uint8_t>(c2.class_id, c2.class_id + 16), classId);
    EXPECT_STREQ(c2.category, "Audio Module Class");
    EXPECT_STREQ(c2.name, effect().name);
    EXPECT_STREQ(c2.sub_categories, effect().subCategories);
    EXPECT_STREQ(c2.vendor, "vst-effects");
    EXPECT_STREQ(c2.version, "1.0.0");
    EXPECT_STREQ(c2.sdk_version, "VST 3.7.7");
    EXPECT_EQ(c2.class_flags, 0u);

    v3_class_info_3 c3;
    ASSERT_EQ(f.v3.get_class_info_utf16(factory, 0, &c3), V3_OK);
    EXPECT_EQ(std::vector<uint8_t>(c3.class_id, c3.class_id + 16), classId);
    EXPECT_STREQ(c3.category, "Audio Module Class");
    EXPECT_EQ(fromUtf16(c3.name, 64), effect().name);
    EXPECT_STREQ(c3.sub_categories, effect().subCategories);
    EXPECT_EQ(fromUtf16(c3.vendor, 64), "vst-effects");
    EXPECT_EQ(fromUtf16(c3.version, 64), "1.0.0");
    EXPECT_EQ(fromUtf16(c3.sdk_version, 64), "VST 3.7.7");
    EXPECT_EQ(f.v3.set_host_context(factory, nullptr), V3_OK);

    // Only class 0 exists.
    for (const int32_t index : {-1, 1}) {
        EXPECT_NE(f.v1.get_class_info(factory, index, &c1), V3_OK);
        EXPECT_NE(f.v2.get_class_info_2(factory, index, &c2), V3_OK);
        EXPECT_NE(f.v3.get_class_info_utf16(factory, index, &c3), V3_OK);
    }
}

TEST_P(Vst3Plugin, FactoryAnswersItsInterfacesAndMakesOnlyItsClass) {
    const v3_plugin_factory_cpp& f = module->table();
    v3_plugin_factory** factory = module->factory;
    for (const auto* iid : {&v3_funknown_iid, &v3_plugin_factory_iid, &v3_plugin_factory_2_iid, &v3_plugin_factory_3_iid}) {
        void* obj = nullptr;
        EXPECT_EQ(f.query_interface(factory, *iid, &obj), V3_OK);
        EXPECT_EQ(obj, factory);
        f.unref(factory);
    }
    void* obj = &obj;
    EXPECT_EQ(f.query_interface(factory, v3_component_iid, &obj), V3_NO_INTERFACE);
    EXPECT_EQ(obj, nullptr);

    // Another effect's class id, or an interface the component lacks.
    const std::vector<uint8_t> foreign = expectedClassId(effect().code ^ 0x01000000);
    obj = &obj;
    EXPECT_NE(f.v1.create_instance(factory, foreign.data(), v3_component_iid, &obj), V3_OK);
    EXPECT_EQ(obj, nullptr);
    obj = &obj;
    EXPECT_EQ(f.v1.create_instance(factory, classId.data(), v3_plugin_factory_iid, &obj), V3_NO_INTERFACE);
    EXPECT_EQ(obj, nullptr);
    EXPECT_NE(f.v1.create_instance(factory, classId.data(), v3_component_iid, nullptr), V3_OK);

    // Any interface of the component may be asked for first (the scanner of
    // some hosts asks for FUnknown or the processor).
    for (const auto* iid : {&v3_funknown_iid, &v3_audio_processor_iid, &v3_edit_controller_iid}) {
        obj = nullptr;
        ASSERT_EQ(f.v1.create_instance(factory, classId.data(), *iid, &obj), V3_OK);
        ASSERT_NE(obj, nullptr);
        // The only reference is the caller's: releasing it frees the object.
        EXPECT_EQ(vst3_host::tableOf<v3_funknown>(obj).unref(obj), 0u);
    }
}

// ---------------------------------------------------------------------------
// Interfaces

TEST_P(Vst3Plugin, EveryInterfaceAnswersEveryOtherWithOneReferenceCount) {
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    void* faces[4] = {instance->component, instance->processor, instance->controller, nullptr};
    void* obj = nullptr;
    ASSERT_EQ(instance->unknown().query_interface(instance->component, v3_process_context_requirements_iid, &obj),
              V3_OK);
    faces[3] = obj;
    EXPECT_EQ(vst3_host::tableOf<v3_process_context_requirements_cpp>(faces[3]).req.get_process_context_requirements(
                  faces[3]),
              0u);
    for (void* face : faces) ASSERT_NE(face, nullptr);
    EXPECT_NE(faces[0], faces[1]);
    EXPECT_NE(faces[1], faces[2]);
    EXPECT_NE(faces[2], faces[3]);

    // From every face: FUnknown and IPluginBase give the component; each
    // interface its own face; others nothing. Each success adds a reference.
    struct Expected {
        const v3_tuid* iid;
        void* face;
    };
    const Expected answers[] = {
        {&v3_funknown_iid, faces[0]},          {&v3_plugin_base_iid, faces[0]},
        {&v3_component_iid, faces[0]},         {&v3_audio_processor_iid, faces[1]},
        {&v3_edit_controller_iid, faces[2]},   {&v3_process_context_requirements_iid, faces[3]},
        {&v3_connection_point_iid, nullptr},   {&v3_plugin_factory_iid, nullptr},
        {&v3_unit_information_iid, nullptr},   {&v3_midi_mapping_iid, nullptr},
    };
    // 4 references now: the component's, the two the Instance asked for, and faces[3].
    uint32_t refs = 4;
    for (void* from : faces) {
        const v3_funknown& u = vst3_host::tableOf<v3_funknown>(from);
        for (const Expected& e : answers) {
            obj = &obj;
            const v3_result r = u.query_interface(from, *e.iid, &obj);
            EXPECT_EQ(obj, e.face);
            if (e.face == nullptr) {
                EXPECT_EQ(r, V3_NO_INTERFACE);
                continue;
            }
            EXPECT_EQ(r, V3_OK);
            ++refs;
        }
        EXPECT_EQ(u.query_interface(from, v3_funknown_iid, nullptr), V3_INVALID_ARG);
    }
    // addRef and release through any face count on the one object.
    EXPECT_EQ(instance->proc().ref(instance->processor), refs + 1);
    EXPECT_EQ(instance->ctrl().ref(instance->controller), refs + 2);
    EXPECT_EQ(instance->comp().unref(instance->component), refs + 1);
    for (uint32_t r = refs + 1; r > 4; --r) EXPECT_EQ(instance->proc().unref(instance->processor), r - 1);
    EXPECT_EQ(vst3_host::tableOf<v3_funknown>(faces[3]).unref(faces[3]), 3u);
}

// Every IComponent and IAudioProcessor function, through the tables: the
// answers differ from slot to slot, so a function in the wrong slot fails.
TEST_P(Vst3Plugin, ComponentAndProcessorAnswerAsAStereoEffect) {
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    v3_component** c = instance->component;
    const v3_component& comp = instance->comp().comp;
    const v3_plugin_base& base = instance->comp().base;
    v3_audio_processor** p = instance->processor;
    const v3_audio_processor& proc = instance->proc().proc;

    EXPECT_EQ(base.initialize(c, nullptr), V3_OK);
    EXPECT_EQ(base.terminate(c), V3_OK);
    EXPECT_EQ(base.initialize(c, nullptr), V3_OK);

    // A single component: no separate controller class.
    v3_tuid controllerId;
    std::memset(controllerId, 0x55, sizeof controllerId);
    EXPECT_NE(comp.get_controller_class_id(c, controllerId), V3_OK);
    EXPECT_TRUE(std::all_of(controllerId, controllerId + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_NE(comp.set_io_mode(c, V3_ADVANCED), V3_OK);

    EXPECT_EQ(comp.get_bus_count(c, V3_AUDIO, V3_INPUT), 1);
    EXPECT_EQ(comp.get_bus_count(c, V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(comp.get_bus_count(c, V3_EVENT, V3_INPUT), 0);
    EXPECT_EQ(comp.get_bus_count(c, V3_EVENT, V3_OUTPUT), 0);
    for (const int32_t direction : {V3_INPUT, V3_OUTPUT}) {
        v3_bus_info bus;
        std::memset(&bus, 0x55, sizeof bus);
        ASSERT_EQ(comp.get_bus_info(c, V3_AUDIO, direction, 0, &bus), V3_OK);
        EXPECT_EQ(bus.media_type, V3_AUDIO);
        EXPECT_EQ(bus.direction, direction);
        EXPECT_EQ(bus.channel_count, 2);
        EXPECT_EQ(fromUtf16(bus.bus_name, 128), direction == V3_INPUT ? "Stereo In" : "Stereo Out");
        EXPECT_EQ(bus.bus_type, V3_MAIN);
        EXPECT_EQ(bus.flags, uint32_t(V3_DEFAULT_ACTIVE));
        EXPECT_EQ(comp.get_bus_info(c, V3_AUDIO, direction, 1, &bus), V3_INVALID_ARG);
        EXPECT_EQ(comp.get_bus_info(c, V3_EVENT, direction, 0, &bus), V3_INVALID_ARG);
        EXPECT_EQ(comp.activate_bus(c, V3_AUDIO, direction, 0, 1), V3_OK);
        EXPECT_EQ(comp.activate_bus(c, V3_AUDIO, direction, 1, 1), V3_INVALID_ARG);
        EXPECT_EQ(comp.activate_bus(c, V3_EVENT, direction, 0, 1), V3_INVALID_ARG);

        v3_speaker_arrangement arrangement = 0;
        EXPECT_EQ(proc.get_bus_arrangement(p, direction, 0, &arrangement), V3_OK);
        EXPECT_EQ(arrangement, uint64_t(V3_SPEAKER_L | V3_SPEAKER_R));
        EXPECT_EQ(proc.get_bus_arrangement(p, direction, 1, &arrangement), V3_INVALID_ARG);
    }
    EXPECT_EQ(comp.get_bus_info(c, V3_AUDIO, 2, 0, nullptr), V3_INVALID_ARG);
    v3_routing_info in{}, out{};
    EXPECT_EQ(comp.get_routing_info(c, &in, &out), V3_FALSE);

    // Stereo in and out, and nothing else.
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R, mono = V3_SPEAKER_M,
                                 surround = stereo | V3_SPEAKER_C | V3_SPEAKER_LS | V3_SPEAKER_RS;
    struct Arrangement {
        std::vector<v3_speaker_arrangement> ins, outs;
        v3_result result;
    };
    const Arrangement arrangements[] = {
        {{stereo}, {stereo}, V3_OK},          {{mono}, {stereo}, V3_FALSE},        {{stereo}, {mono}, V3_FALSE},
        {{mono}, {mono}, V3_FALSE},           {{surround}, {surround}, V3_FALSE}, {{}, {stereo}, V3_FALSE},
        {{stereo}, {}, V3_FALSE},             {{stereo, stereo}, {stereo}, V3_FALSE},
        {{stereo}, {stereo, stereo}, V3_FALSE}, {{0}, {stereo}, V3_FALSE},
    };
    for (const Arrangement& a : arrangements) {
        std::vector<v3_speaker_arrangement> ins(a.ins), outs(a.outs);
        EXPECT_EQ(proc.set_bus_arrangements(p, ins.empty() ? nullptr : ins.data(), int32_t(ins.size()),
                                            outs.empty() ? nullptr : outs.data(), int32_t(outs.size())),
                  a.result)
            << ins.size() << " in, " << outs.size() << " out";
    }

    EXPECT_EQ(proc.can_process_sample_size(p, V3_SAMPLE_32), V3_OK);
    EXPECT_EQ(proc.can_process_sample_size(p, V3_SAMPLE_64), V3_FALSE);
    EXPECT_EQ(proc.get_latency_samples(p), 0u);
    EXPECT_EQ(proc.get_tail_samples(p), 0xFFFFFFFFu);  // feedback can ring for ever
    EXPECT_EQ(proc.set_processing(p, 0), V3_OK);
    EXPECT_EQ(comp.set_active(c, 0), V3_OK);
    for (const double rate : {22050.0, 44100.0, 96000.0, 384000.0}) {
        for (const int32_t block : {1, 64, 1 << 20}) {
            v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, block, rate};
            EXPECT_EQ(proc.setup_processing(p, &setup), V3_OK);
        }
    }
    v3_process_setup setup64{V3_OFFLINE, V3_SAMPLE_64, 512, 48000.0};
    EXPECT_EQ(proc.setup_processing(p, &setup64), V3_FALSE);
    EXPECT_EQ(proc.setup_processing(p, nullptr), V3_INVALID_ARG);
    EXPECT_EQ(comp.set_active(c, 1), V3_OK);
    EXPECT_EQ(proc.set_processing(p, 1), V3_OK);
}

// Every IEditController function, through the table.
TEST_P(Vst3Plugin, ControllerDescribesAndSetsTheParameters) {
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    v3_edit_controller** c = instance->controller;
    const v3_edit_controller& ctrl = instance->ctrl().ctrl;
    const uint32_t n = effect().numParams;

    EXPECT_EQ(instance->ctrl().base.initialize(c, nullptr), V3_OK);
    ASSERT_EQ(ctrl.get_parameter_count(c), int32_t(n));
    auto fx = effect().make();
    for (uint32_t i = 0; i < n; ++i) {
        v3_param_info info;
        std::memset(&info, 0x55, sizeof info);
        ASSERT_EQ(ctrl.get_parameter_info(c, int32_t(i), &info), V3_OK);
        char name[256] = {};
        fx->getParameterName(int32_t(i), name);
        EXPECT_EQ(info.param_id, i);
        EXPECT_EQ(fromUtf16(info.title, 128), trimmed(name));
        EXPECT_EQ(fromUtf16(info.short_title, 128), trimmed(name));
        EXPECT_EQ(fromUtf16(info.units, 128), "");  // the value texts carry the unit
        EXPECT_EQ(info.step_count, 0);
        EXPECT_EQ(info.default_normalised_value, double(effect().defaults[i]));
        EXPECT_EQ(info.unit_id, 0);
        EXPECT_EQ(info.flags, int32_t(V3_PARAM_CAN_AUTOMATE));
        EXPECT_EQ(instance->param(i), double(effect().defaults[i]));  // a new instance holds the defaults
    }
    v3_param_info info;
    EXPECT_EQ(ctrl.get_parameter_info(c, -1, &info), V3_INVALID_ARG);
    EXPECT_EQ(ctrl.get_parameter_info(c, int32_t(n), &info), V3_INVALID_ARG);
    EXPECT_EQ(ctrl.get_parameter_info(c, 0, nullptr), V3_INVALID_ARG);

    // Values: stored clamped; NaN and unknown ids refused, changing nothing.
    struct Set {
        uint32_t id;
        double value;
        v3_result result;
        double stored;  // what parameter `id` (or 0 for an unknown one) then reads
    };
    const uint32_t last = n - 1;
    const Set sets[] = {
        {0, 0.25, V3_OK, 0.25},   {last, 1.0, V3_OK, 1.0},      {1, 0.1, V3_OK, double(0.1f)},
        {1, 1.5, V3_OK, 1.0},     {1, -3.0, V3_OK, 0.0},       {1, INFINITY, V3_OK, 1.0},
        {2, 0.5, V3_OK, 0.5},     {2, NAN, V3_FALSE, 0.5},     {n, 0.5, V3_INVALID_ARG, 0.0},
        {0xFFFFFFFFu, 0.5, V3_INVALID_ARG, 0.0},
    };
    for (const Set& s : sets) {
        SCOPED_TRACE(testing::Message() << "id " << s.id << " = " << s.value);
        EXPECT_EQ(instance->setParam(s.id, s.value), s.result);
        EXPECT_EQ(instance->param(s.id), s.stored);
    }
    EXPECT_EQ(instance->param(0), 0.25);
    EXPECT_EQ(instance->param(last), 1.0);

    // Plain values are the normalised ones.
    for (const double v : {0.0, 0.3, 1.0}) {
        EXPECT_EQ(ctrl.normalised_parameter_to_plain(c, 1, v), v);
        EXPECT_EQ(ctrl.plain_parameter_to_normalised(c, 1, v), v);
    }

    // Texts are the shared real-unit texts, both ways.
    for (uint32_t i = 0; i < n; ++i) {
        for (const double v : {0.0, 0.123, 0.5, 1.0, -1.0, 2.0}) {
            int16_t text[128];
            ASSERT_EQ(ctrl.get_parameter_string_for_value(c, i, v, text), V3_OK);
            char expected[128];
            ASSERT_TRUE(effect().valueText(i, v, expected, sizeof expected));
            EXPECT_EQ(fromUtf16(text, 128), expected) << "parameter " << i << " at " << v;
            double back = -1.0, expectedBack = -2.0;
            ASSERT_EQ(ctrl.get_parameter_value_for_string(c, i, text, &back), V3_OK);
            ASSERT_TRUE(effect().textValue(i, expected, &expectedBack));
            EXPECT_EQ(back, expectedBack);
        }
    }
    int16_t text[128];
    EXPECT_EQ(ctrl.get_parameter_string_for_value(c, n, 0.5, text), V3_INVALID_ARG);
    EXPECT_EQ(ctrl.get_parameter_string_for_value(c, 0, NAN, text), V3_INVALID_ARG);
    double value = 0.75;
    int16_t number[] = {'0', '.', '5', 0};
    EXPECT_EQ(ctrl.get_parameter_value_for_string(c, n, number, &value), V3_INVALID_ARG);
    EXPECT_EQ(ctrl.get_parameter_value_for_string(c, 0, nullptr, &value), V3_INVALID_ARG);
    int16_t words[] = {'l', 'o', 'u', 'd', 0};
    int16_t accented[] = {'0', '.', '5', int16_t(0xE9), 0};
    int16_t empty[] = {0};
    for (int16_t* bad : {words, accented, empty}) EXPECT_EQ(ctrl.get_parameter_value_for_string(c, 0, bad, &value), V3_FALSE);
    // 128 characters without a terminator are read no further.
    int16_t unterminated[130];
    std::fill(std::begin(unterminated), std::end(unterminated), int16_t('1'));
    unterminated[128] = 'x';
    EXPECT_EQ(ctrl.get_parameter_value_for_string(c, 0, unterminated, &value),
              effect().textValue(0, std::string(128, '1').c_str(), &value) ? V3_OK : V3_FALSE);

    // No editor, no use of the handler, no state of the controller's own.
    EXPECT_EQ(ctrl.set_component_handler(c, nullptr), V3_OK);
    EXPECT_EQ(ctrl.create_view(c, "editor"), nullptr);
    MemoryStream own;
    EXPECT_EQ(ctrl.get_state(c, own.stream()), V3_OK);
    EXPECT_TRUE(own.data.empty());
    EXPECT_EQ(ctrl.set_state(c, own.stream()), V3_OK);
    EXPECT_EQ(instance->param(0), 0.25);
    EXPECT_EQ(instance->ctrl().base.terminate(c), V3_OK);
}

// ---------------------------------------------------------------------------
// Processing against the VST 2 way

// Blocks of `sizes` (repeated up to `total` frames), each with points on
// random parameters at random offsets (some at 0, some at the block's end
// or beyond, some values outside 0..1); the first block sets the busy
// setting at offset 0.
std::vector<Block> randomBlocks(const EffectCase& e, const std::vector<int32_t>& sizes, size_t total, uint32_t seed,
                                std::vector<Block::Buffers> buffers = {Block::separate}) {
    Lcg rng(seed);
    std::vector<Block> blocks;
    size_t at = 0;
    for (size_t k = 0; at < total || blocks.empty(); ++k) {
        Block b{int32_t(std::min<size_t>(size_t(sizes[k % sizes.size()]), total - at)), {}, buffers[k % buffers.size()]};
        if (k == 0)
            for (uint32_t i = 0; i < e.numParams; ++i) b.queues.emplace_back(i, std::vector<Point>{{0, e.settings[i]}});
        else if (rng.below(3) == 0)
            for (int q = rng.below(3); q >= 0; --q) {
                const uint32_t id = uint32_t(rng.below(int(e.numParams)));
                std::vector<Point> points;
                int32_t offset = 0;
                for (int p = rng.below(3); p >= 0; --p) {
                    offset += rng.below(b.frames + 2);
                    const double v = 0.5 + 0.6 * rng.uniform();  // now and then outside 0..1
                    points.push_back({std::min(offset, b.frames + 1), v});
                }
                b.queues.emplace_back(id, points);
            }
        at += size_t(b.frames);
        blocks.push_back(std::move(b));
    }
    return blocks;
}

TEST_P(Vst3Plugin, BlocksOfEverySizeRenderLikeVst2) {
    struct Style {
        const char* name;
        std::vector<int32_t> sizes;
        size_t frames;
        std::vector<Block::Buffers> buffers;
    };
    const Style styles[] = {
        {"blocks of 1", {1}, 3000, {Block::separate}},
        {"blocks of 512", {512}, 12000, {Block::separate}},
        {"blocks of 8192, in place", {8192}, 3 * 8192, {Block::inPlace}},
        {"irregular blocks", {0, 1, 7, 255, 256, 257, 1000, 0, 3001, 13}, 15000,
         {Block::separate, Block::inPlace, Block::separate}},
    };
    for (const Style& style : styles) {
        SCOPED_TRACE(style.name);
        expectBlocksRenderLikeVst2(randomBlocks(effect(), style.sizes, style.frames, 11, style.buffers), 3);
    }
}

// Points inside a block split it: each piece renders with the values in
// force from its first frame. Also what hosts should not send: offsets
// before the block or past its end, points out of order, two queues for one
// parameter, queues for ids that are no parameter, values outside 0..1 or
// NaN, and a point the host's queue refuses to give.
TEST_P(Vst3Plugin, PointsInsideABlockApplyAtTheirOffsets) {
    const EffectCase& e = effect();
    const uint32_t n = e.numParams;
    std::vector<Block> blocks;
    blocks.push_back({8192, {}});
    for (uint32_t i = 0; i < n; ++i) blocks[0].queues.emplace_back(i, std::vector<Point>{{0, e.settings[i]}});
    // Mix follows a staircase, the other parameters move now and then.
    blocks[0].queues[0].points = {{0, 1.0}, {1, 0.2}, {2, 0.9}, {700, 0.4}, {4095, 1.0}, {8191, 0.6}, {8192, 0.3}};
    blocks[0].queues[1].points.push_back({3000, 0.9});
    blocks[0].queues[n - 1].points.push_back({5000, 0.05});
    Block hostile{4096,
                  {ParamQueue(0, {{-10, 0.8}, {100, 0.3}, {50, 0.9}, {9999, 0.1}}),  // out of order, then beyond the end
                   ParamQueue(1, {{200, NAN}, {300, 1.7}, {400, -0.5}}),
                   ParamQueue(n, {{0, 1.0}, {10, 0.0}}),  // no such parameter
                   ParamQueue(1000, {{5, 0.5}}),
                   ParamQueue(0xFFFFFFFFu, {{5, 0.5}}),
                   ParamQueue(2, {{600, 0.1}, {700, 0.9, true}, {800, 0.7}}),  // the second point is refused
                   ParamQueue(0, {{2000, 0.0}, {2000, 0.75}})}};             // a second queue for Mix
    blocks.push_back(hostile);
    // Empty queues and a 0-frame block whose points take effect before the next.
    blocks.push_back({512, {ParamQueue(1, {}), ParamQueue(0, {{256, 0.5}})}});
    blocks.push_back({0, {ParamQueue(0, {{0, 0.85}}), ParamQueue(n - 1, {{5, 0.3}})}});
    blocks.push_back({0, {}});
    blocks.push_back({1000, {ParamQueue(1, {{999, 0.2}})}});
    expectBlocksRenderLikeVst2(blocks, 21);
}

// Missing buffers: an input without buffer (or no bus at all) is silence,
// an output without buffer is not written; processing goes on, so echoes of
// what came before ring through the gap.
TEST_P(Vst3Plugin, MissingBuffersAreSilenceOrNotWritten) {
    for (const Block::Buffers gap : {Block::noInput, Block::noOutput, Block::noBuses}) {
        SCOPED_TRACE(int(gap));
        expectBlocksRenderLikeVst2(
            randomBlocks(effect(), {2000, 700, 300, 3000}, 12000, 5,
                         {Block::separate, gap, gap, Block::separate}),
            7);
    }
}

TEST_P(Vst3Plugin, RefusedCallsChangeNothing) {
    auto instance = instantiate();
    auto untouched = instantiate();
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(untouched, nullptr);
    std::vector<float> in = noise(256, 1), out(256, 7.0f), out2(256, 7.0f);
    ParamChanges changes({ParamQueue(0, {{0, 1.0}})});

    // A negative frame count, 64-bit samples, no process data.
    EXPECT_EQ(instance->process(in.data(), in.data(), out.data(), out.data(), -1, &changes), V3_INVALID_ARG);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out2.data()};
    v3_audio_bus_buffers inBus{}, outBus{};
    inBus.num_channels = outBus.num_channels = 2;
    inBus.channel_buffers_32 = ins;
    outBus.channel_buffers_32 = outs;
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_64;
    data.nframes = 256;
    data.num_input_buses = data.num_output_buses = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.input_params = changes.changes();
    EXPECT_EQ(instance->proc().proc.process(instance->processor, &data), V3_FALSE);
    EXPECT_EQ(instance->proc().proc.process(instance->processor, nullptr), V3_INVALID_ARG);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 7.0f; }));
    EXPECT_EQ(instance->param(0), double(effect().defaults[0]));

    // Then both render alike.
    const std::vector<float> left = noise(3000, 2), right = noise(3000, 3);
    const auto blocks = randomBlocks(effect(), {1000}, 3000, 4);
    const Stereo a = renderVst3(*instance, left, right, blocks), b = renderVst3(*untouched, left, right, blocks);
    expectSameBits(a.left, b.left, "left output");
    expectSameBits(a.right, b.right, "right output");
}

// A new instance, given nothing, renders the default setting: the samples of
// the effect given the defaults, which are not the dry input; its saved
// state holds the defaults.
TEST_P(Vst3Plugin, ANewInstanceRendersTheDefaultSetting) {
    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->state(), record(effect().code, effect().defaults));
    const std::vector<float> left = noise(6000, 12), right = noise(6000, 13);
    const std::vector<Block> blocks = {{1000, {}}, {5000, {}}};
    const Stereo actual = renderVst3(*instance, left, right, blocks);
    const Stereo expected = renderVst2(left, right, blocks);
    expectSameBits(actual.left, expected.left, "left output");
    expectSameBits(actual.right, expected.right, "right output");
    EXPECT_NE(actual.left, left);
    EXPECT_NE(actual.right, right);
}

// setActive(true) returns to a new instance's state (delay line, LFO,
// filters), keeping the values; deactivating alone changes nothing.
TEST_P(Vst3Plugin, ActivationStartsAfreshKeepingTheValues) {
    const std::vector<float> warm = noise(6000, 5), left = noise(4000, 6), right = noise(4000, 7);
    const std::vector<Block> blocks = {{1000, {}}, {3000, {}}};
    // Expected: a new effect with the busy setting.
    std::unique_ptr<BasicEffect> fresh = effect().make();
    for (uint32_t i = 0; i < effect().numParams; ++i) fresh->setParameter(int32_t(i), effect().settings[i]);
    const Stereo expected = renderVst2(left, right, blocks, fresh.get());

    for (const int cycles : {1, 2}) {
        SCOPED_TRACE(testing::Message() << cycles << " cycle(s)");
        auto instance = instantiate();
        ASSERT_NE(instance, nullptr);
        std::vector<Block> warmBlocks = {{6000, settingQueues(effect().settings)}};
        renderVst3(*instance, warm, warm, warmBlocks);
        for (int k = 0; k < cycles; ++k) {
            EXPECT_EQ(instance->proc().proc.set_processing(instance->processor, 0), V3_OK);
            EXPECT_EQ(instance->comp().comp.set_active(instance->component, 0), V3_OK);
            EXPECT_EQ(instance->comp().comp.set_active(instance->component, 1), V3_OK);
            EXPECT_EQ(instance->proc().proc.set_processing(instance->processor, 1), V3_OK);
        }
        for (uint32_t i = 0; i < effect().numParams; ++i) EXPECT_EQ(instance->param(i), effect().settings[i]);
        const Stereo actual = renderVst3(*instance, left, right, blocks);
        expectSameBits(actual.left, expected.left, "left output");
        expectSameBits(actual.right, expected.right, "right output");
    }

    // Without activation the history goes on: the output differs.
    auto instance = instantiate();
    std::vector<Block> warmBlocks = {{6000, settingQueues(effect().settings)}};
    renderVst3(*instance, warm, warm, warmBlocks);
    instance->comp().comp.set_active(instance->component, 0);
    const Stereo actual = renderVst3(*instance, left, right, blocks);
    EXPECT_NE(actual.left, expected.left);
}

// ---------------------------------------------------------------------------
// State

// The state saved by one instance makes another render the same; the
// record is the versioned one of the effect's values; streams that hand
// out a few bytes per read are read whole.
TEST_P(Vst3Plugin, StateMovesTheValuesBetweenInstances) {
    auto source = instantiate();
    ASSERT_NE(source, nullptr);
    std::vector<float> values(effect().settings);
    values[0] = 0.625f;
    for (uint32_t i = 0; i < effect().numParams; ++i) ASSERT_EQ(source->setParam(i, values[i]), V3_OK);
    const std::vector<uint8_t> saved = source->state();
    EXPECT_EQ(saved, record(effect().code, values));

    const std::vector<float> left = noise(5000, 8), right = noise(5000, 9);
    const std::vector<Block> blocks = {{2500, {}}, {2500, {}}};
    std::unique_ptr<BasicEffect> fx = effect().make();
    for (uint32_t i = 0; i < effect().numParams; ++i) fx->setParameter(int32_t(i), values[i]);
    const Stereo expected = renderVst2(left, right, blocks, fx.get());

    for (const int32_t chunk : {1 << 30, 3, 1}) {
        SCOPED_TRACE(testing::Message() << "reads of " << chunk << " bytes");
        for (const bool throughController : {false, true}) {
            auto target = instantiate();
            ASSERT_NE(target, nullptr);
            MemoryStream stream(saved, chunk);
            const v3_result r = throughController
                ? target->ctrl().ctrl.set_component_state(target->controller, stream.stream())
                : target->comp().comp.set_state(target->component, stream.stream());
            ASSERT_EQ(r, V3_OK);
            for (uint32_t i = 0; i < effect().numParams; ++i) EXPECT_EQ(target->param(i), values[i]);
            EXPECT_EQ(target->state(), saved);
            const Stereo actual = renderVst3(*target, left, right, blocks);
            expectSameBits(actual.left, expected.left, "left output");
            expectSameBits(actual.right, expected.right, "right output");
        }
    }
}

// Records that are not this effect's, whole and sound, are refused through
// both entries; the instance keeps its values and renders like an untouched
// one. A stream that fails is refused as well, on reading and writing.
TEST_P(Vst3Plugin, HostileStateIsRefusedAndChangesNothing) {
    const EffectCase& e = effect();
    const std::vector<float> good(e.numParams, 0.5f);
    const std::vector<uint8_t> valid = record(e.code, good);
    auto edited = [&](size_t at, uint8_t byte) {
        std::vector<uint8_t> r(valid);
        r[at] = byte;
        return r;
    };
    auto withValue = [&](float v) {
        std::vector<float> values(good);
        values[e.numParams - 1] = v;
        return record(e.code, values);
    };
    std::vector<uint8_t> longer(valid), shorter(valid.begin(), valid.end() - 1);
    longer.push_back(0);
    std::vector<float> more(good);
    more.push_back(0.5f);
    const int32_t other = effectCases()[size_t(GetParam() + 1) % 4].code;
    struct Hostile {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Hostile cases[] = {
        {"empty", {}},
        {"the header alone", std::vector<uint8_t>(valid.begin(), valid.begin() + 12)},
        {"one byte short", shorter},
        {"one byte long", longer},
        {"twice over", [&] { auto r = valid; r.insert(r.end(), valid.begin(), valid.end()); return r; }()},
        {"wrong magic", edited(0, 'v')},
        {"another effect's code", record(other, good)},
        {"another effect's whole record", record(other, std::vector<float>(effectCases()[size_t(GetParam() + 1) % 4].numParams, 0.5f))},
        {"version 2", edited(8, 2)},
        {"version 257", edited(9, 1)},
        {"count one more, record one longer", record(e.code, more)},
        {"count one less", edited(10, uint8_t(e.numParams - 1))},
        {"NaN", withValue(NAN)},
        {"infinity", withValue(INFINITY)},
        {"1.0001", withValue(1.0001f)},
        {"-0.25", withValue(-0.25f)},
        {"-NaN in the first value", [&] { auto r = valid; r[12] = 0x01; r[13] = 0x00; r[14] = 0xC0; r[15] = 0xFF; return r; }()},
    };

    const std::vector<float> left = noise(3000, 10), right = noise(3000, 11);
    const std::vector<Block> blocks = {{3000, {}}};
    std::unique_ptr<BasicEffect> fx = e.make();
    for (uint32_t i = 0; i < e.numParams; ++i) fx->setParameter(int32_t(i), e.settings[i]);
    const Stereo expected = renderVst2(left, right, blocks, fx.get());
    const std::vector<uint8_t> before = record(e.code, e.settings);

    for (const Hostile& h : cases) {
        for (const bool throughController : {false, true}) {
            SCOPED_TRACE(testing::Message() << h.what << (throughController ? " (controller)" : " (component)"));
            auto instance = instantiate();
            ASSERT_NE(instance, nullptr);
            for (uint32_t i = 0; i < e.numParams; ++i) instance->setParam(i, e.settings[i]);
            MemoryStream stream(h.bytes);
            const v3_result r = throughController
                ? instance->ctrl().ctrl.set_component_state(instance->controller, stream.stream())
                : instance->comp().comp.set_state(instance->component, stream.stream());
            EXPECT_EQ(r, V3_FALSE);
            EXPECT_EQ(instance->state(), before);
            const Stereo actual = renderVst3(*instance, left, right, blocks);
            expectSameBits(actual.left, expected.left, "left output");
            expectSameBits(actual.right, expected.right, "right output");
        }
    }

    auto instance = instantiate();
    ASSERT_NE(instance, nullptr);
    instance->setParam(0, 0.75);
    MemoryStream failing(valid);
    failing.failing = true;
    EXPECT_EQ(instance->comp().comp.set_state(instance->component, failing.stream()), V3_FALSE);
    EXPECT_EQ(instance->comp().comp.get_state(instance->component, failing.stream()), V3_FALSE);
    EXPECT_EQ(instance->comp().comp.set_state(instance->component, nullptr), V3_INVALID_ARG);
    EXPECT_EQ(instance->comp().comp.get_state(instance->component, nullptr), V3_INVALID_ARG);
    EXPECT_EQ(instance->param(0), 0.75);
}

}  // namespace
