// Flush-to-zero and denormals-are-zero for the lifetime of the guard, with
// the caller's mode restored afterwards. Decaying filter and feedback states
// would otherwise spend long stretches in the slow subnormal range.
#pragma once

// WebAssembly has no flush-to-zero mode (subnormals are always kept), so
// there the guard does nothing.
#if (defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)) && !defined(__EMSCRIPTEN__)
#include <xmmintrin.h>

class DenormalGuard {
public:
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~DenormalGuard() { _mm_setcsr(saved); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
};
#else
class DenormalGuard {
public:
    DenormalGuard() {}  // user-provided: a guard that does nothing is not an unused variable
};
#endif
