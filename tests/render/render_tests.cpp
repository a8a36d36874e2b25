// orvel9-render run as a user runs it: as a subprocess, on small generated
// files, with its output compared against the same setting rendered through
// the test host directly.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/vsthost.h"

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs orvel9-render with `args` (under the build's emulator, if any);
// standard output and error are captured.
Result run(const std::string& dir, const std::vector<std::string>& args) {
  std::string cmd = std::string(ORVEL9_RENDER_EMULATOR) + " " + quote(ORVEL9_RENDER_PATH);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " >" + quote(dir + "/stdout.txt") + " 2>" + quote(dir + "/stderr.txt") + " </dev/null";
  const int status = std::system(cmd.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readText(dir + "/stdout.txt");
  r.err = readText(dir + "/stderr.txt");
  return r;
}

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvel9-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
  // Names of files in the folder other than the captured output.
  std::vector<std::string> files() const {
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
  size_t frames() const { return channels ? interleaved.size() / static_cast<size_t>(channels) : 0; }
};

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
// resume, program, texts, then blocks with a steady 120 bpm transport.
Audio renderDirect(const Audio& mono, int block, int program,
                   const std::vector<std::pair<int, std::string>>& texts, double tailSeconds) {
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
  fx->resume();
  if (program >= 0) fx->dispatch(vst2::effSetProgram, 0, program);
  for (const auto& t : texts) EXPECT_TRUE(fx->string2Parameter(t.first, t.second)) << t.second;

  const size_t inFrames = mono.frames();
  const size_t total = inFrames + static_cast<size_t>(tailSeconds * mono.rate);
  Audio out;
  out.rate = mono.rate;
  out.channels = 2;
  out.interleaved.resize(total * 2);
  std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block)),
      ol(static_cast<size_t>(block)), orr(static_cast<size_t>(block));
  for (size_t at = 0; at < total; at += static_cast<size_t>(block)) {
    const size_t n = std::min(static_cast<size_t>(block), total - at);
    for (size_t i = 0; i < n; ++i) l[i] = r[i] = at + i < inFrames ? mono.interleaved[at + i] : 0.0f;
    float* in[2] = {l.data(), r.data()};
    float* out2[2] = {ol.data(), orr.data()};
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

TEST_F(RenderTool, RenderEqualsTheSameSettingThroughTheHost) {
  writeInput(path("in.wav"), 44100, 0.6);
  const Result r = run(dir, {"--program", "Warm Analog", "--set", "repeats=60", "--set", "sync=Off",
                             "--set", "time=150", "--set", "mix=70", "--block", "256", "--tail", "0.5",
                             path("in.wav"), path("out.wav")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Audio tool = readAudio(path("out.wav"));
  ASSERT_EQ(tool.rate, 44100);
  ASSERT_EQ(tool.channels, 2);
  const Audio mono = readAudio(path("in.wav"));
  const Audio direct = renderDirect(mono, 256, 4, {{4, "60"}, {1, "Off"}, {3, "150"}, {7, "70"}}, 0.5);
  ASSERT_EQ(tool.frames(), direct.frames());
  size_t differing = 0;
  for (size_t i = 0; i < tool.interleaved.size(); ++i)
    if (tool.interleaved[i] != direct.interleaved[i]) ++differing;
  EXPECT_EQ(differing, 0u);
  // The echoes are there: the output has energy where the input is silent.
  double tailEnergy = 0.0;
  for (size_t i = 2 * mono.frames(); i < tool.interleaved.size(); ++i)
    tailEnergy += tool.interleaved[i] * tool.interleaved[i];
  EXPECT_GT(tailEnergy, 1e-3);
}

TEST_F(RenderTool, BuiltInPhraseWithPlot) {
  const Result r = run(dir, {"--tail", "0.2", "--plot", path("p.png"), path("phrase.flac")});
  ASSERT_EQ(r.code, 0) << r.err;
  const Audio a = readAudio(path("phrase.flac"));
  EXPECT_EQ(a.rate, 48000);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.frames(), static_cast<size_t>(3.2 * 48000));
  const std::string png = readText(path("p.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_TRUE(r.err.empty()) << "quiet when standard error is not a terminal: " << r.err;
}

TEST_F(RenderTool, ListShowsParametersAndPrograms) {
  const Result r = run(dir, {"--list"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* id : {"model", "sync", "div", "time", "repeats", "tweak", "tweez", "mix", "output"})
    EXPECT_NE(r.out.find(std::string(" ") + id + " "), std::string::npos) << id;
  for (const char* p : {"Tape Echo", "Tube Slap", "Space Heads", "Sweep Dream", "Warm Analog",
                        "Chorus Echo", "Crunch Echo", "Clean Digital", "Dotted Eighth",
                        "Clean Chorus Echo", "Dual Taps", "Ping Pong", "Octave Up Echoes",
                        "Reverse Wash", "Ducked Echo", "Swell Echo"})
    EXPECT_NE(r.out.find(p), std::string::npos) << p;
  EXPECT_NE(r.out.find("1/8D"), std::string::npos);
}

TEST_F(RenderTool, StateOutThenStateInReproducesTheRender) {
  const Result a = run(dir, {"--program", "12", "--set", "tweak=75", "--set", "div=1/16", "--tail", "0.3",
                             "--state-out", path("state.bin"), path("a.wav")});
  ASSERT_EQ(a.code, 0) << a.err;
  const Result b = run(dir, {"--state-in", path("state.bin"), "--tail", "0.3", path("b.wav")});
  ASSERT_EQ(b.code, 0) << b.err;
  const Audio x = readAudio(path("a.wav"));
  const Audio y = readAudio(path("b.wav"));
  ASSERT_GT(x.frames(), 0u);
  EXPECT_EQ(x.interleaved, y.interleaved);
  // And the state really carried the setting: the default state renders otherwise.
  const Result c = run(dir, {"--tail", "0.3", path("c.wav")});
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_NE(readAudio(path("c.wav")).interleaved, x.interleaved);
}

TEST_F(RenderTool, FailuresExplainThemselvesAndLeaveNoOutput) {
  writeInput(path("in.wav"), 48000, 0.1);
  {
    std::ofstream(path("not-a-plugin.so")) << "plain text";
  }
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
      {{"--program", "Nope", "out.wav"}, "no program named"},
      {{"--program", "16", "out.wav"}, "no program 16"},
      {{"missing.wav", "out.wav"}, "missing.wav"},
      {{"--plugin", "not-a-plugin.so", "out.wav"}, "not-a-plugin.so"},
      {{"--state-in", "missing.bin", "out.wav"}, "missing.bin"},
      {{}, "no output file"},
  };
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
    EXPECT_EQ(r.err.rfind("orvel9-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(exists("out.wav"));
    for (const auto& f : files())
      EXPECT_TRUE(f == "in.wav" || f == "not-a-plugin.so") << "left behind: " << f;
  }
}

TEST_F(RenderTool, UnwritableOutputIsAFailure) {
  const Result r = run(dir, {"--tail", "0", path("no/such/folder/out.wav")});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

}  // namespace
