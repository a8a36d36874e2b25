// Counts what the code under test asks of the C library while a probe is
// running: heap allocations and releases, lock acquisitions and writes to
// files or streams. The test binary exports its symbols, so a plug-in it
// loads binds its malloc, pthread_mutex_lock and stdio calls to the
// definitions in this binary (probe_common.cpp and one allocator probe).
//
// Counting is process-wide while armed; a test arms it only around calls
// into the plug-in that it makes itself, on one thread.
#pragma once

#include <cstdint>

namespace probe {

struct Counts {
  int64_t allocations = 0;  // malloc, calloc, realloc, aligned allocations, operator new
  int64_t releases = 0;     // free of a non-null pointer, operator delete
  int64_t locks = 0;        // mutex, read-write, spin lock and once-only acquisitions
  int64_t writes = 0;       // write(2) and the stdio output calls
  bool clean() const { return allocations == 0 && releases == 0 && locks == 0 && writes == 0; }
};

// [test thread] Zeroes the counters and starts counting.
void arm();
// [test thread] Stops counting and answers what was counted since arm().
Counts disarm();

// Used by the allocator probes and the wrappers.
bool armed();
void countAllocation();
void countRelease();
void countLock();
void countWrite();

}  // namespace probe
