/*
 * Turns VST 2.4 preset and bank files into a File and back, working on byte vectors in memory.
 * Reading checks the common header first, then the fixed part for a program or a bank, then hands
 * the body to the reader for its kind; a bank of values runs the header check again on every
 * program inside it. Writing goes the other way: startRecord lays down the header, the writer
 * appends the body, and finish must come last because it stores the final size. A false result
 * comes with a reason, and the output may then be partly filled.
 */
#include "render/fxfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace render::fx {

namespace {

constexpr uint32_t kChunkMagic = 0x43636E4B;     // 'CcnK'
constexpr uint32_t kProgramValues = 0x4678436B;  // 'FxCk'
constexpr uint32_t kProgramChunk = 0x46504368;   // 'FPCh'
constexpr uint32_t kBankValues = 0x4678426B;     // 'FxBk'
constexpr uint32_t kBankChunk = 0x46424368;      // 'FBCh'

// Seven 32-bit fields.
constexpr size_t kHeaderBytes = 28;  // chunkMagic .. count
constexpr size_t kNameBytes = 28;
constexpr size_t kReservedBytes = 128;
constexpr size_t kProgramFixedBytes = kHeaderBytes + kNameBytes;   // 56
constexpr size_t kBankFixedBytes = kHeaderBytes + kReservedBytes;  // 156
constexpr uint32_t kProgramVersion = 1;
constexpr uint32_t kBankVersion = 2;  // the version that keeps the current program

// Built byte by byte, so neither the machine's byte order nor alignment matters: 43 63 6E 4B gives
// 0x43636E4B. The caller must have checked that four bytes are there.
uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Copies the bits rather than converting the number: 3F 80 00 00 is 1.0. Any bit pattern gets
// through, NaN included, so the range check is left to readValues.
float getFloat(const uint8_t* p) {
  const uint32_t bits = get32(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void putFloat(std::vector<uint8_t>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put32(out, bits);
}

// A name field of `bytes` bytes: the text up to 27 bytes, zero-filled.
void putName(std::vector<uint8_t>& out, const std::string& name, size_t bytes) {
  // One byte is held back so that the field always ends in a zero: in 28 bytes, a 30-byte name
  // keeps 27 and a 5-byte name is followed by 23 zeros.
  const size_t n = std::min(name.size(), bytes - 1);
  out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), bytes - n, 0);
}

// Stops at the first zero or at the end of the field, so a name that fills all 28 bytes does not
// run on into the data after it.
std::string getName(const uint8_t* p) {
  size_t n = 0;
  while (n < kNameBytes && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The common header with byteSize still 0; finish() fills it in.
std::vector<uint8_t> startRecord(uint32_t fxMagic, uint32_t version, int32_t uniqueId,
                                 int32_t fxVersion, uint32_t count) {
  std::vector<uint8_t> out;
  // This order fixes the offsets readHeader uses: size at 4, kind at 8, version at 12, ID at 16,
  // plug-in version at 20, count at 24.
  put32(out, kChunkMagic);
  put32(out, 0);
  put32(out, fxMagic);
  put32(out, version);
  put32(out, static_cast<uint32_t>(uniqueId));
  put32(out, static_cast<uint32_t>(fxVersion));
  put32(out, count);
  return out;
}

// The size leaves out the first two fields, 8 bytes. A program with two values is 56 + 8 = 64
// bytes long and stores 56. Bytes appended after this call would make the reader refuse the
// record.
void finish(std::vector<uint8_t>& out) {
  const uint32_t byteSize = static_cast<uint32_t>(out.size() - 8);
  out[4] = static_cast<uint8_t>(byteSize >> 24);
  out[5] = static_cast<uint8_t>(byteSize >> 16);
  out[6] = static_cast<uint8_t>(byteSize >> 8);
  out[7] = static_cast<uint8_t>(byteSize);
}

std::string number(uint64_t v) { return std::to_string(v); }

struct Header {
  uint32_t fxMagic = 0;
  uint32_t version = 0;
  uint32_t fxVersion = 0;
  uint32_t count = 0;
};

// Checks the header of one record that must fill data[0, size) exactly.
bool readHeader(const uint8_t* data, size_t size, const Target& target, Header& h,
                std::string& error) {
  // Four bytes suffice to tell a foreign file from a short preset, so the magic is tested before
  // the full header length and each case gets its own message.
  if (size < 4 || get32(data) != kChunkMagic) {
    error = "not a VST preset or bank file (it does not begin with 'CcnK')";
    return false;
  }
  if (size < kHeaderBytes) {
    error = "truncated: " + number(size) + " bytes, the header alone takes " + number(kHeaderBytes);
    return false;
  }
  h.fxMagic = get32(data + 8);
  h.version = get32(data + 12);
  h.fxVersion = get32(data + 20);
  h.count = get32(data + 24);
  if (h.fxMagic != kProgramValues && h.fxMagic != kProgramChunk && h.fxMagic != kBankValues &&
      h.fxMagic != kBankChunk) {
    error = "unknown kind '" + fourCharText(h.fxMagic) + "' (known: FxCk, FPCh, FxBk, FBCh)";
    return false;
  }
  // Compared as unsigned bits, so an ID with the top bit set matches its negative int32_t form.
  const uint32_t id = get32(data + 16);
  if (id != static_cast<uint32_t>(target.uniqueId)) {
    error = "made for another plug-in (ID '" + fourCharText(id) + "', this plug-in is '" +
            fourCharText(static_cast<uint32_t>(target.uniqueId)) + "')";
    return false;
  }
  if (h.version < 1 || h.version > 2) {
    error = "unknown format version " + number(h.version) + " (known: 1 and 2)";
    return false;
  }
  // Added in 64 bits: a stored size of 0xFFFFFFFF would wrap to 7 in 32.
  const uint64_t announced = uint64_t{get32(data + 4)} + 8;
  if (announced != size) {
    error = std::string(announced > size ? "truncated" : "wrong byte count") +
            ": the header announces " + number(announced) + " bytes, there are " + number(size);
    return false;
  }
  return true;
}

// `size` bytes must hold exactly `fixed` bytes, a 32-bit chunk size at
// offset `fixed` and that many bytes of chunk.
bool readChunk(const uint8_t* data, size_t size, size_t fixed, std::vector<uint8_t>& chunk,
               std::string& error) {
  // Must come first: it covers the four bytes read next and keeps size - fixed - 4 from wrapping
  // below zero.
  if (size < fixed + 4) {
    error = "truncated: the chunk size is missing";
    return false;
  }
  const uint64_t chunkBytes = get32(data + fixed);
  // An exact match, so bytes after the chunk are refused as well. A 160-byte program file must
  // announce 160 - 56 - 4 = 100. A chunk of 0 bytes is accepted.
  if (chunkBytes != size - fixed - 4) {
    error = "wrong byte count: the chunk size says " + number(chunkBytes) + " bytes, " +
            number(size - fixed - 4) + " follow";
    return false;
  }
  chunk.assign(data + fixed + 4, data + size);
  return true;
}

// The body of an 'FxCk' program whose header `h` has been checked.
bool readValues(const uint8_t* data, size_t size, const Header& h, const Target& target,
                Program& out, std::string& error) {
  if (h.count != static_cast<uint32_t>(target.numParams)) {
    error = "holds " + number(h.count) + " parameter values, the plug-in has " +
            number(static_cast<uint64_t>(target.numParams));
    return false;
  }
  // Ten values need 56 + 40 = 96 bytes. Once this matches, every read in the loop below stays
  // inside the record.
  const uint64_t needed = kProgramFixedBytes + uint64_t{h.count} * 4;
  if (needed != size) {
    error = "wrong byte count: " + number(h.count) + " parameter values take " + number(needed) +
            " bytes, the header announces " + number(size);
    return false;
  }
  out.name = getName(data + kHeaderBytes);
  out.values.resize(h.count);
  for (uint32_t i = 0; i < h.count; ++i) {
    const float v = getFloat(data + kProgramFixedBytes + 4 * size_t{i});
    if (!(v >= 0.0f && v <= 1.0f)) {  // NaN fails too
      char text[32];
      std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
      error = "parameter value " + number(i) + " is " + text + ", outside 0 to 1";
      return false;
    }
    out.values[i] = v;
  }
  return true;
}

// Walks the program records one after another. Each gives its own length, which is checked against
// the bytes left before the record is read, and any error is prefixed with the program's index.
bool readBankValues(const uint8_t* data, size_t size, const Header& h, const Target& target,
                    File& out, std::string& error) {
  if (h.count == 0) {
    error = "a bank without programs";
    return false;
  }
  // Every program takes at least its fixed part: a count the bytes cannot
  // hold is refused before anything is allocated for it.
  const uint64_t least = kBankFixedBytes + uint64_t{h.count} * kProgramFixedBytes;
  // Two programs, for instance, need at least 156 + 2 * 56 = 268 bytes.
  if (least > size) {
    error = "truncated: " + number(h.count) + " programs cannot fit in " + number(size) + " bytes";
    return false;
  }
  out.programs.resize(h.count);
  // `at` never passes `size`, because an extent larger than the remainder is refused. The
  // subtractions size - at therefore cannot wrap.
  size_t at = kBankFixedBytes;
  for (uint32_t k = 0; k < h.count; ++k) {
    const std::string which = "program " + number(k) + ": ";
    // Eight bytes reach to the end of the record's size field, which is read next.
    if (size - at < 8) {
      error = which + "truncated: the bank ends at byte " + number(size);
      return false;
    }
    const uint64_t extent = uint64_t{get32(data + at + 4)} + 8;
    if (extent > size - at) {
      error = which + "truncated: it announces " + number(extent) + " bytes, " + number(size - at) +
              " are left";
      return false;
    }
    Header ph;
    // The extent was taken from this record's own size field, so the byte count agrees by
    // construction. What this call adds is the magic, the minimum length, the kind, the plug-in ID
    // and the version.
    if (!readHeader(data + at, static_cast<size_t>(extent), target, ph, error)) {
      error = which + error;
      return false;
    }
    if (ph.fxMagic != kProgramValues) {
      error = which + "a bank of parameter lists holds a '" + fourCharText(ph.fxMagic) + "' record";
      return false;
    }
    if (!readValues(data + at, static_cast<size_t>(extent), ph, target, out.programs[k], error)) {
      error = which + error;
      return false;
    }
    at += static_cast<size_t>(extent);
  }
  // The outer header only proves that the file is as long as it says; this finds bytes left over
  // after the last program.
  if (at != size) {
    error = "wrong byte count: the " + number(h.count) + " programs end at byte " + number(at) +
            ", the file has " + number(size);
    return false;
  }
  return true;
}

}  // namespace

// Goes from the top byte down. Quote and backslash are escaped too, because messages put the text
// between quotes and a backslash starts an escape: 0x00000041 gives \x00\x00\x00A.
std::string fourCharText(uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned c = (code >> shift) & 0xFF;
    if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

bool isPresetFile(const uint8_t* data, size_t size) {
  return data != nullptr && size >= 4 && get32(data) == kChunkMagic;
}

bool read(const uint8_t* data, size_t size, const Target& target, File& out, std::string& error) {
  // Clears whatever an earlier read left, so fields that this kind does not fill keep their
  // defaults.
  out = File();
  Header h;
  if (data == nullptr || !readHeader(data, size, target, h, error)) {
    if (data == nullptr) error = "empty file";
    return false;
  }
  out.fxVersion = static_cast<int32_t>(h.fxVersion);
  const bool bank = h.fxMagic == kBankValues || h.fxMagic == kBankChunk;
  // readHeader has only vouched for 28 bytes. The fixed part must be there before the current
  // program or the name is read from it.
  if (bank && size < kBankFixedBytes) {
    error =
        "truncated: " + number(size) + " bytes, a bank's header takes " + number(kBankFixedBytes);
    return false;
  }
  if (!bank && size < kProgramFixedBytes) {
    error = "truncated: " + number(size) + " bytes, a program's header takes " +
            number(kProgramFixedBytes);
    return false;
  }
  if (bank && h.version >= 2) {
    const uint32_t current = get32(data + kHeaderBytes);
    // An index outside the bank, such as 5 of 3 programs, leaves -1. So does a stored -1, which is
    // 0xFFFFFFFF as unsigned.
    if (current < h.count) out.currentProgram = static_cast<int32_t>(current);
  }
  switch (h.fxMagic) {
    case kProgramValues:
      out.kind = Kind::ProgramValues;
      out.programs.resize(1);
      return readValues(data, size, h, target, out.programs[0], error);
    case kProgramChunk:
      out.kind = Kind::ProgramChunk;
      out.name = getName(data + kHeaderBytes);
      return readChunk(data, size, kProgramFixedBytes, out.chunk, error);
    case kBankValues:
      out.kind = Kind::BankValues;
      return readBankValues(data, size, h, target, out, error);
    // Only 'FBCh' can arrive here, since readHeader refuses kinds other than the four.
    default:
      out.kind = Kind::BankChunk;
      out.bankPrograms = static_cast<int32_t>(h.count);
      return readChunk(data, size, kBankFixedBytes, out.chunk, error);
  }
}

// The count is taken from the values themselves; readValues accepts the result only if it equals
// the target's parameter count.
std::vector<uint8_t> writeProgramValues(int32_t uniqueId, int32_t fxVersion,
                                        const Program& program) {
  std::vector<uint8_t> out = startRecord(kProgramValues, kProgramVersion, uniqueId, fxVersion,
                                         static_cast<uint32_t>(program.values.size()));
  putName(out, program.name, kNameBytes);
  for (float v : program.values) putFloat(out, v);
  finish(out);
  return out;
}

std::vector<uint8_t> writeProgramChunk(int32_t uniqueId, int32_t fxVersion, const std::string& name,
                                       const std::vector<uint8_t>& chunk) {
  std::vector<uint8_t> out = startRecord(kProgramChunk, kProgramVersion, uniqueId, fxVersion, 1);
  putName(out, name, kNameBytes);
  // The length goes directly before the bytes, where readChunk looks for it. A 100-byte chunk
  // makes a 160-byte file.
  put32(out, static_cast<uint32_t>(chunk.size()));
  out.insert(out.end(), chunk.begin(), chunk.end());
  finish(out);
  return out;
}

std::vector<uint8_t> writeBankValues(int32_t uniqueId, int32_t fxVersion, int32_t currentProgram,
                                     const std::vector<Program>& programs) {
  std::vector<uint8_t> out = startRecord(kBankValues, kBankVersion, uniqueId, fxVersion,
                                         static_cast<uint32_t>(programs.size()));
  put32(out, static_cast<uint32_t>(currentProgram));
  // Fills the reserved block up to 128 bytes, so that the first program starts at byte 156, where
  // readBankValues begins.
  out.insert(out.end(), kReservedBytes - 4, 0);
  for (const Program& p : programs) {
    // Each program is a complete record with a header and size of its own. Three programs of ten
    // values make 156 + 3 * 96 = 444 bytes.
    const std::vector<uint8_t> record = writeProgramValues(uniqueId, fxVersion, p);
    out.insert(out.end(), record.begin(), record.end());
  }
  finish(out);
  return out;
}

// The program count is passed in because the chunk is opaque here; reading the file back returns
// it as bankPrograms.
std::vector<uint8_t> writeBankChunk(int32_t uniqueId, int32_t fxVersion, int32_t numPrograms,
                                    int32_t currentProgram, const std::vector<uint8_t>& chunk) {
  std::vector<uint8_t> out = startRecord(kBankChunk, kBankVersion, uniqueId, fxVersion,
                                         static_cast<uint32_t>(numPrograms));
  put32(out, static_cast<uint32_t>(currentProgram));
  out.insert(out.end(), kReservedBytes - 4, 0);
  put32(out, static_cast<uint32_t>(chunk.size()));
  out.insert(out.end(), chunk.begin(), chunk.end());
  finish(out);
  return out;
}

}  // namespace render::fx
