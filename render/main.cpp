// orvel9-render: renders audio files (or a built-in signal) through a VST 2.4
// plug-in, by default the orvel9.so of the same build.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "render/audio.h"
#include "render/builtin.h"
#include "render/demo.h"
#include "render/listing.h"
#include "render/options.h"
#include "render/plot.h"
#include "render/rendering.h"
#include "render/session.h"
#include "render/settings.h"

namespace render {
namespace {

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

// True when the loaded plug-in shows the built-in object's face: the same
// name, vendor and parameters. Only then do the built-in object's
// descriptions tell what the loaded plug-in's controls do.
bool describes(const kiv::Plugin& builtIn, const Descriptor& d) {
  if (d.name != builtIn.name || d.vendor != builtIn.vendor) return false;
  if (d.params.size() != builtIn.params.size()) return false;
  for (size_t k = 0; k < d.params.size(); ++k)
    if (d.params[k].id != builtIn.params[k].id) return false;
  return true;
}

// A session at the input's rate, mono input spread over the plug-in's
// inputs, the settings applied; null with the failure in `f`.
std::unique_ptr<Session> openSet(const std::string& pluginPath, const Options& o, Audio& input,
                                 Descriptor& d, Selection& selection, Failure& f) {
  std::string error;
  auto session = Session::open(pluginPath, input.sampleRate, o.block, o.tempo, error);
  if (!session) {
    f = {kExitFailure, error};
    return nullptr;
  }
  const size_t wanted = static_cast<size_t>(std::max(session->numInputs(), 0));
  if (input.channels.size() == 1)
    while (input.channels.size() < wanted) input.channels.push_back(input.channels[0]);
  if (!readDescriptor(session->plugin(), d, error)) {
    if (o.list || !o.sets.empty() || !o.program.empty() || !o.compare.empty()) {
      f = {kExitFailure, error};
      return nullptr;
    }
  }
  if (o.list) return session;
  if (!applySettings(*session, d, o, selection, f)) return nullptr;
  return session;
}

// The --plot picture: the view asked for, or with --compare a row per
// setting, each rendered again from the same input and settings.
bool drawPicture(const std::string& pluginPath, const Options& o, Audio& input,
                 const Descriptor& d, const Audio& output, const std::string& title, Failure& f) {
  std::string error;
  bool drawn = false;
  if (o.compare.empty()) {
    if (o.view == "channels")
      drawn = plotChannels(o.plot, output, title, error);
    else if (o.view == "echoes")
      drawn = plotEchoes(o.plot, output, title, error);
    else
      drawn = plotRender(o.plot, input, output, title, error);
  } else {
    const double tail = (output.frames() - input.frames()) / output.sampleRate;
    std::vector<std::pair<std::string, Audio>> rows;
    for (const Comparison& c : o.compare) {
      std::string unit;
      for (const auto& p : d.params)
        if (p.id == c.id && p.choices.empty()) unit = p.unit;
      for (const std::string& text : c.texts) {
        Options again = o;
        again.sets.emplace_back(c.id, text);
        Descriptor same;
        Selection selection;
        auto session = openSet(pluginPath, again, input, same, selection, f);
        if (!session) return false;
        Progress quiet(false);
        rows.emplace_back(c.id + " " + text + (unit.empty() ? "" : " " + unit),
                          renderThrough(*session, input, tail, 0.0, quiet));
      }
    }
    drawn = plotCompare(o.plot, rows, title, error);
  }
  if (!drawn) f = {kExitFailure, error};
  return drawn;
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

  Audio input;
  std::string error;
  if (!inPath.empty()) {
    if (!readAudio(inPath, input, error)) return fail({kExitFailure, error});
  } else {
    input = o.signal == "pluck" ? makePluck(o.rate) : makePhrase(o.rate);
  }

  Descriptor d;
  Selection selection;
  auto session = openSet(pluginPath, o, input, d, selection, f);
  if (!session) return fail(f);
  if (o.list) {
    // With a parameter-list bank, its programs are the ones to choose from.
    if (!o.stateIn.empty() && !applySettings(*session, d, o, selection, f)) return fail(f);
    if (!selection.bank.empty()) d.programs = bankPrograms(session->plugin(), d, selection.bank);
    const auto builtIn = makeBuiltInPlugin();
    printList(d, builtIn && describes(*builtIn, d) ? builtIn.get() : nullptr);
    return 0;
  }

  if (!o.stateOut.empty() && !writeState(*session, o.stateOut, selection, f)) return fail(f);
  if (outPath.empty()) return 0;

  Progress progress(isatty(STDERR_FILENO) == 1);
  const double delay = d.params.empty() ? 2.0 : delaySeconds(session->plugin(), d, o.tempo);
  const Audio output = renderThrough(*session, input, o.tail, delay, progress);
  if (!writeAudio(outPath, output, error)) return fail({kExitFailure, error});
  if (!o.plot.empty()) {
    std::string title = o.title;
    if (title.empty()) {
      const std::string file = outPath.substr(outPath.find_last_of('/') + 1);
      title = d.name.empty() ? file : d.name + ": " + file;
      if (!o.program.empty()) title += ", program " + o.program;
    }
    if (!drawPicture(pluginPath, o, input, d, output, title, f)) return fail(f);
  }
  return 0;
}

}  // namespace
}  // namespace render

// Called by main (start.cpp) once the processor is known to run this build.
int renderMain(int argc, char** argv) {
  try {
    return render::run(argc, argv);
  } catch (const std::exception& e) {
    return render::fail({render::kExitFailure, e.what()});
  }
}
