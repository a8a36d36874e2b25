// Fuzz target: VST preset and bank files as a user might hand any file to
// orvel9-render. Whatever the bytes, the reader answers without reading past
// them and allocates no more than they can hold; a file it accepts has one
// normalized value per parameter in every program, and written again and
// read back it gives the same contents.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/fxfile.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

constexpr render::fx::Target kTarget{0x576E346B, 9};  // 'Wn4k', nine parameters

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// A name fills at most 27 bytes and a terminator when written.
std::string written(const std::string& name) { return name.substr(0, 27); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly `size` bytes on the heap, so a read past them is a heap overflow
  // the address sanitizer reports.
  std::vector<uint8_t> bytes(data, data + size);
  render::fx::File file;
  std::string error;
  const bool accepted = render::fx::read(bytes.data(), bytes.size(), kTarget, file, error);
  if (!accepted) {
    check(!error.empty() && error.find('\n') == std::string::npos,
          "a refusal without a one-line reason");
    return 0;
  }
  for (const auto& p : file.programs) {
    check(p.values.size() == static_cast<size_t>(kTarget.numParams),
          "a program with a wrong value count");
    for (float v : p.values) check(v >= 0.0f && v <= 1.0f, "a value outside 0..1");
  }

  using render::fx::Kind;
  std::vector<uint8_t> again;
  switch (file.kind) {
    case Kind::ProgramValues:
      check(file.programs.size() == 1, "a program file without exactly one program");
      again = render::fx::writeProgramValues(kTarget.uniqueId, file.fxVersion, file.programs[0]);
      break;
    case Kind::ProgramChunk:
      again =
          render::fx::writeProgramChunk(kTarget.uniqueId, file.fxVersion, file.name, file.chunk);
      break;
    case Kind::BankValues:
      check(!file.programs.empty(), "a bank without programs");
      again = render::fx::writeBankValues(kTarget.uniqueId, file.fxVersion, file.currentProgram,
                                          file.programs);
      break;
    case Kind::BankChunk:
      again = render::fx::writeBankChunk(kTarget.uniqueId, file.fxVersion, file.bankPrograms,
                                         file.currentProgram, file.chunk);
      break;
  }
  render::fx::File back;
  check(render::fx::read(again.data(), again.size(), kTarget, back, error),
        "a written file was refused");
  check(back.kind == file.kind && back.fxVersion == file.fxVersion && back.chunk == file.chunk &&
            back.bankPrograms == file.bankPrograms &&
            back.programs.size() == file.programs.size() && written(file.name) == back.name,
        "a written file read back differently");
  if (file.kind == Kind::BankValues || file.kind == Kind::BankChunk)
    check(back.currentProgram == file.currentProgram, "the current program changed");
  for (size_t i = 0; i < file.programs.size(); ++i)
    check(written(file.programs[i].name) == back.programs[i].name &&
              sameBits(file.programs[i].values, back.programs[i].values),
          "a program read back differently");
  return 0;
}
