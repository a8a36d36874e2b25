// The binding linked into the test itself, where the test controls every
// allocation: operator new is replaced (it can be told to throw at the N-th
// allocation) and calloc/free are wrapped at link time (--wrap), so that
// creation can be made to fail at each step and nothing may leak. The same
// counters show that the audio path allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "effects/probe.h"
#include "vst/binding.h"

namespace {

// --- allocation control ---

std::atomic<long> gLiveNew{0};      // blocks from operator new not yet deleted
std::atomic<long> gNewCalls{0};     // every operator new
// With 2 stored here, two allocations pass and the third throws. The throwing one leaves -1
// behind, so the countdown disarms itself.
std::atomic<long> gFailAfter{-1};   // n >= 0: allocations left before one throws
std::atomic<long> gCallocCalls{0};  // calloc calls from code linked into this test
std::atomic<bool> gFailCalloc{false};
std::atomic<void*> gLastCalloc{nullptr};
std::atomic<bool> gLastCallocFreed{false};

// Both forms of operator new end here. A throw leaves before either counter moves, so a failed
// allocation counts neither as live nor as a call.
void* allocate(size_t size) {
  long left = gFailAfter.load();
  while (left >= 0) {
    // A failed exchange reloads left, so the loop retries with the current count and ends once
    // another thread has used it up.
    if (gFailAfter.compare_exchange_weak(left, left - 1)) {
      if (left == 0) {
        throw std::bad_alloc();  // this one fails; later ones succeed again
      }
      break;
    }
  }
  // malloc(0) may return null, which would be taken for a failure, while operator new has to
  // return a real block even for size 0.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  ++gLiveNew;
  ++gNewCalls;
  return block;
}

// Deleting null is legal. It must not lower gLiveNew, or the leak comparisons would no longer
// balance.
void release(void* block) {
  if (block != nullptr) {
    --gLiveNew;
    std::free(block);
  }
}

}  // namespace

// These replacements serve the whole test program. The array and sized forms share one pair of
// functions, so the counters balance whichever form a caller uses.
void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }

// With --wrap the linker sends calls to calloc to __wrap_calloc, and __real_calloc reaches the
// library's own function. free works the same way.
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void __real_free(void* block);

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  ++gCallocCalls;
  // The exchange reads and disarms in one step, so a single call fails. The attempt has already
  // been counted by then.
  if (gFailCalloc.exchange(false)) {
    return nullptr;
  }
  void* block = __real_calloc(count, size);
  gLastCalloc = block;
  gLastCallocFreed = false;
  return block;
}

extern "C" void __wrap_free(void* block) {
  // Tracks just the latest calloc block. The comparison comes before the real free, after which
  // the address could be handed out again.
  if (block != nullptr && block == gLastCalloc.load()) {
    gLastCallocFreed = true;
  }
  __real_free(block);
}

namespace {

// --- a host that records into this test ---

struct HostLog {
  int32_t calls = 0;
  int32_t lastOpcode = -1;
  vst2::AEffect* lastEffect = nullptr;
  intptr_t versionAnswer = vst2::kVstVersion;
};
// The host callback is a plain function and can carry no context, so its log has to be a global.
HostLog gHost;

intptr_t testHost(vst2::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
  ++gHost.calls;
  gHost.lastOpcode = opcode;
  gHost.lastEffect = effect;
  return opcode == vst2::audioMasterVersion ? gHost.versionAnswer : 0;
}

// The object comes from operator new, so it and what its constructor allocates that way take part
// in the countdown and in gLiveNew.
kiv::Plugin* makeRecorder() { return new probe::Recorder(); }

class InProcessTest : public ::testing::Test {
 protected:
  // Tests in one process share these globals. The running counters are not reset, which is why
  // tests compare them with a reading taken earlier.
  void SetUp() override {
    gHost = HostLog();
    gFailAfter = -1;
    gFailCalloc = false;
  }
  // A failed ASSERT leaves a test early. Without this, an armed countdown could throw inside the
  // test framework.
  void TearDown() override { gFailAfter = -1; }
};

TEST_F(InProcessTest, CreationFailingAtAnyAllocationReturnsNullAndLeaksNothing) {
  int32_t failures = 0;
  for (long n = 0;; ++n) {
    // The loop has no end condition of its own, so this bound stops it if creation keeps failing.
    ASSERT_LT(n, 10000) << "creation never succeeded";
    const long live = gLiveNew.load();
    gFailAfter = n;
    vst2::AEffect* effect = kiv::vst::createEffect(&testHost, &makeRecorder);
    // Disarmed before any check, since a failing EXPECT allocates its message. When creation
    // succeeds, part of the countdown may still be left.
    gFailAfter = -1;
    if (effect == nullptr) {
      EXPECT_EQ(gLiveNew.load(), live) << "allocation " << n;
      ++failures;
      continue;
    }
    // The first N that succeeds: the instance works and closes cleanly.
    EXPECT_EQ(effect->numParams, 5);
    // effClose destroys the instance, so effect must not be used after this call.
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(gLiveNew.load(), live);
    EXPECT_TRUE(gLastCallocFreed.load());
    break;
  }
  EXPECT_GT(failures, 10);  // the recorder makes many allocations, each one tried
}

TEST_F(InProcessTest, RecordAllocationFailureDestroysTheObject) {
  const long live = gLiveNew.load();
  const long callocs = gCallocCalls.load();
  gFailCalloc = true;
  EXPECT_EQ(kiv::vst::createEffect(&testHost, &makeRecorder), nullptr);
  // Exactly one more calloc: the failed record allocation is not retried.
  EXPECT_EQ(gCallocCalls.load(), callocs + 1);
  EXPECT_EQ(gLiveNew.load(), live);
}

TEST_F(InProcessTest, HostWithoutVersionOrFactoryWithoutObjectMakesNothing) {
  const long calls = gNewCalls.load();
  gHost.versionAnswer = 0;
  EXPECT_EQ(kiv::vst::createEffect(&testHost, &makeRecorder), nullptr);
  // gNewCalls also counts blocks already freed, so an equal value shows that the factory, which
  // uses new, did not run.
  EXPECT_EQ(gNewCalls.load(), calls);  // nothing was even attempted
  EXPECT_EQ(gHost.calls, 1);
  EXPECT_EQ(gHost.lastOpcode, vst2::audioMasterVersion);
  EXPECT_EQ(gHost.lastEffect, nullptr);

  gHost.versionAnswer = 1;  // any non-zero answer is accepted
  const long live = gLiveNew.load();
  EXPECT_EQ(kiv::vst::createEffect(&testHost, nullptr), nullptr);
  // A lambda without captures converts to the plain function pointer createEffect takes.
  EXPECT_EQ(kiv::vst::createEffect(&testHost, [] { return static_cast<kiv::Plugin*>(nullptr); }),
            nullptr);
  // The exception must end inside createEffect. The return type is spelled out because a body that
  // just throws would be deduced as void and not convert.
  EXPECT_EQ(
      kiv::vst::createEffect(&testHost, []() -> kiv::Plugin* { throw std::runtime_error("no"); }),
      nullptr);
  EXPECT_EQ(gLiveNew.load(), live);
}

TEST_F(InProcessTest, RecordAndObjectPointAtEachOtherAndRequestsCarryTheRecord) {
  vst2::AEffect* effect = kiv::vst::createEffect(&testHost, &makeRecorder);
  ASSERT_NE(effect, nullptr);
  auto* plugin = static_cast<kiv::Plugin*>(effect->object);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->effect, effect);
  EXPECT_EQ(reinterpret_cast<void*>(plugin->audioMaster), reinterpret_cast<void*>(&testHost));
  EXPECT_EQ(effect->user, nullptr);
  // testHost answers 0 to this opcode anyway, so the proof of delivery is in the logged opcode and
  // record below.
  EXPECT_EQ(plugin->hostCall(vst2::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f), 0);
  EXPECT_EQ(gHost.lastOpcode, vst2::audioMasterUpdateDisplay);
  EXPECT_EQ(gHost.lastEffect, effect);
  effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(InProcessTest, SteadyStateBlocksAllocateNothing) {
  vst2::AEffect* effect = kiv::vst::createEffect(&testHost, &makeRecorder);
  ASSERT_NE(effect, nullptr);
  // All buffers are allocated before the counters are read, so they do not show up in the
  // comparison.
  std::vector<float> left(256, 0.1f), right(256, 0.2f), outL(256), outR(256);
  float* in[2] = {left.data(), right.data()};
  float* out[2] = {outL.data(), outR.data()};
  vst2::VstMidiEvent note{};
  note.type = vst2::kVstMidiType;
  note.deltaFrames = 9;
  note.midiData[0] = static_cast<char>(0x90);
  // Laid out like the VST event list, with a count, a reserved field and the event pointers. One
  // event is announced and the second slot stays null.
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst2::VstEvent* events[2];
  } list{1, 0, {reinterpret_cast<vst2::VstEvent*>(&note), nullptr}};
  effect->processReplacing(effect, in, out, 256);  // the first block prepares
  const long calls = gNewCalls.load();
  const long callocs = gCallocCalls.load();
  for (int block = 0; block < 50; ++block) {
    effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, &list, 0.0f);
    effect->setParameter(effect, 2, 0.5f);
    effect->processReplacing(effect, in, out, 256);
  }
  // Comparing calls rather than live blocks also catches memory that is allocated and freed again
  // within one block.
  EXPECT_EQ(gNewCalls.load(), calls);
  EXPECT_EQ(gCallocCalls.load(), callocs);
  effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(InProcessTest, AllocationFailureInsideARequestAnswersZero) {
  vst2::AEffect* effect = kiv::vst::createEffect(&testHost, &makeRecorder);
  ASSERT_NE(effect, nullptr);
  auto dispatch = [effect](int32_t opcode, int32_t index, intptr_t value, void* ptr) {
    return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
  };
  // The JSON text and the chunk build into buffers that grow on first use.
  char* json = nullptr;
  // Zero makes the very next operator new throw. The countdown is then used up, so it is armed
  // again before the chunk request.
  gFailAfter = 0;
  EXPECT_EQ(dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 1, &json), 0);
  EXPECT_EQ(json, nullptr);
  void* chunk = nullptr;
  gFailAfter = 0;
  EXPECT_EQ(dispatch(vst2::effGetChunk, 0, 0, &chunk), 0);
  EXPECT_EQ(chunk, nullptr);
  gFailAfter = -1;
  // Both work afterwards.
  EXPECT_GT(dispatch(vst2::effVendorSpecific, kiv::kDescriptorRequestIndex, 1, &json), 0);
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json[0], '{');
  EXPECT_GT(dispatch(vst2::effGetChunk, 0, 0, &chunk), 0);
  EXPECT_NE(chunk, nullptr);
  dispatch(vst2::effClose, 0, 0, nullptr);
}

TEST_F(InProcessTest, ARecordWithoutAnObjectIsRefusedEverywhere) {
  vst2::AEffect bare{};
  // The magic is valid and object stays null, so a refusal can be put down to the missing object.
  bare.magic = vst2::kEffectMagic;
  char text[16] = "unchanged";
  for (int32_t opcode = -1; opcode <= 81; ++opcode) {
    EXPECT_EQ(kiv::vst::dispatcher(&bare, opcode, 0, 1, text, 1.0f), 0) << opcode;
  }
  EXPECT_EQ(kiv::vst::dispatcher(nullptr, vst2::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
  EXPECT_STREQ(text, "unchanged");
  kiv::vst::setParameter(&bare, 0, 0.5f);
  EXPECT_EQ(kiv::vst::getParameter(&bare, 0), 0.0f);
  float sample = 7.0f;
  // Both channels, input and output alike, point at one sample. An unchanged 7 shows that the call
  // neither processed nor cleared it.
  float* channels[2] = {&sample, &sample};
  kiv::vst::processReplacing(&bare, channels, channels, 1);
  EXPECT_EQ(sample, 7.0f);
}

TEST(CopyTextTest, CopiesUpToTheLimitAndAlwaysTerminates) {
  const struct {
    const char* source;
    int32_t limit;
    const char* expected;
  } cases[] = {
      {"ORVEL-9", 32, "ORVEL-9"}, {"Division", 7, "Divisio"},
      {"abc", 3, "abc"},          {"abc", 0, ""},
      {nullptr, 8, ""},           {"", 8, ""},
  };
  for (const auto& c : cases) {
    char buffer[40];
    // The 0x7F fill makes a missing terminator or a stray write visible.
    std::memset(buffer, 0x7F, sizeof buffer);
    kiv::vst::copyText(buffer, c.source, c.limit);
    EXPECT_STREQ(buffer, c.expected);
    // The limit leaves out the terminator: "Division" with limit 7 fills bytes 0 to 6, ends at
    // byte 7 and must leave byte 8 alone. A destination therefore needs limit + 1 bytes.
    EXPECT_EQ(buffer[std::strlen(c.expected) + 1], 0x7F);
  }
}

}  // namespace
