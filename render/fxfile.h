// Standard VST 2.4 preset files: a program (.fxp) or a bank (.fxb), as hosts
// and other tools exchange them. The layout is the published one, every
// number a big-endian 32-bit value:
//
//   'CcnK'  byteSize (bytes after this field)  fxMagic  version  fxID  fxVersion  count
//
// then, by fxMagic,
//   'FxCk'  program, parameter list: name[28], count normalized floats
//   'FPCh'  program, opaque chunk:   name[28], chunk size, chunk
//   'FxBk'  bank, parameter list:    128 reserved bytes (version 2: the
//           current program, then 124), count complete 'FxCk' programs
//   'FBCh'  bank, opaque chunk:      128 reserved bytes, chunk size, chunk
//
// count is the number of parameters (programs) or of programs (banks).
// The reader trusts no size in the file: every count and length is checked
// against the bytes that are there before anything is read or allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render::fx {

enum class Kind { ProgramValues, ProgramChunk, BankValues, BankChunk };

struct Program {
  std::string name;
  std::vector<float> values;  // normalized, 0..1, one per parameter
};

// What a file holds once read.
struct File {
  Kind kind = Kind::ProgramChunk;
  int32_t fxVersion = 0;          // version of the plug-in that wrote it
  std::vector<Program> programs;  // ProgramValues: one; BankValues: every program
  std::string name;               // ProgramChunk: the program's name
  int32_t currentProgram = -1;    // BankValues and BankChunk of version 2; -1 when not given
  int32_t bankPrograms = 0;       // BankChunk: the program count its header gives
  std::vector<uint8_t> chunk;     // ProgramChunk and BankChunk
};

// Who the file must be for.
struct Target {
  int32_t uniqueId = 0;
  int32_t numParams = 0;
};

// The first four bytes are 'CcnK': the caller should read the file with
// `read` rather than as a plug-in's own state.
bool isPresetFile(const uint8_t* data, size_t size);

// Reads a whole file. False with a one-line reason (no file name) for a file
// of another plug-in, a truncated or damaged file, a wrong byte count, a
// parameter count other than the target's, a value outside 0..1, an unknown
// kind or version.
bool read(const uint8_t* data, size_t size, const Target& target, File& out, std::string& error);

// Writers. Names are cut to 27 bytes; values are written as given.
std::vector<uint8_t> writeProgramValues(int32_t uniqueId, int32_t fxVersion,
                                        const Program& program);
std::vector<uint8_t> writeProgramChunk(int32_t uniqueId, int32_t fxVersion, const std::string& name,
                                       const std::vector<uint8_t>& chunk);
// Every program must hold the same number of values. currentProgram is
// stored in the reserved block (version 2).
std::vector<uint8_t> writeBankValues(int32_t uniqueId, int32_t fxVersion, int32_t currentProgram,
                                     const std::vector<Program>& programs);
std::vector<uint8_t> writeBankChunk(int32_t uniqueId, int32_t fxVersion, int32_t numPrograms,
                                    int32_t currentProgram, const std::vector<uint8_t>& chunk);

// 'Wn4k' for 0x576E346B; bytes that are not printable ASCII as \xNN.
std::string fourCharText(uint32_t code);

}  // namespace render::fx
