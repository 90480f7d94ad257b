// A minimal host for the LV2 and LADSPA libraries of the build: where each
// library is, and one instance of either format behind one interface.
#pragma once

#include <ladspa.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <string>

enum class Format { lv2, ladspa };

// The bundle directory ends in a slash, so a file name can be appended directly; for example, a
// name of Pamblet gives LV2_DIR/Pamblet.lv2/.
inline std::string bundlePath(const std::string& name) { return std::string(LV2_DIR) + "/" + name + ".lv2/"; }

// An LV2 library sits inside its bundle and is named after the effect's name, while a LADSPA
// library sits directly in LADSPA_DIR and is named after its label.
inline std::string libraryPath(Format format, const std::string& name, const std::string& label) {
    return format == Format::lv2 ? bundlePath(name) + name + ".so" : std::string(LADSPA_DIR) + "/" + label + ".so";
}

// One instance in either format, driven through its descriptor.
class Instance {
public:
    virtual ~Instance() = default;
    virtual void connect(uint32_t port, float* data) = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual void run(uint32_t frames) = 0;

    // The four audio ports in port order.
    void connectAudio(float* inLeft, float* inRight, float* outLeft, float* outRight) {
        connect(0, inLeft);
        connect(1, inRight);
        connect(2, outLeft);
        connect(3, outRight);
    }
};

class Lv2Instance : public Instance {
public:
    Lv2Instance(const LV2_Descriptor* d, const std::string& bundle) : d(d) {
        const LV2_Feature* const none[] = {nullptr};
        // The instantiate call may return null, and valid() reports this; the destructor then
        // skips cleanup.
        handle = d->instantiate(d, 48000.0, bundle.c_str(), none);  // the rate must not matter
    }
    ~Lv2Instance() override {
        if (handle != nullptr) d->cleanup(handle);
    }
    void connect(uint32_t port, float* data) override { d->connect_port(handle, port, data); }
    void activate() override { d->activate(handle); }
    void deactivate() override { d->deactivate(handle); }
    void run(uint32_t frames) override { d->run(handle, frames); }
    // The connect, activate and run methods assume a non-null handle, so callers check valid()
    // first.
    bool valid() const { return handle != nullptr; }

private:
    const LV2_Descriptor* d;
    LV2_Handle handle;
};

class LadspaInstance : public Instance {
public:
    explicit LadspaInstance(const LADSPA_Descriptor* d) : d(d), handle(d->instantiate(d, 96000)) {}
    ~LadspaInstance() override {
        if (handle != nullptr) d->cleanup(handle);
    }
    void connect(uint32_t port, float* data) override { d->connect_port(handle, port, data); }
    // A LADSPA descriptor may leave activate or deactivate null, as the plug-in's own descriptor
    // does for deactivate.
    void activate() override {
        if (d->activate != nullptr) d->activate(handle);
    }
    void deactivate() override {
        if (d->deactivate != nullptr) d->deactivate(handle);
    }
    void run(uint32_t frames) override { d->run(handle, frames); }
    bool valid() const { return handle != nullptr; }

private:
    const LADSPA_Descriptor* d;
    LADSPA_Handle handle;
};

