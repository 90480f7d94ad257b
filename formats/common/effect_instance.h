// One effect object behind the port-based interfaces of LV2 and LADSPA: the
// host connects a buffer to each port (four audio ports, then one control
// input per parameter) and calls run with a frame count.
//
// The control ports carry real units (ms, Hz, percent...): run turns every
// control value that changed since the last run into the parameter value it
// means with parameterFromPort (parameter_units.h) and hands that to
// setParameter, unclamped (processing clamps what it uses, as for VST 2),
// then calls processReplacing on the connected buffers, which may be the same
// for inputs and outputs. processReplacing sets flush-to-zero and
// denormals-are-zero for the call and restores the host's mode. A port left
// unconnected (NULL) is silence for an input, discarded for an output, and
// keeps the last value for a control. activate puts the instance back into
// the state of a new one, keeping the control values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "formats/common/descriptions.h"
#include "formats/common/parameter_units.h"

template <class Effect>
class EffectInstance {
public:
    static constexpr uint32_t kControls = Effect::kNumParams;
    static constexpr uint32_t kPorts = kAudioPorts + kControls;

    // A new instance, or null when memory runs out.
    static EffectInstance* create() {
        auto* instance = new (std::nothrow) EffectInstance;
        if (instance == nullptr) return nullptr;
        instance->effect = new (std::nothrow) Effect(nullptr);
        if (instance->effect == nullptr) {
            delete instance;
            return nullptr;
        }
        return instance;
    }

    ~EffectInstance() { delete effect; }
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // Ports beyond the last are ignored; NULL disconnects.
    void connect(uint32_t port, void* data) {
        if (port < kAudioPorts) {
            audio[port] = static_cast<float*>(data);
            connected = std::all_of(audio, audio + kAudioPorts, [](float* p) { return p != nullptr; });
        } else if (port < kPorts) controls[port - kAudioPorts] = static_cast<const float*>(data);
    }

    // A fresh effect object with the control values handed over so far. An
    // instance that has not run since it was made or last reset is fresh
    // already; if memory runs out, the old object stays.
    void activate() {
        if (!used) return;
        Effect* fresh = new (std::nothrow) Effect(nullptr);
        if (fresh == nullptr) return;
        delete effect;
        effect = fresh;
        for (uint32_t i = 0; i < kControls; ++i)
            if (handedOver[i]) effect->setParameter(int32_t(i), parameterOf(i, valueOf(applied[i])));
        used = false;
    }

    void run(uint64_t frames) {
        if (frames == 0) return;
        used = true;
        for (uint32_t i = 0; i < kControls; ++i) {
            if (controls[i] == nullptr) continue;
            const float value = *controls[i];
            const uint32_t bits = bitsOf(value);
            if (handedOver[i] && bits == applied[i]) continue;
            applied[i] = bits;
            handedOver[i] = true;
            effect->setParameter(int32_t(i), parameterOf(i, value));
        }
        // Any audio port left unconnected goes through the scratch buffers:
        // silence in, discarded out.
        const uint64_t chunk = connected ? kLargestCall : kScratch;
        for (uint64_t done = 0; done < frames;) {
            const int32_t n = int32_t(std::min(frames - done, chunk));
            float* buffers[kAudioPorts];
            for (int p = 0; p < kAudioPorts; ++p)
                buffers[p] = audio[p] != nullptr ? audio[p] + done : p < 2 ? silence : discard;
            effect->processReplacing(buffers, buffers + 2, n);
            done += uint64_t(n);
        }
    }

private:
    static constexpr uint64_t kLargestCall = 1u << 30;  // frames per call fit an int32_t
    static constexpr uint64_t kScratch = 256;

    EffectInstance() = default;

    static uint32_t bitsOf(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    static float parameterOf(uint32_t control, float port) {
        return parameterFromPort(ParameterUnits<Effect>::kUnits[control], port);
    }
    static float valueOf(uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    Effect* effect = nullptr;
    bool used = false;
    bool connected = false;  // every audio port has a buffer
    float* audio[kAudioPorts] = {};
    const float* controls[kControls] = {};
    // Bit patterns of the port values handed over, where one was: a new
    // effect holds parameter value 0, which is no port value's in general.
    uint32_t applied[kControls] = {};
    bool handedOver[kControls] = {};
    float silence[kScratch] = {};      // never written: no output is ever pointed here
    float discard[kScratch] = {};
};
