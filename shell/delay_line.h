// Helpers for the effects' delay lines: 44,105 samples inside the effect
// object, indexed by truncated float positions.
#pragma once

#include <cmath>
#include <cstdint>

#include "float32.h"

constexpr int32_t kDelayLineSize = 44105;

// A position's slot: truncation toward zero. Positions stay in range for
// every parameter value in [0, 1]; the clamp only keeps that promise if a
// position ever is not.
inline int32_t delayIndex(double position) {
    if (!(position > 0.0)) return 0;
    if (position >= kDelayLineSize - 1) return kDelayLineSize - 1;
    return static_cast<int32_t>(position);
}

// Stores a sum into a delay slot. A sum that overflows a float (feedback at
// full scale near the largest float) would circulate for ever as infinity or
// NaN; the slot gets silence instead.
inline void storeFinite(float& slot, double value) {
    const float rounded = static_cast<float>(value);
    slot = std::isfinite(rounded) ? rounded : 0.0f;
}

// Moves a write position one slot on and back to 0 once it passes `last`.
inline void advanceWritePos(Float32& writePos, double last) {
    writePos = writePos + 1;
    if (writePos > last) writePos = 0;
}
