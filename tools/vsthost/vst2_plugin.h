// The VST 2 backend: an effect library loaded through its exported entry
// (`VSTPluginMain` or `main`) and driven through its effect record only,
// the way a sequencer does.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "binding/effect_record.h"
#include "plugin_host.h"

// The callback every plug-in gets. Exposed for the request names in `info`.
VstIntPtr VST_CALL hostCallback(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                                void* ptr, float opt);
const char* hostOpcodeName(int32_t opcode);

// One open, resumed instance. The constructor loads the library, creates the
// instance, checks its record, opens it, sets sample rate and block size and
// resumes it; the destructor suspends and closes it.
class Vst2Plugin : public Plugin {
public:
    Vst2Plugin(const std::string& path, const OpenOptions& options);
    ~Vst2Plugin() override;

    PluginFormat format() const override { return PluginFormat::vst2; }
    // The effect name, else the product name, else the file's base name.
    std::string effectName() override;

    const AEffect& record() const { return *effect_; }
    const std::string& entryName() const { return entryName_; }
    int32_t numParams() const override { return effect_->numParams; }
    int32_t numPrograms() const override { return effect_->numPrograms; }
    int32_t numInputs() const override { return effect_->numInputs; }
    int32_t numOutputs() const override { return effect_->numOutputs; }

    VstIntPtr dispatch(int32_t opcode, int32_t index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    // A text the plug-in writes into a host buffer (names, labels, displays).
    std::string text(int32_t opcode, int32_t index = 0);
    VstIntPtr canDo(const std::string& word);

    std::string parameterName(int32_t index) override { return text(effGetParamName, index); }
    std::string parameterLabel(int32_t index) override { return text(effGetParamLabel, index); }
    std::string parameterDisplay(int32_t index) override { return text(effGetParamDisplay, index); }
    double parameter(int32_t index) override;
    std::string programName() { return text(effGetProgramName); }

    void process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) override;
    bool canReplace() const;

    // Host requests this instance has sent, by host opcode.
    const std::map<int32_t, int>& requests() const { return requests_; }

protected:
    void setParameterValue(int32_t index, float value) override;
    void selectProgram(int32_t program) override;

private:
    friend VstIntPtr VST_CALL hostCallback(AEffect*, int32_t, int32_t, VstIntPtr, void*, float);

    SharedLibrary library_;
    PluginMainProc entry_ = nullptr;
    std::string entryName_;
    std::map<int32_t, int> requests_;
    AEffect* effect_ = nullptr;
    bool resumed_ = false;
};
