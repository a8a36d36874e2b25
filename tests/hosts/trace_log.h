// The call log both tracing shims write (the VST 2.4 one here, the LV2 one
// in tests/lv2hosts/): one tab-separated line per event, "pid, thread,
// sequence number, kind, name, details", the thread numbered in order of its
// first line.
#pragma once

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

struct TraceLog {
  int fd = -1;  // an O_APPEND descriptor, or -1: nothing is written
  std::atomic<long> seq{0};
  std::mutex lock;  // guards threads
  std::map<pthread_t, int> threads;

  long nextSeq() { return seq.fetch_add(1) + 1; }

  int threadNumber() {
    std::lock_guard<std::mutex> g(lock);
    auto it = threads.find(pthread_self());
    if (it != threads.end()) return it->second;
    const int n = static_cast<int>(threads.size()) + 1;
    threads.emplace(pthread_self(), n);
    return n;
  }

  // One line, written with a single write() on the O_APPEND descriptor so
  // lines of several threads and processes never interleave.
  void vline(long sequence, const char* kind, const char* name, const char* fmt, va_list ap) {
    if (fd < 0) return;
    char details[1536];
    std::vsnprintf(details, sizeof details, fmt, ap);
    char text[2048];
    const int n =
        std::snprintf(text, sizeof text, "%d\tT%d\t%ld\t%s\t%s\t%s\n", static_cast<int>(getpid()),
                      threadNumber(), sequence, kind, name, details);
    if (n > 0) {
      const size_t len =
          static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
      if (write(fd, text, len) < 0) {
        // Nothing sensible to do: the trace is a diagnostic.
      }
    }
  }
};
