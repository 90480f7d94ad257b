/*
 * Hosts a VST 2 effect. The constructor finds the library's entry, calls it with hostCallback and
 * checks the record it returns, then opens the effect, gives it sample rate and block size and
 * resumes it; the destructor suspends and closes it. Every other call goes through the record's
 * dispatcher or its function pointers. hostCallback answers the plug-in's requests from
 * hostSettings(), which the constructor fills before calling the entry. It counts each request in
 * the instance's requests_ map, finding the instance through the record's user field, or through
 * instanceBeingCreated while the entry runs.
 */
#include "vst2_plugin.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Answers returned as they stand for the version, process-level, automation-state and language
// requests in hostCallback.
constexpr int32_t kHostVersion = 2400;
constexpr int32_t kProcessLevelOffline = 4;
constexpr int32_t kAutomationOff = 1;
constexpr int32_t kLanguageEnglish = 1;
// Large text buffers: a plug-in that writes more than the interface allows
// still writes into host memory that is ours to spare.
constexpr size_t kTextBufferSize = 512;

// The instance whose `main` is running: its version request comes with no
// record, so the callback attributes it here.
Vst2Plugin* instanceBeingCreated = nullptr;

// snprintf writes at most limit - 1 characters plus a terminator, so a longer text is cut rather
// than overrunning; a null ptr means nothing is written.
void copyText(void* ptr, const char* text, size_t limit) {
    if (ptr == nullptr) return;
    std::snprintf(static_cast<char*>(ptr), limit, "%s", text);
}

// Capabilities this host has: it stops and starts processing around a run,
// and nothing else of the optional kind.
VstIntPtr hostCanDo(const char* word) {
    // A null word is answered 0, the same as a word in neither list.
    if (word == nullptr) return 0;
    static const char* const yes[] = {"startStopProcess"};
    static const char* const no[] = {
        "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
        "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges",
        "acceptIOChanges", "sizeWindow", "asyncProcessing", "offline", "supplyIdle",
        "supportShell", "openFileSelector", "closeFileSelector", "editFile", "shellCategory",
        "sendVstMidiEventFlagIsRealtime"};
    // Answers 1 for a listed capability, -1 for one explicitly declined, and 0 for any word not
    // listed, so a plug-in can tell a refusal from an unknown word.
    for (const char* w : yes)
        if (std::strcmp(word, w) == 0) return 1;
    for (const char* w : no)
        if (std::strcmp(word, w) == 0) return -1;
    return 0;
}

// Formats as 0x followed by eight upper-case hex digits, 11 characters with the terminator, which
// fits the 16-byte buffer.
std::string hex32(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
    return buffer;
}

}  // namespace

// The table is indexed by the opcode's value, so each name's position is its number; the "(5)"
// entry keeps position 5 filled so that every later name stays at its own opcode.
const char* hostOpcodeName(int32_t opcode) {
    static const char* const names[] = {
        "audioMasterAutomate", "audioMasterVersion", "audioMasterCurrentId", "audioMasterIdle",
        "audioMasterPinConnected", "(5)", "audioMasterWantMidi", "audioMasterGetTime",
        "audioMasterProcessEvents", "audioMasterSetTime", "audioMasterTempoAt",
        "audioMasterGetNumAutomatableParameters", "audioMasterGetParameterQuantization",
        "audioMasterIOChanged", "audioMasterNeedIdle", "audioMasterSizeWindow",
        "audioMasterGetSampleRate", "audioMasterGetBlockSize", "audioMasterGetInputLatency",
        "audioMasterGetOutputLatency", "audioMasterGetPreviousPlug", "audioMasterGetNextPlug",
        "audioMasterWillReplaceOrAccumulate", "audioMasterGetCurrentProcessLevel",
        "audioMasterGetAutomationState", "audioMasterOfflineStart", "audioMasterOfflineRead",
        "audioMasterOfflineWrite", "audioMasterOfflineGetCurrentPass",
        "audioMasterOfflineGetCurrentMetaPass", "audioMasterSetOutputSampleRate",
        "audioMasterGetSpeakerArrangement", "audioMasterGetVendorString",
        "audioMasterGetProductString", "audioMasterGetVendorVersion",
        "audioMasterVendorSpecific", "audioMasterSetIcon", "audioMasterCanDo",
        "audioMasterGetLanguage", "audioMasterOpenWindow", "audioMasterCloseWindow",
        "audioMasterGetDirectory", "audioMasterUpdateDisplay"};
    // Negative opcodes and those past the table's end get "(unknown)" instead of being read out of
    // bounds.
    if (opcode < 0 || opcode >= static_cast<int32_t>(sizeof names / sizeof names[0]))
        return "(unknown)";
    return names[opcode];
}

VstIntPtr VST_CALL hostCallback(AEffect* effect, int32_t opcode, int32_t /*index*/,
                                VstIntPtr /*value*/, void* ptr, float /*opt*/) {
    // A null effect occurs while the entry is still running; the request is then charged to the
    // instance being created, or to none if no constructor is running.
    Vst2Plugin* instance = effect != nullptr ? static_cast<Vst2Plugin*>(effect->user)
                                         : instanceBeingCreated;
    // Every request is counted, including those that fall to the default answer; operator[]
    // creates the entry at 0 before incrementing.
    if (instance != nullptr) ++instance->requests_[opcode];

    const HostSettings& settings = hostSettings();
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case audioMasterCurrentId: return effect != nullptr ? effect->uniqueID : 0;
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(settings.sampleRate);
        case audioMasterGetBlockSize: return settings.blockSize;
        case audioMasterWillReplaceOrAccumulate:
            // 1 when the host runs processReplacing, 2 for the accumulating process call.
            return settings.mode == ProcessMode::replacing ? 1 : 2;
        case audioMasterGetCurrentProcessLevel: return kProcessLevelOffline;
        case audioMasterGetAutomationState: return kAutomationOff;
        // The 64-character limit caps what is written into the plug-in's buffer.
        case audioMasterGetVendorString: copyText(ptr, "vst_effects", 64); return 1;
        case audioMasterGetProductString: copyText(ptr, "vsthost", 64); return 1;
        case audioMasterGetVendorVersion: return 1000;
        case audioMasterGetLanguage: return kLanguageEnglish;
        case audioMasterCanDo: return hostCanDo(static_cast<const char*>(ptr));
        default: return 0;
    }
}

// --- Vst2Plugin ------------------------------------------------------------

Vst2Plugin::Vst2Plugin(const std::string& path, const OpenOptions& options)
    : Plugin(path), library_(path, path) {
    // VSTPluginMain is tried first; main is looked up only when VSTPluginMain is not exported.
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = library_.symbol(name)) {
            entry_ = reinterpret_cast<PluginMainProc>(symbol);
            entryName_ = name;
            break;
        }
    }
    if (entry_ == nullptr)
        throw HostError("'" + path + "' is not a VST 2 plug-in: it exports neither VSTPluginMain nor main");

    // Filled before the entry is called, so a plug-in that asks for sample rate or block size
    // while it is being created already gets the values for this run.
    HostSettings& settings = hostSettings();
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;

    // Set only around the entry call, so a null-effect request made at any other time is counted
    // for no instance.
    instanceBeingCreated = this;
    AEffect* effect = entry_(hostCallback);
    instanceBeingCreated = nullptr;
    if (effect == nullptr)
        throw HostError("'" + path + "': " + entryName_ + " returned no effect (0)");
    if (effect->magic != kEffectMagic)
        throw HostError("'" + path + "': wrong magic " + hex32(static_cast<uint32_t>(effect->magic)) +
                        " " + fourCharText(effect->magic) + ", expected 0x56737450 'VstP'");
    // The record cannot be trusted further when these are off: refuse it
    // rather than call through it. (Not closed: its dispatcher is suspect.)
    if (effect->dispatcher == nullptr)
        throw HostError("'" + path + "': the effect record has no dispatcher");
    // Bounds on every count taken from the record: 0 to 100000 parameters and programs, 0 to 256
    // inputs and outputs; anything else refuses the plug-in before any call goes through the
    // record.
    if (effect->numParams < 0 || effect->numParams > 100000 || effect->numPrograms < 0 ||
        effect->numPrograms > 100000 || effect->numInputs < 0 || effect->numInputs > 256 ||
        effect->numOutputs < 0 || effect->numOutputs > 256)
        throw HostError("'" + path + "': the effect record has implausible counts");

    effect_ = effect;
    // From here on hostCallback finds this instance through the record's user field.
    effect_->user = this;
    // Open, then sample rate and block size, then resume (effMainsChanged with value 1); resumed_
    // lets the destructor know a suspend is owed.
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(options.sampleRate));
    dispatch(effSetBlockSize, 0, options.blockSize);
    dispatch(effMainsChanged, 0, 1);
    resumed_ = true;
}

Vst2Plugin::~Vst2Plugin() {
    if (effect_ == nullptr) return;
    // Suspends (value 0) only when the constructor reached the resume, then closes through the
    // dispatcher directly.
    if (resumed_) dispatch(effMainsChanged, 0, 0);
    effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    effect_ = nullptr;
}

std::string Vst2Plugin::effectName() {
    // The effect name is tried first, then the product name; a blank answer falls through to the
    // next.
    for (int32_t opcode : {effGetEffectName, effGetProductString}) {
        const std::string name = trimmed(text(opcode));
        if (!name.empty()) return name;
    }
    std::string base = path();
    // Both slash kinds count as separators, so Windows and POSIX paths lose their folders.
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    // Drops the last extension: for /fx/Delay.so the result is Delay; a base name with no dot is
    // kept whole, since rfind returns npos.
    return base.substr(0, base.rfind('.'));
}

VstIntPtr Vst2Plugin::dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
    // Every dispatcher call passes through here with effect_ as the record; effect_ is set only by
    // the constructor, after its checks.
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Vst2Plugin::text(int32_t opcode, int32_t index) {
    // A zeroed 512-byte buffer, larger than the texts the interface defines, so a plug-in that
    // writes past the defined length still writes into host memory.
    std::vector<char> buffer(kTextBufferSize, '\0');
    dispatch(opcode, index, 0, buffer.data());
    // Forces a terminator at the end, so a plug-in that fills the whole buffer without one still
    // yields a string that ends inside it.
    buffer.back() = '\0';
    return buffer.data();
}

VstIntPtr Vst2Plugin::canDo(const std::string& word) {
    // The dispatcher takes a non-const pointer, so the word is copied into a writable,
    // zero-terminated buffer instead of passing the string's own storage.
    std::vector<char> buffer(word.begin(), word.end());
    buffer.push_back('\0');
    return dispatch(effCanDo, 0, 0, buffer.data());
}

double Vst2Plugin::parameter(int32_t index) {
    // A record without getParameter reads every parameter as 0.0.
    if (effect_->getParameter == nullptr) return 0.0;
    return effect_->getParameter(effect_, index);
}

void Vst2Plugin::setParameterValue(int32_t index, float value) {
    // Setting a value without the entry is an error, unlike reading it, which falls back to 0.
    if (effect_->setParameter == nullptr) throw HostError("the plug-in has no setParameter entry");
    effect_->setParameter(effect_, index, value);
}

// The program number travels in the value argument, with index 0.
void Vst2Plugin::selectProgram(int32_t program) { dispatch(effSetProgram, 0, program); }

bool Vst2Plugin::canReplace() const {
    // Replacing needs both the flag and a non-null processReplacing; either alone is not enough.
    return (effect_->flags & effFlagsCanReplacing) != 0 && effect_->processReplacing != nullptr;
}

void Vst2Plugin::process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) {
    // Each mode checks its own function pointer before calling, so a missing one raises HostError
    // instead of calling through null.
    if (mode == ProcessMode::replacing) {
        if (!canReplace()) throw HostError("the plug-in does not offer replacing processing");
        effect_->processReplacing(effect_, inputs, outputs, frames);
    } else {
        if (effect_->process == nullptr)
            throw HostError("the plug-in does not offer accumulating processing");
        effect_->process(effect_, inputs, outputs, frames);
    }
}
