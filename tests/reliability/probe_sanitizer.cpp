// Allocator probe for the AddressSanitizer build: the sanitizer's runtime
// owns malloc and operator new there, so the probe counts through the
// allocator hooks the runtime offers instead of replacing the functions.
#include <cstddef>

#include "probe.h"

// The sanitizer runtime's hook installer (declared here: not every compiler
// ships the header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onAllocation)(const volatile void* pointer, size_t size),
    void (*onRelease)(const volatile void* pointer));

namespace {

// Called by the sanitizer's allocator for every allocation and release; must
// not allocate.
void onAllocation(const volatile void*, size_t) { probe::countAllocation(); }
void onRelease(const volatile void* pointer) {
  if (pointer != nullptr) {
    probe::countRelease();
  }
}

struct Installer {
  Installer() { __sanitizer_install_malloc_and_free_hooks(&onAllocation, &onRelease); }
} gInstaller;

}  // namespace
