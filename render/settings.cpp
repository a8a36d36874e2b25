/*
 * Moves settings from files and command-line texts into a plug-in, and its state back out to a
 * file. applySettings records in the Selection which bank and program it loaded, and writeState
 * reads that later, so a loaded bank can be written back with just its current program replaced. A
 * state file's format is told by its content when read and by its extension when written. Failures
 * carry an exit code: kExitUsage for a program or parameter text that cannot be used, kExitFailure
 * for trouble with a file or with the plug-in's handling of it.
 */
#include "render/settings.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace render {

namespace {

constexpr int32_t kDescriptorIndex = 0x4B497673;  // 'KIvs'

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(), so only a real read error fails here; an
  // empty file succeeds with no bytes.
  return !in.bad();
}

// Writes a temporary file beside the target and renames it over the target, so a failed write
// leaves an existing file as it was. The temporary has to be in the same directory because rename
// does not work across file systems; the process ID keeps two running programs from sharing one.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& data) {
  const std::string temp = path + ".part-" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream is checked after
    // it.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Ignores case, so "A.FXP" counts as .fxp.
bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// A program given by number or by name (exact, then ignoring case).
bool findProgram(const std::vector<std::string>& names, const std::string& text, int32_t& index,
                 Failure& f) {
  // A text that parses as an integer is taken as an index and never compared with the names, so a
  // program called "7" cannot be picked by its name.
  long n = 0;
  if (parseInt(text, n)) {
    if (n < 0 || static_cast<size_t>(n) >= names.size()) {
      f = {kExitUsage, "no program " + text + " (programs 0 to " +
                           std::to_string(static_cast<long>(names.size()) - 1) + ")"};
      return false;
    }
    index = static_cast<int32_t>(n);
    return true;
  }
  // The second pass does something only if the first found nothing. With programs "Hall" and
  // "HALL", the text "HALL" picks 1 and "hall" picks 0; among equal names the first wins.
  index = -1;
  for (size_t i = 0; i < names.size() && index < 0; ++i)
    if (names[i] == text) index = static_cast<int32_t>(i);
  for (size_t i = 0; i < names.size() && index < 0; ++i)
    if (strcasecmp(names[i].c_str(), text.c_str()) == 0) index = static_cast<int32_t>(i);
  if (index < 0) f = {kExitUsage, "no program named '" + text + "' (see --list)"};
  return index >= 0;
}

// True when a text for a numeric parameter starts with a number outside the
// parameter's range: the plug-in would take it and hold it to the range
// without a word. Texts that do not start with a number are left to the
// plug-in, which refuses what it cannot read.
bool outsideRange(const ParamInfo& p, const std::string& text) {
  if (!p.choices.empty() || p.kind == "bool" || p.kind == "choice") return false;
  char* end = nullptr;
  errno = 0;
  // strtod stops at the first character that is not part of the number, so a unit may follow: for
  // a range of 20 to 2500, "3000 ms" is read as 3000 and refused.
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || errno != 0 || std::isnan(v)) return false;
  return v < std::min(p.min, p.max) || v > std::max(p.min, p.max);
}

// These are the plug-in's normalized parameter values, the form setParameter takes back when a
// value preset is loaded, unlike the plain values below.
std::vector<float> normalizedValues(host::Instance& plugin) {
  std::vector<float> values(static_cast<size_t>(std::max(plugin.effect()->numParams, 0)));
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = plugin.getParameter(static_cast<int32_t>(i));
  return values;
}

}  // namespace

// The request passes the array without its length, so `count` has to match the plug-in's parameter
// count. The values stay 0 if the plug-in does not fill them.
std::vector<float> plainValues(host::Instance& plugin, size_t count) {
  std::vector<float> values(count, 0.0f);
  if (count) plugin.dispatch(vst2::effVendorSpecific, kDescriptorIndex, 3, values.data(), 0.0f);
  return values;
}

bool applySettings(Session& session, const Descriptor& d, const Options& o, Selection& sel,
                   Failure& f) {
  host::Instance& plugin = session.plugin();
  // Keeps the order of the command line, so when a parameter is set twice the later text wins. The
  // pointers refer into `d`, which has to stay unchanged until the texts are applied below.
  std::vector<std::pair<const ParamInfo*, std::string>> sets;
  for (const auto& s : o.sets) {
    const ParamInfo* found = nullptr;
    for (const auto& p : d.params)
      if (p.id == s.first) found = &p;
    if (!found) {
      std::string ids;
      for (const auto& p : d.params) ids += (ids.empty() ? "" : ", ") + p.id;
      f = {kExitUsage, "unknown parameter '" + s.first + "' (parameters: " + ids + ")"};
      return false;
    }
    if (outsideRange(*found, s.second)) {
      f = {kExitUsage, "parameter '" + found->id + "' does not accept '" + s.second + "' (" +
                           acceptedText(*found) + ")"};
      return false;
    }
    sets.emplace_back(found, s.second);
  }

  std::vector<uint8_t> state;
  fx::File preset;
  const bool hasState = !o.stateIn.empty();
  if (hasState && !readFile(o.stateIn, state)) {
    f = {kExitFailure, "cannot read state file " + o.stateIn};
    return false;
  }
  // A file that is not a preset is handed to the plug-in unchanged, as its own chunk.
  const bool isPreset = hasState && fx::isPresetFile(state.data(), state.size());
  if (isPreset) {
    const vst2::AEffect* e = plugin.effect();
    std::string why;
    if (!fx::read(state.data(), state.size(), {e->uniqueID, e->numParams}, preset, why)) {
      f = {kExitFailure, o.stateIn + ": " + why};
      return false;
    }
  }
  const bool valueBank = isPreset && preset.kind == fx::Kind::BankValues;

  // A parameter-list bank brings its own programs; otherwise --program picks
  // one of the plug-in's.
  int32_t program = -1;
  if (!o.program.empty()) {
    std::vector<std::string> names;
    if (valueBank)
      for (const auto& p : preset.programs) names.push_back(p.name);
    else
      for (const auto& p : d.programs) names.push_back(p.name);
    if (!findProgram(names, o.program, program, f)) return false;
  }

  // Only now is anything written to the plug-in, which has not processed
  // yet: it starts from what is written here, as from a loaded state.
  if (hasState && !isPreset && !plugin.setChunk(state)) {
    f = {kExitFailure, "the plug-in refused the state in " + o.stateIn};
    return false;
  }
  if (isPreset) {
    auto setValues = [&](const std::vector<float>& values) {
      for (size_t i = 0; i < values.size(); ++i)
        plugin.setParameter(static_cast<int32_t>(i), values[i]);
    };
    switch (preset.kind) {
      case fx::Kind::ProgramValues:
        setValues(preset.programs[0].values);
        sel.programName = preset.programs[0].name;
        break;
      case fx::Kind::BankValues:
        sel.bank = preset.programs;
        // Without --program the bank's own current program is taken, with a negative index read as
        // 0.
        sel.bankProgram = program >= 0 ? program : std::max(preset.currentProgram, 0);
        setValues(sel.bank[static_cast<size_t>(sel.bankProgram)].values);
        sel.programName = sel.bank[static_cast<size_t>(sel.bankProgram)].name;
        // The index counted programs of the bank, not of the plug-in. Left set, it would make the
        // effSetProgram below replace the values just written.
        program = -1;
        break;
      case fx::Kind::ProgramChunk:
      case fx::Kind::BankChunk: {
        // The flag tells the plug-in whether the chunk holds one program or a whole bank. After
        // either, --program still selects from the plug-in's own programs.
        const bool one = preset.kind == fx::Kind::ProgramChunk;
        if (!plugin.setChunk(preset.chunk, one)) {
          f = {kExitFailure, o.stateIn + ": the plug-in refused the chunk the file holds"};
          return false;
        }
        if (one) sel.programName = preset.name;
        break;
      }
    }
  }
  if (program >= 0) {
    plugin.dispatch(vst2::effSetProgram, 0, program, nullptr, 0.0f);
    // A name taken from the file no longer fits once another program is selected; empty makes
    // writeState ask the plug-in.
    sel.programName.clear();
  }
  // Applied last so that the texts override the state and the program. A refusal here comes after
  // those were written, so on false the plug-in may already be changed.
  for (const auto& s : sets) {
    if (!plugin.string2Parameter(s.first->index, s.second)) {
      f = {kExitUsage, "parameter '" + s.first->id + "' does not accept '" + s.second + "' (" +
                           acceptedText(*s.first) + ")"};
      return false;
    }
  }
  return true;
}

// Builds the whole file in memory first, so a failure while collecting the data leaves the disk
// untouched.
bool writeState(Session& session, const std::string& path, const Selection& sel, Failure& f) {
  host::Instance& plugin = session.plugin();
  const vst2::AEffect* e = plugin.effect();
  std::vector<uint8_t> data;
  if (endsWith(path, ".fxp")) {
    // The whole state as the plug-in's chunk, or its parameter list for a
    // plug-in without chunks.
    const std::string name = sel.programName.empty() ? plugin.programName() : sel.programName;
    if (e->flags & vst2::effFlagsProgramChunks)
      data = fx::writeProgramChunk(e->uniqueID, e->version, name, plugin.getChunk(true));
    else
      data = fx::writeProgramValues(e->uniqueID, e->version, {name, normalizedValues(plugin)});
  } else if (endsWith(path, ".fxb")) {
    // Every program as a parameter list, the current one as it stands now.
    std::vector<fx::Program> programs = sel.bank;
    int32_t current = sel.bankProgram;
    if (programs.empty()) {
      // The plug-in's programs as a fresh instance has them.
      std::string error;
      // Selecting each program in turn on the session's own instance would overwrite its current
      // values, so a second instance is stepped through instead.
      auto other = host::Instance::create(session.library(), host::HostConfig(), &error);
      if (!other) {
        f = {kExitFailure, "cannot write state file " + path + ": " + error};
        return false;
      }
      // A plug-in that reports no programs still gets one entry, so the current program has a slot
      // to go into.
      for (int32_t i = 0; i < std::max(e->numPrograms, 1); ++i) {
        other->dispatch(vst2::effSetProgram, 0, i, nullptr, 0.0f);
        programs.push_back({other->programName(), normalizedValues(*other)});
      }
      current = static_cast<int32_t>(plugin.dispatch(vst2::effGetProgram));
      if (current < 0 || static_cast<size_t>(current) >= programs.size()) current = 0;
    }
    const std::string name = sel.programName.empty() ? plugin.programName() : sel.programName;
    // In a bank of three with program 1 current, entries 0 and 2 stay as they were loaded and
    // entry 1 takes the values the plug-in has now.
    programs[static_cast<size_t>(current)] = {name, normalizedValues(plugin)};
    data = fx::writeBankValues(e->uniqueID, e->version, current, programs);
  } else {
    // Any other extension gets the bare chunk, which applySettings gives back through setChunk.
    data = plugin.getChunk();
  }
  if (!writeFileAtomically(path, data)) {
    f = {kExitFailure, "cannot write state file " + path};
    return false;
  }
  return true;
}

}  // namespace render
