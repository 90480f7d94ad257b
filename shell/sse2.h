// The SSE2 intrinsics of the effects' fast paths. On x86 (and in
// WebAssembly, whose compiler maps them itself) they are the real ones;
// elsewhere they come from SIMDe, which builds each from the machine's own
// vector instructions.
//
// One of SIMDe's differs from x86 in its result: on aarch64 its
// `_mm_cvtsd_ss` converts with rounding to odd (one instruction), where x86
// rounds to nearest, ties to even, as a plain double to float conversion
// does. It is replaced here by that conversion.
#pragma once

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86) || defined(__EMSCRIPTEN__)
#include <emmintrin.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/sse2.h>

namespace sse2_compat {
// The low lane of b converted to float in the current rounding mode (and
// flushed to zero when the mode says so), the upper lanes of a.
inline __m128 cvtsd_ss(__m128 a, __m128d b) {
    return _mm_move_ss(a, _mm_set_ss(static_cast<float>(_mm_cvtsd_f64(b))));
}
}  // namespace sse2_compat

#undef _mm_cvtsd_ss
#define _mm_cvtsd_ss(a, b) sse2_compat::cvtsd_ss((a), (b))
#endif
