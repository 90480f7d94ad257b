// Module entry, the effect record as a host reads it, instance lifetime and
// the dispatcher entry's close handling.
#include <gtest/gtest.h>

#include <cstring>

#include "binding/entry_points.h"
#include "binding/plugin_main.h"
#include "probe_effect.h"
#include "recording_host.h"

namespace {

// Each test starts with an empty probe log; the recording host is a member, so its answers and
// recorded calls are fresh for every test.
class EntryTest : public ::testing::Test {
protected:
    void SetUp() override { ProbeEffect::log.clear(); }
    RecordingHost host;
};

// --- main --------------------------------------------------------------------

TEST_F(EntryTest, VersionAnswerDecidesWhetherAnInstanceIsCreated) {
    struct Case {
        VstIntPtr versionAnswer;
        bool created;
    };
    // Only an answer of 0 blocks creation; any other answer, -1 included, creates an instance.
    const Case cases[] = {{0, false}, {1, true}, {2400, true}, {-1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version answer " << c.versionAnswer);
        // Cleared each round so the size check counts only this case's requests.
        host.calls.clear();
        host.answers[audioMasterVersion] = c.versionAnswer;
        const int aliveBefore = TestEffect::alive;

        AEffect* record = createEffect<ProbeEffect>(RecordingHost::callback);

        // Exactly one request, the version request, with no record and all
        // arguments zero; the constructors contact no host.
        ASSERT_EQ(host.calls.size(), 1u);
        // The version request goes out before any object exists, which is why it carries no
        // record.
        const HostCall& call = host.calls[0];
        EXPECT_EQ(call.effect, nullptr);
        EXPECT_EQ(call.opcode, audioMasterVersion);
        EXPECT_EQ(call.index, 0);
        EXPECT_EQ(call.value, 0);
        EXPECT_EQ(call.ptr, nullptr);
        EXPECT_EQ(std::memcmp(&call.opt, "\0\0\0\0", 4), 0) << "opt must be +0.0";

        // A refused case must leave no object, no constructor run and no log entry.
        if (!c.created) {
            EXPECT_EQ(record, nullptr);
            EXPECT_EQ(TestEffect::alive, aliveBefore) << "a constructor ran";
            EXPECT_EQ(takeLog(), "");
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->magic, kEffectMagic);
        EXPECT_EQ(TestEffect::alive, aliveBefore + 1);
        // Closing through the dispatcher both answers 1 and destroys the object, so the alive
        // count returns to where it was.
        EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
        EXPECT_EQ(TestEffect::alive, aliveBefore);
    }
}

TEST(ModuleEntry, WithoutCallbackNothingIsCreated) {
    const int aliveBefore = TestEffect::alive;
    // Without a callback createEffect returns before sending any request or running a constructor.
    EXPECT_EQ(createEffect<TestEffect>(nullptr), nullptr);
    EXPECT_EQ(TestEffect::alive, aliveBefore);
}

// --- the record --------------------------------------------------------------

TEST_F(EntryTest, FreshRecordAsTheHostReadsIt) {
    AEffect* record = createEffect<TestEffect>(RecordingHost::callback);
    ASSERT_NE(record, nullptr);

    // The record is copied into bytes so its layout is checked as raw memory, independent of how
    // the fields are typed.
    unsigned char bytes[sizeof(AEffect)];
    std::memcpy(bytes, record, sizeof bytes);

    // Magic 'VstP' stored little-endian.
    const unsigned char magic[4] = {0x50, 0x74, 0x73, 0x56};
    EXPECT_EQ(std::memcmp(bytes, magic, 4), 0);
    // Identifier 'NoEf' likewise.
    const unsigned char noEffect[4] = {0x66, 0x45, 0x6F, 0x4E};
    EXPECT_EQ(std::memcmp(bytes + offsetof(AEffect, uniqueID), noEffect, 4), 0);
    // ioRatio 1.0f, bit for bit.
    const unsigned char one[4] = {0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(std::memcmp(bytes + offsetof(AEffect, ioRatio), one, 4), 0);

    // Fixes the size of the area so the byte loop below covers all of it.
    static_assert(sizeof(AEffect::future) == 60, "future area");
    for (size_t i = 0; i < 60; ++i) {
        EXPECT_EQ(bytes[offsetof(AEffect, future) + i], 0) << "future byte " << i;
    }

    // Every record points to the same shared entry functions; they find their object through the
    // record.
    EXPECT_EQ(record->dispatcher, &dispatcherEntry);
    EXPECT_EQ(record->process, &processEntry);
    EXPECT_EQ(record->setParameter, &setParameterEntry);
    EXPECT_EQ(record->getParameter, &getParameterEntry);
    EXPECT_EQ(record->processReplacing, &processReplacingEntry);
    // The counts come from TestEffect's construction, not from any host request.
    EXPECT_EQ(record->numPrograms, TestEffect::kPrograms);
    EXPECT_EQ(record->numParams, TestEffect::kParams);
    EXPECT_EQ(record->numInputs, 1);
    EXPECT_EQ(record->numOutputs, 2);
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->resvd1, 0);
    EXPECT_EQ(record->resvd2, 0);
    EXPECT_EQ(record->initialDelay, 0);
    EXPECT_EQ(record->realQualities, 0);
    EXPECT_EQ(record->offQualities, 0);
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(record->uniqueID, kNoEffectId);
    EXPECT_EQ(record->version, 1);
    // The object owns the record it points to.
    ASSERT_NE(record->object, nullptr);
    // Going from the record to its object and back must give the same record.
    EXPECT_EQ(static_cast<BasicEffect*>(record->object)->record(), record);

    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

// --- the four other entry points ---------------------------------------------

TEST_F(EntryTest, EntryPointsPassTheirArgumentsToTheObject) {
    AEffect* record = createEffect<ProbeEffect>(RecordingHost::callback);
    ASSERT_NE(record, nullptr);
    ProbeEffect* effect = objectOf(record);

    float in[2][4] = {};
    float out[2][4] = {};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};

    // Different sample counts, 4 and 3, let the log show which entry point received which count.
    record->process(record, inputs, outputs, 4);
    EXPECT_EQ(effect->lastInputs, inputs);
    EXPECT_EQ(effect->lastOutputs, outputs);
    // Reset so the next check proves processReplacing set the pointers itself.
    effect->lastInputs = effect->lastOutputs = nullptr;
    record->processReplacing(record, inputs, outputs, 3);
    EXPECT_EQ(effect->lastInputs, inputs);
    EXPECT_EQ(effect->lastOutputs, outputs);

    record->setParameter(record, 2, 0.25f);
    EXPECT_EQ(record->getParameter(record, 2), 0.25f);
    EXPECT_EQ(takeLog(), "process(4);processReplacing(3);setParameter(2,0.25);getParameter(2)");

    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

// --- instances ---------------------------------------------------------------

TEST_F(EntryTest, TwoInstancesAreIndependentAndOutliveEachOther) {
    const int aliveBefore = TestEffect::alive;
    AEffect* first = createEffect<ProbeEffect>(RecordingHost::callback);
    AEffect* second = createEffect<ProbeEffect>(RecordingHost::callback);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->object, second->object);
    EXPECT_EQ(TestEffect::alive, aliveBefore + 2);

    // Different programs on the two instances let any shared state between them show up.
    first->dispatcher(first, effSetProgram, 0, 2, nullptr, 0.0f);
    second->dispatcher(second, effSetProgram, 0, 1, nullptr, 0.0f);
    first->setParameter(first, 0, 0.75f);
    first->dispatcher(first, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(first->dispatcher(first, effGetProgram, 0, 0, nullptr, 0.0f), 2);
    EXPECT_EQ(second->dispatcher(second, effGetProgram, 0, 0, nullptr, 0.0f), 1);
    // The parameter set on the first instance must not appear on the second.
    EXPECT_EQ(second->getParameter(second, 0), 0.0f);
    EXPECT_EQ(objectOf(second)->getSampleRate(), 44100.0f);

    // Each instance calls the host with its own record.
    host.calls.clear();
    // Both calls go through the shared static callback, so the effect pointer recorded with each
    // call is what tells the instances apart.
    objectOf(first)->masterIdle();
    objectOf(second)->masterIdle();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].effect, first);
    EXPECT_EQ(host.calls[1].effect, second);

    // Closing one instance destroys only that one.
    EXPECT_EQ(first->dispatcher(first, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(TestEffect::alive, aliveBefore + 1);

    // The survivor still answers, processes and calls the host as itself.
    takeLog();
    // The survivor is checked through every entry point after the other instance's object is gone.
    EXPECT_EQ(second->dispatcher(second, effGetProgram, 0, 0, nullptr, 0.0f), 1);
    float in[2][1] = {};
    float out[2][1] = {};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    second->processReplacing(second, inputs, outputs, 1);
    second->setParameter(second, 1, 0.5f);
    EXPECT_EQ(second->getParameter(second, 1), 0.5f);
    EXPECT_EQ(takeLog(),
              "getProgram;processReplacing(1);setParameter(1,0.5);getParameter(1)");
    host.calls.clear();
    objectOf(second)->masterIdle();
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].effect, second);

    EXPECT_EQ(second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(TestEffect::alive, aliveBefore);
}

// --- the dispatcher entry's own answers --------------------------------------

// Answers every opcode with a fixed number after doing what the binding does.
class FixedAnswerEffect : public TestEffect {
public:
    // Static, because createEffect builds the object itself and the test must set the answer
    // before creation.
    static inline VstIntPtr answer = 0;
    static inline int closes = 0;
    explicit FixedAnswerEffect(HostCallback host) : TestEffect(host) {}
    // Counts calls so the test can see that close ran before the object was destroyed.
    void close() override { ++closes; }
    VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                         float opt) override {
        // Runs the base dispatcher so the binding's own handling still happens, then replaces its
        // answer with the fixed one.
        TestEffect::dispatcher(opcode, index, value, ptr, opt);
        return answer;
    }
};

TEST_F(EntryTest, CloseAnswersOneAndDestroysWhateverTheObjectSaid) {
    // Even answers of 0, -1 or INTPTR_MAX from the object do not change the answer to effClose.
    const VstIntPtr answers[] = {0, 1, -1, 77, static_cast<VstIntPtr>(INTPTR_MAX)};
    for (VstIntPtr answer : answers) {
        SCOPED_TRACE(testing::Message() << "object answers " << answer);
        FixedAnswerEffect::answer = answer;
        FixedAnswerEffect::closes = 0;
        const int aliveBefore = TestEffect::alive;
        AEffect* record = createEffect<FixedAnswerEffect>(RecordingHost::callback);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
        // Exactly one call: close ran once and the destruction did not call it a second time.
        EXPECT_EQ(FixedAnswerEffect::closes, 1) << "close did not run before destruction";
        EXPECT_EQ(TestEffect::alive, aliveBefore);
    }
}

TEST_F(EntryTest, EveryOtherOpcodeGetsExactlyTheObjectsAnswer) {
    AEffect* record = createEffect<FixedAnswerEffect>(RecordingHost::callback);
    ASSERT_NE(record, nullptr);
    // Mixes named opcodes with unknown numbers such as 59, 1000 and -1; effClose is left out
    // because it would end the instance.
    const int32_t opcodes[] = {effOpen, effGetProgram, effIdentify, effCanDo, effKeysRequired,
                               effGetVstVersion, 59, 1000, -1};
    // The far answer needs all the bits of a pointer on 64-bit targets.
    const VstIntPtr answers[] = {0, 1, -1, 123456,
                                 static_cast<VstIntPtr>(reinterpret_cast<intptr_t>(&answers))};
    for (int32_t opcode : opcodes) {
        for (VstIntPtr answer : answers) {
            FixedAnswerEffect::answer = answer;
            // For every opcode other than effClose the dispatcher entry returns the object's
            // answer unchanged, including a full pointer-sized value.
            EXPECT_EQ(record->dispatcher(record, opcode, 0, 0, nullptr, 0.0f), answer)
                << "opcode " << opcode;
        }
    }
    // The instance is closed only after the loop, because every opcode above keeps it alive.
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
