// The VST3 backend: a bundle's module loaded, its factory asked for the
// class, and the component, its audio processor and its edit controller
// driven the way a host does, through the interfaces of the travesty
// headers. The host's own objects (application context, parameter changes,
// event lists, memory streams) live in vst3_plugin.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_host.h"

struct Vst3ClassInfo {
    std::string id;  // 32 hex digits, the four words of the class id
    std::string name, category, subCategories, vendor, version, sdkVersion;
    uint32_t classFlags = 0;
    bool audioModule = false;  // category "Audio Module Class"
};

struct Vst3BusInfo {
    bool input = false;
    bool event = false;
    std::string name;
    int32_t channels = 0;
    bool main = false;
    bool defaultActive = false;
};

struct Vst3ParameterInfo {
    uint32_t id = 0;
    std::string title, shortTitle, units;
    int32_t stepCount = 0;
    double defaultValue = 0.0;
    int32_t flags = 0;
};

class Vst3Plugin : public Plugin {
public:
    Vst3Plugin(const std::string& path, const OpenOptions& options);
    ~Vst3Plugin() override;

    PluginFormat format() const override { return PluginFormat::vst3; }
    std::string effectName() override { return chosen().name; }

    int32_t numParams() const override { return static_cast<int32_t>(parameters_.size()); }
    std::string parameterName(int32_t index) override { return parameters_[index].title; }
    std::string parameterLabel(int32_t index) override { return parameters_[index].units; }
    std::string parameterDisplay(int32_t index) override;
    double parameter(int32_t index) override;

    int32_t numInputs() const override { return inputChannels_; }
    int32_t numOutputs() const override { return outputChannels_; }
    void process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) override;

    std::vector<uint8_t> saveState() override;
    void loadState(const std::vector<uint8_t>& data) override;

    // What `info` shows.
    const std::string& modulePath() const { return modulePath_; }
    const std::vector<std::string>& entryPoints() const { return entryPoints_; }
    const std::string& factoryVendor() const { return factoryVendor_; }
    const std::vector<Vst3ClassInfo>& classes() const { return classes_; }
    const Vst3ClassInfo& chosen() const { return classes_[chosen_]; }
    // "the component itself", or the controller's class id.
    const std::string& controllerText() const { return controllerText_; }
    const std::vector<Vst3BusInfo>& buses() const { return buses_; }
    const Vst3ParameterInfo& parameterInfo(int32_t index) const { return parameters_[index]; }
    uint32_t latencySamples();
    uint32_t tailSamples();

    struct Module;
    struct Instance;

protected:
    void setParameterValue(int32_t index, float value) override;

private:
    // Hands the values set since the last block to the processor in a call
    // without frames, so a state saved now holds them.
    void flushParameters();

    std::unique_ptr<SharedLibrary> library_;
    std::unique_ptr<Module> module_;
    std::unique_ptr<Instance> instance_;
    std::string modulePath_;
    std::vector<std::string> entryPoints_;
    std::string factoryVendor_;
    std::vector<Vst3ClassInfo> classes_;
    size_t chosen_ = 0;
    std::string controllerText_;
    std::vector<Vst3BusInfo> buses_;
    std::vector<Vst3ParameterInfo> parameters_;
    int32_t inputChannels_ = 0, outputChannels_ = 0;
};

// The module file of a bundle for this platform
// (X.vst3/Contents/x86_64-linux/X.so, …/x86_64-win/X.vst3), or the path
// itself when it names a file.
std::string vst3ModulePath(const std::string& bundle);
