// orvel9-render run as a user runs it: as a subprocess, on small generated
// files, with its output compared against the same setting rendered through
// the test host directly.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/vsthost.h"
#include "render/fxfile.h"

namespace {

struct Result {
  // The tool's exit status, or -1 when the command did not exit normally. The tests compare it
  // with 0, 1 and 2, so -1 counts as a failure in each of them.
  int code;
  std::string out;
  std::string err;
};

// A file that cannot be opened yields an empty string, so callers check the size or the content.
// The tests also read PNG files through this; the stream does no newline translation on the POSIX
// systems these headers need, so the bytes arrive unchanged.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is replaced by four characters that close the string, add an escaped quote and open it again:
// it's becomes 'it'\''s'.
std::string quote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs orvel9-render with `args` (under the build's emulator, if any);
// standard output and error are captured.
Result run(const std::string& dir, const std::vector<std::string>& args) {
  // The emulator goes in unquoted so that the shell can split it into a command and its arguments.
  // The tool's path and each argument are quoted, so spaces, commas and slashes in them reach the
  // tool as written.
  std::string cmd = std::string(ORVEL9_RENDER_EMULATOR) + " " + quote(ORVEL9_RENDER_PATH);
  for (const auto& a : args) cmd += " " + quote(a);
  // Both captures have fixed names in the test's folder, so each run overwrites those of the run
  // before, and files() has to leave these two names out. Standard input is /dev/null, so the tool
  // can never wait for a terminal.
  cmd += " >" + quote(dir + "/stdout.txt") + " 2>" + quote(dir + "/stderr.txt") + " </dev/null";
  const int status = std::system(cmd.c_str());
  Result r;
  // The value from std::system is a wait status, not an exit code: WEXITSTATUS means something
  // only when WIFEXITED holds.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readText(dir + "/stdout.txt");
  r.err = readText(dir + "/stderr.txt");
  return r;
}

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
    // pointer to a literal. Each test gets a folder of its own.
    char tmpl[] = "/tmp/orvel9-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
  // Names of files in the folder other than the captured output.
  std::vector<std::string> files() const {
    // The order is whatever readdir gives, so callers may test membership only. A folder that
    // cannot be opened gives an empty list.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
  std::string dir;
};

// A mono test file: a few short sine bursts.
void writeInput(const std::string& file, int rate, double seconds) {
  // The samples are stored as 32-bit floats, so readAudio gives back exactly what was written and
  // the bit-for-bit comparisons have no rounding from a file format in them. An ASSERT in here
  // leaves only this helper; the calling test runs on with the failure recorded.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  const int n = static_cast<int>(rate * seconds);
  std::vector<float> s(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The tone sounds for the first 30 ms of every 200 ms. A file of 0.6 s thus has bursts from 0,
    // 0.2 and 0.4 s and is silent from about 0.43 s to its end.
    const double burst = std::fmod(t, 0.2) < 0.03 ? 1.0 : 0.0;
    s[static_cast<size_t>(i)] = static_cast<float>(0.5 * burst * std::sin(2 * M_PI * 440.0 * t));
  }
  ASSERT_EQ(sf_writef_float(f, s.data(), n), n);
  sf_close(f);
}

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<float> interleaved;
  // Frames, not samples: 96000 interleaved samples in two channels are 48000 frames. The test for
  // 0 channels avoids a division by zero on the default Audio that a failed readAudio returns.
  size_t frames() const {
    return channels ? interleaved.size() / static_cast<size_t>(channels) : 0;
  }
};

// A file that cannot be opened gives rate 0, no channels and no samples, without a test failure
// here. Two such results compare equal, so a test should check rate or frame count before it
// compares samples.
Audio readAudio(const std::string& file) {
  Audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
  if (!f) return a;
  a.rate = info.samplerate;
  a.channels = info.channels;
  a.interleaved.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, a.interleaved.data(), info.frames);
  sf_close(f);
  return a;
}

// The same steps the tool takes, through the test host: rate, block size,
// `setup` (the settings), resume, then blocks with a steady 120 bpm
// transport.
Audio renderDirectWith(const Audio& mono, int block,
                       const std::function<void(host::Instance&)>& setup, double tailSeconds) {
  // GoogleTest's ASSERT macros need a function returning void, so the failures in here are
  // recorded with EXPECT and the code goes on.
  std::string error;
  auto lib = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  EXPECT_TRUE(lib) << error;
  host::HostConfig config;
  config.time = host::HostConfig::defaultTime();
  config.time.tempo = 120.0;
  config.time.sampleRate = mono.rate;
  config.time.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstPpqPosValid |
                      vst2::kVstTimeSigValid;
  auto fx = host::Instance::create(lib, config, &error);
  EXPECT_TRUE(fx) << error;
  fx->setSampleRate(static_cast<float>(mono.rate));
  fx->setBlockSize(block);
  // The settings go in after rate and block size and before resume, so they are already in place
  // when the first block is processed.
  setup(*fx);
  fx->resume();

  const size_t inFrames = mono.frames();
  // The tail is extra silent input after the file's end. For 0.6 s at 44100 Hz and a tail of 0.5 s
  // this is 26460 + 22050 = 48510 frames.
  const size_t total = inFrames + static_cast<size_t>(tailSeconds * mono.rate);
  Audio out;
  out.rate = mono.rate;
  out.channels = 2;
  out.interleaved.resize(total * 2);
  std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block)),
      ol(static_cast<size_t>(block)), orr(static_cast<size_t>(block));
  for (size_t at = 0; at < total; at += static_cast<size_t>(block)) {
    // The last block may be shorter: 48510 frames in blocks of 256 are 189 full blocks and one of
    // 126. The buffers keep their full size and only the first n frames are used.
    const size_t n = std::min(static_cast<size_t>(block), total - at);
    // The mono input feeds both channels, and frames past its end are zero, so the tail holds only
    // what the effect still produces.
    for (size_t i = 0; i < n; ++i)
      l[i] = r[i] = at + i < inFrames ? mono.interleaved[at + i] : 0.0f;
    float* in[2] = {l.data(), r.data()};
    float* out2[2] = {ol.data(), orr.data()};
    // The transport must move before each block, since the plug-in may ask for the time while it
    // processes. The position in quarter notes is seconds times 120 / 60: frame 44100 at 44100 Hz
    // is 2.0.
    fx->config().time.samplePos = static_cast<double>(at);
    fx->config().time.ppqPos = static_cast<double>(at) / mono.rate * 120.0 / 60.0;
    fx->processReplacing(in, out2, static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      out.interleaved[2 * (at + i)] = ol[i];
      out.interleaved[2 * (at + i) + 1] = orr[i];
    }
  }
  return out;
}

// A program, then parameter texts.
void applyTexts(host::Instance& fx, int program,
                const std::vector<std::pair<int, std::string>>& texts) {
  // The program is chosen first because selecting it afterwards would replace the values the texts
  // set. A negative number skips the choice and leaves the instance's initial program. The texts
  // are applied in list order.
  if (program >= 0) fx.dispatch(vst2::effSetProgram, 0, program);
  for (const auto& t : texts) EXPECT_TRUE(fx.string2Parameter(t.first, t.second)) << t.second;
}

Audio renderDirect(const Audio& mono, int block, int program,
                   const std::vector<std::pair<int, std::string>>& texts, double tailSeconds) {
  return renderDirectWith(
      mono, block, [&](host::Instance& fx) { applyTexts(fx, program, texts); }, tailSeconds);
}

TEST_F(RenderTool, RenderEqualsTheSameSettingThroughTheHost) {
  writeInput(path("in.wav"), 44100, 0.6);
  // The tool gets names where the direct render below gets numbers: program 4 is "Warm Analog",
  // and the parameter indices 4, 1, 3 and 7 are repeats, sync, time and mix. Block size and tail
  // must agree on both sides as well.
  const Result r = run(dir, {"--program", "Warm Analog", "--set", "repeats=60", "--set", "sync=Off",
                             "--set", "time=150", "--set", "mix=70", "--block", "256", "--tail",
                             "0.5", path("in.wav"), path("out.wav")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Audio tool = readAudio(path("out.wav"));
  ASSERT_EQ(tool.rate, 44100);
  ASSERT_EQ(tool.channels, 2);
  const Audio mono = readAudio(path("in.wav"));
  const Audio direct =
      renderDirect(mono, 256, 4, {{4, "60"}, {1, "Off"}, {3, "150"}, {7, "70"}}, 0.5);
  // This has to be an ASSERT: the loop below indexes both buffers by the length of the first one.
  ASSERT_EQ(tool.frames(), direct.frames());
  // Counting the differences keeps a failure message to one number instead of a dump of two large
  // vectors.
  size_t differing = 0;
  for (size_t i = 0; i < tool.interleaved.size(); ++i)
    if (tool.interleaved[i] != direct.interleaved[i]) ++differing;
  EXPECT_EQ(differing, 0u);
  // The echoes are there: the output has energy where the input is silent.
  double tailEnergy = 0.0;
  // Two samples per output frame, so the input's end at frame 26460 is sample 52920. Only what
  // lies after it is summed.
  for (size_t i = 2 * mono.frames(); i < tool.interleaved.size(); ++i)
    tailEnergy += tool.interleaved[i] * tool.interleaved[i];
  EXPECT_GT(tailEnergy, 1e-3);
}

// --set reaches the plug-in before its first block, as a loaded state
// does: the same setting through --set and through --state-in renders the
// same samples, the delay at 250 ms from the first sample on (no glide from
// the default 380 ms).
TEST_F(RenderTool, SetRendersEqualTheSameSettingLoadedAsAState) {
  const std::vector<std::string> setting = {"--set", "sync=Off", "--set", "time=250",
                                            "--set", "model=Digital", "--set", "repeats=50"};
  std::vector<std::string> a = setting;
  // --state-out stands last here because the path pushed next is its value; the path after that is
  // the output file.
  for (const char* x : {"--signal", "pluck", "--tail", "1", "--state-out"}) a.push_back(x);
  a.push_back(path("state.bin"));
  a.push_back(path("a.wav"));
  ASSERT_EQ(run(dir, a).code, 0);
  const Result b = run(dir, {"--state-in", path("state.bin"), "--signal", "pluck", "--tail", "1",
                             path("b.wav")});
  ASSERT_EQ(b.code, 0) << b.err;
  const Audio x = readAudio(path("a.wav"));
  const Audio y = readAudio(path("b.wav"));
  // One second of tail is 48000 frames at 48000 Hz, which leaves 7200 frames, or 0.15 s, for the
  // pluck signal itself.
  ASSERT_EQ(x.frames(), 7200u + 48000u);
  EXPECT_EQ(x.interleaved, y.interleaved);
  // The first echo of the pluck's onset lands 250 ms in (12000 frames): the
  // wet signal is silent before it and sounds right at it.
  const Audio dry = [&] {
    // With mix at 0 the output is the dry signal, so subtracting it from the first render leaves
    // the wet part. This relies on the dry part having the same level in both renders, which the
    // limit on "before" below also checks.
    const Result r = run(dir, {"--signal", "pluck", "--set", "mix=0", "--tail", "1", path("d.wav")});
    EXPECT_EQ(r.code, 0) << r.err;
    return readAudio(path("d.wav"));
  }();
  // Equal lengths are required before the loops read both buffers at the same index.
  ASSERT_EQ(dry.frames(), x.frames());
  // Peak differences in the left channel (even samples) in two windows: the 1000 frames before the
  // expected echo, and the 400 frames from frame 12000 on, since 0.25 s * 48000 = 12000.
  float before = 0.0f, at = 0.0f;
  for (size_t i = 11000; i < 12000; ++i)
    before = std::max(before, std::fabs(x.interleaved[2 * i] - dry.interleaved[2 * i]));
  for (size_t i = 12000; i < 12400; ++i)
    at = std::max(at, std::fabs(x.interleaved[2 * i] - dry.interleaved[2 * i]));
  EXPECT_LT(before, 1e-6f);
  EXPECT_GT(at, 0.01f);
}

// The pictures --plot draws: each view and the rows of --compare, as PNG
// files of the width asked for, and a --compare row per text.
TEST_F(RenderTool, PlotViewsAndComparisonsDrawPictures) {
  // Reads the picture's size from its header without a PNG library. After the 8-byte signature
  // come the first chunk's length and type, 4 bytes each, then width at byte 16 and height at byte
  // 20, so 24 bytes must be there.
  auto pngSize = [&](const std::string& name, uint32_t& w, uint32_t& h) {
    const std::string png = readText(path(name));
    if (png.size() < 24 || png.substr(1, 3) != "PNG") return false;
    auto be = [&](size_t at) {
      // PNG numbers are big-endian: 00 00 04 B0 is 1200. The cast to uint8_t has to come before
      // the widening, because a signed char above 0x7F would otherwise fill the upper bits with
      // ones.
      return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
             (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    w = be(16);
    h = be(20);
    return true;
  };
  struct Case {
    std::vector<std::string> args;
    uint32_t width;
  };
  const std::vector<Case> cases = {
      {{"--view", "envelope"}, 1200},
      {{"--view", "channels"}, 800},
      {{"--view", "echoes", "--title", "Tape Echo at its defaults"}, 800},
      {{"--compare", "tweak=0,100"}, 800},
  };
  // One height per case in the order above; entry 3 is the comparison with two rows, which the
  // three-row picture is measured against.
  std::vector<uint32_t> heights;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string png = "p" + std::to_string(i) + ".png";
    std::vector<std::string> args = {"--signal", "pluck", "--tail", "0.7", "--plot", path(png)};
    // The case's options go in ahead of the output file, which is the last argument.
    args.insert(args.end(), cases[i].args.begin(), cases[i].args.end());
    args.push_back(path("out.wav"));
    const Result r = run(dir, args);
    ASSERT_EQ(r.code, 0) << r.err;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngSize(png, w, h)) << png;
    EXPECT_EQ(w, cases[i].width) << png;
    heights.push_back(h);
  }
  // Three rows are taller than two.
  const Result three = run(dir, {"--signal", "pluck", "--tail", "0.7", "--plot", path("p3.png"),
                                 "--compare", "tweak=0,50,100", path("out.wav")});
  // This run wrote over the p3.png of the last case, whose height was already stored in the list.
  ASSERT_EQ(three.code, 0) << three.err;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(pngSize("p3.png", w, h));
  EXPECT_GT(h, heights[3]);
  // A --compare text the parameter refuses stops the program like --set.
  const Result bad = run(dir, {"--plot", path("bad.png"), "--compare", "tweak=0,500",
                               "--tail", "0", path("bad.wav")});
  // Status 2 is what the tests expect for a refused setting. The first value, 0, would be
  // accepted, so the missing picture shows that one bad text stops the whole comparison.
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("accepted range: 0 to 100 %"), std::string::npos) << bad.err;
  EXPECT_FALSE(exists("bad.png"));
}

TEST_F(RenderTool, BuiltInPhraseWithPlot) {
  // Neither an input file nor --signal is given, so the tool renders its built-in phrase. The
  // .flac name also takes the output through another format than the WAV files used elsewhere.
  const Result r = run(dir, {"--tail", "0.2", "--plot", path("p.png"), path("phrase.flac")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Audio a = readAudio(path("phrase.flac"));
  EXPECT_EQ(a.rate, 48000);
  EXPECT_EQ(a.channels, 2);
  // With 0.2 s of tail the phrase itself must be 3 s long: 3.2 * 48000 = 153600 frames.
  EXPECT_EQ(a.frames(), static_cast<size_t>(3.2 * 48000));
  const std::string png = readText(path("p.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_TRUE(r.err.empty()) << "quiet when standard error is not a terminal: " << r.err;
}

TEST_F(RenderTool, ListShowsParametersAndPrograms) {
  const Result r = run(dir, {"--list"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The spaces around each name keep a short one such as "div" from being found inside a longer
  // word.
  for (const char* id :
       {"model", "sync", "div", "time", "repeats", "tweak", "tweez", "mix", "output"})
    EXPECT_NE(r.out.find(std::string(" ") + id + " "), std::string::npos) << id;
  for (const char* p :
       {"Tape Echo", "Tube Slap", "Space Heads", "Sweep Dream", "Warm Analog", "Chorus Echo",
        "Crunch Echo", "Clean Digital", "Dotted Eighth", "Clean Chorus Echo", "Dual Taps",
        "Ping Pong", "Octave Up Echoes", "Reverse Wash", "Ducked Echo", "Swell Echo"})
    EXPECT_NE(r.out.find(p), std::string::npos) << p;
  EXPECT_NE(r.out.find("1/8D"), std::string::npos);
  // After the programs, what the controls do, and Tweak and Tweez per
  // model: each model's name on a line of its own with a line for each.
  const size_t perModel = r.out.find("\nTweak and Tweez by Model:\n");
  ASSERT_NE(perModel, std::string::npos) << r.out;
  // If the "Programs:" heading were absent, find would return npos, the largest value, and this
  // comparison would fail too.
  EXPECT_LT(r.out.find("\nPrograms:\n"), perModel);
  EXPECT_NE(r.out.find("\n  tweez     The model's second control.\n"), std::string::npos);
  for (const char* model : {"Tube Echo", "Tape Echo", "Multi-Head", "Sweep Echo", "Analog",
                            "Analog Mod", "Lo-Res", "Digital", "Digital Mod", "Dual Delay",
                            "Ping Pong", "Pitch Echo", "Reverse", "Ducked", "Auto-Vol"}) {
    // The line break right after the name keeps "Analog" from matching the entry of "Analog Mod".
    // Each control line needs at least ten characters of description after its label, so an empty
    // entry fails. The search starts at the section's heading, past the program names, which
    // repeat some model names.
    const std::regex block(std::string("\n  ") + model +
                           "\n    tweak    [^\n]{10,}\n    tweez    [^\n]{10,}\n");
    EXPECT_TRUE(std::regex_search(r.out.substr(perModel), block)) << model;
  }
}

TEST_F(RenderTool, StateOutThenStateInReproducesTheRender) {
  const Result a = run(dir, {"--program", "12", "--set", "tweak=75", "--set", "div=1/16", "--tail",
                             "0.3", "--state-out", path("state.bin"), path("a.wav")});
  ASSERT_EQ(a.code, 0) << a.err;
  const Result b = run(dir, {"--state-in", path("state.bin"), "--tail", "0.3", path("b.wav")});
  ASSERT_EQ(b.code, 0) << b.err;
  const Audio x = readAudio(path("a.wav"));
  const Audio y = readAudio(path("b.wav"));
  // Without this check two files that could not be read would both be empty and pass as equal.
  ASSERT_GT(x.frames(), 0u);
  EXPECT_EQ(x.interleaved, y.interleaved);
  // And the state really carried the setting: the default state renders otherwise.
  const Result c = run(dir, {"--tail", "0.3", path("c.wav")});
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_NE(readAudio(path("c.wav")).interleaved, x.interleaved);
}

TEST_F(RenderTool, FailuresExplainThemselvesAndLeaveNoOutput) {
  writeInput(path("in.wav"), 48000, 0.1);
  { std::ofstream(path("not-a-plugin.so")) << "plain text"; }
  // The text is looked up anywhere in the reason, so a bare file name matches although the tool is
  // given the full path.
  struct Case {
    std::vector<std::string> args;
    std::string expect;  // part of the one-line reason
  };
  const std::vector<Case> cases = {
      {{"--block", "0", "out.wav"}, "--block"},
      {{"--tempo", "fast", "out.wav"}, "--tempo"},
      {{"--frobnicate", "out.wav"}, "unknown option"},
      {{"--set", "feedback=50", "out.wav"}, "unknown parameter 'feedback'"},
      {{"--set", "div=3", "out.wav"}, "accepted values: 1/64"},
      {{"--set", "time=abc", "out.wav"}, "accepted range: 20 to 2500 ms"},
      {{"--set", "time=99999", "out.wav"}, "does not accept '99999' (accepted range: 20 to 2500 ms)"},
      {{"--set", "repeats=-1", "out.wav"}, "accepted range: 0 to 100 %"},
      {{"--set", "output=6.5", "out.wav"}, "accepted range: -12 to 6 dB"},
      {{"--view", "waves", "out.wav"}, "--view"},
      {{"--signal", "noise", "out.wav"}, "--signal"},
      {{"--compare", "tweak=0,100", "out.wav"}, "--plot"},
      {{"--program", "Nope", "out.wav"}, "no program named"},
      {{"--program", "16", "out.wav"}, "no program 16"},
      {{"missing.wav", "out.wav"}, "missing.wav"},
      {{"--plugin", "not-a-plugin.so", "out.wav"}, "not-a-plugin.so"},
      {{"--state-in", "missing.bin", "out.wav"}, "missing.bin"},
      {{}, "no output file"},
  };
  // Arguments that contain .wav, .so or .bin are moved into the test's folder; options and their
  // values pass unchanged. The tables can thus be written without knowing the folder's random
  // name.
  for (const auto& c : cases) {
    std::vector<std::string> args;
    for (const auto& a : c.args)
      args.push_back(a.find(".wav") != std::string::npos || a.find(".so") != std::string::npos ||
                             a.find(".bin") != std::string::npos
                         ? path(a)
                         : a);
    const Result r = run(dir, args);
    SCOPED_TRACE(c.expect);
    EXPECT_NE(r.code, 0);
    // rfind with start 0 can match only at the beginning, so this tests for a prefix without
    // searching the whole text.
    EXPECT_EQ(r.err.rfind("orvel9-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    // Exactly one line break means the reason is a single, finished line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(exists("out.wav"));
    for (const auto& f : files())
      EXPECT_TRUE(f == "in.wav" || f == "not-a-plugin.so") << "left behind: " << f;
  }
}

TEST_F(RenderTool, UnwritableOutputIsAFailure) {
  // The folder does not exist, so the output file cannot be created whatever the user's
  // permissions are. No input is named either, which leaves the output as the one thing that can
  // fail.
  const Result r = run(dir, {"--tail", "0", path("no/such/folder/out.wav")});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

// The manual page is written beside --help: both name the same options.
TEST_F(RenderTool, ManualPageAndHelpNameTheSameOptions) {
  const Result help = run(dir, {"--help"});
  ASSERT_EQ(help.code, 0) << help.err;
  // Collects the long option names from a text. `dash` is a regular expression for the way that
  // text writes a hyphen, and each name is brought to a plain "-" so that the sets can be
  // compared. Being a set, it counts an option mentioned several times once.
  auto options = [](const std::string& text, const std::string& dash) {
    std::set<std::string> found;
    const std::regex option(dash + dash + "([a-z]+(" + dash + "[a-z]+)*)");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
      std::string name = (*it)[1];
      name = std::regex_replace(name, std::regex(dash), "-");
      found.insert(name);
    }
    return found;
  };
  const std::set<std::string> inHelp = options(help.out, "-");
  // The page's source writes a hyphen as backslash and minus, and this pattern matches those two
  // characters. Its \-\-state\-in is captured as state\-in and stored as state-in, the same as
  // --state-in from the help.
  const std::set<std::string> inManual = options(readText(ORVEL9_MANPAGE), R"(\\-)");
  // A lower bound, because two empty sets would be equal and the comparison below would pass
  // without having found an option.
  EXPECT_GE(inHelp.size(), 13u);
  EXPECT_EQ(inHelp, inManual);
}

// ------------------------------------------------------------ VST preset files

constexpr int32_t kUniqueId = 0x576E346B;  // 'Wn4k'
constexpr int32_t kVersion = 1000;
// Sets the length of a parameter list and with it the offsets in the damaged files below; the
// plug-in's parameters have the indices 0 to 8.
constexpr int kNumParams = 9;

std::vector<uint8_t> readBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating matters where a test writes the same name repeatedly: no bytes of a longer earlier
// file may stay behind the new ones.
void writeBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Overwrites four existing bytes, most significant first, as the preset format stores its numbers;
// the vector does not grow, so at + 4 must not exceed its size. 0x41626364 becomes the bytes 'A',
// 'b', 'c', 'd'.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint32_t get32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// What an instance holds after a setting: normalized values and its chunk.
struct Held {
  std::vector<float> values;
  std::vector<uint8_t> chunk;
};

// Uses a new instance for each call, so no setting carries over from another one, and processes no
// audio. The result holds copies and outlives the instance.
Held holdSetting(int program, const std::vector<std::pair<int, std::string>>& texts) {
  std::string error;
  auto lib = host::Library::open(ORVEL9_PLUGIN_PATH, &error);
  EXPECT_TRUE(lib) << error;
  auto fx = host::Instance::create(lib, host::HostConfig(), &error);
  EXPECT_TRUE(fx) << error;
  applyTexts(*fx, program, texts);
  Held h;
  for (int i = 0; i < kNumParams; ++i) h.values.push_back(fx->getParameter(i));
  h.chunk = fx->getChunk();
  return h;
}

// Renders with the parameters set as a host loads a parameter list: with
// processing stopped, then started again.
Audio renderValues(const Audio& mono, const std::vector<float>& values, double tailSeconds) {
  return renderDirectWith(
      mono, 512,
      [&](host::Instance& fx) {
        // The calling renderDirectWith resumes the instance once more after this setup, still
        // before the first block, so both calls of resume come ahead of any audio.
        fx.suspend();
        for (size_t i = 0; i < values.size(); ++i)
          fx.setParameter(static_cast<int32_t>(i), values[i]);
        fx.resume();
      },
      tailSeconds);
}

// A file that cannot be read is recorded as a failure, but a File still comes back, so callers
// check its kind or sizes before they index into it.
render::fx::File readPreset(const std::string& file) {
  const std::vector<uint8_t> bytes = readBytes(file);
  render::fx::File f;
  std::string error;
  EXPECT_TRUE(render::fx::read(bytes.data(), bytes.size(), {kUniqueId, kNumParams}, f, error))
      << error;
  return f;
}

// Write a preset or bank file, read it back, render: the same samples as
// the setting rendered directly through the host.
TEST_F(RenderTool, PresetAndBankFilesRoundTripBitIdentical) {
  writeInput(path("in.wav"), 48000, 0.3);
  const Audio mono = readAudio(path("in.wav"));
  // The same setting as the --set options below, by index: 5 is tweak, 2 is div and 7 is mix.
  const std::vector<std::pair<int, std::string>> texts = {{5, "75"}, {2, "1/16"}, {7, "60"}};
  const Audio direct = renderDirect(mono, 512, 12, texts, 0.3);
  const Held factory5 = holdSetting(5, {});
  // The ending selects the kind of file written; the third name shows that its case does not
  // matter.
  for (const char* name : {"s.fxp", "s.fxb", "S.FXP"}) {
    SCOPED_TRACE(name);
    const Result a =
        run(dir, {"--program", "12", "--set", "tweak=75", "--set", "div=1/16", "--set", "mix=60",
                  "--tail", "0.3", "--state-out", path(name), path("in.wav"), path("a.wav")});
    ASSERT_EQ(a.code, 0) << a.err;
    const Result b =
        run(dir, {"--state-in", path(name), "--tail", "0.3", path("in.wav"), path("b.wav")});
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(readAudio(path("a.wav")).interleaved, direct.interleaved);
    EXPECT_EQ(readAudio(path("b.wav")).interleaved, direct.interleaved);

    const render::fx::File f = readPreset(path(name));
    if (std::string(name) != "s.fxb") {
      // A program file holds the whole state as the plug-in's chunk.
      EXPECT_EQ(f.kind, render::fx::Kind::ProgramChunk);
      EXPECT_EQ(f.name, "Octave Up Echoes");
      EXPECT_EQ(f.chunk, holdSetting(12, texts).chunk);
    } else {
      // A bank holds all sixteen programs, the current one as it stood.
      EXPECT_EQ(f.kind, render::fx::Kind::BankValues);
      // An ASSERT, since the lines below index up to program 15.
      ASSERT_EQ(f.programs.size(), 16u);
      EXPECT_EQ(f.currentProgram, 12);
      EXPECT_EQ(f.programs[0].name, "Tape Echo");
      EXPECT_EQ(f.programs[15].name, "Swell Echo");
      // Program 12 must carry the edited values, while program 5 must still equal an instance on
      // which only that program was selected.
      EXPECT_EQ(f.programs[12].values, holdSetting(12, texts).values);
      EXPECT_EQ(f.programs[5].values, factory5.values);
    }
    EXPECT_EQ(f.fxVersion, kVersion);
  }
}

// The two kinds the tool reads but does not write: a parameter-list
// program and an opaque-chunk bank.
TEST_F(RenderTool, ParameterListProgramAndChunkBankAreRead) {
  writeInput(path("in.wav"), 48000, 0.3);
  const Audio mono = readAudio(path("in.wav"));
  const Held held = holdSetting(7, {{4, "80"}, {7, "60"}, {1, "Off"}, {3, "210"}});
  // Compared with values set while processing is stopped, not with renderDirect, because the list
  // file carries normalized numbers and no texts. The chunk comes from the same held setting, so
  // one reference serves both files.
  const Audio direct = renderValues(mono, held.values, 0.3);
  writeBytes(path("list.fxp"),
             render::fx::writeProgramValues(kUniqueId, kVersion, {"Mine", held.values}));
  writeBytes(path("chunk.fxb"), render::fx::writeBankChunk(kUniqueId, kVersion, 16, 7, held.chunk));
  for (const char* name : {"list.fxp", "chunk.fxb"}) {
    SCOPED_TRACE(name);
    const Result r =
        run(dir, {"--state-in", path(name), "--tail", "0.3", path("in.wav"), path("out.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readAudio(path("out.wav")).interleaved, direct.interleaved);
  }
  // The program's name goes on into a program file written from it.
  ASSERT_EQ(run(dir, {"--state-in", path("list.fxp"), "--state-out", path("again.fxp")}).code, 0);
  // The run above names no audio file: writing a state is enough of a job, whereas a call without
  // arguments fails with "no output file".
  EXPECT_EQ(readPreset(path("again.fxp")).name, "Mine");
}

// A bank's programs replace the plug-in's as the programs --program picks
// from; without --program the bank's current program is used.
TEST_F(RenderTool, BankProgramsAreTheProgramsToSelect) {
  writeInput(path("in.wav"), 48000, 0.3);
  const Audio mono = readAudio(path("in.wav"));
  // Each program starts from a different factory program, so the renders can tell which of the
  // three was used.
  const std::vector<render::fx::Program> bank = {
      {"Alpha", holdSetting(2, {{5, "10"}}).values},
      {"Beta", holdSetting(9, {{1, "Off"}, {3, "200"}}).values},
      {"Gamma", holdSetting(13, {}).values},
  };
  // The 1 makes "Beta" the current program, which the first case below expects when --program is
  // absent.
  writeBytes(path("bank.fxb"), render::fx::writeBankValues(kUniqueId, kVersion, 1, bank));
  struct Case {
    std::vector<std::string> select;
    size_t expect;
  };
  // No selection, a selection by name and one by number; numbers count from 0, so "0" is "Alpha".
  for (const Case& c :
       std::vector<Case>{{{}, 1}, {{"--program", "Gamma"}, 2}, {{"--program", "0"}, 0}}) {
    SCOPED_TRACE(bank[c.expect].name);
    std::vector<std::string> args = {"--state-in", path("bank.fxb"), "--tail", "0.3"};
    args.insert(args.end(), c.select.begin(), c.select.end());
    args.insert(args.end(), {path("in.wav"), path("out.wav")});
    const Result r = run(dir, args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readAudio(path("out.wav")).interleaved,
              renderValues(mono, bank[c.expect].values, 0.3).interleaved);
  }
  const Result list = run(dir, {"--state-in", path("bank.fxb"), "--list"});
  ASSERT_EQ(list.code, 0) << list.err;
  // The run of spaces is part of the check: names are padded to a fixed column before the
  // settings.
  EXPECT_NE(list.out.find("  2   Gamma                model=Reverse"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("  1   Beta                 model=Digital Mod sync=Off"),
            std::string::npos)
      << list.out;
  // The trailing spaces are needed: "Tape Echo" is also a model's name and stands at the end of
  // its own line in the section per model. Only a padded program entry has spaces after it.
  EXPECT_EQ(list.out.find("Tape Echo    "), std::string::npos) << list.out;
  // Three programs have the numbers 0 to 2, so 3 is the first one out of range.
  const Result past = run(dir, {"--state-in", path("bank.fxb"), "--program", "3", path("x.wav")});
  EXPECT_EQ(past.code, 2);
  EXPECT_NE(past.err.find("no program 3 (programs 0 to 2)"), std::string::npos) << past.err;
  const Result factory =
      run(dir, {"--state-in", path("bank.fxb"), "--program", "Tape Echo", path("x.wav")});
  EXPECT_NE(factory.err.find("no program named 'Tape Echo'"), std::string::npos) << factory.err;
}

// Damaged files, files of another plug-in and unknown kinds: one line
// naming the fault, exit status 1, nothing written.
TEST_F(RenderTool, DamagedPresetFilesAreRefused) {
  writeInput(path("in.wav"), 48000, 0.1);
  const Held held = holdSetting(3, {});
  const std::vector<uint8_t> program =
      render::fx::writeProgramChunk(kUniqueId, kVersion, "Sweep Dream", held.chunk);
  const std::vector<uint8_t> list =
      render::fx::writeProgramValues(kUniqueId, kVersion, {"List", held.values});
  std::vector<render::fx::Program> programs(16, render::fx::Program{"P", held.values});
  const std::vector<uint8_t> bank = render::fx::writeBankValues(kUniqueId, kVersion, 0, programs);
  // A parameter-list program is a 56-byte header and 9 floats, 92 bytes. In the bank these records
  // follow a 156-byte header, so program n starts at 156 + 92 * n.
  const size_t programBytes = 56 + 4 * kNumParams;

  struct Case {
    std::string what;  // part of the one-line reason
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The bytes are taken by value, so each case damages a copy of its own and the three intact
  // files stay as they are for the next cases.
  auto add = [&](const std::string& what, std::vector<uint8_t> bytes,
                 const std::function<void(std::vector<uint8_t>&)>& damage) {
    damage(bytes);
    cases.push_back({what, std::move(bytes)});
  };
  add("made for another plug-in (ID 'Abcd', this plug-in is 'Wn4k')", program,
      [](auto& b) { put32(b, 16, 0x41626364); });
  // The size field is left alone and so contradicts the real length: 199 - 10 = 189.
  add("truncated: the header announces 199 bytes, there are 189", program,
      [](auto& b) { b.resize(b.size() - 10); });
  add("truncated: 20 bytes, the header alone takes 28", program, [](auto& b) { b.resize(20); });
  add("wrong byte count: the header announces 199 bytes, there are 200", program,
      [](auto& b) { b.push_back(0); });
  add("unknown kind 'FxZz'", program, [](auto& b) { put32(b, 8, 0x46785A7A); });
  add("unknown format version 3", program, [](auto& b) { put32(b, 12, 3); });
  // The chunk's own size is at byte 56. One more than its true value disagrees with the file's
  // size although the outer header is still right.
  add("wrong byte count: the chunk size says", program,
      [](auto& b) { put32(b, 56, get32(b, 56) + 1); });
  // The chunk's first byte. The file around it stays well-formed, so the refusal has to come from
  // the plug-in and not from the file's checks.
  add("the plug-in refused the chunk", program, [](auto& b) { b[60] = 'X'; });
  // Takes one value out and corrects the size field, which counts the bytes after the first 8: 88
  // - 8 = 80. Only the number of parameters is then wrong, so no size check can answer first.
  add("holds 8 parameter values, the plug-in has 9", list, [](auto& b) {
    put32(b, 24, 8);
    b.resize(b.size() - 4);
    put32(b, 4, static_cast<uint32_t>(b.size() - 8));
  });
  // The outer size is corrected for the added byte, so it is the length of the list, 93 bytes
  // instead of 92, that must be noticed.
  add("wrong byte count: 9 parameter values take 92 bytes", list, [](auto& b) {
    b.push_back(0);
    put32(b, 4, static_cast<uint32_t>(b.size() - 8));
  });
  // Value 4 is at byte 56 + 4 * 4 = 72, and 0x7FC00000 is a quiet NaN. A NaN fails every ordered
  // comparison, so a check that only asks for below 0 or above 1 would let it through.
  add("parameter value 4 is nan, outside 0 to 1", list,
      [](auto& b) { put32(b, 56 + 16, 0x7FC00000); });
  add("parameter value 0 is 1.5, outside 0 to 1", list, [](auto& b) { put32(b, 56, 0x3FC00000); });
  // Program 3 starts at 156 + 3 * 92 = 432, and its plug-in ID is 16 bytes further on.
  add("program 3: made for another plug-in", bank,
      [&](auto& b) { put32(b, 156 + 3 * programBytes + 16, 0x41626364); });
  // The bank is 156 + 16 * 92 = 1628 bytes long, so a seventeenth program, number 16, would start
  // exactly at its end.
  add("program 16: truncated", bank, [](auto& b) { put32(b, 24, 17); });
  add("truncated: 2147483647 programs cannot fit", bank, [](auto& b) { put32(b, 24, 0x7FFFFFFF); });
  add("a bank without programs", bank, [](auto& b) { put32(b, 24, 0); });
  add("program 2: a bank of parameter lists holds a 'FPCh' record", bank,
      [&](auto& b) { put32(b, 156 + 2 * programBytes + 8, 0x46504368); });
  // Fifteen programs end at byte 156 + 15 * 92 = 1536, which leaves 92 bytes that belong to none
  // of them.
  add("wrong byte count: the 15 programs end at byte", bank, [](auto& b) { put32(b, 24, 15); });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bank cases are written under the .fxp name too, so their messages show that the kind is
    // read from the bytes and not from the file's ending.
    writeBytes(path("bad.fxp"), c.bytes);
    const Result r = run(dir, {"--state-in", path("bad.fxp"), "--state-out", path("out.fxb"),
                               path("in.wav"), path("out.wav")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("orvel9-render: " + path("bad.fxp") + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Both a state file and an audio file were asked for, and neither may appear, so the preset
    // has to be checked before either is written or the output be removed again.
    for (const auto& f : files())
      EXPECT_TRUE(f == "in.wav" || f == "bad.fxp") << "left behind: " << f;
  }
}

}  // namespace
