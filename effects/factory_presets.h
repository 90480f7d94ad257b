// The named settings each effect ships with: the demo renders them, vsthost
// applies them by name (`render --preset`), and the LV2 bundles list them as
// presets. Parameters not named keep 0, as in every program of a new
// instance.
//
// Parameter indexes: Murkwell 0 Mix, 1 LP Freq, 2 LP Res, 3 E Attack,
// 4 E Release, 5 E Amount, 6 LFO Speed, 7 LFO Depth, 8 Delay Time, 9 FeedBack.
// Corvane 0 Mix, 1 Distortion, 2 Delay Time, 3 Feedback, 4 Band Freq,
// 5 Band Res, 6 LFO Speed, 7 LFO Depth. Tessary 0 Mix, 1 Delay Time (head
// speed), 2 Feedback, 3 Step Size (loop length), 4 LFO speed, 5 LFO depth.
// Pamblet 0 Mix, 1 Delay Time, 2 Feedback, 3 LFO speed, 4 LFO depth.
#pragma once

#include <cstdint>
#include <cstring>

struct PresetValue {
    int32_t index;
    float value;
};

struct FactoryPreset {
    const char* effect;       // "Murkwell"
    const char* name;         // "swept-lowpass-echo"
    const char* description;  // one line, what to listen for
    int32_t count;            // values given
    PresetValue values[10];
};

inline constexpr FactoryPreset kFactoryPresets[] = {
    {"Murkwell", "swept-lowpass-echo",
     "Resonant low-pass swept by the LFO at 0.6 Hz between about 700 Hz and 6 kHz, into a 375 ms echo "
     "(187 ms on the right) with feedback",
     7, {{0, 1.0f}, {1, 0.3f}, {2, 0.65f}, {6, 0.012f}, {7, 0.5f}, {8, 0.75f}, {9, 0.4f}}},
    {"Murkwell", "envelope-wah",
     "Resonant low-pass at its lowest cutoff, thrown open by each note's envelope and closing again "
     "within a tenth of a second: an auto-wah",
     6, {{0, 1.0f}, {1, 0.0f}, {2, 0.6f}, {3, 0.002f}, {4, 0.1f}, {5, 1.0f}}},
    {"Corvane", "distortion-sweeping-bands",
     "Waveshaping into two band-passes that the LFO moves in opposite directions between about 440 Hz "
     "and 5.3 kHz and back every 2 s",
     8, {{0, 1.0f}, {1, 0.1f}, {2, 0.25f}, {3, 0.0f}, {4, 0.24f}, {5, 0.9f}, {6, 0.05f}, {7, 0.11f}}},
    {"Corvane", "saturated-comb",
     "Soft saturation into a 4 ms delay with strong feedback: a metallic comb with teeth every 250 Hz",
     6, {{0, 0.5f}, {1, 0.05f}, {2, 0.1f}, {3, 0.75f}, {4, 0.3f}, {5, 0.3f}}},
    {"Tessary", "backwards-loop",
     "Read head running backwards through a 0.25 s loop, wet only, so every rising sound comes out falling",
     3, {{0, 1.0f}, {1, 0.6f}, {3, 0.5f}}},
    {"Tessary", "octave-up", "Read head at twice the write speed through a 0.1 s loop",
     3, {{0, 0.6f}, {1, 0.3f}, {3, 0.2f}}},
    {"Pamblet", "chorus", "8 ms / 4 ms taps moved by the full 1 ms LFO lag at 1 Hz",
     5, {{0, 0.5f}, {1, 0.2f}, {2, 0.1f}, {3, 0.2f}, {4, 1.0f}}},
    {"Pamblet", "flanger", "Under 1 ms of delay with strong feedback, swept slowly",
     5, {{0, 0.5f}, {1, 0.02f}, {2, 0.7f}, {3, 0.05f}, {4, 1.0f}}},
};

// The preset of that effect with that name, or null.
inline const FactoryPreset* findFactoryPreset(const char* effect, const char* name) {
    for (const FactoryPreset& preset : kFactoryPresets)
        if (std::strcmp(preset.effect, effect) == 0 && std::strcmp(preset.name, name) == 0) return &preset;
    return nullptr;
}
