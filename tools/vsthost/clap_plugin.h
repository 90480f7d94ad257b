// The CLAP backend: a .clap file's entry initialised, its plug-in factory
// asked for the plug-in, and the plug-in driven through its params,
// audio-ports and state extensions, with a clap_host of this program's own
// (clap_plugin.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_host.h"

struct ClapDescriptorInfo {
    std::string id, name, vendor, url, version, description;
    std::vector<std::string> features;
    bool audioEffect = false;  // has the "audio-effect" feature
};

struct ClapPortInfo {
    bool input = false;
    uint32_t id = 0;
    std::string name, portType;
    uint32_t channels = 0;
    uint32_t flags = 0;
    uint32_t inPlacePair = 0;
};

struct ClapParameterInfo {
    uint32_t id = 0;
    uint32_t flags = 0;
    std::string name, module;
    double minValue = 0.0, maxValue = 1.0, defaultValue = 0.0;
};

class ClapPlugin : public Plugin {
public:
    ClapPlugin(const std::string& path, const OpenOptions& options);
    ~ClapPlugin() override;

    PluginFormat format() const override { return PluginFormat::clap; }
    std::string effectName() override { return chosen().name; }

    int32_t numParams() const override { return static_cast<int32_t>(parameters_.size()); }
    std::string parameterName(int32_t index) override { return parameters_[index].name; }
    std::string parameterLabel(int32_t) override { return ""; }
    std::string parameterDisplay(int32_t index) override;
    // Normalized: 0..1 over the parameter's range.
    double parameter(int32_t index) override;

    int32_t numInputs() const override { return inputChannels_; }
    int32_t numOutputs() const override { return outputChannels_; }
    void process(float** inputs, float** outputs, int32_t frames, ProcessMode mode) override;

    std::vector<uint8_t> saveState() override;
    void loadState(const std::vector<uint8_t>& data) override;

    // What `info` shows.
    std::string entryVersion() const;
    const std::vector<ClapDescriptorInfo>& plugins() const { return plugins_; }
    const ClapDescriptorInfo& chosen() const { return plugins_[chosen_]; }
    const std::vector<ClapPortInfo>& ports() const { return ports_; }
    const ClapParameterInfo& parameterInfo(int32_t index) const { return parameters_[index]; }
    // Latency in frames, or -1 when the plug-in has no latency extension.
    int64_t latency();
    // The host extensions the plug-in asked for, in order, each once.
    const std::vector<std::string>& extensionsAsked() const;

    struct Entry;
    struct Instance;

protected:
    void setParameterValue(int32_t index, float value) override;

private:
    // Hands the values set since the last block to the plug-in through
    // params.flush, so a state saved now holds them.
    void flushParameters();
    double plainParameter(int32_t index);

    std::unique_ptr<SharedLibrary> library_;
    std::unique_ptr<Entry> entry_;
    std::unique_ptr<Instance> instance_;
    std::vector<ClapDescriptorInfo> plugins_;
    size_t chosen_ = 0;
    std::vector<ClapPortInfo> ports_;
    std::vector<ClapParameterInfo> parameters_;
    int32_t inputChannels_ = 0, outputChannels_ = 0;
};
