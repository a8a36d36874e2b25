// What the echo does, measured from what it plays: how loud each repeat comes
// back at each setting of "repeats", how the tone and low-cut filters shape
// the repeats of every model as tweak and tweez move their corners, and how
// fast and how deep the modulated models swing their delay. The expected
// values are worked out here from the engine's laws (the feedback gain, the
// corner formulas, the response of the one-pole filters, the oscillators'
// rates and depths); nothing is read from the engine's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "behaviour_cases.h"
#include "engine_rig.h"

namespace {

using namespace enginetest;

constexpr double kTwoPi = 6.283185307179586;

// Least-squares fit of v[from, to) by a constant plus a sine and a cosine at
// each of `hz`: the amplitude of each frequency, and the RMS of what is left.
// A fit on its own frequencies is not biased by a window that is not a whole
// number of periods or by the other components.
struct SineFit {
  std::vector<double> amplitude;
  double residualRms;
};

template <typename Sample>
SineFit fitSines(const std::vector<Sample>& v, size_t from, size_t to, double rate,
                 const std::vector<double>& hz) {
  const size_t n = 1 + 2 * hz.size();
  // The sines and cosines from `from` on, each turned by its step per sample
  // (a rotation, accurate to 1e-12 over these windows), not called anew.
  std::vector<std::complex<double>> step, phasor;
  for (double f : hz) step.push_back(std::polar(1.0, kTwoPi * f / rate));
  auto restart = [&] { phasor.assign(hz.size(), std::complex<double>(1.0, 0.0)); };
  auto basis = [&](std::vector<double>& b) {
    b[0] = 1.0;
    for (size_t f = 0; f < hz.size(); ++f) {
      b[1 + 2 * f] = phasor[f].imag();
      b[2 + 2 * f] = phasor[f].real();
      phasor[f] *= step[f];
    }
  };
  // Normal equations, solved by Gaussian elimination with partial pivoting.
  std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0.0));
  std::vector<double> b(n);
  restart();
  for (size_t i = from; i < to; ++i) {
    basis(b);
    for (size_t r = 0; r < n; ++r) {
      for (size_t c = 0; c < n; ++c) m[r][c] += b[r] * b[c];
      m[r][n] += b[r] * v[i];
    }
  }
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r) {
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    }
    std::swap(m[col], m[pivot]);
    for (size_t r = 0; r < n; ++r) {
      if (r == col) continue;
      const double k = m[r][col] / m[col][col];
      for (size_t c = col; c <= n; ++c) m[r][c] -= k * m[col][c];
    }
  }
  std::vector<double> x(n);
  for (size_t r = 0; r < n; ++r) x[r] = m[r][n] / m[r][r];
  SineFit fit;
  for (size_t f = 0; f < hz.size(); ++f)
    fit.amplitude.push_back(std::hypot(x[1 + 2 * f], x[2 + 2 * f]));
  double sum = 0.0;
  restart();
  for (size_t i = from; i < to; ++i) {
    basis(b);
    double model = 0.0;
    for (size_t r = 0; r < n; ++r) model += x[r] * b[r];
    sum += (v[i] - model) * (v[i] - model);
  }
  fit.residualRms = std::sqrt(sum / static_cast<double>(to - from));
  return fit;
}

// ---------------------------------------------------------------------------
// Repeats and filters. A burst of steady sines goes in (one, or three at
// once); the k-th echo of it comes back at k times the delay, and each echo
// is the one before it times the loop's gain at each sine's frequency: the
// feedback gain g = repeats x 0.01 x 1.05,
// the small-signal gain S of the model's shaping (saturators at low level are
// their slope at 0), and the gain G of the high-pass at the low-cut corner
// followed by the low-pass at the tone corner.

// The one-pole coefficient of a corner: 1 - e^(-2 pi f / rate).
double onePole(double cornerHz, double rate) { return 1.0 - std::exp(-kTwoPi * cornerHz / rate); }

// The corners as the filters take them: the tone at least 200 Hz and at most
// 0.45 of the rate, the low-cut at least 10 Hz and at most 2 kHz.
double toneCorner(double hz, double rate) { return hz < 200.0 ? 200.0 : std::min(hz, 0.45 * rate); }
double lowCutCorner(double hz) { return hz < 10.0 ? 10.0 : std::min(hz, 2000.0); }

// |G| at `hz`: the low-cut l += cL (x - l), h = x - l, is the high-pass
// (1 - cL)(1 - z^-1) / (1 - (1 - cL) z^-1); the tone t += cT (h - t) is the
// low-pass cT / (1 - (1 - cT) z^-1).
double bandGain(double hz, double toneHz, double lowCutHz, double rate) {
  const std::complex<double> zInv = std::polar(1.0, -kTwoPi * hz / rate);
  const double cT = onePole(toneCorner(toneHz, rate), rate);
  const double cL = onePole(lowCutCorner(lowCutHz), rate);
  const std::complex<double> highPass = (1.0 - cL) * (1.0 - zInv) / (1.0 - (1.0 - cL) * zInv);
  const std::complex<double> lowPass = cT / (1.0 - (1.0 - cT) * zInv);
  return std::abs(highPass * lowPass);
}

// The delay of 1/8 at 120 bpm in samples: 250 ms, worked out as the delay
// law does in single precision, 250 x 0.001 x rate (a whole 12000 samples at
// 48 kHz, 8000 at 32 kHz, 2000 at 8 kHz).
float eighthAt120(double rate) {
  const float ms = 0.5f * 60.0f / 120.0f * 1000.0f;
  return ms * 0.001f * static_cast<float>(rate);
}

// |1 - f + f z^-1|: what the linear interpolation between whole samples
// leaves of a sine read at a fractional delay f.
double interpolationGain(double hz, double fraction, double rate) {
  const std::complex<double> zInv = std::polar(1.0, -kTwoPi * hz / rate);
  return std::abs(1.0 - fraction + fraction * zInv);
}

// Each sine's level: low enough that every saturator and soft clip in the
// loop is linear to a few 1e-4 (their cubic terms are 0.15 x^3 and less).
constexpr float kBurstLevel = 0.01f;

// "Ping Pong" at full width sends each repeat to the other side; the first
// comes back on the left.
const std::vector<float>& sideOfEcho(const Loop& c, const Stereo& out, int echo) {
  return c.model == kModelPingPong && echo % 2 == 0 ? out.right : out.left;
}

// A rig with the loop's model and knobs, the delay at 1/8 at 120 bpm and the
// mix at 100 %. One rig serves all the bursts of a loop: each starts from a
// reset, which clears everything these bursts touch, and a new instance
// would cost its allocation again (the emulated Arm builds feel it).
Rig loopRig(const Loop& c) {
  Rig rig(c.rate);
  rig.model(c.model).synced(7, 120.0).set(kParamMix, 100);
  rig.set(kParamTweak, c.tweak).set(kParamTweez, c.tweez);
  return rig;
}

// When the echoes of a burst are heard: after `lead` frames of silence the
// burst fills 70 % of the delay; the last echo is measured over
// [count + from, count + to) delays after the lead, and each earlier one
// `position` samples before the one after it, where the line is read
// `position` samples deep (its fraction sets what the interpolation leaves of
// a sine).
struct Listening {
  size_t lead;
  double from, to;
  float position;
};

Listening listeningFor(const Loop& c) {
  const float D = eighthAt120(c.rate);
  // From 30 % to 60 % of each echo's period: after the filters' onset has
  // died away (the slowest low-cut, 20 Hz, has a time constant of 8 ms; 30 %
  // is 75 ms) and clear of the "Reverse" segment's fades and of the other end
  // of its reversed burst.
  if (c.model != kModelTubeEcho) return {0, 0.3, 0.6, D};
  // "Tube Echo" swings its read position by +-0.06 % of the delay at
  // 0.35 Hz, which moves the fraction the interpolation reads at. At the
  // oscillator's first peak, 0.25 / 0.35 s after the reset, the position
  // stands at 1.0006 D and moves by less than 0.002 samples within 10 ms:
  // the second echo is heard there, over 20 ms. (The first echo, heard
  // while the position moves, hands its wandering on to the second, which
  // plays it again, so the ratio keeps only the second's read.)
  const double centre = 0.45, halfWidth = 0.01 * c.rate / D;
  const double peak = 0.25 / 0.35 * c.rate;
  const auto lead = static_cast<size_t>(peak - (2.0 + centre) * D);
  return {lead, centre - halfWidth, centre + halfWidth, D * (1.0f + 0.0006f)};
}

// The level of echoes 1 .. count of a burst of sines at `hz` (kBurstLevel
// each), per echo and frequency.
std::vector<std::vector<double>> echoLevels(Rig& rig, const Loop& c, float repeats,
                                            const std::vector<double>& hz, int count) {
  rig.set(kParamRepeats, repeats).start();
  const Listening at = listeningFor(c);
  const auto D = static_cast<double>(eighthAt120(c.rate));
  const auto frames = at.lead + static_cast<size_t>((count + at.to) * D) + 1;
  std::vector<float> burst(frames, 0.0f);
  for (double f : hz) {
    const std::vector<float> tone =
        sine(frames - at.lead, static_cast<float>(f), static_cast<float>(c.rate), kBurstLevel,
             static_cast<size_t>(0.7 * D));
    for (size_t i = 0; i < tone.size(); ++i) burst[at.lead + i] += tone[i];
  }
  const Stereo out = rig.render(dual(burst), 512);
  std::vector<std::vector<double>> levels;
  for (int k = 1; k <= count; ++k) {
    // Echo k is heard `position` samples before echo k + 1 hears it again.
    const double back = (count - k) * static_cast<double>(at.position);
    const auto from =
        static_cast<size_t>(static_cast<double>(at.lead) + (count + at.from) * D - back);
    const auto to = static_cast<size_t>(static_cast<double>(at.lead) + (count + at.to) * D - back);
    levels.push_back(fitSines(sideOfEcho(c, out, k), from, to, c.rate, hz).amplitude);
  }
  return levels;
}

// What the loop does to a sine at `hz` from one echo to the next.
double loopGain(const Loop& c, float repeats, double hz) {
  const double g = repeats * 0.01 * 1.05;
  const float p = listeningFor(c).position;
  return g * c.shapeGain * bandGain(hz, c.toneHz, c.lowCutHz, c.rate) *
         interpolationGain(hz, p - std::floor(p), c.rate);
}

// The ratios below hold to a few 1e-4 of their value. The largest part is
// the cubic terms of the saturators and clips at this level, which grow with
// the drive and, in a burst of three tones, with the other tones as well: up
// to 3e-4 ("Tape Echo" at tweez 100, drive 1.9, and at repeats 100). "Tube
// Echo", heard over 20 ms only, leaves 4e-4 at its 60 Hz low-cut; the
// filters' onset at the window's start, the rounding of single precision and
// the steps of "Lo-Res" (32768 per unit) 1e-4 or less. 1e-3 leaves room and
// still sees a corner moved by 1 % (the gain at a corner moves by half as
// much).
constexpr double kRatioTolerance = 1e-3;

TEST(Behaviour, RepeatsSetTheLevelOfTheSecondAndThirdEcho) {
  // Models whose loops shape the repeats differently: the plain filter, the
  // analog stage 0.9 softClip(1.25 s), the tape drive 1.1 + 0.8 z, the two
  // inline models ("Ping Pong" crossing sides, "Dual Delay" with its taps
  // together) and the reversed segments.
  const Loop loops[] = {
      {kModelDigital, 50, 50, 20000.0 * std::pow(0.1, 0.5), 20.0 * std::pow(40.0, 0.5), 1.0},
      {kModelAnalog, 30, 50, 1500.0 + 6500.0 * 0.5, 30.0 * std::pow(2.0, 4.0 * 0.3), 0.9 * 1.25},
      {kModelTapeEcho, 0, 50, 9000.0 - 6500.0 * 0.5, 40.0 + 200.0 * 0.5, 1.1 + 0.8 * 0.5},
      {kModelPingPong, 100, 50, 1500.0 + 10500.0 * 0.5, 60.0, 1.0},
      {kModelDualDelay, 100, 50, 9000.0, 50.0, 1.0},
      {kModelReverse, 50, 0, 1500.0 + 10500.0 * 0.5, 60.0, 1.0},
  };
  const double hz = 1000.0;
  for (const Loop& c : loops) {
    Rig rig = loopRig(c);
    for (float repeats : {0.0f, 25.0f, 60.0f, 100.0f}) {
      SCOPED_TRACE(testing::Message()
                   << ModelTable[static_cast<size_t>(c.model)] << ", repeats " << repeats);
      const auto echoes = echoLevels(rig, c, repeats, {hz}, 3);
      const double level[3] = {echoes[0][0], echoes[1][0], echoes[2][0]};
      // The first echo is the input, through the wet factor 1.2.
      ASSERT_NEAR(level[0], 1.2 * kBurstLevel, 1.2 * kBurstLevel * kRatioTolerance);
      const double expected = loopGain(c, repeats, hz);
      // (At repeats 0 nothing recirculates: the later echoes are silence.)
      EXPECT_NEAR(level[1], expected * level[0], kRatioTolerance * expected * level[0] + 1e-12);
      EXPECT_NEAR(level[2], expected * level[1], kRatioTolerance * expected * level[1] + 1e-12);
    }
  }
}

TEST(Behaviour, ToneAndLowCutShapeTheRepeatsOfEveryModel) {
  // Each model at settings that move its corners (the table, one case at
  // least per model, is in behaviour_cases.h).
  const std::vector<Loop> loops = toneAndLowCutLoops();
  const float repeats = 50.0f;
  for (const Loop& c : loops) {
    Rig rig = loopRig(c);
    // At the low-cut corner, between the corners and at the tone corner.
    const double low = lowCutCorner(c.lowCutHz), high = toneCorner(c.toneHz, c.rate);
    const std::vector<double> hz = {low, std::sqrt(low * high), high};
    // The ratio of the second echo to the first at each frequency, all
    // three tones in one burst.
    const auto level = echoLevels(rig, c, repeats, hz, 2);
    for (size_t f = 0; f < hz.size(); ++f) {
      SCOPED_TRACE(testing::Message()
                   << ModelTable[static_cast<size_t>(c.model)] << ", tweak " << c.tweak
                   << ", tweez " << c.tweez << ", rate " << c.rate << ", " << hz[f] << " Hz");
      const double expected = loopGain(c, repeats, hz[f]);
      EXPECT_NEAR(level[1][f] / level[0][f], expected, kRatioTolerance * expected);
    }
  }
}

// ---------------------------------------------------------------------------
// Modulation. With a ramp in and no repeats, the wet sample is the ramp read
// at the read position p, and linear interpolation reads a ramp exactly: the
// position is p = i - wet / slope, sample by sample, from the sound alone.

constexpr double kModRate = 8000.0;
constexpr float kRampSlope = 1e-3f;

struct Positions {
  std::vector<double> left, right;  // p - D, samples
  size_t first;                     // the first frame whose read lies inside the ramp
};

// Read positions of `model` at tweak and tweez (%), less the delay of 1/8 at
// 120 bpm (2000 samples at 8 kHz), over `seconds`.
Positions readPositions(int32_t model, float tweak, float tweez, double seconds) {
  Rig rig(kModRate);
  rig.model(model).synced(7, 120.0).set(kParamRepeats, 0).set(kParamMix, 100);
  rig.set(kParamTweak, tweak).set(kParamTweez, tweez).start();
  const auto frames = static_cast<size_t>(seconds * kModRate);
  std::vector<float> ramp(frames);
  for (size_t i = 0; i < frames; ++i) ramp[i] = kRampSlope * static_cast<float>(i);
  const Stereo out = rig.render(dual(ramp), 256);
  const double D = eighthAt120(kModRate);
  Positions p;
  p.first = static_cast<size_t>(D) + 200;  // beyond the deepest swing below
  for (const auto& [side, to] : {std::pair(&out.left, &p.left), std::pair(&out.right, &p.right)}) {
    to->assign(frames, 0.0);
    for (size_t i = p.first; i < frames; ++i) {
      const double wet = ((*side)[i] - ramp[i]) / 1.2;
      (*to)[i] = static_cast<double>(i) - wet / kRampSlope - D;
    }
  }
  return p;
}

// Period of q from its crossings of zero in [from, end), in samples: a
// crossing counts once q has been beyond half of `depth` on the other side,
// so the rounding of the reads near zero does not count twice.
double crossingPeriod(const std::vector<double>& q, size_t from, double depth, int& crossings) {
  double first = -1.0, last = -1.0;
  int side = 0;  // the side q was last seen beyond +-depth / 2
  crossings = 0;
  for (size_t i = from + 1; i < q.size(); ++i) {
    if (side != 0 && (q[i] > 0.0) != (side > 0)) {
      const double t = static_cast<double>(i - 1) + q[i - 1] / (q[i - 1] - q[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
      side = 0;
    }
    if (std::fabs(q[i]) > 0.5 * depth) side = q[i] > 0.0 ? 1 : -1;
  }
  return crossings < 2 ? 0.0 : 2.0 * (last - first) / (crossings - 1);
}

TEST(Behaviour, ModulatedModelsSwingTheirDelayAtTheRateAndDepthOfTheirKnobs) {
  struct Case {
    int32_t model;
    float tweak, tweez;   // %
    double rateHz;        // what the formula gives at this tweak
    double depthSamples;  // and at this tweez, +-
  };
  auto ms = [](double milliseconds) { return milliseconds * 0.001 * kModRate; };
  const double D = eighthAt120(kModRate);
  const Case cases[] = {
      // "Sweep Echo": 0.1 x 40^k Hz, +-10 z ms.
      {kModelSweepEcho, 25, 100, 0.1 * std::pow(40.0, 0.25), ms(10.0)},
      {kModelSweepEcho, 100, 40, 0.1 * 40.0, ms(10.0 * 0.4)},
      // "Analog Mod" and "Digital Mod": 0.1 x 50^k Hz, +-4.5 z ms.
      {kModelAnalogMod, 50, 100, 0.1 * std::pow(50.0, 0.5), ms(4.5)},
      {kModelAnalogMod, 100, 30, 0.1 * 50.0, ms(4.5 * 0.3)},
      {kModelDigitalMod, 75, 60, 0.1 * std::pow(50.0, 0.75), ms(4.5 * 0.6)},
      // "Tube Echo": 0.35 Hz, +-0.06 % of the delay, whatever the knobs.
      {kModelTubeEcho, 0, 0, 0.35, 0.0006 * D},
      {kModelTubeEcho, 100, 100, 0.35, 0.0006 * D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ModelTable[static_cast<size_t>(c.model)] << ", tweak "
                                    << c.tweak << ", tweez " << c.tweez);
    // 1.3 periods hold at least two crossings past the first half swing.
    const double seconds = (eighthAt120(kModRate) + 200.0) / kModRate + 1.3 / c.rateHz;
    const Positions p = readPositions(c.model, c.tweak, c.tweez, seconds);
    for (const std::vector<double>* q : {&p.left, &p.right}) {
      SCOPED_TRACE(q == &p.left ? "left" : "right");
      int crossings = 0;
      const double period = crossingPeriod(*q, p.first, c.depthSamples, crossings);
      ASSERT_GE(crossings, 2);
      // A crossing is found to about 8 samples: the reads round to about
      // 0.005 samples, and the slowest swing ("Tube Echo"'s) passes zero at
      // 0.0007 samples per sample. Over half a period or more that is under
      // 0.1 %; 0.3 % leaves room and still sees a rate law off by 1 %.
      EXPECT_NEAR(kModRate / period, c.rateHz, c.rateHz * 3e-3);
      const auto [lo, hi] =
          std::minmax_element(q->begin() + static_cast<std::ptrdiff_t>(p.first), q->end());
      // The swing is found to the reads' rounding: 0.005 samples, 0.3 % of
      // the shallowest swing (2.4 samples).
      EXPECT_NEAR(0.5 * (*hi - *lo), c.depthSamples, c.depthSamples * 3e-3 + 0.005);
    }
  }
}

TEST(Behaviour, TapeEchoWowAndFlutterGrowWithTheSquareOfTweak) {
  // The read position swings by 0.002 x rate x k^2 samples times
  // 3 sin(0.55 Hz) + 0.35 sin(6.3 Hz) + 0.4 x the smoothed noise; tweez
  // shapes only the drive. A fit at the two rates finds the two depths; the
  // noise is what is left (0.004 to 0.005 of the scale, RMS).
  struct Case {
    float tweak, tweez;  // %
  };
  const Case cases[] = {{100, 0}, {100, 100}, {50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tweak " << c.tweak << ", tweez " << c.tweez);
    const double k = c.tweak * 0.01;
    const double scale = 0.002 * kModRate * k * k;
    const Positions p = readPositions(kModelTapeEcho, c.tweak, c.tweez, 4.0);
    for (const std::vector<double>* q : {&p.left, &p.right}) {
      SCOPED_TRACE(q == &p.left ? "left" : "right");
      const SineFit fit = fitSines(*q, p.first, q->size(), kModRate, {0.55, 6.3});
      // The noise is slow (its smoothing has a corner near 1 Hz at this
      // rate), so a little of it falls on the fitted sines: 4e-4 of the
      // wow and 1.2e-3 of the smaller flutter here. A wrong rate leaves the
      // fit at the formula's rate with little and the residual with much; k
      // instead of k^2 doubles the depths at tweak 50.
      EXPECT_NEAR(fit.amplitude[0], 3.0 * scale, 0.005 * 3.0 * scale);
      EXPECT_NEAR(fit.amplitude[1], 0.35 * scale, 0.01 * 0.35 * scale);
      EXPECT_LT(fit.residualRms, 0.01 * scale);
    }
  }
}

}  // namespace
