// The C interface of effects.wasm: the four effects for a page or a worklet,
// by handle, with buffers owned by each instance.
//
// Every instance is made the way a plug-in library's main makes it (a host
// callback that answers the version request), opened and resumed at
// 44,100 Hz like an offline host does, and processed through its record's
// processReplacing entry: the samples equal `vsthost render` on the VST 2
// library with one process call per fx_process call.
//
// Handles are small integers, not pointers, so a stale or made-up handle
// is recognised and ignored. Strings are returned in one static buffer,
// valid until the next call that returns a string.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "binding/effect_record.h"
#include "binding/plugin_main.h"
#include "effects/corvane/corvane.h"
#include "effects/factory_presets.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"
#include "formats/common/parameter_texts.h"
#include "formats/common/parameter_units.h"
#include "tools/vsthost/signals.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define FX_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define FX_EXPORT extern "C"
#endif

namespace {

constexpr int kMaxFrames = 4096;     // frames per fx_process call, and per buffer
constexpr int kMaxInstances = 256;   // live instances at once
constexpr double kSampleRate = 44100.0;

enum Kind { kMurkwell, kCorvane, kTessary, kPamblet, kKinds };
const char* const kKindNames[kKinds] = {"Murkwell", "Corvane", "Tessary", "Pamblet"};

// What the effects may ask of their host: the version (without it main
// makes no effect), the rate and the block size.
VstIntPtr VST_CALL hostCallback(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return 2400;
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(kSampleRate);
        case audioMasterGetBlockSize: return kMaxFrames;
        default: return 0;
    }
}

AEffect* createRecord(Kind kind) {
    switch (kind) {
        case kMurkwell: return createEffect<Murkwell>(hostCallback, pluginUniqueId(Murkwell::kOwnUniqueId));
        case kCorvane: return createEffect<Corvane>(hostCallback, pluginUniqueId(Corvane::kOwnUniqueId));
        case kTessary: return createEffect<Tessary>(hostCallback, pluginUniqueId(Tessary::kOwnUniqueId));
        case kPamblet: return createEffect<Pamblet>(hostCallback, pluginUniqueId(Pamblet::kOwnUniqueId));
        default: return nullptr;
    }
}

struct Instance {
    Kind kind;
    AEffect* record;
    float buffers[4][kMaxFrames];  // input left, input right, output left, output right

    VstIntPtr dispatch(int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    bool isParameter(int index) const { return index >= 0 && index < record->numParams; }
};

Instance* instances[kMaxInstances];

Instance* find(int handle) {
    if (handle < 1 || handle > kMaxInstances) return nullptr;
    return instances[handle - 1];
}

// The one string buffer. Larger than any text the effects write (the
// interface allows 8 characters, these effects write a few more).
char text[256];

// Text without the spaces the effects pad names and labels with.
const char* trimmedText() {
    text[sizeof text - 1] = '\0';
    const char* start = text;
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && std::isspace(static_cast<unsigned char>(start[length - 1]))) --length;
    std::memmove(text, start, length);
    text[length] = '\0';
    return text;
}

const char* dispatchedText(Instance& fx, int32_t opcode, int32_t index) {
    std::memset(text, 0, sizeof text);
    fx.dispatch(opcode, index, 0, text);
    return trimmedText();
}

bool isPreset(int i) {
    return i >= 0 && i < static_cast<int>(sizeof kFactoryPresets / sizeof kFactoryPresets[0]);
}

}  // namespace

FX_EXPORT int fx_effect_count(void) { return kKinds; }

FX_EXPORT const char* fx_effect_name(int kind) {
    return kind >= 0 && kind < kKinds ? kKindNames[kind] : nullptr;
}

FX_EXPORT int fx_create(const char* name) {
    if (name == nullptr) return 0;
    int kind = 0;
    while (kind < kKinds && std::strcmp(name, kKindNames[kind]) != 0) ++kind;
    if (kind == kKinds) return 0;
    int slot = 0;
    while (slot < kMaxInstances && instances[slot] != nullptr) ++slot;
    if (slot == kMaxInstances) return 0;

    auto* fx = new (std::nothrow) Instance{};
    if (fx == nullptr) return 0;
    fx->kind = static_cast<Kind>(kind);
    fx->record = createRecord(fx->kind);
    if (fx->record == nullptr) {
        delete fx;
        return 0;
    }
    fx->dispatch(effOpen);
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
    fx->dispatch(effSetBlockSize, 0, kMaxFrames);
    fx->dispatch(effMainsChanged, 0, 1);
    instances[slot] = fx;
    return slot + 1;
}

FX_EXPORT void fx_free(int handle) {
    Instance* fx = find(handle);
    if (fx == nullptr) return;
    fx->dispatch(effMainsChanged, 0, 0);
    fx->dispatch(effClose);  // deletes the effect object and its record
    delete fx;
    instances[handle - 1] = nullptr;
}

FX_EXPORT int fx_param_count(int handle) {
    Instance* fx = find(handle);
    return fx != nullptr ? fx->record->numParams : 0;
}

FX_EXPORT const char* fx_param_name(int handle, int index) {
    Instance* fx = find(handle);
    if (fx == nullptr || !fx->isParameter(index)) return nullptr;
    return dispatchedText(*fx, effGetParamName, index);
}

FX_EXPORT const char* fx_param_label(int handle, int index) {
    Instance* fx = find(handle);
    if (fx == nullptr || !fx->isParameter(index)) return nullptr;
    return dispatchedText(*fx, effGetParamLabel, index);
}

FX_EXPORT void fx_set_param(int handle, int index, float value) {
    Instance* fx = find(handle);
    if (fx == nullptr || !fx->isParameter(index)) return;
    fx->record->setParameter(fx->record, index, value);
}

FX_EXPORT float fx_get_param(int handle, int index) {
    Instance* fx = find(handle);
    if (fx == nullptr || !fx->isParameter(index)) return 0.0f;
    return fx->record->getParameter(fx->record, index);
}

// The display text the effect shows at `value`; the value it had is set
// again afterwards.
FX_EXPORT const char* fx_param_display(int handle, int index, float value) {
    Instance* fx = find(handle);
    if (fx == nullptr || !fx->isParameter(index)) return nullptr;
    const float saved = fx->record->getParameter(fx->record, index);
    fx->record->setParameter(fx->record, index, value);
    dispatchedText(*fx, effGetParamDisplay, index);
    fx->record->setParameter(fx->record, index, saved);
    return text;
}

// Where the page starts a new effect (as a new VST3 or CLAP instance does;
// the record itself starts at 0): the unit table's default, 0 for a bad
// handle or index.
FX_EXPORT float fx_param_default(int handle, int index) {
    Instance* fx = find(handle);
    if (fx == nullptr || !fx->isParameter(index)) return 0.0f;
    switch (fx->kind) {
        case kMurkwell: return startingValue<Murkwell>(uint32_t(index));
        case kCorvane: return startingValue<Corvane>(uint32_t(index));
        case kTessary: return startingValue<Tessary>(uint32_t(index));
        case kPamblet: return startingValue<Pamblet>(uint32_t(index));
        default: return 0.0f;
    }
}

FX_EXPORT const char* fx_param_text(int handle, int index, float value) {
    Instance* fx = find(handle);
    if (fx == nullptr || !fx->isParameter(index)) return nullptr;
    const auto i = static_cast<uint32_t>(index);
    bool written = false;
    switch (fx->kind) {
        case kMurkwell: written = parameterValueText<Murkwell>(i, value, text, sizeof text); break;
        case kCorvane: written = parameterValueText<Corvane>(i, value, text, sizeof text); break;
        case kTessary: written = parameterValueText<Tessary>(i, value, text, sizeof text); break;
        case kPamblet: written = parameterValueText<Pamblet>(i, value, text, sizeof text); break;
        default: break;
    }
    return written ? text : nullptr;
}

FX_EXPORT float* fx_input(int handle, int channel) {
    Instance* fx = find(handle);
    if (fx == nullptr || channel < 0 || channel > 1) return nullptr;
    return fx->buffers[channel];
}

FX_EXPORT float* fx_output(int handle, int channel) {
    Instance* fx = find(handle);
    if (fx == nullptr || channel < 0 || channel > 1) return nullptr;
    return fx->buffers[2 + channel];
}

// Frames beyond the buffers' length are not processed: a longer call
// would read and write past them.
FX_EXPORT void fx_process(int handle, int frames) {
    Instance* fx = find(handle);
    if (fx == nullptr || frames <= 0 || frames > kMaxFrames) return;
    float* inputs[2] = {fx->buffers[0], fx->buffers[1]};
    float* outputs[2] = {fx->buffers[2], fx->buffers[3]};
    fx->record->processReplacing(fx->record, inputs, outputs, frames);
}

FX_EXPORT int fx_demo_frames(void) { return static_cast<int>(makeDemoInput(kSampleRate).frames()); }

FX_EXPORT void fx_demo_input(float* out) {
    if (out == nullptr) return;
    const Audio demo = makeDemoInput(kSampleRate);
    std::memcpy(out, demo.samples.data(), demo.samples.size() * sizeof(float));
}

FX_EXPORT float* fx_alloc(int floats) {
    if (floats <= 0 || floats > (1 << 28)) return nullptr;
    return static_cast<float*>(std::calloc(static_cast<size_t>(floats), sizeof(float)));
}

FX_EXPORT void fx_dealloc(float* p) { std::free(p); }

FX_EXPORT int fx_preset_count(void) {
    return static_cast<int>(sizeof kFactoryPresets / sizeof kFactoryPresets[0]);
}

// Preset texts are constants: valid for the module's lifetime.
FX_EXPORT const char* fx_preset_effect(int i) { return isPreset(i) ? kFactoryPresets[i].effect : nullptr; }

FX_EXPORT const char* fx_preset_name(int i) { return isPreset(i) ? kFactoryPresets[i].name : nullptr; }

FX_EXPORT const char* fx_preset_description(int i) {
    return isPreset(i) ? kFactoryPresets[i].description : nullptr;
}

FX_EXPORT int fx_preset_value_count(int i) { return isPreset(i) ? kFactoryPresets[i].count : 0; }

FX_EXPORT int fx_preset_value_index(int i, int k) {
    if (!isPreset(i) || k < 0 || k >= kFactoryPresets[i].count) return -1;
    return kFactoryPresets[i].values[k].index;
}

FX_EXPORT float fx_preset_value(int i, int k) {
    if (!isPreset(i) || k < 0 || k >= kFactoryPresets[i].count) return 0.0f;
    return kFactoryPresets[i].values[k].value;
}
