// One effect object as the VST3 and CLAP editions drive it: parameters by
// index with 0..1 values, blocks rendered in pieces between parameter
// changes, the saved state, and a return to the state of a new instance.
// A new instance holds the unit table's defaults (a setting that sounds),
// which the effect takes before its first frame.
//
// The parameter values live here, as 32-bit atomics any thread may set;
// render hands every value that changed since the last render to the
// effect's setParameter, so a block rendered in pieces, with values set
// between them, gives the samples of the VST 2 library driven with the same
// pieces and values. Values are clamped to [0, 1]; what is not a number is
// refused.
//
// Returning to a new instance's state on the audio thread (CLAP's reset)
// must not allocate: a fresh spare object waits for it, made and the old one
// freed on the main thread (replenish).
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "formats/common/parameter_units.h"
#include "formats/common/state_record.h"

template <class Effect>
class PluginCore {
public:
    static constexpr uint32_t kParams = Effect::kNumParams;
    static constexpr size_t kStateSize = state_record::size(kParams);

    PluginCore() {
        for (uint32_t i = 0; i < kParams; ++i) values[i].store(defaultValue(i), std::memory_order_relaxed);
    }
    ~PluginCore() {
        delete effect;
        delete spare.load();
        delete retired.load();
    }
    PluginCore(const PluginCore&) = delete;
    PluginCore& operator=(const PluginCore&) = delete;

    // Main thread, once: makes the effect object and its spare. False when
    // memory runs out.
    bool create() {
        effect = new (std::nothrow) Effect(nullptr);
        replenish();
        return effect != nullptr && spare.load() != nullptr;
    }

    // Any thread. False for an index beyond the effect's parameters or a
    // value that is not a number; other values are clamped to [0, 1].
    bool setParameter(uint32_t index, double value) {
        if (index >= kParams || std::isnan(value)) return false;
        values[index].store(float(std::clamp(value, 0.0, 1.0)), std::memory_order_relaxed);
        return true;
    }
    // Where parameter `index` of a new instance starts (0 beyond the
    // parameters).
    static float defaultValue(uint32_t index) { return startingValue<Effect>(index); }
    // The value last set (0 for an index beyond the parameters).
    float parameter(uint32_t index) const {
        return index < kParams ? values[index].load(std::memory_order_relaxed) : 0.0f;
    }

    // Audio thread. Renders `frames` frames with the values set so far. A
    // null input reads as silence, a null output is not written; inputs and
    // outputs may be the same buffers. 0 frames only hands over the values.
    void render(const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames) {
        handOverValues();
        if (frames == 0) return;
        used = true;
        const bool all = inLeft != nullptr && inRight != nullptr && outLeft != nullptr && outRight != nullptr;
        const uint32_t chunk = all ? kLargestCall : kScratch;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, chunk);
            float* in[2] = {inLeft != nullptr ? const_cast<float*>(inLeft) + done : silence,
                            inRight != nullptr ? const_cast<float*>(inRight) + done : silence};
            float* out[2] = {outLeft != nullptr ? outLeft + done : discard,
                             outRight != nullptr ? outRight + done : discard};
            effect->processReplacing(in, out, int32_t(n));
            done += n;
        }
    }

    // Main thread, while not processing: the state of a new instance,
    // keeping the parameter values. Nothing changes when memory runs out.
    void activate() {
        if (!used) return;
        Effect* fresh = new (std::nothrow) Effect(nullptr);
        if (fresh == nullptr) return;
        delete effect;
        effect = fresh;
        std::fill(std::begin(applied), std::end(applied), 0u);
        used = false;
    }

    // Audio thread, between blocks: the state of a new instance, keeping the
    // parameter values, through the spare object. Returns true when the spare
    // was used, so the caller asks for replenish on the main thread. Without
    // a spare (two restarts before the main thread ran) it makes a new object
    // where it is, which allocates.
    bool restart() {
        if (!used) return false;
        Effect* fresh = retired.load() == nullptr ? spare.exchange(nullptr) : nullptr;
        const bool fromSpare = fresh != nullptr;
        if (fresh == nullptr) fresh = new (std::nothrow) Effect(nullptr);
        if (fresh == nullptr) return false;
        Effect* old = effect;
        effect = fresh;
        std::fill(std::begin(applied), std::end(applied), 0u);
        used = false;
        if (fromSpare) retired.store(old);
        else delete old;
        return fromSpare;
    }

    // Main thread: frees the object restart put aside and makes a new spare.
    void replenish() {
        delete retired.exchange(nullptr);
        if (spare.load() == nullptr) spare.store(new (std::nothrow) Effect(nullptr));
    }

    // The parameter values as a state record of kStateSize bytes.
    void saveState(uint8_t* out) const {
        float v[kParams];
        for (uint32_t i = 0; i < kParams; ++i) v[i] = parameter(i);
        state_record::write(Effect::kOwnUniqueId, v, uint16_t(kParams), out);
    }
    // Takes the values of a record; false (nothing changed) for a record
    // that is not one of this effect's, whole and sound.
    bool loadState(const uint8_t* data, size_t size) {
        float v[kParams];
        if (!state_record::read(Effect::kOwnUniqueId, data, size, uint16_t(kParams), v)) return false;
        for (uint32_t i = 0; i < kParams; ++i) values[i].store(v[i], std::memory_order_relaxed);
        return true;
    }

private:
    static constexpr uint32_t kLargestCall = 1u << 30;  // frames per call fit an int32_t
    static constexpr uint32_t kScratch = 256;

    static uint32_t bitsOf(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    // Values set since the last render go to the effect (a new effect holds
    // +0.0, so the defaults reach it at the first render).
    void handOverValues() {
        for (uint32_t i = 0; i < kParams; ++i) {
            const float value = values[i].load(std::memory_order_relaxed);
            const uint32_t bits = bitsOf(value);
            if (bits == applied[i]) continue;
            applied[i] = bits;
            effect->setParameter(int32_t(i), value);
        }
    }

    Effect* effect = nullptr;
    std::atomic<Effect*> spare{nullptr};
    std::atomic<Effect*> retired{nullptr};
    bool used = false;
    std::atomic<float> values[kParams] = {};
    uint32_t applied[kParams] = {};
    float silence[kScratch] = {};  // never written: no output is pointed here
    float discard[kScratch] = {};
};
