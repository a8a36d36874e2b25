/*
 * Runs a session over an input and then over silence, and decides when that silence has lasted
 * long enough. delaySeconds turns the plug-in's current values into an echo time. renderThrough
 * uses such a time as the length of quiet that ends an automatic tail, and reports to Progress
 * after each block.
 */
#include "render/rendering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/settings.h"

namespace render {

namespace {

constexpr double kMaxTailSeconds = 30.0;
constexpr float kQuietLevel = 3.1622777e-5f;  // -90 dBFS

// Length of a note division such as "1/8", "1/8D" or "1/4T", in beats.
double divisionBeats(const std::string& name) {
  int a = 0, b = 0;
  char mark = 0;
  const int got = std::sscanf(name.c_str(), "%d/%d%c", &a, &b, &mark);
  if (got < 2 || b <= 0) return 1.0;
  // A quarter note is one beat, so "1/8D" gives 0.5 * 1.5 = 0.75 beats.
  double beats = 4.0 * a / b;
  if (got == 3 && mark == 'D') beats *= 1.5;
  if (got == 3 && mark == 'T') beats *= 2.0 / 3.0;
  return beats;
}

}  // namespace

void Progress::input(int64_t done, int64_t total) {
  if (!enabled_ || total <= 0) return;
  const int width = 40;
  const int filled = static_cast<int>(width * done / total);
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
               width - filled, "", static_cast<int>(100 * done / total));
}

void Progress::tail(double seconds) {
  if (enabled_)
    std::fprintf(stderr, "\r[########################################] tail %.1f s ", seconds);
}

void Progress::done() {
  if (enabled_) std::fprintf(stderr, "\n");
}

double delaySeconds(host::Instance& plugin, const Descriptor& d, double tempo) {
  const std::vector<float> values = plainValues(plugin, d.params.size());
  const ParamInfo* sync = nullptr;
  const ParamInfo* div = nullptr;
  const ParamInfo* time = nullptr;
  for (const auto& p : d.params) {
    if (p.id == "sync") sync = &p;
    if (p.id == "div") div = &p;
    if (p.id == "time") time = &p;
  }
  auto value = [&](const ParamInfo* p) { return values[static_cast<size_t>(p->index)]; };
  // With sync on, the division and tempo decide: "1/8D" at 120 BPM is 0.75 * 60 / 120 = 0.375 s. A
  // row outside the choices falls through to the free time, which is in milliseconds.
  if (sync && div && std::lround(value(sync)) == 1) {
    const long row = std::lround(value(div));
    if (row >= 0 && static_cast<size_t>(row) < div->choices.size())
      return divisionBeats(div->choices[static_cast<size_t>(row)]) * 60.0 / tempo;
  }
  if (time) return value(time) * 0.001;
  return 2.0;
}

Audio renderThrough(Session& session, const Audio& input, double tail, double delay,
                    Progress& progress) {
  Audio output;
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
    const int64_t limit = inFrames + maxTail;
    if (offset >= limit) break;
    // Tested between blocks, so the tail can overrun the quiet stretch by part of a block. Quiet
    // frames at the end of the input count towards the run as well.
    if (tail < 0.0 && offset >= inFrames && quietRun >= quietNeeded) break;
    // The last block is cut short so that the output never exceeds the limit.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, limit - offset));
    session.renderBlock(input.channels, output.channels, offset, n);
    // One channel at or above the threshold makes the whole frame loud and restarts the count.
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

}  // namespace render
