// Audio files, the built-in phrase and the levels orvel9-render reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct Audio {
  double sampleRate = 48000.0;
  std::vector<std::vector<float>> channels;  // each the same length
  int64_t frames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
};

// Reads WAV, FLAC, AIFF (anything libsndfile opens); false with a reason.
bool readAudio(const std::string& path, Audio& out, std::string& error);

// Writes to `path` through a temporary file beside it that is renamed into
// place only when everything was written, so a failed render leaves no
// half-written file. The format follows the extension: .flac (24-bit),
// .aif/.aiff (32-bit float), anything else 32-bit float WAV.
bool writeAudio(const std::string& path, const Audio& audio, std::string& error);

// A short phrase made here: plucked notes, then a chord, then silence for the
// echoes. Deterministic, stereo.
Audio makePhrase(double sampleRate);

// One short plucked note (A3, 0.15 s), the same in both channels, then
// silence: the echoes of a single event, for pictures of a model.
Audio makePluck(double sampleRate);

struct Levels {
  float peak = 0.0f;
  double rms = 0.0;
};
Levels measure(const Audio& audio);
double toDb(double linear);

}  // namespace render
