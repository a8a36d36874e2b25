/*
 * Moves sound between files and memory through libsndfile, synthesises two test signals and
 * measures levels. Audio keeps one vector per channel while libsndfile works on interleaved
 * frames, so reading and writing both go through a flat buffer. The two signals share a string
 * model: a loop of noise one period long is read round and round and smoothed a little on each
 * pass. Nothing is kept between calls, so equal rates give equal samples.
 */
#include "render/audio.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace render {

namespace {

// A dot before the last slash belongs to a folder: "v1.2/out" gives "", which writeAudio treats as
// WAV.
std::string lowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

bool readAudio(const std::string& path, Audio& out, std::string& error) {
  // libsndfile wants the format field zero when it opens a file for reading, hence the braces.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = "cannot read " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    error = "cannot read " + path + ": no audio in it";
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) *
                                 static_cast<size_t>(info.channels));
  // The count is in frames, not samples, and can fall short of info.frames. The channels are sized
  // by what arrived, so a short read gives shorter audio rather than a silent end.
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  out.sampleRate = info.samplerate;
  out.channels.assign(static_cast<size_t>(info.channels),
                      std::vector<float>(static_cast<size_t>(got)));
  // Sample c of frame i sits at i * channels + c: in stereo, the right sample of frame 2 is at
  // index 5.
  for (sf_count_t i = 0; i < got; ++i)
    for (int c = 0; c < info.channels; ++c)
      out.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] =
          interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) +
                      static_cast<size_t>(c)];
  return true;
}

bool writeAudio(const std::string& path, const Audio& audio, std::string& error) {
  const std::string ext = lowerExtension(path);
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(audio.sampleRate));
  info.channels = static_cast<int>(audio.channels.size());
  // The format comes from `path`, since the temporary name ends in ".part-" and a process number.
  // FLAC stores integers only, so it cannot take the float subtype of the other two.
  if (ext == "flac") {
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  } else if (ext == "aif" || ext == "aiff") {
    info.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  } else {
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  }
  const std::string temp = path + ".part-" + std::to_string(getpid());
  SNDFILE* file = sf_open(temp.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  // The length of the first channel stands for all of them; a shorter one would be read past its
  // end below.
  const int64_t frames = audio.frames();
  std::vector<float> interleaved(static_cast<size_t>(frames) * audio.channels.size());
  for (int64_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < audio.channels.size(); ++c)
      interleaved[static_cast<size_t>(i) * audio.channels.size() + c] =
          audio.channels[c][static_cast<size_t>(i)];
  const sf_count_t wrote = sf_writef_float(file, interleaved.data(), frames);
  // Closing can still flush data, so its result counts as much as the frame count. The rename
  // comes after it, when the file is complete.
  const int closeError = sf_close(file);
  if (wrote != frames || closeError != 0) {
    std::remove(temp.c_str());
    error = "cannot write " + path + ": the write did not complete";
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error = "cannot write " + path + ": cannot move the finished file into place";
    return false;
  }
  return true;
}

Audio makePhrase(double sampleRate) {
  // Plucked strings (a damped delay-line loop excited by a short noise burst),
  // a few single notes and a chord, 3 s in all, with a fixed noise seed.
  const double kSeconds = 3.0;
  const int64_t total = static_cast<int64_t>(kSeconds * sampleRate);
  Audio audio;
  audio.sampleRate = sampleRate;
  audio.channels.assign(2, std::vector<float>(static_cast<size_t>(total), 0.0f));

  struct Note {
    double start;
    double hz;
    double gain;
    double pan;  // 0 left .. 1 right
  };
  const Note notes[] = {
      {0.00, 329.63, 0.5, 0.4},  {0.60, 392.00, 0.45, 0.6}, {1.20, 493.88, 0.45, 0.45},
      {2.00, 196.00, 0.35, 0.5}, {2.00, 246.94, 0.3, 0.35}, {2.00, 293.66, 0.3, 0.65},
      {2.00, 392.00, 0.25, 0.5},
  };
  uint32_t seed = 20261230u;
  for (const Note& note : notes) {
    // One period in whole samples, so the pitch is only close to note.hz: 48000 / 329.63 = 145.6
    // becomes 146. The minimum of 2 keeps the two averaged samples distinct.
    const int period = std::max(2, static_cast<int>(std::lround(sampleRate / note.hz)));
    std::vector<float> loop(static_cast<size_t>(period));
    for (float& s : loop) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits of the seed, 0 to 16777215, are scaled to -1 up to just below 1. The seed
      // runs on from note to note, so each string starts from different noise.
      s = static_cast<float>((seed >> 8) * (1.0 / 8388608.0) - 1.0);
    }
    const int64_t start = static_cast<int64_t>(note.start * sampleRate);
    // Notes are cut after half a second. The chord at 2.0 s therefore ends at 2.5 s and leaves the
    // last half second empty.
    const int64_t length = std::min<int64_t>(total - start, static_cast<int64_t>(0.5 * sampleRate));
    size_t pos = 0;
    for (int64_t i = 0; i < length; ++i) {
      const size_t next = (pos + 1) % loop.size();
      const float out = loop[pos];
      // Averaging neighbours dulls the tone and 0.97 lowers it, once per trip round the loop, so
      // higher notes fade faster.
      loop[pos] = 0.97f * 0.5f * (loop[pos] + loop[next]);
      pos = next;
      const float v = static_cast<float>(out * note.gain);
      // Added, not assigned, because the chord's notes overlap. Pan is linear: 0.4 sends 0.6 of
      // the note left and 0.4 right.
      audio.channels[0][static_cast<size_t>(start + i)] += static_cast<float>(v * (1.0 - note.pan));
      audio.channels[1][static_cast<size_t>(start + i)] += static_cast<float>(v * note.pan);
    }
  }
  return audio;
}

Audio makePluck(double sampleRate) {
  const int64_t total = static_cast<int64_t>(0.15 * sampleRate);
  Audio audio;
  audio.sampleRate = sampleRate;
  audio.channels.assign(2, std::vector<float>(static_cast<size_t>(total), 0.0f));
  const int period = std::max(2, static_cast<int>(std::lround(sampleRate / 220.0)));
  std::vector<float> loop(static_cast<size_t>(period));
  uint32_t seed = 20261231u;
  for (float& s : loop) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>((seed >> 8) * (1.0 / 8388608.0) - 1.0);
  }
  size_t pos = 0;
  for (int64_t i = 0; i < total; ++i) {
    const size_t next = (pos + 1) % loop.size();
    const float out = loop[pos];
    loop[pos] = 0.985f * 0.5f * (loop[pos] + loop[next]);
    pos = next;
    // A quick decay (-26 dB over the note) and a short fade at the end, so
    // the note stops without a click well before the first echo.
    const double fade = std::min(1.0, static_cast<double>(total - i) / (0.01 * sampleRate));
    const double decay = std::exp(-static_cast<double>(i) / (0.05 * sampleRate));
    const float v = static_cast<float>(0.7 * out * fade * decay);
    audio.channels[0][static_cast<size_t>(i)] = v;
    audio.channels[1][static_cast<size_t>(i)] = v;
  }
  return audio;
}

// Both figures pool all channels: full-scale samples left and silence right give a peak of 1 and
// an RMS of 0.707. Audio without samples gives 0 for both.
Levels measure(const Audio& audio) {
  Levels levels;
  double sum = 0.0;
  int64_t count = 0;
  for (const auto& ch : audio.channels) {
    for (float s : ch) {
      levels.peak = std::max(levels.peak, std::fabs(s));
      sum += static_cast<double>(s) * s;
      ++count;
    }
  }
  levels.rms = count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  return levels;
}

// Amplitude decibels, so 0.5 is about -6.0. Silence gives minus infinity without asking for the
// logarithm of 0.
double toDb(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -INFINITY; }

}  // namespace render
