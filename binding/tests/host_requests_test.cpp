// Requests an effect sends to its host: where each puts its arguments among
// the callback's, how the host's answer is shaped, and the fixed answers
// without a callback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "binding/plugin_main.h"
#include "probe_effect.h"
#include "recording_host.h"

namespace {

// Blocks whose addresses stand for the structures a request passes on.
char eventsBlock[8], filesBlock[8], taskBlock[8], arrangementBlock[8], textBlock[32],
    windowBlock[8], vendorBlock[8];

// Addresses that need all the bits of a pointer on 64-bit targets; never
// dereferenced.
const uintptr_t kFar = sizeof(void*) > 4 ? uintptr_t{0x7F1234567890} : uintptr_t{0x7F123450};
// A second far address, distinct from kFar, so that requests answering with different addresses
// (getPreviousPlug against getNextPlug, getTimeInfo against getDirectory) cannot pass by handing
// back the same value.
const uintptr_t kFarOther = sizeof(void*) > 4 ? uintptr_t{0x5A5A00000010} : uintptr_t{0x5A5A0010};
// Both far values fit in the positive range of a signed pointer-sized integer on either width, so
// converting them to VstIntPtr keeps their bits for the table and the host's answers.
VstIntPtr far() { return static_cast<VstIntPtr>(kFar); }
VstIntPtr farOther() { return static_cast<VstIntPtr>(kFarOther); }

// Turns a pointer returned by a request into the integer the table compares, so pointer results
// like getTimeInfo or openWindow can be checked against the host's VstIntPtr answer.
template <class T>
VstIntPtr addr(T* p) {
    // Going through intptr_t keeps the full address, and a null pointer becomes 0.
    return static_cast<VstIntPtr>(reinterpret_cast<intptr_t>(p));
}

// One row per effect-to-host request: how to make it, what the callback must see, and the result
// expected from a host that answers, a host that answers 0, and no host at all.
struct RequestCase {
    // Used as the SCOPED_TRACE label and in failure messages, since several rows share an opcode.
    const char* name;
    std::function<VstIntPtr(ProbeEffect&)> request;  // the result, as an integer
    // What the host receives (besides the record).
    int32_t opcode;
    int32_t index;
    VstIntPtr value;
    void* ptr;
    // Checked bit for bit by sameFloat, so a row expecting 0.0f fails if -0.0f is sent.
    float opt;
    // The host's answer and the request's result for it; the result when
    // the host answers 0; the result without a callback.
    VstIntPtr answer;
    VstIntPtr result;
    VstIntPtr resultForZero;
    // Checked by the second test against an effect built with a null callback.
    VstIntPtr resultWithoutHost;
};

// Builds the rows fresh on each call. The ptr fields name the namespace blocks themselves, so they
// compare equal to the addresses the lambdas pass.
std::vector<RequestCase> requestCases() {
    // The same block viewed as an offline task; the offline rows expect ptr to equal taskBlock
    // because both are the same address.
    auto* task = reinterpret_cast<VstOfflineTask*>(taskBlock);
    return {
        // Basic layer. setParameterAutomated's result says whether
        // setParameter ran (it must, with or without a host).
        {"setParameterAutomated",
         [](ProbeEffect& e) { e.setParameterAutomated(2, 0.75f); return VstIntPtr(e.params[2] == 0.75f); },
         audioMasterAutomate, 2, 0, nullptr, 0.75f, 1, 1, 1, 1},
        {"getMasterVersion", [](ProbeEffect& e) { return VstIntPtr(e.getMasterVersion()); },
         audioMasterVersion, 0, 0, nullptr, 0.0f, 2300, 2300, 1, 1},
        {"getCurrentUniqueId", [](ProbeEffect& e) { return VstIntPtr(e.getCurrentUniqueId()); },
         audioMasterCurrentId, 0, 0, nullptr, 0.0f, 0x4761696E, 0x4761696E, 0, 0},
        {"masterIdle", [](ProbeEffect& e) { e.masterIdle(); return VstIntPtr(0); },
         audioMasterIdle, 0, 0, nullptr, 0.0f, 1, 0, 0, 0},
        {"isInputConnected", [](ProbeEffect& e) { return VstIntPtr(e.isInputConnected(3)); },
         audioMasterPinConnected, 3, 0, nullptr, 0.0f, 1, 0, 1, 1},
        {"isOutputConnected", [](ProbeEffect& e) { return VstIntPtr(e.isOutputConnected(3)); },
         audioMasterPinConnected, 3, 1, nullptr, 0.0f, 1, 0, 1, 1},

        // Extended layer, in host-opcode order.
        {"wantMidi", [](ProbeEffect& e) { e.wantMidi(5); return VstIntPtr(0); },
         audioMasterWantMidi, 0, 5, nullptr, 0.0f, 1, 0, 0, 0},
        {"getTimeInfo", [](ProbeEffect& e) { return addr(e.getTimeInfo(0x0F00)); },
         audioMasterGetTime, 0, 0x0F00, nullptr, 0.0f, far(), far(), 0, 0},
        {"sendEventsToHost",
         [](ProbeEffect& e) {
             // The events block goes to the host unchanged as ptr, with index and value left at 0.
             return VstIntPtr(e.sendEventsToHost(reinterpret_cast<VstEvents*>(eventsBlock)));
         },
         audioMasterProcessEvents, 0, 0, eventsBlock, 0.0f, 1, 1, 0, 0},
        {"tempoAt", [](ProbeEffect& e) { return VstIntPtr(e.tempoAt(4410)); },
         audioMasterTempoAt, 0, 4410, nullptr, 0.0f, 1200000, 1200000, 0, 0},
        {"getNumAutomatableParameters",
         [](ProbeEffect& e) { return VstIntPtr(e.getNumAutomatableParameters()); },
         audioMasterGetNumAutomatableParameters, 0, 0, nullptr, 0.0f, 7, 7, 0, 0},
        {"getParameterQuantization",
         [](ProbeEffect& e) { return VstIntPtr(e.getParameterQuantization()); },
         audioMasterGetParameterQuantization, 0, 0, nullptr, 0.0f, -3, -3, 0, 0},
        {"ioChanged", [](ProbeEffect& e) { return VstIntPtr(e.ioChanged()); },
         audioMasterIOChanged, 0, 0, nullptr, 0.0f, 5, 1, 0, 0},
        {"needIdle", [](ProbeEffect& e) { return VstIntPtr(e.needIdle()); },
         audioMasterNeedIdle, 0, 0, nullptr, 0.0f, -1, 1, 0, 0},
        {"sizeWindow", [](ProbeEffect& e) { return VstIntPtr(e.sizeWindow(300, 200)); },
         audioMasterSizeWindow, 300, 200, nullptr, 0.0f, 1, 1, 0, 0},
        // The answer is ignored: the rate or size as it stands is returned.
        {"updateSampleRate", [](ProbeEffect& e) { return VstIntPtr(e.updateSampleRate()); },
         audioMasterGetSampleRate, 0, 0, nullptr, 0.0f, 96000, 44100, 44100, 44100},
        {"updateBlockSize", [](ProbeEffect& e) { return VstIntPtr(e.updateBlockSize()); },
         audioMasterGetBlockSize, 0, 0, nullptr, 0.0f, 4096, 1024, 1024, 1024},
        {"getInputLatency", [](ProbeEffect& e) { return VstIntPtr(e.getInputLatency()); },
         audioMasterGetInputLatency, 0, 0, nullptr, 0.0f, 64, 64, 0, 0},
        {"getOutputLatency", [](ProbeEffect& e) { return VstIntPtr(e.getOutputLatency()); },
         audioMasterGetOutputLatency, 0, 0, nullptr, 0.0f, 128, 128, 0, 0},
        // The argument is not sent: index and value are 0.
        {"getPreviousPlug", [](ProbeEffect& e) { return addr(e.getPreviousPlug(3)); },
         audioMasterGetPreviousPlug, 0, 0, nullptr, 0.0f, far(), far(), 0, 0},
        {"getNextPlug", [](ProbeEffect& e) { return addr(e.getNextPlug(3)); },
         audioMasterGetNextPlug, 0, 0, nullptr, 0.0f, farOther(), farOther(), 0, 0},
        {"willReplaceOrAccumulate",
         [](ProbeEffect& e) { return VstIntPtr(e.willReplaceOrAccumulate()); },
         audioMasterWillReplaceOrAccumulate, 0, 0, nullptr, 0.0f, 2, 2, 0, 0},
        {"getCurrentProcessLevel",
         [](ProbeEffect& e) { return VstIntPtr(e.getCurrentProcessLevel()); },
         audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f, 4, 4, 0, 0},
        {"getAutomationState", [](ProbeEffect& e) { return VstIntPtr(e.getAutomationState()); },
         audioMasterGetAutomationState, 0, 0, nullptr, 0.0f, 3, 3, 0, 0},
        {"offlineStart",
         [](ProbeEffect& e) {
             // Called with 4 then 6, but the row expects index 6 and value 4: the two counts swap
             // places on the way to the host.
             return VstIntPtr(e.offlineStart(reinterpret_cast<VstAudioFile*>(filesBlock), 4, 6));
         },
         audioMasterOfflineStart, 6, 4, filesBlock, 0.0f, 9, 1, 0, 0},
        {"offlineRead(source)",
         [task](ProbeEffect& e) { return VstIntPtr(e.offlineRead(task, 7, true)); },
         audioMasterOfflineRead, 1, 7, taskBlock, 0.0f, 1, 1, 0, 0},
        {"offlineRead(destination)",
         [task](ProbeEffect& e) { return VstIntPtr(e.offlineRead(task, 7, false)); },
         audioMasterOfflineRead, 0, 7, taskBlock, 0.0f, -2, 1, 0, 0},
        {"offlineWrite", [task](ProbeEffect& e) { return VstIntPtr(e.offlineWrite(task, 8)); },
         audioMasterOfflineWrite, 0, 8, taskBlock, 0.0f, 1, 1, 0, 0},
        {"offlineGetCurrentPass",
         [](ProbeEffect& e) { return VstIntPtr(e.offlineGetCurrentPass()); },
         audioMasterOfflineGetCurrentPass, 0, 0, nullptr, 0.0f, -1, 1, 0, 0},
        {"offlineGetCurrentMetaPass",
         [](ProbeEffect& e) { return VstIntPtr(e.offlineGetCurrentMetaPass()); },
         audioMasterOfflineGetCurrentMetaPass, 0, 0, nullptr, 0.0f, 5, 1, 0, 0},
        {"setOutputSampleRate", [](ProbeEffect& e) { e.setOutputSampleRate(96000.0f); return VstIntPtr(0); },
         audioMasterSetOutputSampleRate, 0, 0, nullptr, 96000.0f, 1, 0, 0, 0},
        // The input arrangement travels as value, at full pointer width.
        {"getSpeakerArrangement",
         [](ProbeEffect& e) {
             // kFar is passed as the input arrangement but never dereferenced. Because it needs
             // more than 32 bits on 64-bit targets, a request that cut value down to 32 bits would
             // fail this row. The output arrangement goes as ptr.
             return VstIntPtr(e.getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(kFar),
                                                      reinterpret_cast<VstSpeakerArrangement*>(arrangementBlock)));
         },
         audioMasterGetSpeakerArrangement, 0, far(), arrangementBlock, 0.0f, 1, 1, 0, 0},
        {"getHostVendorString",
         [](ProbeEffect& e) { return VstIntPtr(e.getHostVendorString(textBlock)); },
         audioMasterGetVendorString, 0, 0, textBlock, 0.0f, 1, 1, 0, 0},
        {"getHostProductString",
         [](ProbeEffect& e) { return VstIntPtr(e.getHostProductString(textBlock)); },
         audioMasterGetProductString, 0, 0, textBlock, 0.0f, 1, 1, 0, 0},
        {"getHostVendorVersion", [](ProbeEffect& e) { return VstIntPtr(e.getHostVendorVersion()); },
         audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f, 1200, 1200, 0, 0},
        {"hostVendorSpecific",
         [](ProbeEffect& e) { return VstIntPtr(e.hostVendorSpecific(5, far(), vendorBlock, 1.5f)); },
         audioMasterVendorSpecific, 5, far(), vendorBlock, 1.5f, -9, -9, 0, 0},
        {"canHostDo", [](ProbeEffect& e) { return VstIntPtr(e.canHostDo(textBlock)); },
         audioMasterCanDo, 0, 0, textBlock, 0.0f, -1, 1, 0, 0},
        {"getHostLanguage", [](ProbeEffect& e) { return VstIntPtr(e.getHostLanguage()); },
         audioMasterGetLanguage, 0, 0, nullptr, 0.0f, 2, 2, 0, 0},
        {"openWindow",
         [](ProbeEffect& e) { return addr(e.openWindow(reinterpret_cast<VstWindow*>(windowBlock))); },
         audioMasterOpenWindow, 0, 0, windowBlock, 0.0f, far(), far(), 0, 0},
        {"closeWindow",
         [](ProbeEffect& e) {
             // Closes through the same block openWindow passes, so both rows expect ptr to be
             // windowBlock.
             return VstIntPtr(e.closeWindow(reinterpret_cast<VstWindow*>(windowBlock)));
         },
         audioMasterCloseWindow, 0, 0, windowBlock, 0.0f, 1, 1, 0, 0},
        {"getDirectory", [](ProbeEffect& e) { return addr(e.getDirectory()); },
         audioMasterGetDirectory, 0, 0, nullptr, 0.0f, farOther(), farOther(), 0, 0},
        {"updateDisplay", [](ProbeEffect& e) { return VstIntPtr(e.updateDisplay()); },
         audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f, 1, 1, 0, 0},
    };
}

// Compares bytes rather than using ==, so 0.0f and -0.0f count as different and two NaNs with the
// same bits count as equal.
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each row is run twice, once with its own answer and once with 0. A fresh host and effect per run
// keep the call lists and the effect's state from carrying over.
TEST(HostRequests, EachRequestPlacesItsArgumentsAndShapesTheAnswer) {
    // The far addresses in the table only show a cut value if they need more
    // than 32 bits.
    static_assert(sizeof(VstIntPtr) == sizeof(void*), "value must hold a pointer");
    // On 64-bit targets, confirms kFar really has bits above 32; otherwise the far rows could not
    // catch a value cut to 32 bits.
    if (sizeof(void*) > 4) {
        ASSERT_NE(kFar >> 32, 0u);
    }
    for (const RequestCase& c : requestCases()) {
        // Every failure inside the loop then names the row it came from.
        SCOPED_TRACE(c.name);
        // Every row's own answer is non-zero, so the two runs differ. For a row whose answer was
        // 0, both runs would expect resultForZero.
        for (VstIntPtr answer : {c.answer, VstIntPtr{0}}) {
            RecordingHost host;
            // The host answers this row's opcode with the chosen value; the answers map is keyed
            // by opcode.
            host.answers[c.opcode] = answer;
            ProbeEffect effect(RecordingHost::callback);

            // For example, needIdle turns the answer -1 into 1 and also gives 1 for 0, while
            // updateSampleRate ignores 96000 and returns the 44100 it already holds.
            EXPECT_EQ(c.request(effect), answer == 0 ? c.resultForZero : c.result)
                << "host answered " << answer;

            // Exactly one callback per request: building the effect sends nothing, and no request
            // retries or asks a second question. ASSERT stops before calls[0] is read from an
            // empty list.
            ASSERT_EQ(host.calls.size(), 1u);
            const HostCall& call = host.calls[0];
            // The host must be told which instance is asking, through the effect's own record.
            EXPECT_EQ(call.effect, effect.record());
            EXPECT_EQ(call.opcode, c.opcode);
            EXPECT_EQ(call.index, c.index);
            // Compared at full VstIntPtr width, which is where kFar catches truncation.
            EXPECT_EQ(call.value, c.value);
            EXPECT_EQ(call.ptr, c.ptr);
            EXPECT_TRUE(sameFloat(call.opt, c.opt)) << "opt " << call.opt;
        }
    }
}

// With a null callback no request can reach a host, so each row's result comes from the effect
// alone. One effect per row keeps state set by one request, such as params, away from the next.
TEST(HostRequests, WithoutCallbackEachRequestGivesItsFixedAnswer) {
    for (const RequestCase& c : requestCases()) {
        ProbeEffect effect(nullptr);
        EXPECT_EQ(c.request(effect), c.resultWithoutHost) << c.name;
    }
    // The defaults right after construction.
    ProbeEffect effect(nullptr);
    // These defaults are the same 44100 and 1024 that the update rows expect whatever the host
    // answers.
    EXPECT_EQ(effect.updateSampleRate(), 44100.0f);
    EXPECT_EQ(effect.updateBlockSize(), 1024);
    // And whatever was set last.
    effect.setSampleRate(22050.0f);
    effect.setBlockSize(64);
    EXPECT_EQ(effect.updateSampleRate(), 22050.0f);
    EXPECT_EQ(effect.updateBlockSize(), 64);
}

// Feeds each request several boundary answers to pin down its shaping rule, checking only the
// result and that exactly one call was made.
TEST(HostRequests, AnswerShapingAtItsEdges) {
    // One fixed answer per row; the arguments were already checked by the first test.
    const struct {
        const char* name;
        std::function<VstIntPtr(ProbeEffect&)> request;
        int32_t opcode;
        VstIntPtr answer;
        VstIntPtr result;
    } cases[] = {
        // Only exactly 1 is success.
        {"sendEventsToHost", [](ProbeEffect& e) { return VstIntPtr(e.sendEventsToHost(nullptr)); },
         audioMasterProcessEvents, 1, 1},
        {"sendEventsToHost", [](ProbeEffect& e) { return VstIntPtr(e.sendEventsToHost(nullptr)); },
         audioMasterProcessEvents, 2, 0},
        {"sendEventsToHost", [](ProbeEffect& e) { return VstIntPtr(e.sendEventsToHost(nullptr)); },
         audioMasterProcessEvents, -1, 0},
        // Any non-zero answer is 1.
        {"canHostDo", [](ProbeEffect& e) { char w[] = "sendVstEvents"; return VstIntPtr(e.canHostDo(w)); },
         audioMasterCanDo, -1, 1},
        {"canHostDo", [](ProbeEffect& e) { char w[] = "sendVstEvents"; return VstIntPtr(e.canHostDo(w)); },
         audioMasterCanDo, 1, 1},
        {"canHostDo", [](ProbeEffect& e) { char w[] = "sendVstEvents"; return VstIntPtr(e.canHostDo(w)); },
         audioMasterCanDo, 2, 1},
        {"canHostDo", [](ProbeEffect& e) { char w[] = "sendVstEvents"; return VstIntPtr(e.canHostDo(w)); },
         audioMasterCanDo, 0, 0},
        // Pin answers: 0 means connected.
        {"isInputConnected", [](ProbeEffect& e) { return VstIntPtr(e.isInputConnected(0)); },
         audioMasterPinConnected, 0, 1},
        {"isInputConnected", [](ProbeEffect& e) { return VstIntPtr(e.isInputConnected(0)); },
         audioMasterPinConnected, 1, 0},
        {"isInputConnected", [](ProbeEffect& e) { return VstIntPtr(e.isInputConnected(0)); },
         audioMasterPinConnected, -1, 0},
        // A version of 0 reads as 1.
        {"getMasterVersion", [](ProbeEffect& e) { return VstIntPtr(e.getMasterVersion()); },
         audioMasterVersion, 0, 1},
        {"getMasterVersion", [](ProbeEffect& e) { return VstIntPtr(e.getMasterVersion()); },
         audioMasterVersion, 2300, 2300},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        // A fresh host per row, answering only this row's opcode.
        host.answers[c.opcode] = c.answer;
        ProbeEffect effect(RecordingHost::callback);
        // The answer is part of the message because several rows share a name.
        EXPECT_EQ(c.request(effect), c.result) << c.name << " with answer " << c.answer;
        // Even boundary answers such as -1 or 2 must not cause a second request.
        EXPECT_EQ(host.calls.size(), 1u);
    }
}

// canHostDo must hand the host the caller's own buffer as ptr, not a copy, and leave its text
// unchanged.
TEST(HostRequests, CanHostDoSendsTheCallersWord) {
    RecordingHost host;
    ProbeEffect effect(RecordingHost::callback);
    // Goes through every word in ExtendedEffect::hostCapabilityWords, with one host and effect
    // shared across all of them.
    for (const char* word : ExtendedEffect::hostCapabilityWords) {
        char text[32];
        // canHostDo takes a writable char*, so each word is copied into a local buffer. snprintf
        // would cut any word longer than 31 characters.
        std::snprintf(text, sizeof text, "%s", word);
        // Clearing the list each time lets the size check see only this word's call.
        host.calls.clear();
        effect.canHostDo(text);
        ASSERT_EQ(host.calls.size(), 1u);
        // The pointer sent must be this very buffer.
        EXPECT_EQ(host.calls[0].ptr, static_cast<void*>(text));
        // The host must not change the text, and canHostDo must not rewrite it either.
        EXPECT_STREQ(text, word);
    }
}

// A host answers the rate and block size requests by setting them through the
// dispatcher while the request is in progress; what it returns is not used.
TEST(HostRequests, UpdatesReturnWhatTheHostSetDuringTheCall) {
    RecordingHost host;
    // These answers differ from what the hook sets, so the checks below show the results come from
    // the values set during the call, not from what the host returns.
    host.answers[audioMasterGetSampleRate] = 96000;
    host.answers[audioMasterGetBlockSize] = 4096;
    // The hook sees each recorded call and calls back into the effect through its record's
    // dispatcher.
    host.hook = [](const HostCall& call) {
        if (call.opcode == audioMasterGetSampleRate) {
            // The new rate travels in opt, the float argument.
            call.effect->dispatcher(call.effect, effSetSampleRate, 0, 0, nullptr, 22050.0f);
        } else if (call.opcode == audioMasterGetBlockSize) {
            // The new block size travels in value.
            call.effect->dispatcher(call.effect, effSetBlockSize, 0, 256, nullptr, 0.0f);
        }
    };
    // Built through createEffect, as a host would get the record, so the hook's dispatcher calls
    // reach this object.
    AEffect* record = createEffect<ProbeEffect>(RecordingHost::callback);
    ASSERT_NE(record, nullptr);
    // Recovers the ProbeEffect behind the record to call its requests directly.
    ProbeEffect* effect = objectOf(record);
    EXPECT_EQ(effect->updateSampleRate(), 22050.0f);
    EXPECT_EQ(effect->updateBlockSize(), 256);
    // The stored rate and size were changed too, not just the values the updates returned.
    EXPECT_EQ(effect->getSampleRate(), 22050.0f);
    EXPECT_EQ(effect->getBlockSize(), 256);
    // The hook is cleared before effClose, so any later callback runs no hook.
    host.hook = nullptr;
    // effClose destroys the object, so effect must not be used after this.
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
