// For each effect built with FX_TICK_<NAME>, a renderBlock that is the shell's
// reference loop (`tick` frame by frame) in place of the effect's fast path,
// whose source is then left out of the build. Both give the same samples;
// in WebAssembly the reference loop is the faster one for some effects.
#include "effects/corvane/corvane.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"

#define FX_TICK_RENDER(Effect) \
    void Effect::renderBlock(const float* right, int32_t frames) { BlockProcessing::renderBlock(right, frames); }

#ifdef FX_TICK_MURKWELL
FX_TICK_RENDER(Murkwell)
#endif
#ifdef FX_TICK_CORVANE
FX_TICK_RENDER(Corvane)
#endif
#ifdef FX_TICK_TESSARY
FX_TICK_RENDER(Tessary)
#endif
#ifdef FX_TICK_PAMBLET
FX_TICK_RENDER(Pamblet)
#endif
