// orvel9-render: renders audio files (or a built-in phrase) through a VST 2.4
// plug-in, by default the orvel9.so of the same build.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/audio.h"
#include "render/fxfile.h"
#include "render/plot.h"
#include "render/session.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr double kMaxTailSeconds = 30.0;
constexpr float kQuietLevel = 3.1622777e-5f;      // -90 dBFS
constexpr int32_t kDescriptorIndex = 0x4B497673;  // 'KIvs'

const char* const kHelp =
    "usage: orvel9-render [options] [IN] OUT\n"
    "\n"
    "Renders IN (WAV, FLAC, AIFF; mono feeds both channels) through a VST 2.4\n"
    "plug-in into OUT (32-bit float WAV; .flac and .aiff by extension).\n"
    "Without IN it renders a built-in phrase of plucked notes and a chord.\n"
    "\n"
    "options:\n"
    "  --plugin PATH      the plug-in to load (default: orvel9.so beside this tool,\n"
    "                     else ../lib/lxvst/orvel9.so from this tool's folder)\n"
    "  --program N|NAME   select a program by number or name: one of the plug-in's,\n"
    "                     or of the .fxb bank given with --state-in\n"
    "  --set ID=TEXT      set a parameter from text in its own unit (repeatable),\n"
    "                     e.g. --set repeats=60 --set div=1/4 --set sync=Off --set time=450\n"
    "  --tempo BPM        tempo the host reports (default 120)\n"
    "  --rate HZ          sample rate of the built-in phrase (default 48000)\n"
    "  --block N          frames per block (default 512)\n"
    "  --tail SECONDS     render this long past the end of the input (default: until\n"
    "                     the output stays below -90 dBFS for the delay time, at most 30 s)\n"
    "  --list             print the parameters and programs (a bank's, with\n"
    "                     --state-in FILE.fxb) and exit\n"
    "  --state-in FILE    load a state before rendering: a VST preset (.fxp), a VST\n"
    "                     bank (.fxb; without --program its current program), or\n"
    "                     the plug-in's own state saved with --state-out\n"
    "  --state-out FILE   save the state after the settings are applied: FILE.fxp a\n"
    "                     VST preset (the whole state), FILE.fxb a VST bank of every\n"
    "                     program, any other name the plug-in's own state\n"
    "  --plot FILE.png    draw the input and output envelopes\n"
    "  --demo DIR         render the phrase through every factory program into DIR,\n"
    "                     with an overview picture and a table of levels\n"
    "  --help             this text\n"
    "\n"
    "Settings apply in the order --state-in, --program, --set.\n";

struct Options {
  std::string plugin;
  std::string program;
  std::vector<std::pair<std::string, std::string>> sets;
  double tempo = 120.0;
  double rate = 48000.0;
  int32_t block = 512;
  double tail = -1.0;  // < 0: automatic
  bool list = false;
  std::string stateIn;
  std::string stateOut;
  std::string plot;
  std::string demo;
  std::vector<std::string> files;
};

struct Failure {
  int code;
  std::string message;
};

int fail(const Failure& f) {
  std::fprintf(stderr, "orvel9-render: %s\n", f.message.c_str());
  return f.code;
}

bool parseDouble(const std::string& text, double& out) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseInt(const std::string& text, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno != 0) return false;
  out = v;
  return true;
}

std::string defaultPluginPath() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.find_last_of('/'));
    // Beside the tool in a build tree; in lib/lxvst/ beside bin/ once installed.
    for (const std::string& candidate : {dir + "/orvel9.so", dir + "/../lib/lxvst/orvel9.so"})
      if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return ORVEL9_DEFAULT_PLUGIN;
}

bool parseArgs(int argc, char** argv, Options& o, Failure& f, bool& help) {
  auto need = [&](int& i, const char* name, std::string& value) {
    if (i + 1 >= argc) {
      f = {kExitUsage, std::string(name) + " needs a value (see --help)"};
      return false;
    }
    value = argv[++i];
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    if (a == "--help" || a == "-h") {
      help = true;
      return true;
    } else if (a == "--plugin") {
      if (!need(i, "--plugin", o.plugin)) return false;
    } else if (a == "--program") {
      if (!need(i, "--program", o.program)) return false;
    } else if (a == "--set") {
      if (!need(i, "--set", v)) return false;
      const size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        f = {kExitUsage, "--set takes ID=TEXT, not '" + v + "'"};
        return false;
      }
      o.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--tempo") {
      if (!need(i, "--tempo", v)) return false;
      if (!parseDouble(v, o.tempo) || o.tempo <= 0.0) {
        f = {kExitUsage, "--tempo takes beats per minute above 0, not '" + v + "'"};
        return false;
      }
    } else if (a == "--rate") {
      if (!need(i, "--rate", v)) return false;
      if (!parseDouble(v, o.rate) || o.rate < 1.0 || o.rate > 768000.0) {
        f = {kExitUsage, "--rate takes a sample rate from 1 to 768000 Hz, not '" + v + "'"};
        return false;
      }
    } else if (a == "--block") {
      if (!need(i, "--block", v)) return false;
      long n = 0;
      if (!parseInt(v, n) || n < 1 || n > 65536) {
        f = {kExitUsage, "--block takes a frame count from 1 to 65536, not '" + v + "'"};
        return false;
      }
      o.block = static_cast<int32_t>(n);
    } else if (a == "--tail") {
      if (!need(i, "--tail", v)) return false;
      if (!parseDouble(v, o.tail) || o.tail < 0.0 || o.tail > 600.0) {
        f = {kExitUsage, "--tail takes seconds from 0 to 600, not '" + v + "'"};
        return false;
      }
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--state-in") {
      if (!need(i, "--state-in", o.stateIn)) return false;
    } else if (a == "--state-out") {
      if (!need(i, "--state-out", o.stateOut)) return false;
    } else if (a == "--plot") {
      if (!need(i, "--plot", o.plot)) return false;
    } else if (a == "--demo") {
      if (!need(i, "--demo", o.demo)) return false;
    } else if (a.size() > 1 && a[0] == '-') {
      f = {kExitUsage, "unknown option " + a + " (see --help)"};
      return false;
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.size() > 2) {
    f = {kExitUsage, "too many file arguments (usage: orvel9-render [options] [IN] OUT)"};
    return false;
  }
  if (!o.list && o.demo.empty() && o.files.empty() && o.stateOut.empty()) {
    f = {kExitUsage, "no output file given (usage: orvel9-render [options] [IN] OUT)"};
    return false;
  }
  return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& data) {
  const std::string temp = path + ".part-" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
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

// Current plain values through the all-values request (type 3).
std::vector<float> plainValues(host::Instance& plugin, size_t count) {
  std::vector<float> values(count, 0.0f);
  if (count) plugin.dispatch(vst2::effVendorSpecific, kDescriptorIndex, 3, values.data(), 0.0f);
  return values;
}

// Length of a note division such as "1/8", "1/8D" or "1/4T", in beats.
double divisionBeats(const std::string& name) {
  int a = 0, b = 0;
  char mark = 0;
  const int got = std::sscanf(name.c_str(), "%d/%d%c", &a, &b, &mark);
  if (got < 2 || b <= 0) return 1.0;
  double beats = 4.0 * a / b;
  if (got == 3 && mark == 'D') beats *= 1.5;
  if (got == 3 && mark == 'T') beats *= 2.0 / 3.0;
  return beats;
}

// The echo delay the plug-in is set to, in seconds, read from its parameters
// "sync", "div" and "time" where it has them; 2 s for any other plug-in.
double delaySeconds(host::Instance& plugin, const render::Descriptor& d, double tempo) {
  const std::vector<float> values = plainValues(plugin, d.params.size());
  const render::ParamInfo* sync = nullptr;
  const render::ParamInfo* div = nullptr;
  const render::ParamInfo* time = nullptr;
  for (const auto& p : d.params) {
    if (p.id == "sync") sync = &p;
    if (p.id == "div") div = &p;
    if (p.id == "time") time = &p;
  }
  auto value = [&](const render::ParamInfo* p) { return values[static_cast<size_t>(p->index)]; };
  if (sync && div && std::lround(value(sync)) == 1) {
    const long row = std::lround(value(div));
    if (row >= 0 && static_cast<size_t>(row) < div->choices.size())
      return divisionBeats(div->choices[static_cast<size_t>(row)]) * 60.0 / tempo;
  }
  if (time) return value(time) * 0.001;
  return 2.0;
}

class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  void input(int64_t done, int64_t total) {
    if (!enabled_ || total <= 0) return;
    const int width = 40;
    const int filled = static_cast<int>(width * done / total);
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 width - filled, "", static_cast<int>(100 * done / total));
  }
  void tail(double seconds) {
    if (enabled_)
      std::fprintf(stderr, "\r[########################################] tail %.1f s ", seconds);
  }
  void done() {
    if (enabled_) std::fprintf(stderr, "\n");
  }

 private:
  bool enabled_;
};

// Renders the input and then the tail. A negative tail means automatic.
render::Audio renderThrough(render::Session& session, const render::Audio& input, double tail,
                            double delay, Progress& progress) {
  render::Audio output;
  output.sampleRate = session.sampleRate();
  const int64_t inFrames = input.frames();
  const int32_t block = session.blockSize();
  const double sr = session.sampleRate();
  const int64_t maxTail = static_cast<int64_t>((tail >= 0.0 ? tail : kMaxTailSeconds) * sr);
  const int64_t quietNeeded =
      std::max<int64_t>(1, static_cast<int64_t>(std::max(delay, 0.05) * sr));
  int64_t offset = 0;
  int64_t quietRun = 0;
  while (true) {
    int64_t limit = inFrames + maxTail;
    if (offset >= limit) break;
    if (tail < 0.0 && offset >= inFrames && quietRun >= quietNeeded) break;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, limit - offset));
    session.renderBlock(input.channels, output.channels, offset, n);
    for (int32_t i = 0; i < n; ++i) {
      bool quiet = true;
      for (const auto& ch : output.channels)
        if (std::fabs(ch[static_cast<size_t>(offset + i)]) >= kQuietLevel) quiet = false;
      quietRun = quiet ? quietRun + 1 : 0;
    }
    offset += n;
    if (offset <= inFrames)
      progress.input(offset, inFrames);
    else
      progress.tail((offset - inFrames) / sr);
  }
  progress.done();
  return output;
}

// What --state-in and --program left selected: the program list of a
// parameter-list bank (the programs --program chooses from) and the program
// whose name a preset file written afterwards carries.
struct Selection {
  std::vector<render::fx::Program> bank;
  int32_t bankProgram = -1;  // index into `bank`, or -1 without a bank
  std::string programName;   // empty: ask the plug-in
};

bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// A program given by number or by name (exact, then ignoring case).
bool findProgram(const std::vector<std::string>& names, const std::string& text, int32_t& index,
                 Failure& f) {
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
  index = -1;
  for (size_t i = 0; i < names.size() && index < 0; ++i)
    if (names[i] == text) index = static_cast<int32_t>(i);
  for (size_t i = 0; i < names.size() && index < 0; ++i)
    if (strcasecmp(names[i].c_str(), text.c_str()) == 0) index = static_cast<int32_t>(i);
  if (index < 0) f = {kExitUsage, "no program named '" + text + "' (see --list)"};
  return index >= 0;
}

// Applies --state-in, --program and --set, in that order. The state file is
// read and checked and every --program and --set is resolved before
// anything is written to the plug-in.
bool applySettings(render::Session& session, const render::Descriptor& d, const Options& o,
                   Selection& sel, Failure& f) {
  host::Instance& plugin = session.plugin();
  std::vector<std::pair<const render::ParamInfo*, std::string>> sets;
  for (const auto& s : o.sets) {
    const render::ParamInfo* found = nullptr;
    for (const auto& p : d.params)
      if (p.id == s.first) found = &p;
    if (!found) {
      std::string ids;
      for (const auto& p : d.params) ids += (ids.empty() ? "" : ", ") + p.id;
      f = {kExitUsage, "unknown parameter '" + s.first + "' (parameters: " + ids + ")"};
      return false;
    }
    sets.emplace_back(found, s.second);
  }

  std::vector<uint8_t> state;
  render::fx::File preset;
  const bool hasState = !o.stateIn.empty();
  if (hasState && !readFile(o.stateIn, state)) {
    f = {kExitFailure, "cannot read state file " + o.stateIn};
    return false;
  }
  const bool isPreset = hasState && render::fx::isPresetFile(state.data(), state.size());
  if (isPreset) {
    const vst2::AEffect* e = plugin.effect();
    std::string why;
    if (!render::fx::read(state.data(), state.size(), {e->uniqueID, e->numParams}, preset, why)) {
      f = {kExitFailure, o.stateIn + ": " + why};
      return false;
    }
  }
  const bool valueBank = isPreset && preset.kind == render::fx::Kind::BankValues;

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

  // Only now is anything written to the plug-in.
  if (hasState && !isPreset && !plugin.setChunk(state)) {
    f = {kExitFailure, "the plug-in refused the state in " + o.stateIn};
    return false;
  }
  if (isPreset) {
    // A parameter list is loaded as a host loads one: processing stopped,
    // every value set, processing started again, so the plug-in starts from
    // the loaded values as it does after a program change or a chunk.
    auto setValues = [&](const std::vector<float>& values) {
      plugin.suspend();
      for (size_t i = 0; i < values.size(); ++i)
        plugin.setParameter(static_cast<int32_t>(i), values[i]);
      plugin.resume();
    };
    switch (preset.kind) {
      case render::fx::Kind::ProgramValues:
        setValues(preset.programs[0].values);
        sel.programName = preset.programs[0].name;
        break;
      case render::fx::Kind::BankValues:
        sel.bank = preset.programs;
        sel.bankProgram = program >= 0 ? program : std::max(preset.currentProgram, 0);
        setValues(sel.bank[static_cast<size_t>(sel.bankProgram)].values);
        sel.programName = sel.bank[static_cast<size_t>(sel.bankProgram)].name;
        program = -1;
        break;
      case render::fx::Kind::ProgramChunk:
      case render::fx::Kind::BankChunk: {
        const bool one = preset.kind == render::fx::Kind::ProgramChunk;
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
    sel.programName.clear();
  }
  for (const auto& s : sets) {
    if (!plugin.string2Parameter(s.first->index, s.second)) {
      f = {kExitUsage, "parameter '" + s.first->id + "' does not accept '" + s.second + "' (" +
                           render::acceptedText(*s.first) + ")"};
      return false;
    }
  }
  return true;
}

std::vector<float> normalizedValues(host::Instance& plugin) {
  std::vector<float> values(static_cast<size_t>(std::max(plugin.effect()->numParams, 0)));
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = plugin.getParameter(static_cast<int32_t>(i));
  return values;
}

// --state-out: a program file (.fxp) with the whole state as the plug-in's
// chunk (or its parameter list, for a plug-in without chunks), a bank file
// (.fxb) of every program as a parameter list, the current program as it
// stands now, or else the plug-in's own state.
bool writeState(render::Session& session, const std::string& path, const Selection& sel,
                Failure& f) {
  host::Instance& plugin = session.plugin();
  const vst2::AEffect* e = plugin.effect();
  std::vector<uint8_t> data;
  if (endsWith(path, ".fxp")) {
    const std::string name = sel.programName.empty() ? plugin.programName() : sel.programName;
    if (e->flags & vst2::effFlagsProgramChunks)
      data = render::fx::writeProgramChunk(e->uniqueID, e->version, name, plugin.getChunk(true));
    else
      data =
          render::fx::writeProgramValues(e->uniqueID, e->version, {name, normalizedValues(plugin)});
  } else if (endsWith(path, ".fxb")) {
    std::vector<render::fx::Program> programs = sel.bank;
    int32_t current = sel.bankProgram;
    if (programs.empty()) {
      // The plug-in's programs as a fresh instance has them.
      std::string error;
      auto other = host::Instance::create(session.library(), host::HostConfig(), &error);
      if (!other) {
        f = {kExitFailure, "cannot write state file " + path + ": " + error};
        return false;
      }
      for (int32_t i = 0; i < std::max(e->numPrograms, 1); ++i) {
        other->dispatch(vst2::effSetProgram, 0, i, nullptr, 0.0f);
        programs.push_back({other->programName(), normalizedValues(*other)});
      }
      current = static_cast<int32_t>(plugin.dispatch(vst2::effGetProgram));
      if (current < 0 || static_cast<size_t>(current) >= programs.size()) current = 0;
    }
    const std::string name = sel.programName.empty() ? plugin.programName() : sel.programName;
    programs[static_cast<size_t>(current)] = {name, normalizedValues(plugin)};
    data = render::fx::writeBankValues(e->uniqueID, e->version, current, programs);
  } else {
    data = plugin.getChunk();
  }
  if (!writeFileAtomically(path, data)) {
    f = {kExitFailure, "cannot write state file " + path};
    return false;
  }
  return true;
}

// A bank's programs in the plug-in's plain values, for --list: each set on
// the instance in turn and read back.
std::vector<render::ProgramInfo> bankPrograms(host::Instance& plugin, const render::Descriptor& d,
                                              const std::vector<render::fx::Program>& bank) {
  std::vector<render::ProgramInfo> programs;
  for (const auto& p : bank) {
    for (size_t i = 0; i < p.values.size(); ++i)
      plugin.setParameter(static_cast<int32_t>(i), p.values[i]);
    render::ProgramInfo info;
    info.name = p.name;
    for (float v : plainValues(plugin, d.params.size())) info.values.push_back(v);
    programs.push_back(std::move(info));
  }
  return programs;
}

void printList(const render::Descriptor& d) {
  std::printf("%s by %s\n\nParameters:\n", d.name.c_str(), d.vendor.c_str());
  std::printf("  %-3s %-9s %-10s %-5s %-22s %s\n", "#", "id", "name", "unit", "range", "default");
  for (const auto& p : d.params) {
    char range[64];
    snprintf(range, sizeof range, "%g .. %g", p.min, p.max);
    std::string def;
    if (!p.choices.empty() && p.defaultValue >= 0 &&
        static_cast<size_t>(std::lround(p.defaultValue)) < p.choices.size())
      def = p.choices[static_cast<size_t>(std::lround(p.defaultValue))];
    else {
      char text[32];
      snprintf(text, sizeof text, "%g", p.defaultValue);
      def = text;
    }
    std::printf("  %-3d %-9s %-10s %-5s %-22s %s\n", p.index, p.id.c_str(), p.name.c_str(),
                p.unit.c_str(), range, def.c_str());
    if (!p.choices.empty()) {
      std::string c;
      for (const auto& name : p.choices) c += (c.empty() ? "" : ", ") + name;
      std::printf("        choices: %s\n", c.c_str());
    }
  }
  std::printf("\nPrograms:\n");
  for (size_t i = 0; i < d.programs.size(); ++i) {
    std::printf("  %-3zu %-20s", i, d.programs[i].name.c_str());
    for (size_t k = 0; k < d.programs[i].values.size(); ++k) {
      const double v = d.programs[i].values[k];
      const render::ParamInfo* p = k < d.params.size() ? &d.params[k] : nullptr;
      if (p && !p->choices.empty() && v >= 0 &&
          static_cast<size_t>(std::lround(v)) < p->choices.size())
        std::printf(" %s=%s", p->id.c_str(),
                    p->choices[static_cast<size_t>(std::lround(v))].c_str());
      else
        std::printf(" %s=%g", p ? p->id.c_str() : "?", v);
    }
    std::printf("\n");
  }
}

std::string fileName(size_t index, const std::string& name) {
  std::string slug;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!slug.empty() && slug.back() != '-')
      slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  char prefix[32];
  snprintf(prefix, sizeof prefix, "%02zu-", index);
  return prefix + slug + ".wav";
}

int runDemo(const Options& o, const std::string& pluginPath) {
  const render::Audio phrase = render::makePhrase(o.rate);
  std::string error;
  auto probe = render::Session::open(pluginPath, o.rate, o.block, o.tempo, error);
  if (!probe) return fail({kExitFailure, error});
  render::Descriptor d;
  if (!render::readDescriptor(probe->plugin(), d, error)) return fail({kExitFailure, error});
  probe.reset();

  std::string mk = "mkdir -p '" + o.demo + "'";
  if (o.demo.find('\'') != std::string::npos || std::system(mk.c_str()) != 0)
    return fail({kExitFailure, "cannot create the folder " + o.demo});

  std::vector<std::pair<std::string, render::Audio>> outputs;
  std::printf("%-4s %-20s %10s %10s %8s  %s\n", "#", "program", "peak dBFS", "RMS dBFS", "length",
              "file");
  for (size_t i = 0; i < d.programs.size(); ++i) {
    auto session = render::Session::open(pluginPath, o.rate, o.block, o.tempo, error);
    if (!session) return fail({kExitFailure, error});
    session->plugin().dispatch(vst2::effSetProgram, 0, static_cast<intptr_t>(i), nullptr, 0.0f);
    Progress quiet(false);
    render::Audio out =
        renderThrough(*session, phrase, o.tail, delaySeconds(session->plugin(), d, o.tempo), quiet);
    const std::string path = o.demo + "/" + fileName(i, d.programs[i].name);
    if (!render::writeAudio(path, out, error)) return fail({kExitFailure, error});
    const render::Levels l = render::measure(out);
    std::printf("%-4zu %-20s %10.1f %10.1f %7.2fs  %s\n", i, d.programs[i].name.c_str(),
                render::toDb(l.peak), render::toDb(l.rms), out.frames() / out.sampleRate,
                path.c_str());
    outputs.emplace_back(d.programs[i].name, std::move(out));
  }
  const std::string picture = o.demo + "/overview.png";
  if (!render::plotOverview(picture, phrase, outputs, error)) return fail({kExitFailure, error});
  std::printf("overview picture: %s\n", picture.c_str());
  return 0;
}

int run(int argc, char** argv) {
  Options o;
  Failure f{0, ""};
  bool help = false;
  if (!parseArgs(argc, argv, o, f, help)) return fail(f);
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const std::string pluginPath = o.plugin.empty() ? defaultPluginPath() : o.plugin;
  if (!o.demo.empty()) return runDemo(o, pluginPath);

  // With two file arguments the first is the input; with one it is the output.
  std::string inPath, outPath;
  if (o.files.size() == 2) {
    inPath = o.files[0];
    outPath = o.files[1];
  } else if (o.files.size() == 1) {
    outPath = o.files[0];
  }

  render::Audio input;
  std::string error;
  if (!inPath.empty()) {
    if (!render::readAudio(inPath, input, error)) return fail({kExitFailure, error});
  } else {
    input = render::makePhrase(o.rate);
  }

  auto session = render::Session::open(pluginPath, input.sampleRate, o.block, o.tempo, error);
  if (!session) return fail({kExitFailure, error});
  // Mono input feeds every input of the plug-in.
  const size_t wanted = static_cast<size_t>(std::max(session->numInputs(), 0));
  if (input.channels.size() == 1)
    while (input.channels.size() < wanted) input.channels.push_back(input.channels[0]);

  render::Descriptor d;
  if (!render::readDescriptor(session->plugin(), d, error)) {
    if (o.list || !o.sets.empty() || !o.program.empty()) return fail({kExitFailure, error});
  }
  Selection selection;
  if (o.list) {
    // With a parameter-list bank, its programs are the ones to choose from.
    if (!o.stateIn.empty() && !applySettings(*session, d, o, selection, f)) return fail(f);
    if (!selection.bank.empty()) d.programs = bankPrograms(session->plugin(), d, selection.bank);
    printList(d);
    return 0;
  }
  if (!applySettings(*session, d, o, selection, f)) return fail(f);

  if (!o.stateOut.empty() && !writeState(*session, o.stateOut, selection, f)) return fail(f);
  if (outPath.empty()) return 0;

  Progress progress(isatty(STDERR_FILENO) == 1);
  const double delay = d.params.empty() ? 2.0 : delaySeconds(session->plugin(), d, o.tempo);
  const render::Audio output = renderThrough(*session, input, o.tail, delay, progress);
  if (!render::writeAudio(outPath, output, error)) return fail({kExitFailure, error});
  if (!o.plot.empty()) {
    const std::string file = outPath.substr(outPath.find_last_of('/') + 1);
    std::string title = d.name.empty() ? file : d.name + ": " + file;
    if (!o.program.empty()) title += ", program " + o.program;
    if (!render::plotRender(o.plot, input, output, title, error))
      return fail({kExitFailure, error});
  }
  return 0;
}

}  // namespace

// Called by main (start.cpp) once the processor is known to run this build.
int renderMain(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fail({kExitFailure, e.what()});
  }
}
