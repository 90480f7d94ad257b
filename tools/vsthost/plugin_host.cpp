#include "plugin_host.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <filesystem>
#else
#include <dlfcn.h>
#endif

HostSettings& hostSettings() {
    static HostSettings settings;
    return settings;
}

namespace {

constexpr int32_t kHostVersion = 2400;
constexpr int32_t kProcessLevelOffline = 4;
constexpr int32_t kAutomationOff = 1;
constexpr int32_t kLanguageEnglish = 1;
// Large text buffers: a plug-in that writes more than the interface allows
// still writes into host memory that is ours to spare.
constexpr size_t kTextBufferSize = 512;

// The instance whose `main` is running: its version request comes with no
// record, so the callback attributes it here.
Plugin* instanceBeingCreated = nullptr;

void copyText(void* ptr, const char* text, size_t limit) {
    if (ptr == nullptr) return;
    std::snprintf(static_cast<char*>(ptr), limit, "%s", text);
}

// Capabilities this host has: it stops and starts processing around a run,
// and nothing else of the optional kind.
VstIntPtr hostCanDo(const char* word) {
    if (word == nullptr) return 0;
    static const char* const yes[] = {"startStopProcess"};
    static const char* const no[] = {
        "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
        "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges",
        "acceptIOChanges", "sizeWindow", "asyncProcessing", "offline", "supplyIdle",
        "supportShell", "openFileSelector", "closeFileSelector", "editFile", "shellCategory",
        "sendVstMidiEventFlagIsRealtime"};
    for (const char* w : yes)
        if (std::strcmp(word, w) == 0) return 1;
    for (const char* w : no)
        if (std::strcmp(word, w) == 0) return -1;
    return 0;
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string hex32(uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(value));
    return buffer;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

}  // namespace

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
    if (opcode < 0 || opcode >= static_cast<int32_t>(sizeof names / sizeof names[0]))
        return "(unknown)";
    return names[opcode];
}

VstIntPtr VST_CALL hostCallback(AEffect* effect, int32_t opcode, int32_t /*index*/,
                                VstIntPtr /*value*/, void* ptr, float /*opt*/) {
    Plugin* instance = effect != nullptr ? static_cast<Plugin*>(effect->user)
                                         : instanceBeingCreated;
    if (instance != nullptr) ++instance->requests_[opcode];

    const HostSettings& settings = hostSettings();
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case audioMasterCurrentId: return effect != nullptr ? effect->uniqueID : 0;
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(settings.sampleRate);
        case audioMasterGetBlockSize: return settings.blockSize;
        case audioMasterWillReplaceOrAccumulate:
            return settings.mode == ProcessMode::replacing ? 1 : 2;
        case audioMasterGetCurrentProcessLevel: return kProcessLevelOffline;
        case audioMasterGetAutomationState: return kAutomationOff;
        case audioMasterGetVendorString: copyText(ptr, "vst_effects", 64); return 1;
        case audioMasterGetProductString: copyText(ptr, "vsthost", 64); return 1;
        case audioMasterGetVendorVersion: return 1000;
        case audioMasterGetLanguage: return kLanguageEnglish;
        case audioMasterCanDo: return hostCanDo(static_cast<const char*>(ptr));
        default: return 0;
    }
}

// --- PluginLibrary ---------------------------------------------------------

#if defined(_WIN32)

namespace {
std::string lastErrorText() {
    const DWORD code = GetLastError();
    char* message = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    std::string text = message != nullptr ? message : "error " + std::to_string(code);
    if (message != nullptr) LocalFree(message);
    return oneLine(text);
}
}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw HostError("cannot load '" + path + "': no such file");
    // An absolute path: the file named, never a same-named system library,
    // and its own folder searched first for what it depends on.
    std::error_code ignored;
    const std::string file = std::filesystem::absolute(path, ignored).string();
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        std::string why = lastErrorText();
        for (size_t at; (at = why.find("%1")) != std::string::npos;) why.replace(at, 2, "the file");
        throw HostError("cannot load '" + path + "': " + why);
    }
    handle_ = module;
    for (const char* name : {"VSTPluginMain", "main"}) {
        FARPROC symbol = GetProcAddress(module, name);
        if (symbol != nullptr) {
            entry_ = reinterpret_cast<PluginMainProc>(reinterpret_cast<void*>(symbol));
            entryName_ = name;
            break;
        }
    }
    if (entry_ == nullptr) {
        FreeLibrary(module);
        handle_ = nullptr;
        throw HostError("'" + path + "' is not a VST 2 plug-in: it exports neither VSTPluginMain nor main");
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

#else

PluginLibrary::PluginLibrary(const std::string& path) {
    // dlopen searches the library path for names without a slash; a file
    // name on the command line means that file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (FILE* probe = std::fopen(file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw HostError("cannot load '" + path + "': " + std::strerror(errno));
    }
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw HostError("cannot load '" + path + "': " + oneLine(why != nullptr ? why : "unknown reason"));
    }
    for (const char* name : {"VSTPluginMain", "main"}) {
        dlerror();
        void* symbol = dlsym(handle_, name);
        if (symbol != nullptr) {
            entry_ = reinterpret_cast<PluginMainProc>(symbol);
            entryName_ = name;
            break;
        }
    }
    if (entry_ == nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
        throw HostError("'" + path + "' is not a VST 2 plug-in: it exports neither VSTPluginMain nor main");
    }
}

PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

#endif

// --- Plugin ----------------------------------------------------------------

Plugin::Plugin(const std::string& path, double sampleRate, int32_t blockSize)
    : path_(path), library_(path) {
    HostSettings& settings = hostSettings();
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;

    instanceBeingCreated = this;
    AEffect* effect = library_.entry()(hostCallback);
    instanceBeingCreated = nullptr;
    if (effect == nullptr)
        throw HostError("'" + path + "': " + library_.entryName() + " returned no effect (0)");
    if (effect->magic != kEffectMagic)
        throw HostError("'" + path + "': wrong magic " + hex32(static_cast<uint32_t>(effect->magic)) +
                        " " + fourCharText(effect->magic) + ", expected 0x56737450 'VstP'");
    // The record cannot be trusted further when these are off: refuse it
    // rather than call through it. (Not closed: its dispatcher is suspect.)
    if (effect->dispatcher == nullptr)
        throw HostError("'" + path + "': the effect record has no dispatcher");
    if (effect->numParams < 0 || effect->numParams > 100000 || effect->numPrograms < 0 ||
        effect->numPrograms > 100000 || effect->numInputs < 0 || effect->numInputs > 256 ||
        effect->numOutputs < 0 || effect->numOutputs > 256)
        throw HostError("'" + path + "': the effect record has implausible counts");

    effect_ = effect;
    effect_->user = this;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
    resumed_ = true;
}

Plugin::~Plugin() {
    if (effect_ == nullptr) return;
    if (resumed_) dispatch(effMainsChanged, 0, 0);
    effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    effect_ = nullptr;
}

VstIntPtr Plugin::dispatch(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Plugin::text(int32_t opcode, int32_t index) {
    std::vector<char> buffer(kTextBufferSize, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

VstIntPtr Plugin::canDo(const std::string& word) {
    std::vector<char> buffer(word.begin(), word.end());
    buffer.push_back('\0');
    return dispatch(effCanDo, 0, 0, buffer.data());
}

float Plugin::parameter(int32_t index) {
    if (effect_->getParameter == nullptr) return 0.0f;
    return effect_->getParameter(effect_, index);
}

void Plugin::setParameter(int32_t index, float value) {
    if (index < 0 || index >= numParams())
        throw HostError("parameter index " + std::to_string(index) + " is outside 0.." +
                        std::to_string(numParams() - 1));
    if (!(value >= 0.0f && value <= 1.0f))
        throw HostError("parameter value must be between 0 and 1");
    if (effect_->setParameter == nullptr) throw HostError("the plug-in has no setParameter entry");
    effect_->setParameter(effect_, index, value);
}

void Plugin::setProgram(int32_t program) {
    if (program < 0 || program >= numPrograms())
        throw HostError("program " + std::to_string(program) + " is outside 0.." +
                        std::to_string(numPrograms() - 1));
    dispatch(effSetProgram, 0, program);
}

bool Plugin::canReplace() const {
    return (effect_->flags & effFlagsCanReplacing) != 0 && effect_->processReplacing != nullptr;
}

void Plugin::process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) {
    if (mode == ProcessMode::replacing) {
        if (!canReplace()) throw HostError("the plug-in does not offer replacing processing");
        effect_->processReplacing(effect_, inputs, outputs, frames);
    } else {
        if (effect_->process == nullptr)
            throw HostError("the plug-in does not offer accumulating processing");
        effect_->process(effect_, inputs, outputs, frames);
    }
}

// --- texts and settings ----------------------------------------------------

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string quotedText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string fourCharText(int32_t code) {
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8)
        chars += static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    std::string text = quotedText(chars);
    text.front() = '\'';
    text.back() = '\'';
    return text;
}

std::pair<int32_t, float> parseParameterSetting(Plugin& plugin, const std::string& setting) {
    const size_t equals = setting.rfind('=');
    if (equals == std::string::npos)
        throw HostError("--param '" + setting + "': expected INDEX=VALUE");
    const std::string key = trimmed(setting.substr(0, equals));
    const std::string valueText = trimmed(setting.substr(equals + 1));

    int32_t index = -1;
    if (!key.empty() && key.find_first_not_of("+-0123456789") == std::string::npos) {
        errno = 0;
        char* end = nullptr;
        const long number = std::strtol(key.c_str(), &end, 10);
        if (*end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
            throw HostError("--param '" + setting + "': '" + key + "' is not a parameter index");
        if (number < 0 || number >= plugin.numParams())
            throw HostError("--param '" + setting + "': parameter index " + key +
                            " is outside 0.." + std::to_string(plugin.numParams() - 1));
        index = static_cast<int32_t>(number);
    } else {
        for (int32_t i = 0; i < plugin.numParams() && index < 0; ++i)
            if (equalIgnoringCase(trimmed(plugin.parameterName(i)), key)) index = i;
        if (index < 0)
            throw HostError("--param '" + setting + "': the plug-in has no parameter named '" +
                            key + "'");
    }

    char* end = nullptr;
    const double value = std::strtod(valueText.c_str(), &end);
    if (valueText.empty() || *end != '\0' || !std::isfinite(value))
        throw HostError("--param '" + setting + "': '" + valueText + "' is not a number");
    if (value < 0.0 || value > 1.0)
        throw HostError("--param '" + setting + "': value " + valueText +
                        " is outside 0..1");
    return {index, static_cast<float>(value)};
}
