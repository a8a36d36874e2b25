// The state chunk: its exact bytes, round trips, older versions, the
// normalized-or-plain rule, refusals, partial restores, the extra block and
// data that tries to overflow the bounds checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "alloc_count.h"
#include "test_effects.h"

namespace kiv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value, so appending never alters the caller's vector. The tests use it to
// hang raw bytes, such as a length with no text behind it, after what the builder can express.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Chunk writer for hand-made chunks.
struct ChunkBuilder {
  // Public so that a chain can end in .bytes. The chain hands out references to a temporary, so
  // the vector has to be copied or used up within the same full expression.
  Bytes bytes;
  // The count goes into the header as given and is never compared with the records added later.
  // That lets a test claim 0xFFFFFFFF records and supply one.
  ChunkBuilder(uint32_t version, uint32_t count) {
    bytes = {'K', 'I', 'V', 'P'};
    u32(version);
    u32(count);
  }
  // Shifts the value out lowest byte first, so the result does not depend on the byte order of the
  // machine: 0xABCD becomes CD AB 00 00.
  ChunkBuilder& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Copies the bit pattern instead of converting the number, so NaN and infinity reach the chunk
  // as they are.
  ChunkBuilder& f32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return u32(bits);
  }
  // The length takes a single byte, so the text must not exceed 255 bytes; a longer one would have
  // its length cut to the low eight bits while all its text was still written.
  ChunkBuilder& id(const std::string& text) {
    bytes.push_back(static_cast<uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // A record from version 2 on: length byte, text, plain value, normalized value. For "repeats"
  // that is 1 + 7 + 4 + 4 = 16 bytes.
  ChunkBuilder& record(const std::string& text, float plain, float normalized) {
    return id(text).f32(plain).f32(normalized);
  }
  // Versions 0 and 1 carry no normalized value, so the same record is 12 bytes long.
  ChunkBuilder& recordV1(const std::string& text, float plain) { return id(text).f32(plain); }
};

// Comparing bits is stricter than comparing floats: it tells 0.0 from -0.0 and lets a NaN equal
// itself.
uint32_t bitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

bool load(Plugin& fx, const Bytes& bytes) { return fx.setChunk(bytes.data(), bytes.size()); }

// One "repeats" parameter on a linear 0..100 range.
class RepeatsEffect : public RecordingEffect {
 public:
  // The default of 35 is 0.35 normalized. Tests in which nothing may be restored look for exactly
  // that value.
  RepeatsEffect() { addParameter(floatParam("repeats", 0, 100, 35)); }
};

// Several kinds of parameter, so round trips see every mapping.
class MixedEffect : public RecordingEffect {
 public:
  // The order of these calls fixes the indices the tests use: 0 time, 1 repeats, 2 tweak, 3 steps,
  // 4 choice, 5 sync. A new parameter belongs at the end, and the hook counts of six and the
  // six-entry value list must grow with it.
  MixedEffect() {
    addParameter(floatParam("time", 20, 2500, 380, 1, true, 0));
    addParameter(floatParam("repeats", 0, 100, 35));
    addParameter(floatParam("tweak", -1, 1, 0, 0.3f));
    addParameter(intParam("steps", -5, 5, 0));
    addParameter(choiceParamOf(15));
    addParameter(boolParam("sync", 0));
  }
};

TEST(StateChunk, ExampleBytes) {
  RepeatsEffect fx;
  const Plugin::ChunkView chunk = fx.getChunk();
  const Bytes expected = {0x4B, 0x49, 0x56, 0x50, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                          0x00, 0x07, 0x72, 0x65, 0x70, 0x65, 0x61, 0x74, 0x73, 0x00, 0x00,
                          0x0C, 0x42, 0x33, 0x33, 0xB3, 0x3E, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(chunk.data, chunk.data + chunk.size), expected);
  // The view points into the plugin's own buffer and owns nothing, which is why other tests copy
  // the bytes out before they ask for another chunk.
  EXPECT_EQ(chunk.data, fx.chunkBuffer.data());
}

TEST(StateChunk, RoundTripRestoresEveryCellBitForBit) {
  MixedEffect source;
  // Normalized values, one per parameter. Some are deliberately off the grid: 0.62 on the -5..5
  // integer range falls between two steps, so a restore that went through the plain value could
  // not return the same bits.
  const float values[] = {0.123456789f, 0.777f, 0.31f, 0.62f, 0.49f, 1.0f};
  for (int32_t i = 0; i < source.numParams(); ++i) source.setParamNormalized(i, values[i]);
  source.extraOut = {9, 8, 7};
  const Plugin::ChunkView chunk = source.getChunk();
  const Bytes bytes(chunk.data, chunk.data + chunk.size);

  MixedEffect target;
  ASSERT_TRUE(load(target, bytes));
  for (int32_t i = 0; i < target.numParams(); ++i) {
    EXPECT_EQ(bitsOf(target.getParamNormalized(i)), bitsOf(values[i])) << "param " << i;
  }
  ASSERT_EQ(target.hookCalls.size(), 6u);
  // The hook runs once per restored record, in record order, and receives the plain value rather
  // than the normalized one.
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(target.hookCalls[i], (HookCall{i, source.getParamPlain(i)}));
  }
  EXPECT_EQ(target.extraIn, (Bytes{9, 8, 7}));
  EXPECT_EQ(target.loadExtraCalls, 1);
  EXPECT_TRUE(target.resetPending.load());

  // Written again, the same bytes (the buffer is reused, not appended to).
  const Plugin::ChunkView again = source.getChunk();
  EXPECT_EQ(Bytes(again.data, again.data + again.size), bytes);
  // The target has no extra state of its own; its parameter records match.
  const Plugin::ChunkView copy = target.getChunk();
  // The last 7 bytes of the source chunk are the 4-byte extra size and its 3 bytes of data. The
  // target writes a size of zero in their place, and everything before must be identical.
  EXPECT_EQ(Bytes(copy.data, copy.data + copy.size),
            (Bytes(bytes.begin(), bytes.end() - 7) + Bytes{0, 0, 0, 0}));
}

TEST(StateChunk, OldVersionsRestoreFromPlainValues) {
  for (uint32_t version : {0u, 1u}) {
    MixedEffect fx;
    const Bytes bytes = ChunkBuilder(version, 3)
                            .recordV1("repeats", 80.0f)
                            .recordV1("steps", 2.4f)
                            .recordV1("choice", 20.0f)
                            .u32(2)
                            .u32(0xABCD)  // 2 extra bytes, then junk
                            .bytes;
    // With no normalized value to lean on, the plain one goes through the parameter's own mapping:
    // 80 becomes 0.8, 2.4 steps rounds to 2, and choice 20 is held at the last index, 14.
    ASSERT_TRUE(load(fx, bytes)) << "version " << version;
    EXPECT_EQ(fx.getParamNormalized(1), 0.8f);
    EXPECT_EQ(fx.getParamPlain(3), 2.0f);
    EXPECT_EQ(fx.getParamPlain(4), 14.0f);
    EXPECT_EQ(fx.extraIn, (Bytes{0xCD, 0xAB}));
  }
}

TEST(StateChunk, NormalizedValueIsUsedOnlyWhenItReproducesThePlainValue) {
  struct Case {
    const char* what;
    float plain;
    float normalized;
    float stored;
  };
  // The next float above 0.35. It maps back to about 35, so it passes the tolerance, and the bit
  // comparison shows that it was stored itself and not recomputed from 35.
  const float nearly = std::nextafter(0.35f, 1.0f);
  // The tolerance for a plain value of 35.002 is 36.002 * 1e-4 = 0.0036. Normalized 0.35 gives 35,
  // which is 0.002 away and accepted; from 35.004 it is 0.004 away, so the plain value is
  // converted instead. With 500 against 0.9 the difference is 410, and the plain value is then
  // held at the top of the range.
  const std::vector<Case> cases = {
      {"exact pair", 35.0f, 0.35f, 0.35f},
      {"within tolerance keeps the exact normalized bits", 35.0f, nearly, nearly},
      {"inside the tolerance (|plain|+1)*1e-4", 35.002f, 0.35f, 0.35f},
      {"just outside it", 35.004f, 0.35f, 35.004f / 100.0f},
      {"range changed: plain wins", 80.0f, 0.5f, 0.8f},
      {"normalized below 0", 20.0f, -1.0f, 0.2f},
      {"normalized above 1", 20.0f, 2.0f, 0.2f},
      {"normalized NaN", 20.0f, std::nanf(""), 0.2f},
      {"normalized inf", 20.0f, INFINITY, 0.2f},
      {"plain out of range", 500.0f, 0.9f, 1.0f},
      {"infinite plain: the tolerance is infinite too", -INFINITY, 0.3f, 0.3f},
  };
  for (const Case& c : cases) {
    RepeatsEffect fx;
    ASSERT_TRUE(load(fx, ChunkBuilder(2, 1).record("repeats", c.plain, c.normalized).u32(0).bytes));
    EXPECT_EQ(bitsOf(fx.getParamNormalized(0)), bitsOf(c.stored)) << c.what;
    // Whichever of the two values is chosen, the hook runs exactly once.
    EXPECT_EQ(fx.hookCalls.size(), 1u) << c.what;
  }
}

TEST(StateChunk, NaNPlainValueRestoresNothing) {
  // A NaN plain value agrees with no normalized value, not even a valid 0.5, and cannot be
  // converted itself, so the record is passed over.
  for (float normalized : {std::nanf(""), 0.5f}) {
    RepeatsEffect fx;
    fx.setParamNormalized(0, 0.6f);
    // Drops whatever the setup call recorded, so the check below sees only calls made by the load.
    fx.hookCalls.clear();
    ASSERT_TRUE(load(fx, ChunkBuilder(2, 2)
                             .record("repeats", std::nanf(""), normalized)
                             .record("repeats", std::nanf(""), normalized)
                             .bytes));
    EXPECT_EQ(fx.getParamNormalized(0), 0.6f);
    EXPECT_TRUE(fx.hookCalls.empty());
    // Skipping a record is not a failure: the load still succeeds and asks for a reset.
    EXPECT_TRUE(fx.resetPending.load());
  }
  RepeatsEffect v1;
  ASSERT_TRUE(load(v1, ChunkBuilder(1, 1).recordV1("repeats", std::nanf("")).bytes));
  EXPECT_EQ(v1.getParamNormalized(0), 0.35f);
  EXPECT_TRUE(v1.hookCalls.empty());
}

TEST(StateChunk, RecordsMatchByIdentifier) {
  MixedEffect fx;
  const Bytes bytes = ChunkBuilder(2, 5)
                          .record("gone", 1.0f, 1.0f)
                          .record("repeat", 10.0f, 0.1f)    // a prefix is not a match
                          .record("repeatss", 10.0f, 0.1f)  // nor is a longer id
                          .record("sync", 1.0f, 1.0f)
                          .record("sync", 0.0f, 0.0f)  // the later record wins
                          .u32(0)
                          .bytes;
  ASSERT_TRUE(load(fx, bytes));
  EXPECT_EQ(fx.getParamNormalized(1), 0.35f);
  EXPECT_EQ(fx.getParamPlain(5), 0.0f);
  // Duplicates are not merged. Each matching record is applied as it is read, so the hook sees the
  // 1 before the final 0.
  EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{5, 1.0f}, {5, 0.0f}}));
  EXPECT_EQ(fx.loadExtraCalls, 0);
}

TEST(StateChunk, RefusalsChangeNothing) {
  const Bytes good = ChunkBuilder(2, 1).record("repeats", 80.0f, 0.8f).u32(0).bytes;
  Bytes badMagic = good;
  badMagic[0] = 'k';
  Bytes badLastMagic = good;
  badLastMagic[3] = 'Q';
  struct Case {
    const char* what;
    const uint8_t* data;
    size_t size;
  };
  // The header is 12 bytes, so eleven is the longest input that is too short for it. The null case
  // passes a plausible size, so the pointer itself has to be checked.
  const std::vector<Case> cases = {
      {"null", nullptr, good.size()},
      {"eleven bytes", good.data(), 11},
      {"empty", good.data(), 0},
      {"first byte", badMagic.data(), badMagic.size()},
      {"fourth byte", badLastMagic.data(), badLastMagic.size()},
  };
  for (const Case& c : cases) {
    RepeatsEffect fx;
    EXPECT_FALSE(fx.setChunk(c.data, c.size)) << c.what;
    EXPECT_EQ(fx.getParamNormalized(0), 0.35f) << c.what;
    EXPECT_TRUE(fx.hookCalls.empty()) << c.what;
    // A refused chunk must not request a reset either, or a bad load would still interrupt the
    // running effect.
    EXPECT_FALSE(fx.resetPending.load()) << c.what;
  }
}

TEST(StateChunk, HeaderWithoutRecordsIsAccepted) {
  // With a count of 0 the 12-byte header is a whole chunk, whatever the version, and the load
  // counts as successful although no parameter changes.
  for (uint32_t version : {0u, 2u, 7u, 0xFFFFFFFFu}) {
    MixedEffect fx;
    EXPECT_TRUE(load(fx, ChunkBuilder(version, 0).bytes)) << version;
    EXPECT_TRUE(fx.hookCalls.empty());
    EXPECT_TRUE(fx.resetPending.load());
    EXPECT_EQ(fx.loadExtraCalls, 0);
  }
}

TEST(StateChunk, FutureVersionReadsLikeVersionTwo) {
  MixedEffect fx;
  ASSERT_TRUE(load(fx, ChunkBuilder(3, 1).record("repeats", 80.0f, 0.8f).u32(0).bytes));
  EXPECT_EQ(fx.getParamNormalized(1), 0.8f);
}

TEST(StateChunk, CutInTheThirdRecordKeepsTheFirstTwo) {
  MixedEffect source;
  for (int32_t i = 0; i < source.numParams(); ++i) source.setParamNormalized(i, 0.9f);
  source.extraOut = {1, 2, 3};
  const Plugin::ChunkView chunk = source.getChunk();
  // Header 12, "time" record 13, "repeats" record 16, then "tweak" (14).
  const size_t thirdRecord = 12 + 13 + 16;
  // The cuts run from 41, where the third record is promised but has no bytes at all, to 54, one
  // byte short of its end at 55.
  for (size_t cut = thirdRecord; cut < thirdRecord + 14; ++cut) {
    MixedEffect fx;
    // Records are applied while reading and are not rolled back, so false here means partly
    // restored, unlike a refusal at the header.
    EXPECT_FALSE(fx.setChunk(chunk.data, cut)) << "cut at " << cut;
    EXPECT_EQ(fx.hookCalls.size(), 2u);
    EXPECT_EQ(fx.getParamNormalized(0), 0.9f);
    EXPECT_EQ(fx.getParamNormalized(1), 0.9f);
    // Tweak keeps its default, plain 0, which is converted through its own mapping because the
    // normalized default is not written out anywhere.
    EXPECT_EQ(fx.getParamNormalized(2), fx.params[2].toNormalized(0.0f));
    EXPECT_EQ(fx.loadExtraCalls, 0);
    EXPECT_FALSE(fx.resetPending.load());
  }
}

TEST(StateChunk, ExtraBlockIsDeliveredOnlyWhenComplete) {
  const Bytes records = ChunkBuilder(2, 1).record("repeats", 80.0f, 0.8f).bytes;
  struct Case {
    const char* what;
    Bytes tail;
    int calls;
    Bytes delivered;
  };
  const std::vector<Case> cases = {
      {"no extra block at all", {}, 0, {}},
      {"one to three stray bytes", {5, 0, 0}, 0, {}},
      {"extraSize 0", {0, 0, 0, 0}, 0, {}},
      {"complete", {2, 0, 0, 0, 0xAA, 0xBB}, 1, {0xAA, 0xBB}},
      {"more bytes than claimed", {1, 0, 0, 0, 0xAA, 0xBB}, 1, {0xAA}},
      {"one byte short", {3, 0, 0, 0, 0xAA, 0xBB}, 0, {}},
      {"extraSize 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, 0, {}},
      {"extraSize 0x80000000", {0x00, 0x00, 0x00, 0x80, 1}, 0, {}},
  };
  for (const Case& c : cases) {
    RepeatsEffect fx;
    Bytes bytes = records;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    // A missing, short or oversized extra block never fails the load, since the parameters are
    // already restored by then. Only the delivery is left out, and bytes beyond the claimed size
    // are ignored. The huge sizes would wrap a 32-bit sum of position and size.
    EXPECT_TRUE(load(fx, bytes)) << c.what;
    EXPECT_EQ(fx.getParamNormalized(0), 0.8f) << c.what;
    EXPECT_EQ(fx.loadExtraCalls, c.calls) << c.what;
    EXPECT_EQ(fx.extraIn, c.delivered) << c.what;
    EXPECT_TRUE(fx.resetPending.load()) << c.what;
  }
}

TEST(StateChunk, HostileCountsAndLengthsStopAtTheEndOfTheData) {
  struct Case {
    const char* what;
    Bytes bytes;
    int hooks;
  };
  // The zeros case still holds one whole record: an empty id takes 1 + 4 + 4 = 9 of the 12 bytes
  // and matches no parameter. The next record finds 3 bytes and stops the load, hence no hook
  // call.
  const std::vector<Case> cases = {
      {"paramCount 0xFFFFFFFF with one record",
       ChunkBuilder(2, 0xFFFFFFFFu).record("repeats", 80.0f, 0.8f).bytes, 1},
      {"paramCount 0xFFFFFFFF with trailing zeros",
       ChunkBuilder(2, 0xFFFFFFFFu).u32(0).u32(0).u32(0).bytes, 0},
      {"idLength 255 as the last byte", ChunkBuilder(2, 1).bytes + Bytes{0xFF}, 0},
      {"idLength 255 and a short tail", ChunkBuilder(2, 1).bytes + Bytes(200, 0xFF), 0},
      {"version 1, id runs past the end", ChunkBuilder(1, 1).bytes + Bytes{0x07, 'r', 'e'}, 0},
      {"plain value cut", ChunkBuilder(2, 1).id("repeats").bytes + Bytes{0, 0}, 0},
      {"normalized value cut", ChunkBuilder(2, 1).id("repeats").f32(80.0f).bytes + Bytes{0}, 0},
  };
  for (const Case& c : cases) {
    RepeatsEffect fx;
    EXPECT_FALSE(load(fx, c.bytes)) << c.what;
    EXPECT_EQ(static_cast<int>(fx.hookCalls.size()), c.hooks) << c.what;
    EXPECT_FALSE(fx.resetPending.load()) << c.what;
  }
}

TEST(StateChunk, ChunkLoadAllocatesNothing) {
  MixedEffect source;
  source.extraOut = Bytes(64, 0x5A);
  const Plugin::ChunkView chunk = source.getChunk();
  const Bytes bytes(chunk.data, chunk.data + chunk.size);
  MixedEffect fx;
  // The recording vectors belong to the test effect and would allocate as they grow. Reserving
  // room for the 6 hook calls and 64 extra bytes leaves only the loader's own allocations to be
  // counted.
  fx.hookCalls.reserve(64);
  fx.extraIn.reserve(64);
  const long before = allocationCount();
  ASSERT_TRUE(load(fx, bytes));
  EXPECT_EQ(allocationCount() - before, 0);
  EXPECT_EQ(fx.extraIn.size(), 64u);
}

TEST(StateChunk, LongIdentifiersAreCutAndDoNotRestore) {
  RecordingEffect fx;
  fx.addParameter(floatParam("short", 0, 1, 0.25f));
  const std::string longId(300, 'x');
  fx.addParameter(floatParam(longId.c_str(), 0, 1, 0.25f));
  fx.addParameter(floatParam(std::string(255, 'y').c_str(), 0, 1, 0.25f));
  for (int32_t i = 0; i < 3; ++i) fx.setParamNormalized(i, 0.75f);
  const Plugin::ChunkView chunk = fx.getChunk();
  // Each record costs 9 bytes besides its id. The 300-byte id is written as 255, the most its
  // length byte can state, so both long records take 264 bytes and the whole chunk 558.
  ASSERT_EQ(chunk.size, 12u + (9 + 5) + (9 + 255) + (9 + 255) + 4);
  // The first record ends at 12 + 14 = 26, so this is the length byte of the cut id.
  EXPECT_EQ(chunk.data[12 + 14], 255);

  const Bytes bytes(chunk.data, chunk.data + chunk.size);
  // Moves every cell away from the saved 0.75, so a value that was restored can be told from one
  // that was left alone.
  for (int32_t i = 0; i < 3; ++i) fx.setParamNormalized(i, 0.25f);
  fx.hookCalls.clear();
  ASSERT_TRUE(load(fx, bytes));
  EXPECT_EQ(fx.getParamNormalized(0), 0.75f);
  EXPECT_EQ(fx.getParamNormalized(1), 0.25f) << "a 300-byte id is not restorable";
  EXPECT_EQ(fx.getParamNormalized(2), 0.75f) << "255 bytes still are";
  EXPECT_EQ(fx.hookCalls.size(), 2u);
}

TEST(StateChunk, LockedParametersAreSkipped) {
  MixedEffect fx;
  fx.mpeEnabledParam = 0;
  fx.lockParamB = 5;  // sync: set on by the chunk's last record, but read before
  // Sync has to be on before the load for the lock to hold during it; the chunk then switches it
  // off.
  fx.setParamPlain(5, 1.0f);
  fx.paramLockBits = {0, 2};  // repeats locked by bit 1
  fx.hookCalls.clear();
  const Bytes bytes =
      ChunkBuilder(2, 2).record("repeats", 80.0f, 0.8f).record("sync", 0.0f, 0.0f).bytes;
  // A locked record is read past without a hook call, so the record after it is still applied and
  // the load succeeds.
  ASSERT_TRUE(load(fx, bytes));
  EXPECT_EQ(fx.getParamNormalized(1), 0.35f);
  EXPECT_EQ(fx.getParamPlain(5), 0.0f);
  EXPECT_EQ(fx.hookCalls, (std::vector<HookCall>{{5, 0.0f}}));

  // The mask is formed once, before the records: with sync now off nothing
  // is locked.
  ASSERT_TRUE(load(fx, bytes));
  EXPECT_EQ(fx.getParamNormalized(1), 0.8f);
}

}  // namespace
}  // namespace kiv::test
