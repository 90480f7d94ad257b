// Float32: a named 32-bit quantity of the signal path. Reading it widens to
// double, so every expression that uses it is evaluated in double precision;
// assigning to it rounds once to float. Writing the per-sample steps with it
// keeps "evaluate in double, round on every assignment" without casts.
#pragma once

struct Float32 {
    float value = 0.0f;

    Float32() = default;
    Float32(double v) : value(static_cast<float>(v)) {}  // NOLINT: rounding is the point
    operator double() const { return value; }             // NOLINT
};

static_assert(sizeof(Float32) == 4, "Float32 must stay a plain 32-bit float");
