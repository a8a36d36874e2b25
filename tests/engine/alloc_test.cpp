// The audio path allocates nothing: the built plug-in, loaded through our
// host, is counted while it processes.
//
// This binary replaces malloc and friends and operator new/delete with
// counting versions. It exports its symbols, so the dlopen'ed plug-in's C
// library calls bind to these; the plug-in's own (static, hidden) C++
// runtime allocates through malloc, so its operator new is counted too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/models.h"
#include "host/vsthost.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gCalls{0};

void count() {
  if (gCounting.load(std::memory_order_relaxed)) gCalls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  count();
  return __libc_realloc(p, size);
}
void free(void* p) {
  if (p != nullptr) count();
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  count();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

void* operator new(size_t size) {
  if (void* p = malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return ::operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {

constexpr int32_t kBlock = 256;

class Counted {
 public:
  Counted() {
    std::string error;
    library_ = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
    if (library_ == nullptr) {
      ADD_FAILURE() << error;
      return;
    }
    instance_ = host::Instance::create(library_, host::HostConfig(), &error);
    if (instance_ == nullptr) {
      ADD_FAILURE() << error;
      return;
    }
    // The host records every request; room for all of them beforehand, so
    // that only the plug-in can allocate while counting.
    instance_->requests().reserve(1 << 16);
    instance_->setSampleRate(48000.0f);
    instance_->setBlockSize(kBlock);
    for (int c = 0; c < 2; ++c) {
      in_[c].assign(kBlock, 0.0f);
      out_[c].assign(kBlock, 0.0f);
    }
  }

  bool ok() const { return instance_ != nullptr; }
  host::Instance& instance() { return *instance_; }

  // Heap calls made during `blocks` blocks of processReplacing.
  long countBlocks(int blocks) {
    float* inputs[2] = {in_[0].data(), in_[1].data()};
    float* outputs[2] = {out_[0].data(), out_[1].data()};
    long calls = 0;
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < kBlock; ++i) {
        // A burst every few blocks keeps the echoes busy.
        const float v = ((phase_++ / 97) % 7 == 0) ? 0.6f * ((phase_ % 13) / 6.0f - 1.0f) : 0.0f;
        in_[0][static_cast<size_t>(i)] = v;
        in_[1][static_cast<size_t>(i)] = -0.5f * v;
      }
      gCalls.store(0);
      gCounting.store(true);
      instance_->processReplacing(inputs, outputs, kBlock);
      gCounting.store(false);
      calls += gCalls.load();
    }
    return calls;
  }

 private:
  std::shared_ptr<host::Library> library_;
  std::unique_ptr<host::Instance> instance_;
  std::vector<float> in_[2];
  std::vector<float> out_[2];
  int phase_ = 0;
};

TEST(Allocation, TheFirstBlockPreparesAndAllocatesTheDelayMemory) {
  Counted c;
  ASSERT_TRUE(c.ok());
  // The counter sees the plug-in's allocations: the first block runs
  // prepare, which sizes the buffers.
  EXPECT_GT(c.countBlocks(1), 0);
  EXPECT_EQ(c.countBlocks(4), 0);
}

TEST(Allocation, NoModelAllocatesWhileProcessing) {
  Counted c;
  ASSERT_TRUE(c.ok());
  c.countBlocks(1);  // prepare
  for (int32_t m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(m);
    c.instance().setParameter(0, static_cast<float>(m) / static_cast<float>(kModelCount - 1));
    c.instance().setParameter(5, 0.9f);  // tweak high: pitch intervals, heads, bits
    EXPECT_EQ(c.countBlocks(40), 0);
  }
}

TEST(Allocation, BlocksThatCarryOutAPendingResetAllocateNothing) {
  Counted c;
  ASSERT_TRUE(c.ok());
  c.countBlocks(1);
  for (int p = 0; p < 16; ++p) {
    SCOPED_TRACE(p);
    c.instance().dispatch(vst2::effSetProgram, 0, p);  // raises the reset for the next block
    EXPECT_EQ(c.countBlocks(20), 0);
  }
}

}  // namespace
