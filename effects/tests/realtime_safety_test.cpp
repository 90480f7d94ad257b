// The audio path allocates nothing, frees nothing, takes no lock and calls
// no host. This executable replaces the allocation functions (operator new
// and delete in every form, malloc, calloc, realloc, free) and
// pthread_mutex_lock with counting versions, and counts calls of the host
// callback, while each effect processes blocks through both entries after
// construction, with parameter changes between blocks.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "effects/corvane/corvane.h"
#include "effects/murkwell/murkwell.h"
#include "effects/pamblet/pamblet.h"
#include "effects/tessary/tessary.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// Counting is on only on the thread that processes, while it processes.
thread_local bool watching = false;
std::atomic<long> allocations{0}, locks{0}, hostCalls{0};

void noteAllocation() {
    if (watching) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    noteAllocation();
    return __libc_realloc(block, size);
}
void free(void* block) {
    if (block != nullptr) noteAllocation();
    __libc_free(block);
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (watching) locks.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}
}

void* operator new(size_t size) {
    noteAllocation();
    if (void* block = __libc_malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept {
    if (block != nullptr) noteAllocation();
    __libc_free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }

namespace {

VstIntPtr VST_CALL countingHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
    if (watching) hostCalls.fetch_add(1, std::memory_order_relaxed);
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Watch {
    Watch() {
        allocations = locks = hostCalls = 0;
        watching = true;
    }
    ~Watch() { watching = false; }
};

// The counters see what they should: without this, a test that counts
// nothing would pass for the wrong reason.
TEST(RealtimeSafety, CountersSeeAllocationsLocksAndHostCalls) {
    {
        Watch watch;
        auto block = std::make_unique<float[]>(64);
        void* raw = std::malloc(16);
        std::free(raw);
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
        countingHost(nullptr, audioMasterIdle, 0, 0, nullptr, 0.0f);
    }
    EXPECT_EQ(allocations.load(), 4);  // new[], malloc, free, delete[]
    EXPECT_EQ(locks.load(), 1);
    EXPECT_EQ(hostCalls.load(), 1);
}

template <class Effect>
void expectProcessingAllocatesNothing() {
    auto effect = std::make_unique<Effect>(countingHost);
    std::vector<float> left(8192), right(8192), outLeft(8192), outRight(8192);
    for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = ((i * 7919) % 2001) / 1000.0f - 1.0f;
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    const int sizes[] = {0, 1, 7, 64, 256, 257, 512, 4096, 8192};
    {
        Watch watch;
        for (int round = 0; round < 36; ++round) {
            // Parameter changes between blocks: all of them, to values across the range.
            for (int32_t i = 0; i < Effect::kNumParams; ++i)
                effect->setParameter(i, static_cast<float>((round * 3 + i) % 7) / 6.0f);
            const int frames = sizes[round % 9];
            if (round % 2 == 0) effect->processReplacing(inputs, outputs, frames);
            else effect->process(inputs, outputs, frames);
        }
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(locks.load(), 0);
    EXPECT_EQ(hostCalls.load(), 0);
}

TEST(RealtimeSafety, MurkwellProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Murkwell>();
}
TEST(RealtimeSafety, CorvaneProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Corvane>();
}
TEST(RealtimeSafety, TessaryProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Tessary>();
}
TEST(RealtimeSafety, PambletProcessesWithoutAllocatingLockingOrCallingTheHost) {
    expectProcessingAllocatesNothing<Pamblet>();
}

}  // namespace
