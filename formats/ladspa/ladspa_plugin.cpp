// The LADSPA edition of one effect (FORMAT_EFFECT names its class): one
// plug-in per library, exported through ladspa_descriptor alone. The sample
// rate is ignored: every time is at 44,100 samples per second, as in the
// VST 2 libraries. The descriptor is constant data; everything an instance
// uses lives in the instance.
#include <ladspa.h>

#include <array>

#include "formats/common/effect_instance.h"
#include "port_names.h"

namespace {

using Effect = FORMAT_EFFECT;
using Instance = EffectInstance<Effect>;
using Info = Description<Effect>;

constexpr std::array<LADSPA_PortDescriptor, Instance::kPorts> portDescriptors() {
    std::array<LADSPA_PortDescriptor, Instance::kPorts> ports{};
    for (int p = 0; p < kAudioPorts; ++p)
        ports[p] = LADSPA_PORT_AUDIO | (kAudioPortTable[p].input ? LADSPA_PORT_INPUT : LADSPA_PORT_OUTPUT);
    for (uint32_t p = kAudioPorts; p < Instance::kPorts; ++p) ports[p] = LADSPA_PORT_CONTROL | LADSPA_PORT_INPUT;
    return ports;
}

// Controls carry real units (the adapter converts them): their ranges and
// default hints come from the unit table through format_describe.
constexpr std::array<LADSPA_PortRangeHint, Instance::kPorts> rangeHints() {
    std::array<LADSPA_PortRangeHint, Instance::kPorts> hints{};
    for (uint32_t p = kAudioPorts; p < Instance::kPorts; ++p) hints[p] = PortNames<Effect>::kControlHints[p - kAudioPorts];
    return hints;
}

constexpr auto kPortDescriptors = portDescriptors();
constexpr auto kRangeHints = rangeHints();
static_assert(std::size(PortNames<Effect>::kNames) == Instance::kPorts);
static_assert(std::size(PortNames<Effect>::kControlHints) == Instance::kControls);

LADSPA_Handle instantiate(const LADSPA_Descriptor*, unsigned long) { return Instance::create(); }

void connectPort(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
    if (port < Instance::kPorts) static_cast<Instance*>(handle)->connect(uint32_t(port), data);
}

void activate(LADSPA_Handle handle) { static_cast<Instance*>(handle)->activate(); }

void run(LADSPA_Handle handle, unsigned long frames) { static_cast<Instance*>(handle)->run(frames); }

void cleanup(LADSPA_Handle handle) { delete static_cast<Instance*>(handle); }

const LADSPA_Descriptor kDescriptor = {
    Info::kLadspaId,
    Info::kLabel,
    LADSPA_PROPERTY_HARD_RT_CAPABLE,
    Info::kName,
    "vst-effects",
    "Copyright the vst-effects authors",
    Instance::kPorts,
    kPortDescriptors.data(),
    PortNames<Effect>::kNames,
    kRangeHints.data(),
    nullptr,
    instantiate,
    connectPort,
    activate,
    run,
    nullptr,  // no run_adding
    nullptr,
    nullptr,  // deactivate: nothing to do
    cleanup,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index) {
    return index == 0 ? &kDescriptor : nullptr;
}
