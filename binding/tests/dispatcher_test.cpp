// The dispatcher as a host reaches it through the record: which operation each
// opcode calls with which arguments, the answers of a fresh effect, and the
// argument and answer shaping of single opcodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "binding/plugin_main.h"
#include "probe_effect.h"
#include "recording_host.h"

namespace {

// Each test gets its own ProbeEffect, created through the same createEffect a plug-in's main uses,
// so the record and entry points are exactly what a host would receive.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe's log is static, so it must be cleared before creation or entries from an
        // earlier test would show up in takeLog.
        ProbeEffect::log.clear();
        record = createEffect<ProbeEffect>(RecordingHost::callback);
        // This holds only if the recording host answers the version request with a non-zero value,
        // because createEffect returns nullptr otherwise.
        ASSERT_NE(record, nullptr);
        // Gives the tests direct access to the object behind the record, to set probe answers and
        // read what the probe saw.
        effect = objectOf(record);
    }
    void TearDown() override {
        // Closing through the dispatcher is what destroys the object, so the fixture's tests leave
        // the instance open and it is released here.
        if (record != nullptr) record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }
    // Defaults of zero and nullptr match what a host sends for arguments an opcode does not use.
    VstIntPtr dispatch(int32_t opcode, int32_t index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    RecordingHost host;
    AEffect* record = nullptr;
    ProbeEffect* effect = nullptr;
};

// Every opcode from 0 to 60 and a few negative ones, sent with index 2,
// value 1, a text buffer as ptr and opt 48000: what a fresh effect answers,
// which operation runs with which arguments, and what happens to the buffer.
struct OpcodeCase {
    // Sent as a raw number, so opcodes that have no named constant can be covered too.
    int32_t opcode;
    // Both the plain TestEffect and the ProbeEffect must give this same answer.
    VstIntPtr answer;
    const char* calls;  // ProbeEffect's log, "" when no operation runs
    bool passesPtr;     // the operation receives ptr unchanged
    bool emptiesText;   // the default writes an empty text into ptr
};

// The arguments index 2, value 1 and opt 48000 differ from one another, so each calls string shows
// which slot reached which parameter: opcode 29 logs category=1 from the value slot and index=2
// from the index slot. Opcodes 13 to 21, 59, 60 and the negative ones reach no operation and
// answer 0.
const OpcodeCase kOpcodeCases[] = {
    {0, 0, "open", false, false},
    {1, 1, "close;destroyed", false, false},
    {2, 0, "setProgram(1)", false, false},
    {3, 0, "getProgram", false, false},
    {4, 0, "setProgramName", true, true},
    {5, 0, "getProgramName", true, true},
    {6, 0, "getParameterLabel(2)", true, true},
    {7, 0, "getParameterDisplay(2)", true, true},
    {8, 0, "getParameterName(2)", true, true},
    {9, 0, "getVu", false, false},
    {10, 0, "setSampleRate(48000)", false, false},
    {11, 0, "setBlockSize(1)", false, false},
    {12, 0, "resume", false, false},
    {13, 0, "", false, false},
    {14, 0, "", false, false},
    {15, 0, "", false, false},
    {16, 0, "", false, false},
    {17, 0, "", false, false},
    {18, 0, "", false, false},
    {19, 0, "", false, false},
    {20, 0, "", false, false},
    {21, 0, "", false, false},
    {22, kIdentifyAnswer, "", false, false},
    {23, 0, "getChunk(preset=1)", true, false},
    {24, 0, "setChunk(size=1,preset=1)", true, false},
    {25, 0, "processEvents", true, false},
    {26, 1, "canParameterBeAutomated(2)", false, false},
    {27, 0, "string2parameter(2)", true, false},
    {28, 1, "getNumCategories", false, false},
    {29, 0, "getProgramNameIndexed(category=1,index=2)", true, false},
    {30, 0, "copyProgram(2)", false, false},
    {31, 1, "inputConnected(2,1)", false, false},
    {32, 1, "outputConnected(2,1)", false, false},
    {33, 0, "getInputProperties(2)", true, false},
    {34, 0, "getOutputProperties(2)", true, false},
    {35, 0, "getPlugCategory", false, false},
    {36, 0, "reportCurrentPosition", false, false},
    {37, 0, "reportDestinationBuffer", false, false},
    {38, 0, "offlineNotify(count=1,start=1)", true, false},
    {39, 0, "offlinePrepare(1)", true, false},
    {40, 0, "offlineRun(1)", true, false},
    {41, 0, "processVariableIo", true, false},
    {42, 0, "setSpeakerArrangement(input=1)", true, false},
    // Stores both without the overridable setters.
    {43, 1, "setBlockSizeAndSampleRate(1,48000)", false, false},
    {44, 0, "setBypass(1)", false, false},
    {45, 0, "getEffectName", true, false},
    {46, 0, "getErrorText", true, false},
    {47, 0, "getVendorString", true, false},
    {48, 0, "getProductString", true, false},
    {49, 0, "getVendorVersion", false, false},
    {50, 0, "vendorSpecific(2,1,48000)", true, false},
    {51, 0, "canDo", true, false},
    {52, 0, "getTailSize", false, false},
    {53, 0, "fxIdle", false, false},
    {54, 0, "getIcon", false, false},
    {55, 0, "setViewPosition(2,1)", false, false},
    {56, 0, "getParameterProperties(2)", true, false},
    {57, 1, "keysRequired", false, false},
    {58, 2, "getVstVersion", false, false},
    {59, 0, "", false, false},
    {60, 0, "", false, false},
    {-1, 0, "", false, false},
    {-24, 0, "", false, false},
    {-58, 0, "", false, false},
    {std::numeric_limits<int32_t>::min(), 0, "", false, false},
};

// The buffer is filled with this byte so any byte the dispatcher writes shows up; only byte 0 may
// change, and only for cases marked emptiesText.
constexpr char kMarker = '#';

TEST(DispatcherTable, FreshEffectAnswersEveryOpcode) {
    RecordingHost host;
    for (const OpcodeCase& c : kOpcodeCases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
        // The plain effect gives the binding's default answers; the probe
        // shows which operation was reached, and must answer the same.
        for (bool probe : {false, true}) {
            ProbeEffect::log.clear();
            // The alive counter shows that each case creates exactly one object and that closing
            // it releases that object again.
            const int aliveBefore = TestEffect::alive;
            AEffect* record = probe ? createEffect<ProbeEffect>(RecordingHost::callback)
                                    : createEffect<TestEffect>(RecordingHost::callback);
            ASSERT_NE(record, nullptr);
            // Cleared after creation so that the version request from createEffect is not taken
            // for a host call made by the dispatcher.
            host.calls.clear();
            char text[64];
            std::memset(text, kMarker, sizeof text);

            // The same index, value, buffer and opt go to every opcode, so the answers in the
            // table do not depend on per-opcode arguments.
            EXPECT_EQ(record->dispatcher(record, c.opcode, 2, 1, text, 48000.0f), c.answer);

            if (probe) {
                const std::string calls = takeLog();
                EXPECT_EQ(calls, c.calls);
                // After effClose the object is already destroyed, so lastPtr could only be read
                // through a freed object.
                if (c.passesPtr && c.opcode != effClose) {
                    EXPECT_EQ(objectOf(record)->lastPtr, static_cast<void*>(text));
                }
            }
            if (c.emptiesText) {
                EXPECT_EQ(text[0], '\0');
            }
            // When the default has written an empty text, byte 0 is skipped, because the case has
            // already checked it holds the terminator.
            for (size_t i = c.emptiesText ? 1 : 0; i < sizeof text; ++i) {
                ASSERT_EQ(text[i], kMarker) << "buffer byte " << i << " changed";
            }
            // The dispatcher must answer each opcode by itself, without asking the host.
            EXPECT_TRUE(host.calls.empty()) << "the dispatcher called the host";

            // Opcode 1 has already closed the instance; every other case closes it here and
            // expects the answer 1.
            if (c.opcode != effClose) {
                EXPECT_EQ(TestEffect::alive, aliveBefore + 1);
                EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
            }
            // Checked on both paths, so a case that closes the instance and a case that stays open
            // must both end with the count it started with.
            EXPECT_EQ(TestEffect::alive, aliveBefore);
        }
    }
}

// Answers that do not depend on index or value, also for indexes at or
// beyond the number of parameters.
TEST_F(DispatcherTest, FixedAnswersWhateverIndexAndValue) {
    // Opcodes whose answer is fixed, paired with the answer a fresh effect gives.
    const struct {
        int32_t opcode;
        VstIntPtr answer;
    } opcodes[] = {{effCanBeAutomated, 1}, {effGetNumProgramCategories, 1},
                   {effConnectInput, 1},   {effConnectOutput, 1},
                   {effGetVstVersion, 2},  {effGetVendorVersion, 0},
                   {effGetTailSize, 0},    {effIdle, 0},
                   {effGetDestinationBuffer, 0}, {effGetIcon, 0}};
    // Includes kParams, one past the last parameter, as well as 1000 and -1, so an index is never
    // used to select an element here.
    const struct {
        int32_t index;
        VstIntPtr value;
    } arguments[] = {{0, 0}, {TestEffect::kParams - 1, 1}, {TestEffect::kParams, 0},
                     {1000, -1}, {-1, 5}};
    for (const auto& o : opcodes) {
        for (const auto& a : arguments) {
            EXPECT_EQ(dispatch(o.opcode, a.index, a.value), o.answer)
                << "opcode " << o.opcode << " index " << a.index << " value " << a.value;
        }
    }
}

// --- programs ----------------------------------------------------------------

TEST_F(DispatcherTest, SetProgramKeepsToTheBank) {
    struct Case {
        VstIntPtr value;
        int32_t programAfter;  // starting from program 1
    };
    // Values outside 0 to kPrograms-1 must leave the current program at 1; the far value has low
    // 32 bits equal to 1 and is still rejected.
    const Case cases[] = {
        {0, 0},
        {TestEffect::kPrograms - 1, TestEffect::kPrograms - 1},
        {TestEffect::kPrograms, 1},
        {-1, 1},
        {std::numeric_limits<int32_t>::min(), 1},
        // Must not be cut to its low 32 bits (which would read as program 1).
        {static_cast<VstIntPtr>(INTPTR_MAX & ~VstIntPtr{0xFFFFFFFF}) | 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        // Program 1 is restored each round, so a programAfter of 1 shows that the value was
        // rejected.
        dispatch(effSetProgram, 0, 1);
        ASSERT_EQ(dispatch(effGetProgram), 1);
        // Cleared after the setup calls so that only the tested set and the check that follows
        // appear in the log.
        ProbeEffect::log.clear();
        EXPECT_EQ(dispatch(effSetProgram, 0, c.value), 0);
        EXPECT_EQ(dispatch(effGetProgram), c.programAfter);
        // For example, a value of kPrograms fails the upper bound, so setProgram never runs and
        // the log holds only getProgram.
        const bool selected = c.value >= 0 && c.value < TestEffect::kPrograms;
        EXPECT_EQ(takeLog(), selected ? "setProgram(" + std::to_string(c.value) + ");getProgram"
                                      : std::string("getProgram"));
    }
}

// --- suspend and resume ------------------------------------------------------

TEST_F(DispatcherTest, MainsChangedSuspendsOnZeroOnlyAndResumesOtherwise) {
    const struct {
        VstIntPtr value;
        const char* call;
    } cases[] = {
        {0, "suspend"},
        {1, "resume"},
        {2, "resume"},
        {-1, "resume"},
        // Non-zero even though its low 32 bits are zero.
        {static_cast<VstIntPtr>(sizeof(VstIntPtr) > 4 ? (VstIntPtr{1} << (sizeof(VstIntPtr) * 8 - 2))
                                                      : VstIntPtr{0x10000}),
         "resume"},
    };
    // Only a value of exactly 0 suspends; -1 and a value whose low 32 bits are zero both resume.
    for (const auto& c : cases) {
        EXPECT_EQ(dispatch(effMainsChanged, 0, c.value), 0);
        EXPECT_EQ(takeLog(), c.call) << "value " << c.value;
    }
}

// --- chunks ------------------------------------------------------------------

TEST_F(DispatcherTest, ChunkOpcodesPassIndexAsPresetFlagAndLeaveDataAlone) {
    // The preset flag is 1 for any non-zero index, -1 included, and 0 only for index 0.
    const struct {
        int32_t index;
        const char* preset;
    } cases[] = {{0, "0"}, {5, "1"}, {1, "1"}, {-1, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        void* data = &host;  // anything non-zero: the default must not change it
        // The ptr of getChunk is the address of a pointer the object could set to its data; the
        // default leaves that pointer alone and answers a size of 0.
        EXPECT_EQ(dispatch(effGetChunk, c.index, 0, &data), 0);
        EXPECT_EQ(data, static_cast<void*>(&host));
        EXPECT_EQ(effect->lastPtr, static_cast<void*>(&data));
        EXPECT_EQ(takeLog(), std::string("getChunk(preset=") + c.preset + ")");

        char block[16] = {};
        // Shows that setChunk's answer is handed back unchanged and that the value 16 reaches the
        // operation as the size.
        effect->chunkAnswer = 1234;
        EXPECT_EQ(dispatch(effSetChunk, c.index, 16, block), 1234);
        EXPECT_EQ(effect->lastPtr, static_cast<void*>(block));
        EXPECT_EQ(takeLog(), std::string("setChunk(size=16,preset=") + c.preset + ")");
    }
}

// --- level -------------------------------------------------------------------

TEST_F(DispatcherTest, VuIsScaledBy32767AndTruncated) {
    const float inf = std::numeric_limits<float>::infinity();
    // Each answer is level times 32767 truncated toward zero: 0.99999 gives 32766.67, which
    // becomes 32766, and -0.5 gives -16383.5, which becomes -16383. The case 2.0 giving 65534
    // shows there is no clamping to 32767.
    const struct {
        float level;
        VstIntPtr answer;
    } cases[] = {
        {0.0f, 0},
        {0.99999f, 32766},
        {-0.5f, -16383},
        {1.0f, 32767},
        {0.5f, 16383},
        {-1.0f, -32767},
        {2.0f, 65534},
        // Out of the integer range: held at its ends instead of converting out of range.
        {1.0e6f, INT32_MAX},
        {inf, INT32_MAX},
        {-inf, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        effect->vuLevel = c.level;
        EXPECT_EQ(dispatch(effGetVu), c.answer) << "level " << c.level;
    }
}

// --- sample rate and block size ----------------------------------------------

TEST_F(DispatcherTest, SampleRateAndBlockSizeGoThroughTheirOperations) {
    // A fresh effect starts at 44100 and 1024, so the new values below can only have come from the
    // dispatched opcodes.
    EXPECT_EQ(effect->getSampleRate(), 44100.0f);
    EXPECT_EQ(effect->getBlockSize(), 1024);
    EXPECT_EQ(dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(dispatch(effSetBlockSize, 0, 512), 0);
    EXPECT_EQ(effect->getSampleRate(), 48000.0f);
    EXPECT_EQ(effect->getBlockSize(), 512);
    EXPECT_EQ(takeLog(), "setSampleRate(48000);setBlockSize(512)");
}

TEST_F(DispatcherTest, BlockSizeAndSampleRateTogetherBypassTheSetters) {
    EXPECT_EQ(dispatch(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 96000.0f), 1);
    EXPECT_EQ(effect->getBlockSize(), 512);
    EXPECT_EQ(effect->getSampleRate(), 96000.0f);
    // Only the combined operation ran, not the overrides of the two setters.
    EXPECT_EQ(takeLog(), "setBlockSizeAndSampleRate(512,96000)");
}

// --- capabilities and keys ---------------------------------------------------

TEST_F(DispatcherTest, CanDoAnswersZeroForEveryCapabilityWord) {
    // Each word is copied into a writable buffer because the opcode takes a char pointer; the
    // answer must be 0 and the text must come back unchanged.
    for (const char* word : ExtendedEffect::effectCapabilityWords) {
        char text[32];
        std::snprintf(text, sizeof text, "%s", word);
        EXPECT_EQ(dispatch(effCanDo, 0, 0, text), 0) << word;
        EXPECT_STREQ(text, word);
    }
    // Pins the positions of two words in the list, so the list cannot be reordered without this
    // test failing.
    EXPECT_EQ(ExtendedEffect::effectCapabilityWords[13], std::string("1in1out"));
    EXPECT_EQ(ExtendedEffect::effectCapabilityWords[16], std::string("2in2out"));
}

TEST_F(DispatcherTest, KeysRequiredAnswerIsInverted) {
    // A fresh effect has keys false, and the dispatcher answers with the opposite, 1.
    EXPECT_EQ(dispatch(effKeysRequired), 1);
    effect->keys = true;
    EXPECT_EQ(dispatch(effKeysRequired), 0);
}

// --- pointer-sized arguments and answers -------------------------------------

TEST_F(DispatcherTest, PointerSizedValuesAndAnswersSurviveIntact) {
    // An address above 4 GiB on 64-bit targets.
    const uintptr_t far = sizeof(void*) > 4 ? uintptr_t{0x7F1234567890} : uintptr_t{0x7F123450};
    // farPointer and farValue hold the same bits, so a comparison fails if any step narrows the
    // value to 32 bits.
    void* farPointer = reinterpret_cast<void*>(far);
    const VstIntPtr farValue = static_cast<VstIntPtr>(far);
    char output[8];

    // The far value goes in the value slot and must reach the operation whole as the input
    // arrangement.
    EXPECT_EQ(dispatch(effSetSpeakerArrangement, 0, farValue, output), 0);
    EXPECT_EQ(takeLog(), "setSpeakerArrangement(input=" + std::to_string(farValue) + ")");
    EXPECT_EQ(effect->lastPtr, static_cast<void*>(output));

    EXPECT_EQ(dispatch(effVendorSpecific, 7, farValue, output, 0.5f), 0);
    EXPECT_EQ(takeLog(), "vendorSpecific(7," + std::to_string(farValue) + ",0.5)");

    // The icon pointer comes back as the dispatcher's integer answer and must keep every bit.
    effect->iconAnswer = farPointer;
    EXPECT_EQ(dispatch(effGetIcon), farValue);
}

// --- flags -------------------------------------------------------------------

TEST_F(DispatcherTest, FlagSettersChangeOnlyTheirBit) {
    using Setter = std::function<void(ProbeEffect&, bool)>;
    // Each setter is paired with the one bit it owns in the record's flags.
    const struct {
        const char* name;
        Setter set;
        int32_t bit;
    } setters[] = {
        {"hasClip", [](ProbeEffect& e, bool s) { e.hasClip(s); }, effFlagsHasClip},
        {"hasVu", [](ProbeEffect& e, bool s) { e.hasVu(s); }, effFlagsHasVu},
        {"canMono", [](ProbeEffect& e, bool s) { e.canMono(s); }, effFlagsCanMono},
        {"canProcessReplacing", [](ProbeEffect& e, bool s) { e.canProcessReplacing(s); },
         effFlagsCanReplacing},
        {"programsAreChunks", [](ProbeEffect& e, bool s) { e.programsAreChunks(s); },
         effFlagsProgramChunks},
        {"isSynth", [](ProbeEffect& e, bool s) { e.isSynth(s); }, effFlagsIsSynth},
        {"noSoundInStop", [](ProbeEffect& e, bool s) { e.noSoundInStop(s); },
         effFlagsNoSoundInStop},
        {"extIsAsync", [](ProbeEffect& e, bool s) { e.extIsAsync(s); }, effFlagsExtIsAsync},
        {"extHasBuffer", [](ProbeEffect& e, bool s) { e.extHasBuffer(s); }, effFlagsExtHasBuffer},
    };
    // The union of every setter's bit, which is the state expected once all setters have set their
    // flags.
    int32_t all = 0;
    for (const auto& s : setters) all |= s.bit;

    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        // Alone: sets and clears its bit.
        record->flags = 0;
        // Each setter is called twice with true to show that setting is idempotent, and that
        // clearing afterwards leaves 0 rather than toggling.
        s.set(*effect, true);
        EXPECT_EQ(record->flags, s.bit);
        s.set(*effect, true);
        EXPECT_EQ(record->flags, s.bit);
        s.set(*effect, false);
        EXPECT_EQ(record->flags, 0);
        // Among all the others: leaves them as they are.
        for (const auto& other : setters) other.set(*effect, true);
        // With every bit set, clearing one setter's bit must leave all the others untouched.
        EXPECT_EQ(record->flags, all);
        s.set(*effect, false);
        EXPECT_EQ(record->flags, all & ~s.bit);
        s.set(*effect, true);
        EXPECT_EQ(record->flags, all);
    }
    // None of the setters touches the editor bit.
    EXPECT_EQ(record->flags & effFlagsHasEditor, 0);
}

TEST_F(DispatcherTest, PlugCategoryFollowsTheSynthFlag) {
    effect->hasVu(true);
    effect->canMono(true);
    // Flags other than the synth flag do not affect the category.
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategUnknown);
    effect->isSynth(true);
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategSynth);
    effect->isSynth(false);
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategUnknown);
    // Querying the category left the flags exactly as the setters made them.
    EXPECT_EQ(record->flags, effFlagsHasVu | effFlagsCanMono);
}

}  // namespace
