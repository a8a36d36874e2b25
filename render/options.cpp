/*
 * Turns the command line into an Options object and holds the number parsers and the error printer
 * used along the way. parseArgs walks the arguments once, checking each value as it is read, and
 * tests rules that span several options after the loop, so options may come in any order. The
 * first problem ends the walk with its reason in the Failure, which run() in main.cpp hands to
 * fail for printing and the exit status.
 */
#include "render/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace render {

// The defaults and limits quoted here are plain text: a change to the initialisers in Options or
// to the checks in parseArgs must be repeated here by hand.
const char* const kHelp =
    "usage: orvel9-render [options] [IN] OUT\n"
    "\n"
    "Renders IN (WAV, FLAC, AIFF; mono feeds both channels) through a VST 2.4\n"
    "plug-in into OUT (32-bit float WAV; .flac and .aiff by extension).\n"
    "Without IN it renders a built-in signal, by default a phrase of plucked\n"
    "notes and a chord.\n"
    "\n"
    "options:\n"
    "  --plugin PATH      the plug-in to load (default: orvel9.so beside this tool,\n"
    "                     else ../lib/lxvst/orvel9.so from this tool's folder)\n"
    "  --program N|NAME   select a program by number or name: one of the plug-in's,\n"
    "                     or of the .fxb bank given with --state-in\n"
    "  --set ID=TEXT      set a parameter from text in its own unit (repeatable),\n"
    "                     e.g. --set repeats=60 --set div=1/4 --set sync=Off --set time=450;\n"
    "                     a number outside the parameter's range is refused\n"
    "  --tempo BPM        tempo the host reports (default 120)\n"
    "  --rate HZ          sample rate of the built-in signal (default 48000)\n"
    "  --block N          frames per block (default 512)\n"
    "  --tail SECONDS     render this long past the end of the input (default: until\n"
    "                     the output stays below -90 dBFS for the delay time, at most 30 s)\n"
    "  --signal NAME      the built-in signal: phrase (default) or pluck (one short\n"
    "                     plucked note)\n"
    "  --list             print the parameters, what they do, and the programs (a\n"
    "                     bank's, with --state-in FILE.fxb) and exit\n"
    "  --state-in FILE    load a state before rendering: a VST preset (.fxp), a VST\n"
    "                     bank (.fxb; without --program its current program), or\n"
    "                     the plug-in's own state saved with --state-out\n"
    "  --state-out FILE   save the state after the settings are applied: FILE.fxp a\n"
    "                     VST preset (the whole state), FILE.fxb a VST bank of every\n"
    "                     program, any other name the plug-in's own state\n"
    "  --plot FILE.png    draw a picture of the render (see --view)\n"
    "  --view NAME        what --plot draws: envelope (input and output, the\n"
    "                     default), channels (the output's level over time, left and\n"
    "                     right) or echoes (the levels with a spectrogram below)\n"
    "  --title TEXT       the --plot picture's title (default: the plug-in's name\n"
    "                     and the output file's)\n"
    "  --compare ID=A,B   with --plot: render again with the parameter at each text\n"
    "                     and draw one spectrogram row per text (repeatable)\n"
    "  --demo DIR         render the phrase through every factory program into DIR,\n"
    "                     with an overview picture and a table of levels\n"
    "  --help             this text\n"
    "\n"
    "Settings apply in the order --state-in, --program, --set, all before the\n"
    "plug-in processes its first block.\n";

// Uses stderr, so the reason stays apart from the help and the --list table on stdout. Returning
// the code lets callers write "return fail(f)".
int fail(const Failure& f) {
  std::fprintf(stderr, "orvel9-render: %s\n", f.message.c_str());
  return f.code;
}

// `out` is written on success only, so a default already stored there survives text that is not a
// number.
bool parseDouble(const std::string& text, double& out) {
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old error would otherwise be
  // taken for a new one.
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The tests in turn: no number at all (also empty text), trailing characters as in "12x", a
  // range error such as "1e999", and "inf" or "nan", which strtod itself accepts.
  if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parseInt(const std::string& text, long& out) {
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed: "010" is ten, and "0x10" stops at the x and is refused below.
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno != 0) return false;
  out = v;
  return true;
}

namespace {

// "ID=TEXT" split at the first '='; false without an id.
bool splitSetting(const std::string& text, std::string& id, std::string& value) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  id = text.substr(0, eq);
  // The value may be empty or hold further '=' signs: "a=b=c" gives id "a" and value "b=c".
  // Callers that need some text check for it themselves, as --compare does.
  value = text.substr(eq + 1);
  return true;
}

}  // namespace

// `o` is filled as the walk goes, so after a false return it holds the options read so far. A
// repeated option overwrites its earlier value, except --set, --compare and the file names, which
// add up. --help returns at once, without looking at later arguments or at the checks after the
// loop.
bool parseArgs(int argc, char** argv, Options& o, Failure& f, bool& help) {
  // Takes the next argument as the value and moves i past it, so the loop does not read it again
  // as an option. The value is taken as it stands, even when it starts with '-'.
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
      std::string id, text;
      if (!splitSetting(v, id, text)) {
        f = {kExitUsage, "--set takes ID=TEXT, not '" + v + "'"};
        return false;
      }
      o.sets.emplace_back(id, text);
    } else if (a == "--tempo") {
      if (!need(i, "--tempo", v)) return false;
      if (!parseDouble(v, o.tempo) || o.tempo <= 0.0) {
        f = {kExitUsage, "--tempo takes beats per minute above 0, not '" + v + "'"};
        return false;
      }
    } else if (a == "--rate") {
      if (!need(i, "--rate", v)) return false;
      // parseDouble stores into o.rate before the range is tested; an out-of-range rate is left
      // there, but the false return stops the program from using it.
      if (!parseDouble(v, o.rate) || o.rate < 1.0 || o.rate > 768000.0) {
        f = {kExitUsage, "--rate takes a sample rate from 1 to 768000 Hz, not '" + v + "'"};
        return false;
      }
    } else if (a == "--block") {
      if (!need(i, "--block", v)) return false;
      long n = 0;
      // The range is tested on the long, so the cast to int32_t below cannot lose anything.
      if (!parseInt(v, n) || n < 1 || n > 65536) {
        f = {kExitUsage, "--block takes a frame count from 1 to 65536, not '" + v + "'"};
        return false;
      }
      o.block = static_cast<int32_t>(n);
    } else if (a == "--tail") {
      if (!need(i, "--tail", v)) return false;
      // A negative tail is refused because the default of -1 stands for the automatic length; 0 is
      // a real value and means no tail.
      if (!parseDouble(v, o.tail) || o.tail < 0.0 || o.tail > 600.0) {
        f = {kExitUsage, "--tail takes seconds from 0 to 600, not '" + v + "'"};
        return false;
      }
    } else if (a == "--signal") {
      if (!need(i, "--signal", o.signal)) return false;
      if (o.signal != "phrase" && o.signal != "pluck") {
        f = {kExitUsage, "--signal takes phrase or pluck, not '" + o.signal + "'"};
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
    } else if (a == "--view") {
      if (!need(i, "--view", o.view)) return false;
      if (o.view != "envelope" && o.view != "channels" && o.view != "echoes") {
        f = {kExitUsage, "--view takes envelope, channels or echoes, not '" + o.view + "'"};
        return false;
      }
    } else if (a == "--title") {
      if (!need(i, "--title", o.title)) return false;
    } else if (a == "--compare") {
      if (!need(i, "--compare", v)) return false;
      Comparison c;
      std::string texts;
      if (!splitSetting(v, c.id, texts) || texts.empty()) {
        f = {kExitUsage, "--compare takes ID=TEXT,TEXT..., not '" + v + "'"};
        return false;
      }
      // "40,80" has size 5: the first pass takes "40" and moves to 3; the second finds no comma,
      // takes "80" and moves to 6, which ends the loop. The min matters: npos + 1 would wrap to 0
      // and start again without end. Because of the <=, a trailing comma as in "40," adds an empty
      // last text.
      for (size_t at = 0; at <= texts.size();) {
        const size_t comma = std::min(texts.find(',', at), texts.size());
        c.texts.push_back(texts.substr(at, comma - at));
        at = comma + 1;
      }
      o.compare.push_back(std::move(c));
    } else if (a == "--demo") {
      if (!need(i, "--demo", o.demo)) return false;
    } else if (a.size() > 1 && a[0] == '-') {
      f = {kExitUsage, "unknown option " + a + " (see --help)"};
      return false;
    } else {
      // A lone "-" also lands here, as a file name, since the option test above asks for more than
      // one character.
      o.files.push_back(a);
    }
  }
  if (o.files.size() > 2) {
    f = {kExitUsage, "too many file arguments (usage: orvel9-render [options] [IN] OUT)"};
    return false;
  }
  // --list, --demo and --state-out each give the run something to do without an output file.
  if (!o.list && o.demo.empty() && o.files.empty() && o.stateOut.empty()) {
    f = {kExitUsage, "no output file given (usage: orvel9-render [options] [IN] OUT)"};
    return false;
  }
  if (!o.compare.empty() && o.plot.empty()) {
    f = {kExitUsage, "--compare draws rows of the --plot picture: give --plot FILE.png too"};
    return false;
  }
  return true;
}

}  // namespace render
