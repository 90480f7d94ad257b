// An effect that overrides nothing but `process`: every answer it gives is
// the binding's own default. It counts its constructions and destructions so
// tests can see effClose destroy it.
#pragma once

#include "binding/extended_effect.h"

class TestEffect : public ExtendedEffect {
public:
    static constexpr int32_t kPrograms = 3;
    static constexpr int32_t kParams = 4;
    static inline int alive = 0;

    explicit TestEffect(HostCallback host) : ExtendedEffect(host, kPrograms, kParams) { ++alive; }
    ~TestEffect() override { --alive; }

    void process(float**, float**, int32_t) override {}
};
