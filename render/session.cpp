/*
 * Hosts one plug-in instance and pushes audio through it in blocks, and reads the JSON in which
 * the plug-in describes itself. Session::open loads and configures the instance but leaves it
 * suspended, so settings can still be written through plugin() until start() resumes it. Each
 * block copies its input into scratch buffers, stamps the transport position, processes, and
 * copies the result to its place in the output. The position belongs to the session and not to a
 * render call, so a second render starts at offset 0 while the transport runs on.
 */
#include "render/session.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

namespace render {

namespace {

// The value sent with this index picks the request: 1 here asks for the JSON text, 3 in
// settings.cpp for the plain parameter values.
constexpr int32_t kDescriptorIndex = 0x4B497673;  // 'KIvs'

// %g drops trailing zeros, so 2500.0 reads "2500" and 0.5 reads "0.5".
std::string formatNumber(double v) {
  char text[64];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

bool readDescriptor(host::Instance& plugin, Descriptor& out, std::string& error) {
  char* text = nullptr;
  const intptr_t length =
      plugin.dispatch(vst2::effVendorSpecific, kDescriptorIndex, 1, &text, 0.0f);
  if (length <= 0 || text == nullptr) {
    error = "the plug-in does not describe its parameters (no JSON descriptor)";
    return false;
  }
  // at() throws on a missing key and value() falls back to a default, so "params", "programs",
  // "index", "id" and "choices" are required, the last even for a parameter without choices. A
  // failure midway leaves `out` partly filled; use it only after true.
  try {
    const auto json = nlohmann::json::parse(std::string(text, static_cast<size_t>(length)));
    out = Descriptor();
    out.name = json.value("name", "");
    out.vendor = json.value("vendor", "");
    for (const auto& p : json.at("params")) {
      ParamInfo info;
      info.index = p.at("index").get<int32_t>();
      info.id = p.at("id").get<std::string>();
      info.name = p.value("name", "");
      info.unit = p.value("unit", "");
      info.kind = p.value("kind", "float");
      info.min = p.value("min", 0.0);
      info.max = p.value("max", 1.0);
      info.defaultValue = p.value("default", 0.0);
      for (const auto& c : p.at("choices")) info.choices.push_back(c.get<std::string>());
      out.params.push_back(std::move(info));
    }
    for (const auto& g : json.at("programs")) {
      ProgramInfo info;
      info.name = g.at("name").get<std::string>();
      for (const auto& v : g.at("values")) info.values.push_back(v.get<double>());
      out.programs.push_back(std::move(info));
    }
  } catch (const std::exception& e) {
    error = std::string("the plug-in's JSON descriptor does not parse: ") + e.what();
    return false;
  }
  return true;
}

std::string acceptedText(const ParamInfo& param) {
  if (!param.choices.empty()) {
    std::string text = "accepted values: ";
    for (size_t i = 0; i < param.choices.size(); ++i) {
      if (i) text += ", ";
      text += param.choices[i];
    }
    return text;
  }
  if (param.kind == "bool") return "accepted values: On, Off";
  // The ends are sorted because a range may run downwards: min 10 and max -10 read "-10 to 10".
  std::string text = "accepted range: " + formatNumber(std::min(param.min, param.max)) + " to " +
                     formatNumber(std::max(param.min, param.max));
  if (!param.unit.empty()) text += " " + param.unit;
  return text;
}

std::unique_ptr<Session> Session::open(const std::string& pluginPath, double sampleRate,
                                       int32_t blockSize, double tempo, std::string& error) {
  auto session = std::unique_ptr<Session>(new Session());
  // The session keeps the library next to the instance. Members are destroyed in reverse order of
  // declaration, so the instance goes before this hold on its library does.
  session->library_ = host::Library::open(pluginPath, &error);
  if (!session->library_) return nullptr;

  host::HostConfig config;
  config.provideTime = true;
  config.time = host::HostConfig::defaultTime();
  config.time.sampleRate = sampleRate;
  config.time.tempo = tempo;
  // The flags tell the plug-in which time fields are valid; without the tempo flag it may ignore
  // the tempo.
  config.time.flags = vst2::kVstTransportPlaying | vst2::kVstTempoValid | vst2::kVstPpqPosValid |
                      vst2::kVstTimeSigValid;
  session->instance_ = host::Instance::create(session->library_, config, &error);
  if (!session->instance_) {
    if (error.empty()) error = "the plug-in refused to make an instance";
    return nullptr;
  }
  session->sampleRate_ = sampleRate;
  session->blockSize_ = blockSize;
  session->tempo_ = tempo;
  host::Instance& plugin = *session->instance_;
  plugin.setSampleRate(static_cast<float>(sampleRate));
  plugin.setBlockSize(blockSize);
  return session;
}

void Session::start() {
  if (started_) return;
  instance_->resume();
  started_ = true;
}

int32_t Session::numInputs() const { return instance_->effect()->numInputs; }
int32_t Session::numOutputs() const { return instance_->effect()->numOutputs; }

void Session::renderBlock(const std::vector<std::vector<float>>& in,
                          std::vector<std::vector<float>>& out, int64_t offset, int32_t frames) {
  start();
  const int32_t nIn = numInputs();
  const int32_t nOut = numOutputs();
  std::vector<std::vector<float>> inBlock(static_cast<size_t>(std::max(nIn, 0)),
                                          std::vector<float>(static_cast<size_t>(frames), 0.0f));
  std::vector<std::vector<float>> outBlock(static_cast<size_t>(std::max(nOut, 0)),
                                           std::vector<float>(static_cast<size_t>(frames), 0.0f));
  for (int32_t c = 0; c < nIn; ++c) {
    if (static_cast<size_t>(c) >= in.size()) break;
    const auto& src = in[static_cast<size_t>(c)];
    for (int32_t i = 0; i < frames; ++i) {
      // Frames past the end of the source read as silence, which is how a tail is fed. With 1000
      // source frames, the block of 512 at offset 512 gets 488 samples and 24 zeros.
      const int64_t at = offset + i;
      inBlock[static_cast<size_t>(c)][static_cast<size_t>(i)] =
          at < static_cast<int64_t>(src.size()) ? src[static_cast<size_t>(at)] : 0.0f;
    }
  }
  std::vector<float*> inPtr, outPtr;
  for (auto& ch : inBlock) inPtr.push_back(ch.data());
  for (auto& ch : outBlock) outPtr.push_back(ch.data());

  // Written before processing, so the plug-in sees the position of the block's first frame. In
  // quarter notes, sample 48000 at 48 kHz and 120 BPM is 48000 / 48000 * 120 / 60 = 2.
  vst2::VstTimeInfo& time = instance_->config().time;
  time.samplePos = samplePos_;
  time.ppqPos = samplePos_ / sampleRate_ * tempo_ / 60.0;
  instance_->processReplacing(inPtr.data(), outPtr.data(), frames);
  samplePos_ += frames;

  out.resize(static_cast<size_t>(std::max(nOut, 0)));
  for (int32_t c = 0; c < nOut; ++c) {
    auto& dst = out[static_cast<size_t>(c)];
    // The output only grows, so blocks rendered earlier stay in place.
    if (dst.size() < static_cast<size_t>(offset + frames))
      dst.resize(static_cast<size_t>(offset + frames), 0.0f);
    std::memcpy(dst.data() + offset, outBlock[static_cast<size_t>(c)].data(),
                sizeof(float) * static_cast<size_t>(frames));
  }
}

void Session::render(const std::vector<std::vector<float>>& in,
                     std::vector<std::vector<float>>& out, int64_t frames) {
  // 1200 frames in blocks of 512 run as 512, 512 and 176.
  for (int64_t offset = 0; offset < frames; offset += blockSize_) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSize_, frames - offset));
    renderBlock(in, out, offset, n);
  }
}

}  // namespace render
