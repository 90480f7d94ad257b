// Flush-to-zero and denormals-are-zero for the lifetime of the guard, with
// the caller's mode restored afterwards. Decaying filter and feedback states
// would otherwise spend long stretches in the slow subnormal range, and the
// renders of every native build must flush alike to give the same samples.
#pragma once

#include <cstdint>

// FloatControl: the floating-point control register of the machine and the
// bits of it that flush subnormal numbers to zero.
#if (defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)) && !defined(__EMSCRIPTEN__)
#include <xmmintrin.h>

struct FloatControl {
    using Word = unsigned;
    // MXCSR: flush-to-zero for results, denormals-are-zero for inputs.
    static constexpr Word kFlushToZero = 0x8000 | 0x0040;
    static constexpr Word kRounding = 0x6000;  // both set: toward zero
    static Word read() { return _mm_getcsr(); }
    static void write(Word word) { _mm_setcsr(word); }
};
#define HAVE_FLOAT_CONTROL 1
#elif defined(__aarch64__)
struct FloatControl {
    using Word = uint64_t;
    // FPCR.FZ flushes subnormal inputs and results alike, scalar and vector.
    static constexpr Word kFlushToZero = Word{1} << 24;
    static constexpr Word kRounding = Word{3} << 22;  // both set: toward zero
    static Word read() {
        Word word;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(word));
        return word;
    }
    static void write(Word word) { __asm__ __volatile__("msr fpcr, %0" : : "r"(word) : "memory"); }
};
#define HAVE_FLOAT_CONTROL 1
#elif !defined(__EMSCRIPTEN__)
// A native build without the guard would keep subnormal numbers and render
// tails that differ from every other build.
#error "denormal_guard.h: no flush-to-zero mode known for this architecture"
#endif

#ifdef HAVE_FLOAT_CONTROL
class DenormalGuard {
public:
    DenormalGuard() : saved(FloatControl::read()) { FloatControl::write(saved | FloatControl::kFlushToZero); }
    ~DenormalGuard() { FloatControl::write(saved); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    FloatControl::Word saved;
};
#else
// WebAssembly has no flush-to-zero mode (subnormals are always kept), so
// there the guard does nothing.
class DenormalGuard {
public:
    DenormalGuard() {}  // user-provided: a guard that does nothing is not an unused variable
};
#endif
