// Lock and output wrappers of the probe (probe.h). Each wrapper counts when
// the probe is armed and forwards to the next definition in the lookup
// order (the C library, or a sanitizer's interceptor in front of it).
//
// This file includes no C library header on purpose: the wrappers are
// defined with C linkage and opaque pointer types, so their declarations
// cannot clash with the library's own.
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>

#include "probe.h"

namespace probe {
namespace {

std::atomic<bool> gArmed{false};
std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gReleases{0};
std::atomic<int64_t> gLocks{0};
std::atomic<int64_t> gWrites{0};

}  // namespace

void arm() {
  gAllocations.store(0);
  gReleases.store(0);
  gLocks.store(0);
  gWrites.store(0);
  gArmed.store(true);
}

Counts disarm() {
  gArmed.store(false);
  Counts c;
  c.allocations = gAllocations.load();
  c.releases = gReleases.load();
  c.locks = gLocks.load();
  c.writes = gWrites.load();
  return c;
}

bool armed() { return gArmed.load(std::memory_order_relaxed); }
void countAllocation() {
  if (armed()) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
void countRelease() {
  if (armed()) gReleases.fetch_add(1, std::memory_order_relaxed);
}
void countLock() {
  if (armed()) gLocks.fetch_add(1, std::memory_order_relaxed);
}
void countWrite() {
  if (armed()) gWrites.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace probe

namespace {

// The next definition of `name` after this binary's. Looked up on first use
// and kept; dlsym itself neither locks through these wrappers nor writes.
template <typename Fn>
Fn next(std::atomic<Fn>& slot, const char* name) {
  Fn fn = slot.load(std::memory_order_acquire);
  if (fn == nullptr) {
    fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    slot.store(fn, std::memory_order_release);
  }
  return fn;
}

using LockFn = int (*)(void*);
using OnceFn = int (*)(void*, void (*)());
using WriteFn = long (*)(int, const void*, size_t);
using FwriteFn = size_t (*)(const void*, size_t, size_t, void*);
using FputsFn = int (*)(const char*, void*);
using FputcFn = int (*)(int, void*);
using VfprintfFn = int (*)(void*, const char*, va_list);

std::atomic<LockFn> gMutexLock{nullptr};
std::atomic<LockFn> gMutexTrylock{nullptr};
std::atomic<LockFn> gRdlock{nullptr};
std::atomic<LockFn> gWrlock{nullptr};
std::atomic<LockFn> gSpinLock{nullptr};
std::atomic<OnceFn> gOnce{nullptr};
std::atomic<WriteFn> gWrite{nullptr};
std::atomic<FwriteFn> gFwrite{nullptr};
std::atomic<FputsFn> gFputs{nullptr};
std::atomic<FputcFn> gFputc{nullptr};
std::atomic<VfprintfFn> gVfprintf{nullptr};

// Resolve everything before any test arms the probe.
struct Resolver {
  Resolver() {
    next(gMutexLock, "pthread_mutex_lock");
    next(gMutexTrylock, "pthread_mutex_trylock");
    next(gRdlock, "pthread_rwlock_rdlock");
    next(gWrlock, "pthread_rwlock_wrlock");
    next(gSpinLock, "pthread_spin_lock");
    next(gOnce, "pthread_once");
    next(gWrite, "write");
    next(gFwrite, "fwrite");
    next(gFputs, "fputs");
    next(gFputc, "fputc");
    next(gVfprintf, "vfprintf");
  }
} gResolver;

}  // namespace

extern "C" {

int pthread_mutex_lock(void* mutex) noexcept {
  probe::countLock();
  return next(gMutexLock, "pthread_mutex_lock")(mutex);
}
int pthread_mutex_trylock(void* mutex) noexcept {
  probe::countLock();
  return next(gMutexTrylock, "pthread_mutex_trylock")(mutex);
}
int pthread_rwlock_rdlock(void* lock) noexcept {
  probe::countLock();
  return next(gRdlock, "pthread_rwlock_rdlock")(lock);
}
int pthread_rwlock_wrlock(void* lock) noexcept {
  probe::countLock();
  return next(gWrlock, "pthread_rwlock_wrlock")(lock);
}
int pthread_spin_lock(void* lock) noexcept {
  probe::countLock();
  return next(gSpinLock, "pthread_spin_lock")(lock);
}

// One-time initialisation (call_once, the C++ runtime's lazy set-up) waits
// on a lock when another thread is in it: counted as a lock.
int pthread_once(void* once, void (*init)()) noexcept {
  probe::countLock();
  return next(gOnce, "pthread_once")(once, init);
}

long write(int fd, const void* data, size_t size) {
  probe::countWrite();
  return next(gWrite, "write")(fd, data, size);
}
size_t fwrite(const void* data, size_t size, size_t count, void* stream) {
  probe::countWrite();
  return next(gFwrite, "fwrite")(data, size, count, stream);
}
int fputs(const char* text, void* stream) {
  probe::countWrite();
  return next(gFputs, "fputs")(text, stream);
}
int fputc(int c, void* stream) {
  probe::countWrite();
  return next(gFputc, "fputc")(c, stream);
}
int vfprintf(void* stream, const char* format, va_list args) {
  probe::countWrite();
  return next(gVfprintf, "vfprintf")(stream, format, args);
}
int fprintf(void* stream, const char* format, ...) {
  probe::countWrite();
  va_list args;
  va_start(args, format);
  const int written = next(gVfprintf, "vfprintf")(stream, format, args);
  va_end(args);
  return written;
}

}  // extern "C"
