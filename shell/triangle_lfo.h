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
