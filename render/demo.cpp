/*
 * Renders one phrase through each program of a plug-in, writes a WAV file and a table row for
 * each, then draws all results in one picture. A first session only reads the descriptor and is
 * closed; each program then gets a session of its own. The first failure ends the run, and files
 * already written stay.
 */
#include "render/demo.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "render/audio.h"
#include "render/plot.h"
#include "render/rendering.h"
#include "render/session.h"

namespace render {

namespace {

// "03-sweep-dream.wav" for program 3, "Sweep Dream".
std::string fileName(size_t index, const std::string& name) {
  // Runs of other characters collapse to one "-", and none stays at either end: " Sweep  Dream!"
  // gives "sweep-dream". The index in front keeps names apart when programs share a name.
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

}  // namespace

int runDemo(const Options& o, const std::string& pluginPath) {
  const Audio phrase = makePhrase(o.rate);
  std::string error;
  auto probe = Session::open(pluginPath, o.rate, o.block, o.tempo, error);
  if (!probe) return fail({kExitFailure, error});
  Descriptor d;
  if (!readDescriptor(probe->plugin(), d, error)) return fail({kExitFailure, error});
  probe.reset();

  std::error_code ec;
  std::filesystem::create_directories(o.demo, ec);
  // A folder that already exists is accepted; the second test makes sure the path really is one.
  if (ec || !std::filesystem::is_directory(o.demo, ec))
    return fail({kExitFailure, "cannot create the folder " + o.demo});

  std::vector<std::pair<std::string, Audio>> outputs;
  std::printf("%-4s %-20s %10s %10s %8s  %s\n", "#", "program", "peak dBFS", "RMS dBFS", "length",
              "file");
  for (size_t i = 0; i < d.programs.size(); ++i) {
    auto session = Session::open(pluginPath, o.rate, o.block, o.tempo, error);
    if (!session) return fail({kExitFailure, error});
    // The program is set before delaySeconds and renderThrough get the plug-in, so both work on
    // program i. A fresh session keeps one program's echoes out of the next.
    session->plugin().dispatch(vst2::effSetProgram, 0, static_cast<intptr_t>(i), nullptr, 0.0f);
    Progress quiet(false);
    Audio out =
        renderThrough(*session, phrase, o.tail, delaySeconds(session->plugin(), d, o.tempo), quiet);
    const std::string path = (std::filesystem::path(o.demo) / fileName(i, d.programs[i].name)).string();
    if (!writeAudio(path, out, error)) return fail({kExitFailure, error});
    const Levels l = measure(out);
    std::printf("%-4zu %-20s %10.1f %10.1f %7.2fs  %s\n", i, d.programs[i].name.c_str(),
                toDb(l.peak), toDb(l.rms), out.frames() / out.sampleRate, path.c_str());
    // The move comes last because the levels and the length above still need `out`. Each rendering
    // stays in memory until the picture is drawn.
    outputs.emplace_back(d.programs[i].name, std::move(out));
  }
  const std::string picture = (std::filesystem::path(o.demo) / "overview.png").string();
  if (!plotOverview(picture, phrase, outputs, error)) return fail({kExitFailure, error});
  std::printf("overview picture: %s\n", picture.c_str());
  return 0;
}

}  // namespace render
