// The LV2 edition of one effect (FORMAT_EFFECT names its class): one plug-in
// per library, exported through lv2_descriptor alone. The sample rate and
// the host's features are ignored: every time is at 44,100 samples per
// second, as in the VST 2 libraries.
#include <lv2/core/lv2.h>

#include "formats/common/effect_instance.h"

namespace {

using Effect = FORMAT_EFFECT;
using Instance = EffectInstance<Effect>;

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) {
    return Instance::create();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    static_cast<Instance*>(handle)->connect(port, data);
}

void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->activate(); }

void run(LV2_Handle handle, uint32_t frames) { static_cast<Instance*>(handle)->run(frames); }

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    Description<Effect>::kUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
