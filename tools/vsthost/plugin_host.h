// Loading a VST 2 effect library and driving one instance of it from the
// outside, through its effect record only, the way a sequencer does.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "binding/effect_record.h"

// Every failure the host reports to the user: one line, no trace.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class ProcessMode { replacing, accumulating };

// What the host tells plug-ins about itself. One set for the whole process:
// the version request arrives before the plug-in has a record, so it cannot
// be tied to an instance.
struct HostSettings {
    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    ProcessMode mode = ProcessMode::replacing;
};
HostSettings& hostSettings();

// The callback every plug-in gets. Exposed for the request names in `info`.
VstIntPtr VST_CALL hostCallback(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                                void* ptr, float opt);
const char* hostOpcodeName(int32_t opcode);

// A loaded library and its entry point. Unloads on destruction.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    PluginMainProc entry() const { return entry_; }
    const std::string& entryName() const { return entryName_; }

private:
    void* handle_ = nullptr;
    PluginMainProc entry_ = nullptr;
    std::string entryName_;
};

// One open, resumed instance. The constructor loads the library, creates the
// instance, checks its record, opens it, sets sample rate and block size and
// resumes it; the destructor suspends and closes it.
class Plugin {
public:
    Plugin(const std::string& path, double sampleRate, int32_t blockSize);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const AEffect& record() const { return *effect_; }
    const std::string& path() const { return path_; }
    const std::string& entryName() const { return library_.entryName(); }
    int32_t numParams() const { return effect_->numParams; }
    int32_t numPrograms() const { return effect_->numPrograms; }
    int32_t numInputs() const { return effect_->numInputs; }
    int32_t numOutputs() const { return effect_->numOutputs; }

    VstIntPtr dispatch(int32_t opcode, int32_t index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    // A text the plug-in writes into a host buffer (names, labels, displays).
    std::string text(int32_t opcode, int32_t index = 0);
    VstIntPtr canDo(const std::string& word);

    std::string parameterName(int32_t index) { return text(effGetParamName, index); }
    std::string parameterLabel(int32_t index) { return text(effGetParamLabel, index); }
    std::string parameterDisplay(int32_t index) { return text(effGetParamDisplay, index); }
    float parameter(int32_t index);
    // Checked: the index must be a parameter, the value in [0, 1].
    void setParameter(int32_t index, float value);
    // Checked: the program must exist.
    void setProgram(int32_t program);
    std::string programName() { return text(effGetProgramName); }

    // Processes one block in the given mode. Accumulating adds onto what the
    // output buffers hold; the caller clears them when it wants plain output.
    void process(float** inputs, float** outputs, int32_t frames, ProcessMode mode);
    bool canReplace() const;

    // Host requests this instance has sent, by host opcode.
    const std::map<int32_t, int>& requests() const { return requests_; }

private:
    friend VstIntPtr VST_CALL hostCallback(AEffect*, int32_t, int32_t, VstIntPtr, void*, float);

    std::string path_;
    PluginLibrary library_;
    std::map<int32_t, int> requests_;
    AEffect* effect_ = nullptr;
    bool resumed_ = false;
};

// Parses "INDEX=VALUE" (INDEX may also be a parameter's name, spaces around
// it ignored) against the plug-in's parameters; throws HostError when the
// index or the value is not acceptable.
std::pair<int32_t, float> parseParameterSetting(Plugin& plugin, const std::string& setting);

// The text without its leading and trailing spaces.
std::string trimmed(const std::string& text);
// A string as printable text between double quotes: nothing trimmed,
// control and non-ASCII bytes escaped.
std::string quotedText(const std::string& text);
// A four-character code as text, non-printable characters escaped.
std::string fourCharText(int32_t code);
