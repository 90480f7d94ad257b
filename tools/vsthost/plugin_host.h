// One plug-in instance as the commands drive it, whatever its format: VST 2
// (an effect library and its record), VST3 (a bundle and its factory) or
// CLAP (a .clap file and its entry). Each format has its own backend
// (vst2_plugin, vst3_plugin, clap_plugin); the format is chosen from the
// path. The host drives plug-ins through their ABI only and links nothing of
// the project.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Every failure the host reports to the user: one line, no trace.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class ProcessMode { replacing, accumulating };

// What the host tells plug-ins about itself. One set for the whole process:
// the VST 2 version request arrives before the plug-in has a record, so it
// cannot be tied to an instance.
struct HostSettings {
    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    ProcessMode mode = ProcessMode::replacing;
};
HostSettings& hostSettings();

enum class PluginFormat { vst2, vst3, clap };
const char* formatName(PluginFormat format);
// `.vst3` (bundle folder or single file) is VST3, `.clap` CLAP, anything
// else a VST 2 library.
PluginFormat formatOfPath(const std::string& path);

// A loaded dynamic library. Unloads on destruction.
class SharedLibrary {
public:
    // `shown` names the library in messages (the path the user gave).
    SharedLibrary(const std::string& file, const std::string& shown);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported symbol's address, or null.
    void* symbol(const char* name) const;
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

struct OpenOptions {
    double sampleRate = 44100.0;
    int32_t blockSize = 512;
    // Which class (VST3: 32 hex digits or the class name) or plug-in (CLAP:
    // its id) of a file holding several; empty: the first audio effect.
    std::string pluginId;
};

// One instance, set up and ready to process: the constructor of each
// backend loads, creates, sets up and starts it; the destructor stops and
// releases everything in the reverse order.
class Plugin {
public:
    explicit Plugin(std::string path) : path_(std::move(path)) {}
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual PluginFormat format() const = 0;
    const std::string& path() const { return path_; }
    // The effect's own name (VST 2 effect or product name, VST3 class name,
    // CLAP plug-in name): what presets are looked up by.
    virtual std::string effectName() = 0;

    virtual int32_t numParams() const = 0;
    virtual std::string parameterName(int32_t index) = 0;
    virtual std::string parameterLabel(int32_t index) = 0;
    // The plug-in's text for the current value.
    virtual std::string parameterDisplay(int32_t index) = 0;
    // The current value, 0..1 (normalized for VST3 and CLAP).
    virtual double parameter(int32_t index) = 0;
    // Checked: the index must be a parameter, the value in [0, 1]. VST3 and
    // CLAP plug-ins receive it with the next processed block.
    void setParameter(int32_t index, float value);

    virtual int32_t numPrograms() const { return 0; }
    // Checked: the program must exist.
    void setProgram(int32_t program);

    // Channels of the main input and output.
    virtual int32_t numInputs() const = 0;
    virtual int32_t numOutputs() const = 0;
    // Processes one block. Accumulating (VST 2 only) adds onto what the
    // output buffers hold; the caller clears them when it wants plain output.
    virtual void process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) = 0;

    // The plug-in's state as it saves it, with every value set so far;
    // loading hands a saved state back. Both throw HostError for a format
    // without state, and loading for a state the plug-in refuses.
    virtual std::vector<uint8_t> saveState();
    virtual void loadState(const std::vector<uint8_t>& data);

protected:
    virtual void setParameterValue(int32_t index, float value) = 0;
    virtual void selectProgram(int32_t /*program*/) {}

private:
    std::string path_;
};

// Loads the plug-in at `path` in the format its path names.
std::unique_ptr<Plugin> openPlugin(const std::string& path, const OpenOptions& options);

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
// Line breaks as spaces, trailing spaces removed.
std::string oneLine(std::string text);
bool equalIgnoringCase(const std::string& a, const std::string& b);
