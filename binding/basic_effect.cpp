/*
 * Builds the effect record a host talks to and routes the host's calls into virtual operations.
 * The constructor zeroes the record, stores the five entry points and points object back at this
 * instance, so the entry points reach the overrides. dispatcher then maps opcodes 0 to 24 onto
 * those operations, whose defaults mostly do nothing, answer 0 or write an empty text. Setters
 * edit the record's counts and flag bits in place, and each host wrapper checks hostCallback
 * before going through callHost. sampleRate, blockSize and currentProgram hold what the host last
 * set, starting at 44100, 1024 and 0.
 */
#include "basic_effect.h"

#include <cmath>
#include <cstring>

#include "entry_points.h"

BasicEffect::BasicEffect(HostCallback hostCallback, int32_t numPrograms, int32_t numParams)
    : sampleRate(44100.0f),
      hostCallback(hostCallback),
      numPrograms(numPrograms),
      numParams(numParams),
      currentProgram(0),
      blockSize(1024) {
    // Zeroing first leaves flags, the resvd fields, user, the quality counts, initialDelay and the
    // future bytes at 0, so only the fields set below carry values.
    std::memset(&effectRecord, 0, sizeof effectRecord);
    effectRecord.magic = kEffectMagic;
    effectRecord.dispatcher = dispatcherEntry;
    effectRecord.process = processEntry;
    effectRecord.setParameter = setParameterEntry;
    effectRecord.getParameter = getParameterEntry;
    effectRecord.numPrograms = numPrograms;
    effectRecord.numParams = numParams;
    // The record starts with one input and two outputs; setNumInputs and setNumOutputs change
    // these later.
    effectRecord.numInputs = 1;
    effectRecord.numOutputs = 2;
    effectRecord.ioRatio = 1.0f;
    // object is how the entry points find this instance again, so every call through the record
    // lands on this object's overrides.
    effectRecord.object = this;
    // The placeholder identifier stays until setUniqueID replaces it.
    effectRecord.uniqueID = kNoEffectId;
    effectRecord.version = 1;
    effectRecord.processReplacing = processReplacingEntry;
}

BasicEffect::~BasicEffect() = default;

void BasicEffect::setParameter(int32_t, float) {}
float BasicEffect::getParameter(int32_t) { return 0.0f; }

// The effect's own setParameter runs first, then the host is told the index, with the value passed
// in opt; without a host only the first step happens.
void BasicEffect::setParameterAutomated(int32_t index, float value) {
    setParameter(index, value);
    if (hostCallback != nullptr) callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void BasicEffect::processReplacing(float**, float**, int32_t) {}

namespace {
// The level scaled to the host's integer range. Truncates toward zero; a level
// that is not a number or beyond the integer range is held at the range's end
// instead of converting out of range.
int32_t scaledVu(float vu) {
    // Worked numbers: 0.5 gives 16383.5, truncated to 16383; -0.5 gives -16383; 1e6 gives about
    // 3.3e10, which the first bound turns into INT32_MAX.
    const double scaled = static_cast<double>(vu) * 32767.0;
    // Not a number is the only value unequal to itself, so this test catches it and answers 0.
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}
}  // namespace

VstIntPtr BasicEffect::dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                  float opt) {
    VstIntPtr result = 0;
    // Casting to unsigned sends a negative opcode, such as -1 becoming 4294967295, to the default
    // case with result 0, as for every opcode the switch does not name.
    switch (static_cast<uint32_t>(opcode)) {
        case effOpen: open(); break;
        case effClose: close(); break;
        // With numPrograms 4, value 3 calls setProgram(3), while 4 or -1 leave currentProgram as
        // it was.
        case effSetProgram:
            // Negative program numbers are ignored like too large ones.
            if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
            break;
        case effGetProgram: result = getProgram(); break;
        case effSetProgramName: setProgramName(static_cast<char*>(ptr)); break;
        case effGetProgramName: getProgramName(static_cast<char*>(ptr)); break;
        case effGetParamLabel: getParameterLabel(index, static_cast<char*>(ptr)); break;
        case effGetParamDisplay: getParameterDisplay(index, static_cast<char*>(ptr)); break;
        case effGetParamName: getParameterName(index, static_cast<char*>(ptr)); break;
        // The float level from getVu goes back to the host as an integer through scaledVu.
        case effGetVu: result = scaledVu(getVu()); break;
        // The rate arrives in opt, the float argument, while the block size below arrives in
        // value.
        case effSetSampleRate: setSampleRate(opt); break;
        case effSetBlockSize: setBlockSize(static_cast<int32_t>(value)); break;
        // value 0 calls suspend; any other value calls resume.
        case effMainsChanged:
            if (value == 0) suspend();
            else resume();
            break;
        case effIdentify: result = kIdentifyAnswer; break;
        // A nonzero index selects isPreset; ptr is passed as the place where getChunk may store an
        // address, and getChunk's return becomes the answer, 0 by default.
        case effGetChunk: result = getChunk(static_cast<void**>(ptr), index != 0); break;
        // value carries the byte count of the data at ptr, narrowed to 32 bits.
        case effSetChunk: result = setChunk(ptr, static_cast<int32_t>(value), index != 0); break;
        default: break;  // editor opcodes and everything unknown
    }
    return result;
}

void BasicEffect::open() {}
void BasicEffect::close() {}
int32_t BasicEffect::getProgram() { return currentProgram; }
void BasicEffect::setProgram(int32_t program) { currentProgram = program; }
void BasicEffect::setProgramName(char* text) { text[0] = 0; }
void BasicEffect::getProgramName(char* text) { text[0] = 0; }
void BasicEffect::getParameterLabel(int32_t, char* text) { text[0] = 0; }
void BasicEffect::getParameterDisplay(int32_t, char* text) { text[0] = 0; }
void BasicEffect::getParameterName(int32_t, char* text) { text[0] = 0; }
float BasicEffect::getVu() { return 0.0f; }
int32_t BasicEffect::getChunk(void**, bool) { return 0; }
int32_t BasicEffect::setChunk(void*, int32_t, bool) { return 0; }
// getSampleRate and getBlockSize return exactly what these two store, so an override that skips
// the store leaves the getters with the old values.
void BasicEffect::setSampleRate(float rate) { sampleRate = rate; }
void BasicEffect::setBlockSize(int32_t size) { blockSize = size; }
void BasicEffect::suspend() {}
void BasicEffect::resume() {}

void BasicEffect::setUniqueID(int32_t id) { effectRecord.uniqueID = id; }
void BasicEffect::setNumInputs(int32_t count) { effectRecord.numInputs = count; }
void BasicEffect::setNumOutputs(int32_t count) { effectRecord.numOutputs = count; }
// Each flag setter toggles one bit through setFlag, using the bit values from EffectFlags.
void BasicEffect::hasVu(bool state) { setFlag(effFlagsHasVu, state); }
void BasicEffect::hasClip(bool state) { setFlag(effFlagsHasClip, state); }
void BasicEffect::canMono(bool state) { setFlag(effFlagsCanMono, state); }
void BasicEffect::canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
void BasicEffect::programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }
void BasicEffect::setRealtimeQualities(int32_t count) { effectRecord.realQualities = count; }
void BasicEffect::setOfflineQualities(int32_t count) { effectRecord.offQualities = count; }
void BasicEffect::setInitialDelay(int32_t samples) { effectRecord.initialDelay = samples; }
float BasicEffect::getSampleRate() { return sampleRate; }
int32_t BasicEffect::getBlockSize() { return blockSize; }

int32_t BasicEffect::getMasterVersion() {
    // Without a host, and also when the host answers 0, the version reported is 1.
    if (hostCallback == nullptr) return 1;
    const VstIntPtr answer = callHost(audioMasterVersion, 0, 0, nullptr, 0.0f);
    return answer == 0 ? 1 : static_cast<int32_t>(answer);
}

int32_t BasicEffect::getCurrentUniqueId() {
    // Without a host the answer is 0; otherwise the host's answer is narrowed to 32 bits.
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterCurrentId, 0, 0, nullptr, 0.0f));
}

void BasicEffect::masterIdle() {
    if (hostCallback != nullptr) callHost(audioMasterIdle, 0, 0, nullptr, 0.0f);
}

// For the pin request an answer of 0 means connected; value 0 asks about an
// input, 1 about an output.
bool BasicEffect::isInputConnected(int32_t input) {
    if (hostCallback == nullptr) return true;
    return callHost(audioMasterPinConnected, input, 0, nullptr, 0.0f) == 0;
}

bool BasicEffect::isOutputConnected(int32_t output) {
    if (hostCallback == nullptr) return true;
    return callHost(audioMasterPinConnected, output, 1, nullptr, 0.0f) == 0;
}

void BasicEffect::setFlag(int32_t bit, bool state) {
    // Example: starting from 0, hasVu(true) gives 4, canMono(true) gives 12, and hasVu(false)
    // leaves 8; no other bit is changed.
    if (state) effectRecord.flags |= bit;
    else effectRecord.flags &= ~bit;
}

VstIntPtr BasicEffect::callHost(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                float opt) {
    // The record's address is passed as the first argument, identifying this instance to the
    // callback.
    return hostCallback(&effectRecord, opcode, index, value, ptr, opt);
}
