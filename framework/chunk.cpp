// The state chunk: parameters by identifier with plain and normalized values,
// then the effect's extra bytes. Little-endian with IEEE 754 floats on every
// build, so a chunk written by one build reads back on any other.
//
// Layout: "KIVP", version (u32), paramCount (u32), paramCount records of
// idLength (u8), id bytes, plain (f32), normalized (f32, version >= 2 only),
// then extraSize (u32) and the extra bytes.
#include <cmath>
#include <cstring>

#include "framework/locks.h"
#include "framework/plugin.h"

namespace kiv {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'I', 'V', 'P'};
constexpr uint32_t kChunkVersion = 2;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxIdLength = 255;
// The recorded normalized value is trusted when it reproduces the recorded
// plain value within this relative tolerance (plus the same absolute margin).
constexpr float kPlainTolerance = 0.0001f;

void putU32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 24));
}

void putF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  putU32(out, bits);
}

uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

float getF32(const uint8_t* p) {
  const uint32_t bits = getU32(p);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

Plugin::ChunkView Plugin::getChunk() {
  chunkBuffer.clear();  // keeps its capacity
  for (uint8_t byte : kMagic) chunkBuffer.push_back(byte);
  putU32(chunkBuffer, kChunkVersion);
  putU32(chunkBuffer, static_cast<uint32_t>(params.size()));
  for (size_t k = 0; k < params.size(); ++k) {
    const std::string& id = params[k].id;
    const size_t idLength = id.size() < kMaxIdLength ? id.size() : kMaxIdLength;
    chunkBuffer.push_back(static_cast<uint8_t>(idLength));
    chunkBuffer.insert(chunkBuffer.end(), id.begin(),
                       id.begin() + static_cast<std::ptrdiff_t>(idLength));
    putF32(chunkBuffer, getParamPlain(static_cast<int32_t>(k)));
    putF32(chunkBuffer, paramValues[k]->load(std::memory_order_relaxed));
  }
  std::vector<uint8_t> extra;
  saveExtraState(extra);
  // The size field is 32 bits: never claim fewer bytes than follow.
  const size_t extraSize = extra.size() < 0xFFFFFFFFu ? extra.size() : 0xFFFFFFFFu;
  putU32(chunkBuffer, static_cast<uint32_t>(extraSize));
  chunkBuffer.insert(chunkBuffer.end(), extra.begin(),
                     extra.begin() + static_cast<std::ptrdiff_t>(extraSize));
  return ChunkView{chunkBuffer.data(), chunkBuffer.size()};
}

// The data comes from a project file and may be cut or hostile: every length
// and count in it is checked against the bytes that remain, never added to an
// offset first, so no size can overflow the arithmetic. Nothing is allocated.
bool Plugin::setChunk(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0) return false;
  const uint32_t version = getU32(data + 4);
  const uint32_t paramCount = getU32(data + 8);
  // Versions 0 and 1 carry no normalized field; a future version reads as 2.
  const bool hasNormalized = version >= 2;
  const size_t valueBytes = hasNormalized ? 8 : 4;
  const uint32_t mask = lockMask();

  size_t offset = kHeaderSize;
  // Each record takes at least five bytes, so a huge count stops at the end
  // of the data after at most size / 5 rounds.
  for (uint32_t record = 0; record < paramCount; ++record) {
    if (offset >= size) return false;
    const size_t remaining = size - offset;
    const size_t idLength = data[offset];
    if (1 + idLength + valueBytes > remaining) return false;  // at most 264: no overflow
    const uint8_t* id = data + offset + 1;
    const float plain = getF32(id + idLength);
    const float normalized = hasNormalized ? getF32(id + idLength + 4) : NAN;
    offset += 1 + idLength + valueBytes;

    size_t k = 0;
    while (k < params.size() && !(params[k].id.size() == idLength &&
                                  std::memcmp(params[k].id.data(), id, idLength) == 0)) {
      ++k;
    }
    if (k == params.size()) continue;  // no such parameter any more
    if (isLockedByMask(*this, mask, k)) continue;

    // The exact normalized value when the parameter still maps it to the
    // recorded plain value; otherwise the range changed and the plain value
    // is what the user set. A NaN normalized value fails the test, and a NaN
    // plain value restores nothing.
    const ParamSpec& spec = params[k];
    const bool normalizedFits =
        normalized >= 0.0f && normalized <= 1.0f &&
        std::fabs(spec.toPlain(normalized) - plain) <= (std::fabs(plain) + 1.0f) * kPlainTolerance;
    if (normalizedFits) {
      storeCell(static_cast<int32_t>(k), normalized);
    } else if (!std::isnan(plain)) {
      storeCell(static_cast<int32_t>(k), spec.toNormalized(plain));
    }
  }

  // A missing, empty or cut extra block is not an error: it is just not
  // delivered.
  const size_t remaining = size - offset;
  if (remaining >= 4) {
    const uint32_t extraSize = getU32(data + offset);
    if (extraSize != 0 && extraSize <= remaining - 4) loadExtraState(data + offset + 4, extraSize);
  }
  resetPending.store(true, std::memory_order_release);
  return true;
}

}  // namespace kiv
