// The host's second-generation requests. Each sends one fixed host opcode
// with its arguments in fixed places and shapes the answer; without a host
// callback it sends nothing and gives a fixed answer.
#include "extended_effect.h"

namespace {
// Maps any non-zero host answer, negative ones included, to true; the requests that use it treat
// the answer only as a success flag.
bool truth(VstIntPtr answer) { return answer != 0; }
// Collapses any non-zero answer to exactly 1, so a host answering 5 or -1 gives 1; the pass and
// capability queries pass on only yes or no.
int32_t oneOrZero(VstIntPtr answer) { return answer != 0 ? 1 : 0; }
}  // namespace

// The filter travels in the value slot with index 0. Without a callback the request is dropped and
// nothing tells the caller.
void ExtendedEffect::wantMidi(int32_t filter) {
    if (hostCallback != nullptr) callHost(audioMasterWantMidi, 0, filter, nullptr, 0.0f);
}

// The filter goes in the value slot. The host's answer is taken as the address of its time record,
// so an answer of zero gives nullptr, just as a missing callback does.
VstTimeInfo* ExtendedEffect::getTimeInfo(int32_t filter) {
    if (hostCallback == nullptr) return nullptr;
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter, nullptr, 0.0f));
}

// Only an answer of exactly 1 counts as accepted, unlike the truth() requests where any non-zero
// answer does; an answer of 2 gives false here.
bool ExtendedEffect::sendEventsToHost(VstEvents* events) {
    if (hostCallback == nullptr) return false;
    return callHost(audioMasterProcessEvents, 0, 0, events, 0.0f) == 1;
}

// The position goes in the value slot and the answer is narrowed to int32_t.
int32_t ExtendedEffect::tempoAt(int32_t position) {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterTempoAt, 0, position, nullptr, 0.0f));
}

int32_t ExtendedEffect::getNumAutomatableParameters() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(
        callHost(audioMasterGetNumAutomatableParameters, 0, 0, nullptr, 0.0f));
}

int32_t ExtendedEffect::getParameterQuantization() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(
        callHost(audioMasterGetParameterQuantization, 0, 0, nullptr, 0.0f));
}

// The boolean requests below share one shape: false without a callback, otherwise true for any
// non-zero answer.
bool ExtendedEffect::ioChanged() {
    if (hostCallback == nullptr) return false;
    return truth(callHost(audioMasterIOChanged, 0, 0, nullptr, 0.0f));
}

bool ExtendedEffect::needIdle() {
    if (hostCallback == nullptr) return false;
    return truth(callHost(audioMasterNeedIdle, 0, 0, nullptr, 0.0f));
}

// Width goes in the index slot and height in the value slot; the answer only reports whether the
// host agreed.
bool ExtendedEffect::sizeWindow(int32_t width, int32_t height) {
    if (hostCallback == nullptr) return false;
    return truth(callHost(audioMasterSizeWindow, width, height, nullptr, 0.0f));
}

// The host answers by setting the rate through the dispatcher; what is
// returned is the rate as it stands after the call.
float ExtendedEffect::updateSampleRate() {
    // Without a callback no request is made, and the stored rate is returned as it stands.
    if (hostCallback != nullptr) callHost(audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    return sampleRate;
}

int32_t ExtendedEffect::updateBlockSize() {
    // Works like updateSampleRate: blockSize is read only after the host call returns, so any size
    // stored during the call is what the caller gets.
    if (hostCallback != nullptr) callHost(audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
    return blockSize;
}

// A missing callback and a host answer of 0 both give 0, so the caller cannot tell them apart.
int32_t ExtendedEffect::getInputLatency() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterGetInputLatency, 0, 0, nullptr, 0.0f));
}

int32_t ExtendedEffect::getOutputLatency() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterGetOutputLatency, 0, 0, nullptr, 0.0f));
}

// Both neighbour requests send index 0 and value 0 whatever their argument.
AEffect* ExtendedEffect::getPreviousPlug(int32_t) {
    // A zero answer from the host gives nullptr, the same as having no callback.
    if (hostCallback == nullptr) return nullptr;
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetPreviousPlug, 0, 0, nullptr, 0.0f));
}

AEffect* ExtendedEffect::getNextPlug(int32_t) {
    if (hostCallback == nullptr) return nullptr;
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetNextPlug, 0, 0, nullptr, 0.0f));
}

int32_t ExtendedEffect::willReplaceOrAccumulate() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(
        callHost(audioMasterWillReplaceOrAccumulate, 0, 0, nullptr, 0.0f));
}

int32_t ExtendedEffect::getCurrentProcessLevel() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
}

int32_t ExtendedEffect::getAutomationState() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterGetAutomationState, 0, 0, nullptr, 0.0f));
}

bool ExtendedEffect::offlineStart(VstAudioFile* files, int32_t count, int32_t newCount) {
    if (hostCallback == nullptr) return false;
    // The argument order is crossed: newCount goes in the index slot, count in the value slot and
    // the file array as ptr.
    return truth(callHost(audioMasterOfflineStart, newCount, count, files, 0.0f));
}

bool ExtendedEffect::offlineRead(VstOfflineTask* task, int32_t option, bool readSource) {
    if (hostCallback == nullptr) return false;
    // readSource becomes index 1 or 0, option goes in the value slot and the task as ptr.
    return truth(callHost(audioMasterOfflineRead, readSource ? 1 : 0, option, task, 0.0f));
}

bool ExtendedEffect::offlineWrite(VstOfflineTask* task, int32_t option) {
    if (hostCallback == nullptr) return false;
    return truth(callHost(audioMasterOfflineWrite, 0, option, task, 0.0f));
}

int32_t ExtendedEffect::offlineGetCurrentPass() {
    if (hostCallback == nullptr) return 0;
    // The pass number is reduced by oneOrZero, so a host answering 3 yields 1.
    return oneOrZero(callHost(audioMasterOfflineGetCurrentPass, 0, 0, nullptr, 0.0f));
}

int32_t ExtendedEffect::offlineGetCurrentMetaPass() {
    if (hostCallback == nullptr) return 0;
    return oneOrZero(callHost(audioMasterOfflineGetCurrentMetaPass, 0, 0, nullptr, 0.0f));
}

void ExtendedEffect::setOutputSampleRate(float rate) {
    // The rate travels in the float slot; this request and hostVendorSpecific are the only ones
    // here that send a non-zero opt.
    if (hostCallback != nullptr) callHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, rate);
}

bool ExtendedEffect::getSpeakerArrangement(VstSpeakerArrangement* input,
                                           VstSpeakerArrangement* output) {
    if (hostCallback == nullptr) return false;
    // The input arrangement's address is turned into an integer and sent in the value slot, while
    // the output arrangement goes as ptr.
    return truth(callHost(audioMasterGetSpeakerArrangement, 0,
                          reinterpret_cast<VstIntPtr>(input), output, 0.0f));
}

bool ExtendedEffect::getHostVendorString(char* text) {
    if (hostCallback == nullptr) return false;
    // The buffer goes as ptr with no length beside it; the host writes the text into it.
    return truth(callHost(audioMasterGetVendorString, 0, 0, text, 0.0f));
}

bool ExtendedEffect::getHostProductString(char* text) {
    if (hostCallback == nullptr) return false;
    return truth(callHost(audioMasterGetProductString, 0, 0, text, 0.0f));
}

int32_t ExtendedEffect::getHostVendorVersion() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f));
}

int32_t ExtendedEffect::hostVendorSpecific(int32_t index, VstIntPtr value, void* ptr, float opt) {
    if (hostCallback == nullptr) return 0;
    // The only request whose index, value, ptr and opt all come unchanged from the caller; the
    // answer is narrowed to int32_t.
    return static_cast<int32_t>(callHost(audioMasterVendorSpecific, index, value, ptr, opt));
}

int32_t ExtendedEffect::canHostDo(char* text) {
    if (hostCallback == nullptr) return 0;
    // Any non-zero host answer becomes 1, so the caller gets only yes or no.
    return oneOrZero(callHost(audioMasterCanDo, 0, 0, text, 0.0f));
}

int32_t ExtendedEffect::getHostLanguage() {
    if (hostCallback == nullptr) return 0;
    return static_cast<int32_t>(callHost(audioMasterGetLanguage, 0, 0, nullptr, 0.0f));
}

void* ExtendedEffect::openWindow(VstWindow* window) {
    if (hostCallback == nullptr) return nullptr;
    // The host's answer is reinterpreted as the window handle; zero gives nullptr.
    return reinterpret_cast<void*>(callHost(audioMasterOpenWindow, 0, 0, window, 0.0f));
}

bool ExtendedEffect::closeWindow(VstWindow* window) {
    if (hostCallback == nullptr) return false;
    return truth(callHost(audioMasterCloseWindow, 0, 0, window, 0.0f));
}

void* ExtendedEffect::getDirectory() {
    if (hostCallback == nullptr) return nullptr;
    // The answer is the host's directory value taken as a pointer; what it points to is up to the
    // host.
    return reinterpret_cast<void*>(callHost(audioMasterGetDirectory, 0, 0, nullptr, 0.0f));
}

bool ExtendedEffect::updateDisplay() {
    if (hostCallback == nullptr) return false;
    // Sends no arguments at all and reports only whether the host answered non-zero.
    return truth(callHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f));
}
