// Counts what real-time code must not do. An executable that links
// realtime_watch.cpp has its allocation functions (operator new and delete
// in every form, malloc, calloc, realloc, free) and pthread_mutex_lock
// replaced by versions that count their calls on the thread where a Watch
// is alive. Code loaded with dlopen reaches them as well, through the C and
// C++ runtimes. Not for sanitizer builds: they bring allocators of their own.
#pragma once

namespace realtime_watch {

// Clears the counters and counts on this thread until destroyed.
class Watch {
public:
    Watch();
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
};

// Whether a Watch is counting on this thread (for counters of one's own,
// such as a host callback's).
bool watching();

long allocations();  // allocations and frees counted since the last Watch began
long locks();        // mutex locks counted since the last Watch began

}  // namespace realtime_watch
