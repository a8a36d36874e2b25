// One plug-in instance set up the way orvel9-render drives it: sample rate,
// block size, resume, then blocks with a steady tempo and a running
// transport position. The tests render through the test host with the same
// steps and expect the same samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vsthost.h"

namespace render {

// What the plug-in says about one parameter, from its JSON descriptor.
struct ParamInfo {
  int32_t index = 0;
  std::string id;
  std::string name;
  std::string unit;
  std::string kind;
  double min = 0.0;
  double max = 1.0;
  double defaultValue = 0.0;
  std::vector<std::string> choices;
};

struct ProgramInfo {
  std::string name;
  std::vector<double> values;
};

struct Descriptor {
  std::string name;
  std::string vendor;
  std::vector<ParamInfo> params;
  std::vector<ProgramInfo> programs;
};

// Reads the descriptor through the vendor-specific request; false with a
// reason when the plug-in does not answer it or answers something that is not
// the expected JSON.
bool readDescriptor(host::Instance& plugin, Descriptor& out, std::string& error);

// "accepted values: Off, On" or "accepted range: 20 to 2500 ms".
std::string acceptedText(const ParamInfo& param);

class Session {
 public:
  // Loads the library and makes one instance configured for `sampleRate`,
  // `blockSize` and `tempo`, not yet processing (settings written now are
  // there from the first block); null with a reason on failure.
  static std::unique_ptr<Session> open(const std::string& pluginPath, double sampleRate,
                                       int32_t blockSize, double tempo, std::string& error);

  host::Instance& plugin() { return *instance_; }
  const std::shared_ptr<host::Library>& library() const { return library_; }
  // Starts processing (the host's resume); the first render does it too.
  void start();
  int32_t numInputs() const;
  int32_t numOutputs() const;

  // Renders `frames` frames: in holds numInputs() channels (missing channels
  // read as silence), out gets numOutputs() channels.
  void render(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
              int64_t frames);
  // Renders one block of at most blockSize frames into out at `offset`.
  void renderBlock(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                   int64_t offset, int32_t frames);

  int32_t blockSize() const { return blockSize_; }
  double sampleRate() const { return sampleRate_; }

 private:
  std::shared_ptr<host::Library> library_;
  std::unique_ptr<host::Instance> instance_;
  double sampleRate_ = 48000.0;
  int32_t blockSize_ = 512;
  double tempo_ = 120.0;
  double samplePos_ = 0.0;
  bool started_ = false;
};

}  // namespace render
