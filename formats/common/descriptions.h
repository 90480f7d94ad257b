// What the LV2 and LADSPA editions tell a host about each effect beyond its
// parameter names (which come from the effect's own name table): the URI,
// the LADSPA identifier and label, the LV2 class, a one-line summary and what
// each parameter's 0..1 value means in real units.
//
// The URIs and LADSPA identifiers are what saved sessions refer to: they must
// never change.
#pragma once

#include "effects/corvane/corvane.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"

// Declared but never defined: only the four effects below have a description, and naming a member
// of Description for any other type will not compile.
template <class Effect>
struct Description;

template <>
struct Description<Murkwell> {
    // kName is the display name, and kLabel is its lower-case form, which serves as the LADSPA
    // label.
    static constexpr const char* kName = "Murkwell";
    static constexpr const char* kLabel = "murkwell";
    static constexpr const char* kUri = "urn:vst-effects:murkwell";
    // Each effect takes its own identifier, 6931 to 6934 in header order, so a new effect needs
    // one none of these use.
    static constexpr unsigned long kLadspaId = 6931;
    static constexpr const char* kLv2Class = "lv2:LowpassPlugin";
    static constexpr const char* kSummary = "Swept resonant low-pass into a two-tap echo";
    // Sized by the effect's parameter count and read in parameter order: an extra entry fails to
    // compile, and a missing one leaves a null pointer at the end.
    static constexpr const char* kUnits[Murkwell::kNumParams] = {
        "Dry/wet blend: 0 to 100 % wet",
        "Base cutoff of the four-stage low-pass: 0 to 1 (normalised; the modulated cutoff is held in 0.1 to 1)",
        "Resonance: 0 to 4 (self-oscillation territory above about 0.7)",
        "Envelope follower attack: 0 to 1 s time constant",
        "Envelope follower release: 0 to 1 s time constant",
        "How far the envelope opens the cutoff: 0 to +1",
        "Triangle LFO rate: 0 to 50 Hz",
        "LFO sweep of the cutoff: 0 to +-0.5",
        "Echo lag, left tap (the right tap lags half of it): 0 to 500 ms (0 turns the echo off)",
        "Left echo fed back into the line: 0 to 100 %",
    };
};

template <>
struct Description<Corvane> {
    static constexpr const char* kName = "Corvane";
    static constexpr const char* kLabel = "corvane";
    static constexpr const char* kUri = "urn:vst-effects:corvane";
    static constexpr unsigned long kLadspaId = 6932;
    static constexpr const char* kLv2Class = "lv2:DistortionPlugin";
    static constexpr const char* kSummary = "Distortion, short delay and two opposed swept band-passes";
    // The ranges repeat the scales in ParameterUnits<Corvane>: the delay scale of 0.04 s gives 40
    // ms at 1, and the drive is 20 times the value, so a change to one table goes with the other.
    static constexpr const char* kUnits[Corvane::kNumParams] = {
        "Dry/wet blend (the dry part is the delayed, shaped signal): 0 to 100 % wet",
        "Waveshaper drive: off at 0, drive 0 to 20",
        "Delay lag: 0 to 40 ms",
        "Delayed signal fed back: 0 to 100 %",
        "Centre of both band-passes: 0 to 22,050 Hz",
        "Resonance (pole radius): 0 to 0.9 (held at 0.9 above)",
        "Triangle LFO rate: 0 to 10 Hz",
        "Sweep, left centre down while the right goes up, and back: 0 to 44,100 Hz x phase "
        "(centres are held at 0 Hz)",
    };
};

template <>
struct Description<Tessary> {
    static constexpr const char* kName = "Tessary";
    static constexpr const char* kLabel = "tessary";
    static constexpr const char* kUri = "urn:vst-effects:tessary";
    static constexpr unsigned long kLadspaId = 6933;
    static constexpr const char* kLv2Class = "lv2:DelayPlugin";
    static constexpr const char* kSummary = "A loop played by its own read head";
    // Speed is 5 - 10 x value: 0.4 gives 1x, 0.5 gives 0 (frozen), 0.6 gives -1x and 1 gives -5x.
    static constexpr const char* kUnits[Tessary::kNumParams] = {
        "Dry/wet blend: 0 to 100 % wet",
        "Read-head speed: +5x at 0, 1x near 0.4, frozen at 0.5, -1x (backwards) at 0.6, -5x at 1",
        "Left output fed back into the loop: 0 to 100 %",
        "Loop length: 5 ms (up to 0.01) to 500 ms",
        "Triangle LFO rate: 0 to 5 Hz",
        "LFO push of the read head (the right output reads ahead of the left): 0 to 1 ms",
    };
};

template <>
struct Description<Pamblet> {
    static constexpr const char* kName = "Pamblet";
    static constexpr const char* kLabel = "pamblet";
    static constexpr const char* kUri = "urn:vst-effects:pamblet";
    static constexpr unsigned long kLadspaId = 6934;
    static constexpr const char* kLv2Class = "lv2:ChorusPlugin";
    static constexpr const char* kSummary = "Two modulated short taps: chorus, flanger, slap-back";
    // At 0 the lag acts as value 0.001, which is 0.001 x 40 ms = 0.04 ms, hence the lower end of
    // the lag text.
    static constexpr const char* kUnits[Pamblet::kNumParams] = {
        "Dry/wet blend: 0 to 100 % wet",
        "Left tap lag (the right tap lags half as much): 0.04 ms (at 0) to 40 ms",
        "Left tap fed back: 0 to 100 %",
        "Triangle LFO rate: 0 to 5 Hz",
        "LFO lengthening of both lags: 0 to 1 ms",
    };
};

// The audio ports, first in every edition: the two inputs, then the two
// outputs; one control input per parameter follows, in parameter order.
struct AudioPort {
    const char* symbol;
    const char* name;
    // True for the two ports the effect reads from.
    bool input;
};
// The control port of parameter i is port kAudioPorts + i, and EffectInstance::connect subtracts
// this to find the parameter.
inline constexpr int kAudioPorts = 4;
// The order is fixed: EffectInstance takes ports 0 and 1 as inputs and 2 and 3 as outputs, so
// reordering entries would swap what the host connects.
inline constexpr AudioPort kAudioPortTable[kAudioPorts] = {
    {"in_left", "In Left", true},
    {"in_right", "In Right", true},
    {"out_left", "Out Left", false},
    {"out_right", "Out Right", false},
};
