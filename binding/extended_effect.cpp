/*
 * Adds the second layer of opcode handling on top of BasicEffect. Its dispatcher turns each opcode
 * from 25 to 58 into one virtual call, converting bool results to 1 or 0 and pointers to integers,
 * and passes any other opcode to BasicEffect's dispatcher. The defaults here mostly refuse or
 * answer 0, so a derived effect overrides only what it supports; a few set record flags through
 * setFlag or write the inherited sampleRate and blockSize. Two word tables list the capability
 * strings for hosts and for effects.
 */
#include "extended_effect.h"

// The array is sized by kHostCapabilityCount, 13, so more initializers than that would not
// compile.
const char* const ExtendedEffect::hostCapabilityWords[kHostCapabilityCount] = {
    "sendVstEvents",   "sendVstMidiEvent",        "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstTimeInfo",  "reportConnectionChanges", "acceptIOChanges",
    "sizeWindow",      "asyncProcessing",         "offline",         "supplyIdle",
    "supportShell",
};

// 23 words, matching kEffectCapabilityCount, ending with the channel-count words from 1in1out to
// 8in8out.
const char* const ExtendedEffect::effectCapabilityWords[kEffectCapabilityCount] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
    "receiveVstMidiEvent", "receiveVstTimeInfo", "offline", "plugAsChannelInsert",
    "plugAsSend", "mixDryWet", "noRealTime", "multipass", "metapass", "1in1out", "1in2out",
    "2in1out", "2in2out", "2in4out", "4in2out", "4in4out", "4in8out", "8in4out", "8in8out",
};

ExtendedEffect::ExtendedEffect(HostCallback hostCallback, int32_t numPrograms, int32_t numParams)
    : BasicEffect(hostCallback, numPrograms, numParams) {}

ExtendedEffect::~ExtendedEffect() = default;

namespace {
// Turns a bool answer into the 1 or 0 the dispatcher returns.
VstIntPtr truth(bool answer) { return answer ? 1 : 0; }
// Returns a pointer through the integer result; a null pointer becomes 0.
VstIntPtr address(const void* pointer) { return reinterpret_cast<VstIntPtr>(pointer); }
}  // namespace

// Unlike BasicEffect this switches on the signed opcode, and every case returns directly, so
// nothing falls through. Example: opcode 12 matches no case here and reaches BasicEffect, which
// calls suspend or resume.
VstIntPtr ExtendedEffect::dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                     float opt) {
    // The same ptr read as text for the string opcodes; the other cases cast ptr themselves.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated: return truth(canParameterBeAutomated(index));
        case effString2Parameter: return truth(string2parameter(index, text));
        case effGetNumProgramCategories: return getNumCategories();
        // value carries the category and index the program number, passed in that order.
        case effGetProgramNameIndexed:
            return truth(getProgramNameIndexed(static_cast<int32_t>(value), index, text));
        case effCopyProgram: return truth(copyProgram(index));
        // The connect notifications always answer 1, whatever the override does.
        case effConnectInput: inputConnected(index, value != 0); return 1;
        case effConnectOutput: outputConnected(index, value != 0); return 1;
        case effGetInputProperties:
            return truth(getInputProperties(index, static_cast<VstPinProperties*>(ptr)));
        case effGetOutputProperties:
            return truth(getOutputProperties(index, static_cast<VstPinProperties*>(ptr)));
        // Returned as is; with the defaults this is 2 when the synth flag is set, else 0.
        case effGetPlugCategory: return getPlugCategory();
        case effGetCurrentPosition: return reportCurrentPosition();
        case effGetDestinationBuffer: return address(reportDestinationBuffer());
        case effOfflineNotify:
            // A nonzero index means start; value carries the file count.
            return truth(offlineNotify(static_cast<VstAudioFile*>(ptr),
                                       static_cast<int32_t>(value), index != 0));
        case effOfflinePrepare:
            return truth(offlinePrepare(static_cast<VstOfflineTask*>(ptr),
                                        static_cast<int32_t>(value)));
        case effOfflineRun:
            return truth(offlineRun(static_cast<VstOfflineTask*>(ptr), static_cast<int32_t>(value)));
        case effProcessVarIo: return truth(processVariableIo(static_cast<VstVariableIo*>(ptr)));
        case effSetSpeakerArrangement:
            // value carries the address of the input arrangement and ptr the output one.
            return truth(setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                               static_cast<VstSpeakerArrangement*>(ptr)));
        case effSetBlockSizeAndSampleRate:
            // value is the block size and opt the rate; the answer is always 1.
            setBlockSizeAndSampleRate(static_cast<int32_t>(value), opt);
            return 1;
        case effSetBypass: return truth(setBypass(value != 0));
        case effGetEffectName: return truth(getEffectName(text));
        case effGetErrorText: return truth(getErrorText(text));
        case effGetVendorString: return truth(getVendorString(text));
        case effGetProductString: return truth(getProductString(text));
        case effGetVendorVersion: return getVendorVersion();
        case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
        // canDo's integer answer goes back unchanged, 0 by default.
        case effCanDo: return canDo(text);
        case effGetTailSize: return getTailSize();
        case effIdle: return fxIdle();
        case effGetIcon: return address(getIcon());
        case effSetViewPosition: return truth(setViewPosition(index, static_cast<int32_t>(value)));
        case effGetParameterProperties:
            return truth(getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)));
        // The answer is inverted: with the default false it is 1, and an override returning true
        // makes it 0.
        case effKeysRequired: return keysRequired() ? 0 : 1;
        case effGetVstVersion: return getVstVersion();
        // BasicEffect handles 0 to 24 and answers 0 for anything else, including opcodes above 58
        // and negative ones.
        default: return BasicEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// Neutral defaults of the commands: an effect overrides what it supports.
int32_t ExtendedEffect::processEvents(VstEvents*) { return 0; }
// With this default, effCanBeAutomated answers 1 for every index.
bool ExtendedEffect::canParameterBeAutomated(int32_t) { return true; }
bool ExtendedEffect::string2parameter(int32_t, char*) { return false; }
float ExtendedEffect::getIndexedValue(int32_t, int32_t) { return 0.0f; }
// One category by default, answered directly by effGetNumProgramCategories.
int32_t ExtendedEffect::getNumCategories() { return 1; }
bool ExtendedEffect::getProgramNameIndexed(int32_t, int32_t, char*) { return false; }
bool ExtendedEffect::copyProgram(int32_t) { return false; }
void ExtendedEffect::inputConnected(int32_t, bool) {}
void ExtendedEffect::outputConnected(int32_t, bool) {}
bool ExtendedEffect::getInputProperties(int32_t, VstPinProperties*) { return false; }
bool ExtendedEffect::getOutputProperties(int32_t, VstPinProperties*) { return false; }
int32_t ExtendedEffect::getPlugCategory() {
    // Example: after isSynth(true) flags holds 256, the test is nonzero and the answer is 2; after
    // isSynth(false) the answer is 0.
    return (effectRecord.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}
// These flag setters set or clear their single bit, as BasicEffect's setters do.
void ExtendedEffect::extIsAsync(bool state) { setFlag(effFlagsExtIsAsync, state); }
void ExtendedEffect::extHasBuffer(bool state) { setFlag(effFlagsExtHasBuffer, state); }
int32_t ExtendedEffect::reportCurrentPosition() { return 0; }
float* ExtendedEffect::reportDestinationBuffer() { return nullptr; }
bool ExtendedEffect::offlineNotify(VstAudioFile*, int32_t, bool) { return false; }
bool ExtendedEffect::offlinePrepare(VstOfflineTask*, int32_t) { return false; }
bool ExtendedEffect::offlineRun(VstOfflineTask*, int32_t) { return false; }
int32_t ExtendedEffect::offlinePassCount() { return 0; }
int32_t ExtendedEffect::offlineMetaPassCount() { return 0; }
void ExtendedEffect::isSynth(bool state) { setFlag(effFlagsIsSynth, state); }
void ExtendedEffect::noSoundInStop(bool state) { setFlag(effFlagsNoSoundInStop, state); }
bool ExtendedEffect::processVariableIo(VstVariableIo*) { return false; }
bool ExtendedEffect::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*) {
    return false;
}
// Writes the fields directly: overrides of setBlockSize and setSampleRate
// are not told.
void ExtendedEffect::setBlockSizeAndSampleRate(int32_t size, float rate) {
    blockSize = size;
    sampleRate = rate;
}
bool ExtendedEffect::setBypass(bool) { return false; }
bool ExtendedEffect::getEffectName(char*) { return false; }
bool ExtendedEffect::getErrorText(char*) { return false; }
bool ExtendedEffect::getVendorString(char*) { return false; }
bool ExtendedEffect::getProductString(char*) { return false; }
int32_t ExtendedEffect::getVendorVersion() { return 0; }
int32_t ExtendedEffect::vendorSpecific(int32_t, VstIntPtr, void*, float) { return 0; }
int32_t ExtendedEffect::canDo(char*) { return 0; }
void* ExtendedEffect::getIcon() { return nullptr; }
bool ExtendedEffect::setViewPosition(int32_t, int32_t) { return false; }
int32_t ExtendedEffect::getTailSize() { return 0; }
int32_t ExtendedEffect::fxIdle() { return 0; }
bool ExtendedEffect::getParameterProperties(int32_t, VstParameterProperties*) { return false; }
bool ExtendedEffect::keysRequired() { return false; }
// effGetVstVersion answers 2 unless this is overridden.
int32_t ExtendedEffect::getVstVersion() { return 2; }
