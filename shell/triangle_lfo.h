// The triangle LFO all four effects use: the phase moves by `step` per
// sample and reflects at 1 and at 0.
#pragma once

#include "float32.h"

inline void advanceTriangle(Float32& lfoPhase, bool& lfoRising, double step) {
    if (lfoRising) {
        lfoPhase = lfoPhase + step;
        if (lfoPhase > 1) {
            lfoRising = false;
            lfoPhase = lfoPhase - 1;
            lfoPhase = 1 - lfoPhase;
        }
    } else {
        lfoPhase = lfoPhase - step;
        if (lfoPhase < 0) {
            lfoRising = true;
            lfoPhase = lfoPhase * -1;
        }
    }
}

// The same step on a plain float, for the block paths. Sums and differences
// of two floats are float operations: the step above takes them in double
// and rounds, which gives the same float.
inline void advanceTriangle(float& phase, bool& rising, float step) {
    if (rising) {
        phase = phase + step;
        if (phase > 1.0f) {
            rising = false;
            phase = phase - 1.0f;
            phase = 1.0f - phase;
        }
    } else {
        phase = phase - step;
        if (phase < 0.0f) {
            rising = true;
            phase = -phase;
        }
    }
}
