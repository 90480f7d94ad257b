/*
 * Counts heap allocations and mutex locks made on a thread while a Watch is alive, by replacing
 * malloc, calloc, realloc, free, the global new and delete operators and pthread_mutex_lock.
 * Constructing a Watch zeroes both shared counters and turns on the thread-local flag, and
 * destroying it turns the flag off. Each replacement counts, then forwards to the glibc allocator
 * or to the next pthread_mutex_lock.
 */
#include "realtime_watch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// Thread-local, so only the watching thread's calls are counted.
thread_local bool counting = false;
std::atomic<long> allocationCount{0}, lockCount{0};

void noteAllocation() {
    if (counting) allocationCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace realtime_watch {

Watch::Watch() {
    allocationCount = 0;
    lockCount = 0;
    counting = true;
}
Watch::~Watch() { counting = false; }

bool watching() { return counting; }
long allocations() { return allocationCount.load(); }
long locks() { return lockCount.load(); }

}  // namespace realtime_watch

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
    // Freeing null is passed on but not counted.
    if (block != nullptr) noteAllocation();
    __libc_free(block);
}
int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    // Looked up once, on the first call.
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting) lockCount.fetch_add(1, std::memory_order_relaxed);
    return real(mutex);
}
}

void* operator new(size_t size) {
    noteAllocation();
    // A zero-byte request asks for one byte, so each call gets a distinct non-null block.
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
