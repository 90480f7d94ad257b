// Corvane's two-pole resonator, shared by `tick` and the block path.
#pragma once

#include <cmath>

#include "shell/float32.h"

namespace corvane {

// Two-pole resonator at normalized centre fc with pole radius q; a0 makes
// the gain at the centre exactly 1.
struct Resonator {
    Float32 a0, a1, b2;

    Resonator(Float32 fc, Float32 q) {
        if (fc > 1) fc = 1;
        else if (fc < 0) fc = 0;
        const Float32 c = std::cos(fc * 6.28318530718);
        a1 = 2 * q * c;
        const Float32 c2 = c * c;
        a0 = (1 - q) * std::sqrt((q - 4 * c2 + 2) * q + 1);
        b2 = -q * q;
    }

    // One output sample; the two previous outputs move along. A resonator
    // that overflowed starts again from silence: both previous outputs are
    // cleared, since keeping the older one would let it ring on at full
    // scale for ever, overflowing again and again.
    Float32 run(Float32 input, Float32& prev1, Float32& prev2) const {
        Float32 output = a0 * input + a1 * prev1 + b2 * prev2;
        if (!std::isfinite(double(output))) {
            prev2 = prev1 = 0;
            return 0;
        }
        prev2 = prev1;
        prev1 = output;
        return output;
    }
};

}  // namespace corvane
