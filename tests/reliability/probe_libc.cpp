// Allocator probe for builds without a sanitizer: this binary replaces the
// C library's allocation functions with counting ones that forward to the
// library's own implementation (__libc_malloc and friends, which glibc
// exports for exactly this purpose). The plug-in's C++ runtime is linked
// into the plug-in, and its operator new and delete end in malloc and free,
// so they are counted here as well; the same holds for this binary's.
#include <cerrno>
#include <cstddef>

#include "probe.h"

extern "C" {

void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* pointer, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void __libc_free(void* pointer) noexcept;

void* malloc(size_t size) noexcept {
  probe::countAllocation();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  probe::countAllocation();
  return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept {
  probe::countAllocation();
  return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept {
  if (pointer != nullptr) {
    probe::countRelease();
  }
  __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) noexcept {
  probe::countAllocation();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  probe::countAllocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  probe::countAllocation();
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) {
    return ENOMEM;
  }
  *out = pointer;
  return 0;
}

}  // extern "C"
