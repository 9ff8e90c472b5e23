// Every thread of the library carries a name (as /proc and the tools show it), so that a reader
// can point at each one and say what it owns; the benchmarks count wake-ups per name.
#pragma once

#include <pthread.h>

namespace sa {

// At most 15 characters.
inline void nameThisThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

}  // namespace sa
