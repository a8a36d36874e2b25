// orvel9-models-doc: the numbers of the models' manual (docs/MODELS.md),
// computed from the engine itself. For each model it writes one block
// between the lines "<!-- numbers: NAME -->" and "<!-- end numbers -->":
// what Tweak and Tweez do (the notes the controls carry), their values at
// 0, 50 and 100 % in musical units (from the models' own functions), the
// number of repeats heard at Repeats 35, 60 and 100 % (rendered through the
// engine), the factory programs on the model and its two pictures.
//
//   orvel9-models-doc --check docs/MODELS.md   exit 1 and say where a block
//                                              differs from the code
//   orvel9-models-doc --write docs/MODELS.md   write the blocks in place
//
// The text outside the blocks is left as it is.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/models.h"
#include "engine/notes.h"
#include "engine/orvel9.h"
#include "engine/render.h"

namespace {

constexpr float kRate = 48000.0f;
// At 120 bpm an eighth note lasts 250 ms. countRepeats takes its delay as 0.25 s rather than
// deriving it from this value, so a new tempo alone would move the echoes away from the windows
// that look for them.
constexpr double kTempo = 120.0;
constexpr int32_t kBlock = 256;

// The pattern must consume exactly one double. Integer arguments are converted on the way in,
// which is why counts are printed with %.0f and not %d. Text beyond 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A frequency as a musician reads it: "480 Hz", "5.3 kHz", "20 kHz".
std::string hz(double f) {
  // %.3g keeps three significant digits and drops trailing zeros: 5312 gives "5.31 kHz", 20000
  // gives "20 kHz".
  return f < 1000.0 ? format("%.0f Hz", f) : format("%.3g kHz", f / 1000.0);
}
std::string ms(double v) { return v < 10.0 ? format("%.2g ms", v) : format("%.0f ms", v); }
std::string plusMinusMs(double v) { return v == 0.0 ? "none" : "±" + ms(v); }
std::string rateHz(double v) { return format("%.2g Hz", v); }
// Values that would round to 0.0 or -0.0 are all written "0 dB", so a tiny rounding error cannot
// put a minus sign on the page.
std::string db(double v) { return std::fabs(v) < 0.05 ? "0 dB" : format("%.1f dB", v); }
std::string dbfs(double v) { return format("%.1f dBFS", v); }

// One row of a model's table: a control, what it sets, and the value at
// tweak or tweez 0, 0.5 and 1.
struct Row {
  // Also a tag: blockOf compares this text with "fixed" to decide whether the row is evaluated at
  // three settings or at 0.5 only.
  const char* control;  // "Tweak", "Tweez", or "fixed"
  const char* quantity;
  std::function<std::string(float)> at;  // at tweak or tweez 0..1
};

using echo::Corners;
using echo::modelCorners;

// Builds the table of one model. Each function moves one control and holds the other at 0.5, so a
// cell shows the effect of its own control alone. The shared functions capture the model by value
// because the rows are called after this function has returned.
std::vector<Row> rowsOf(int32_t model) {
  const auto toneOfTweez = [model](float z) { return hz(modelCorners(model, 0.5f, z).toneHz); };
  const auto toneOfTweak = [model](float k) { return hz(modelCorners(model, k, 0.5f).toneHz); };
  const auto lowCutOfTweak = [model](float k) {
    return hz(modelCorners(model, k, 0.5f).lowCutHz);
  };
  const auto lowCutOfTweez = [model](float z) {
    return hz(modelCorners(model, 0.5f, z).lowCutHz);
  };
  const auto fixedTone = [model](float) { return hz(modelCorners(model, 0.5f, 0.5f).toneHz); };
  const auto fixedLowCut = [model](float) {
    return hz(modelCorners(model, 0.5f, 0.5f).lowCutHz);
  };
  using namespace echo;
  switch (model) {
    case kModelTubeEcho:
      return {{"Tweak", "tube drive U (gain into the tube)",
               [](float k) { return format("%.1f×", TubeEcho::shape(k, 0.5f, kRate).drive); }},
              {"Tweak", "small-signal gain of the tube stage",
               [](float k) {
                 // 1 - biasTanh² is the slope of tanh at the point where its value is biasTanh;
                 // the drive multiplies it and the norm divides it. A drive of 2, a biasTanh of
                 // 0.5 and a norm of 0.75 give 2 * 0.75 / 0.75 = 2, shown as "6.0 dB".
                 const auto c = TubeEcho::shape(k, 0.5f, kRate);
                 const double slope = c.drive * (1.0 - c.biasTanh * c.biasTanh) / c.tubeNorm;
                 return db(20.0 * std::log10(slope));
               }},
              {"Tweez", "tone corner of the repeats", toneOfTweez},
              {"fixed", "low cut", fixedLowCut},
              {"fixed", "wobble of the delay (0.35 Hz), at 250 ms",
               [](float) {
                 // 250 ms is 12000 samples. Taking that off the read position leaves only the
                 // shift: 12 samples become 12 / 48000 * 1000 = 0.25 ms.
                 const float d = 0.25f * kRate;
                 return plusMinusMs((TubeEcho::readPosition<float>(d, 1.0f) - d) / kRate * 1000.0);
               }}};
    case kModelTapeEcho:
      return {{"Tweak", "wow and flutter, largest swing of the delay",
               [](float k) {
                 // The first argument of readPosition is 0 here, so the result is the swing alone
                 // and nothing has to be subtracted as in the tube's wobble row.
                 const float depth = TapeEcho::shape(k, 0.5f, kRate).swingSamples;
                 return plusMinusMs(
                     TapeEcho::readPosition<float>(0.0f, depth, 1.0f, 1.0f, 1.0f) / kRate * 1000.0);
               }},
              {"Tweez", "tone corner", toneOfTweez},
              {"Tweez", "low cut", lowCutOfTweez},
              {"Tweez", "drive into the tape saturator",
               [](float z) { return format("%.2f×", TapeEcho::shape(0.5f, z, kRate).drive); }}};
    case kModelMultiHead:
      return {{"Tweak", "heads playing (1 to 4 at a quarter, half, three quarters, all of the delay)",
               [](float k) {
                 const auto c = MultiHead::shape(k, 0.5f, kRate);
                 std::string heads;
                 // The separator goes before every head but the first: entries 1 and 3 read "1 +
                 // 3".
                 for (int32_t i = 0; i < c.headCount; ++i)
                   heads += (i ? " + " : "") + format("%.0f", c.heads[i]);
                 return heads;
               }},
              {"Tweez", "tone corner", toneOfTweez},
              {"fixed", "low cut", fixedLowCut}};
    case kModelSweepEcho:
      return {{"Tweak", "sweep rate",
               [](float k) { return rateHz(SweepEcho::shape(k, 0.5f, kRate).phaseStep * kRate); }},
              {"Tweez", "sweep depth",
               [](float z) {
                 return plusMinusMs(SweepEcho::shape(0.5f, z, kRate).swingSamples / kRate * 1000.0);
               }},
              {"fixed", "tone corner", fixedTone},
              {"fixed", "low cut", fixedLowCut}};
    case kModelAnalog:
      return {{"Tweak", "low cut", lowCutOfTweak},
              {"Tweez", "tone corner", toneOfTweez}};
    case kModelAnalogMod:
    // Both models take their rate and depth from chorusShape; only the fixed corners depend on
    // which of the two was asked for.
    case kModelDigitalMod:
      return {{"Tweak", "chorus rate",
               [](float k) { return rateHz(chorusShape(k, 0.5f, kRate).phaseStep * kRate); }},
              {"Tweez", "chorus depth",
               [](float z) {
                 return plusMinusMs(chorusShape(0.5f, z, kRate).swingSamples / kRate * 1000.0);
               }},
              {"fixed", "tone corner", fixedTone},
              {"fixed", "low cut", fixedLowCut}};
    case kModelLoRes:
      return {{"Tweak", "bit depth (levels over the full range -1 to 1)",
               [](float k) {
                 // The range -1 to 1 holds twice quantSteps levels, and log2 turns levels into
                 // bits: 128 steps make 256 levels, "8 bits".
                 return format("%.0f bits",
                               std::log2(2.0 * LoRes::shape(k, 0.5f, kRate).quantSteps));
               }},
              {"Tweez", "each value held for",
               [](float z) {
                 const float n = LoRes::shape(0.5f, z, kRate).holdSamples;
                 return format(n == 1.0f ? "%.0f sample" : "%.0f samples", n);
               }},
              {"Tweez", "sample-hold rate at 48 kHz",
               [](float z) {
                 // A value held for 6 samples is renewed 48000 / 6 = 8000 times a second, "8 kHz".
                 return hz(kRate / LoRes::shape(0.5f, z, kRate).holdSamples);
               }},
              {"fixed", "tone corner", fixedTone},
              {"fixed", "low cut", fixedLowCut}};
    case kModelDigital:
      return {{"Tweak", "low cut", lowCutOfTweak},
              {"Tweez", "tone corner", toneOfTweez}};
    case kModelDualDelay:
      return {{"Tweak", "second tap, as a fraction of the delay",
               [](float k) {
                 // Seven equal zones of the control pick a ratio. 0.5 gives 3.5, cut to index 3;
                 // 1.0 would give 7, one past the last, so it is held to 6. The index is worked
                 // out here and not by a function of the model, so a change of the model's choice
                 // has to be repeated here.
                 const int32_t index = std::min(static_cast<int32_t>(7.0f * k), 6);
                 return format("%.4g", DualDelay::kRatios[index]);
               }},
              {"Tweez", "the other tap's share in each side", [](float z) {
                 return format("%.0f %%", 50.0 * z);
               }},
              {"fixed", "tone corner", fixedTone},
              {"fixed", "low cut", fixedLowCut}};
    case kModelPingPong:
      return {{"Tweak", "width: how far each repeat sits to its side",
               [](float k) { return format("%.0f %%", 100.0 * k); }},
              {"Tweez", "tone corner", toneOfTweez},
              {"fixed", "low cut", fixedLowCut}};
    case kModelPitchEcho:
      return {{"Tweak", "interval added by each repeat",
               [](float k) {
                 // %+ writes the sign of upward intervals too, as in "+12 semitones"; zero would
                 // read "+0" and gets a word instead.
                 const int32_t n = PitchEcho::shape(k, 0.5f, kRate).semitones;
                 return n == 0 ? std::string("none") : format("%+.0f semitones", n);
               }},
              {"Tweez", "tone corner", toneOfTweez},
              {"fixed", "low cut", fixedLowCut}};
    case kModelReverse:
      return {{"Tweak", "tone corner", toneOfTweak},
              {"Tweez", "level of the forward playback beside the reversed one",
               [](float z) { return z == 0.0f ? std::string("off") : db(20.0 * std::log10(z)); }},
              {"fixed", "segment length at the 250 ms delay",
               [](float) { return ms(250.0); }},
              {"fixed", "fade at each end of a segment, at 250 ms",
               [](float) {
                 const int32_t segment = static_cast<int32_t>(0.25f * kRate);
                 const int32_t fade =
                     Reverse::fadeLength(segment, Reverse::shape(0.5f, 0.5f, kRate).fadeSamples);
                 // kRate is a float, so the integer fade is divided without truncation: 480
                 // samples are 10 ms.
                 return ms(fade / kRate * 1000.0);
               }},
              {"fixed", "low cut", fixedLowCut}};
    case kModelDucked:
      return {{"Tweak", "ducking while the input peaks at 0 dBFS",
               [](float k) {
                 const auto c = Ducked::postControls(k, 0.5f, kRate);
                 // The gain is 1 / (1 + depth * level), with level 1 at 0 dBFS. A depth of 3 gives
                 // a quarter, "-12.0 dB".
                 return db(-20.0 * std::log10(1.0 + c.depth * 1.0));
               }},
              {"Tweak", "ducking while the input peaks at -12 dBFS",
               [](float k) {
                 const auto c = Ducked::postControls(k, 0.5f, kRate);
                 // 0.25119 is -12 dB as a linear level, 10^(-12/20). The same depth of 3 now gives
                 // 1 / 1.754, "-4.9 dB".
                 return db(-20.0 * std::log10(1.0 + c.depth * 0.25119));
               }},
              {"Tweez", "recovery time constant at 48 kHz",
               [](float z) {
                 const auto c = Ducked::postControls(0.5f, z, kRate);
                 // Each sample leaves 1 - recovery of the remaining distance, so it falls to 1/e
                 // after -1 / ln(1 - recovery) samples. A recovery of 0.001 takes about 1000
                 // samples, "21 ms". The formula needs a recovery between 0 and 1, both excluded.
                 return ms(-1000.0 / (kRate * std::log(1.0 - c.recovery)));
               }},
              {"fixed", "tone corner", fixedTone},
              {"fixed", "low cut", fixedLowCut}};
    case kModelAutoVol:
      return {{"Tweak", "swell: time to rise from silence to full level",
               [](float k) {
                 const auto c = AutoVol::postControls(k, 0.5f, kRate);
                 // rise is the step added per sample, so full level takes 1 / rise samples: 0.0001
                 // means 10000 samples, "208 ms".
                 return ms(1000.0 / (c.rise * kRate));
               }},
              {"Tweez", "input level above which the repeats drop out",
               [](float z) {
                 const auto c = AutoVol::postControls(0.5f, z, kRate);
                 return dbfs(20.0 * std::log10(c.threshold));
               }},
              {"fixed", "tone corner", fixedTone},
              {"fixed", "low cut", fixedLowCut}};
    default:
      // A model without a case gets no rows; blockOf then writes the table's heading alone.
      return {};
  }
}

// Repeats heard: a 2 ms burst at -6 dBFS, 100 ms in (inside the first of
// "Reverse"'s segments rather than at its edge), through the model at its
// other defaults (delay 1/8 at 120 bpm = 250 ms, mix 35 %), rendered by the
// engine at 48 kHz for 30 s. The output after the burst is cut into
// windows of one delay, centred on the echoes' times (those of the reversed
// segments fall inside them too); a repeat counts while its window peaks within 60 dB of
// the burst. When the last windows still sound the echo sustains, and the
// level it holds is that of the last window.
struct RepeatCount {
  // Counts every window above the threshold, including those after a quieter gap.
  int32_t heard;
  bool sustains;
  // Filled in for a dying echo too, but blockOf prints it only when sustains is set.
  double levelDbfs;
};

// Each call renders with an effect object of its own, so no tail or setting of an earlier count
// reaches this one.
RepeatCount countRepeats(int32_t model, float repeats) {
  Orvel9 fx;
  fx.setParamPlain(kParamModel, static_cast<float>(model));
  fx.setParamPlain(kParamRepeats, repeats);
  fx.prepare(kRate, kBlock);
  fx.reset();
  const int32_t delay = static_cast<int32_t>(0.25f * kRate);
  // 1440000 / 12000 = 120 windows. The buffers get one delay more, because the windows are shifted
  // by the onset and must still end inside them.
  const int32_t windows = static_cast<int32_t>(30.0f * kRate) / delay;
  const int32_t total = (windows + 1) * delay;
  std::vector<float> in(static_cast<size_t>(total), 0.0f), outL(in.size()), outR(in.size());
  const int32_t burst = static_cast<int32_t>(0.002f * kRate);
  const int32_t onset = static_cast<int32_t>(0.1f * kRate);
  for (int32_t i = 0; i < burst; ++i) {
    // A raised cosine over the 96 samples of the burst, two cycles of 1 kHz. It starts from zero
    // and fades back, so no click adds to the burst.
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / burst);
    in[static_cast<size_t>(onset + i)] =
        static_cast<float>(0.5 * w * std::sin(2.0 * M_PI * 1000.0 * i / kRate));
  }
  float peakIn = 0.0f;
  // The peak is measured because the fade keeps it under the nominal 0.5: the sine's crest at i =
  // 36 is weighted by 0.85, about 0.43. The -60 dB line follows this real peak.
  for (float s : in) peakIn = std::max(peakIn, std::fabs(s));
  for (int32_t at = 0; at < total; at += kBlock) {
    // The total is no multiple of 256, so the last block is shorter: 224 frames.
    const int32_t n = std::min(kBlock, total - at);
    // Both inputs read the same buffer, so the effect hears the burst in the centre.
    float* ins[2] = {in.data() + at, in.data() + at};
    float* outs[2] = {outL.data() + at, outR.data() + at};
    kiv::ProcessBlock block;
    block.inputs = ins;
    block.outputs = outs;
    block.numInputs = 2;
    block.numOutputs = 2;
    block.numFrames = n;
    block.sampleRate = kRate;
    block.tempo = kTempo;
    block.tempoValid = 1;
    fx.process(block);
  }
  const float threshold = peakIn * 0.001f;  // -60 dB
  RepeatCount count{0, false, 0.0};
  float last = 0.0f;
  int32_t lastHeard = 0;
  // Window 0 is skipped because it holds the burst itself. Window 1 covers samples 10800 to 16799,
  // around the first echo at 16800 minus nothing but its half-open edge; the last one is 118.
  for (int32_t m = 1; m < windows - 1; ++m) {
    float peak = 0.0f;
    const int32_t centre = onset + m * delay;
    for (int32_t i = centre - delay / 2; i < centre + delay / 2; ++i)
      peak = std::max({peak, std::fabs(outL[static_cast<size_t>(i)]),
                       std::fabs(outR[static_cast<size_t>(i)])});
    if (peak >= threshold) {
      ++count.heard;
      lastHeard = m;
    }
    last = peak;
  }
  // With 120 windows this asks for sound in window 115 or later, that is in one of the last four
  // examined.
  count.sustains = lastHeard >= windows - 5;
  // The floor of 1e-12 keeps the logarithm finite when the last window is silent; such a window
  // reads -240 dBFS.
  count.levelDbfs = 20.0 * std::log10(std::max(last, 1e-12f));
  return count;
}

// Turns a name into a file name part: letters and digits in lower case, each run of other
// characters one hyphen, none at the start. "Tape  Echo" becomes "tape-echo". The casts to
// unsigned char matter, as isalnum and tolower are undefined for negative values.
std::string slug(const std::string& name) {
  std::string s;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!s.empty() && s.back() != '-')
      s += '-';
  }
  return s;
}

// The picture files of model `model` under docs/images/models/.
std::string pictureStem(int32_t model) {
  // The number is padded to two digits, so model 3 gives a stem starting "03-". Renaming or
  // reordering models therefore changes which picture files main looks for.
  return format("%02.0f-", model) + slug(ModelTable[static_cast<size_t>(model)]);
}

// Writes everything between a model's two marker lines. main compares the result byte for byte
// with the page, so a change of spacing or wording here makes --check fail until the page is
// written again. fx supplies only programs and parameter choices; the renders use their own
// objects.
std::string blockOf(const Orvel9& fx, int32_t model) {
  std::ostringstream out;
  const ModelNote& note = kModelNotes[static_cast<size_t>(model)];
  // Two spaces before the line break are Markdown's forced break, keeping the two notes on
  // separate lines.
  out << "**Tweak:** " << note.tweak << ".  \n**Tweez:** " << note.tweez << ".\n\n";
  out << "| control | what it sets | 0 % | 50 % | 100 % |\n|---|---|---|---|---|\n";
  for (const Row& row : rowsOf(model)) {
    out << "| " << row.control << " | " << row.quantity << " | ";
    if (std::string(row.control) == "fixed")
      out << row.at(0.5f) << " | " << row.at(0.5f) << " | " << row.at(0.5f) << " |\n";
    else
      out << row.at(0.0f) << " | " << row.at(0.5f) << " | " << row.at(1.0f) << " |\n";
  }
  out << "\n| Repeats | 35 % | 60 % | 100 % |\n|---|---|---|---|\n| repeats heard (to -60 dB) |";
  for (const float r : {35.0f, 60.0f, 100.0f}) {
    const RepeatCount c = countRepeats(model, r);
    if (c.sustains)
      out << " sustains, held at " << dbfs(c.levelDbfs) << " |";
    else
      out << " " << c.heard << " |";
  }
  out << "\n\n";
  std::string programs;
  for (size_t p = 0; p < fx.programs.size(); ++p) {
    const kiv::Program& program = fx.programs[p];
    // Program values are floats, so the model is rounded to an integer before the comparison.
    if (std::lround(program.values[kParamModel]) != model) continue;
    const auto& divs = fx.params[kParamDiv].choices;
    // The division's value is an index into the parameter's choices, printed as the choice's text.
    // Programs after the first are preceded by "; ".
    programs += std::string(programs.empty() ? "" : "; ") + "\"" + program.name + "\" (" +
                divs[static_cast<size_t>(std::lround(program.values[kParamDiv]))] +
                format(", repeats %.0f %%", program.values[kParamRepeats]) +
                format(", tweak %.0f %%", program.values[kParamTweak]) +
                format(", tweez %.0f %%", program.values[kParamTweez]) +
                format(", mix %.0f %%)", program.values[kParamMix]);
  }
  out << "Factory programs: " << (programs.empty() ? "none" : programs) << ".\n\n";
  const std::string stem = pictureStem(model);
  const std::string name = ModelTable[static_cast<size_t>(model)];
  out << "![" << name << ": the echoes of a pluck, left and right level and spectrogram]"
      << "(images/models/" << stem << ".png)\n";
  out << "![" << name << ": the echoes at Tweak and Tweez 0 and 100 %]"
      << "(images/models/" << stem << "-controls.png)\n";
  return out.str();
}

// The newline is part of the marker, so trailing spaces or a carriage return on that line in the
// page keep it from being found.
const std::string kEnd = "<!-- end numbers -->\n";

std::string openingOf(int32_t model) {
  return std::string("<!-- numbers: ") + ModelTable[static_cast<size_t>(model)] + " -->\n";
}

}  // namespace

// Answers 2 for wrong usage, and 1 when the page cannot be read or written, or any block or
// picture fails. The page is edited in memory, model by model, and saved once at the end.
int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "--check" && std::string(argv[1]) != "--write")) {
    std::fprintf(stderr, "usage: %s --check|--write MODELS.md\n", argv[0]);
    return 2;
  }
  const bool write = std::string(argv[1]) == "--write";
  std::ifstream in(argv[2]);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  std::stringstream read;
  read << in.rdbuf();
  std::string text = read.str();
  Orvel9 fx;
  int failures = 0;
  for (int32_t model = 0; model < kModelCount; ++model) {
    const std::string opening = openingOf(model);
    const size_t start = text.find(opening);
    // A missing opening passes its npos on, so the one test below covers both markers. Searching
    // from start skips the end lines of earlier blocks.
    const size_t end = start == std::string::npos ? start : text.find(kEnd, start);
    if (end == std::string::npos) {
      std::fprintf(stderr, "%s: no block \"%s\" ... \"%s\"\n", argv[2],
                   opening.substr(0, opening.size() - 1).c_str(),
                   kEnd.substr(0, kEnd.size() - 1).c_str());
      ++failures;
      continue;
    }
    const size_t body = start + opening.size();
    const std::string expected = blockOf(fx, model);
    // The pictures the block shows are there, beside the page.
    const std::string page = argv[2];
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0: the folder is then empty
    // and the pictures are sought from the current directory.
    const std::string folder = page.substr(0, page.find_last_of('/') + 1);
    for (const char* suffix : {".png", "-controls.png"}) {
      const std::string picture = folder + "images/models/" + pictureStem(model) + suffix;
      if (!std::ifstream(picture)) {
        std::fprintf(stderr, "%s: no picture %s (tools/model-pictures.sh draws it)\n", argv[2],
                     picture.c_str());
        // Counted under --write as well, so a missing picture keeps the page from being saved.
        ++failures;
      }
    }
    if (text.compare(body, end - body, expected) == 0) continue;
    if (write) {
      // The new text may be longer or shorter. That is harmless to later blocks, as each pass
      // searches the text for its markers afresh.
      text.replace(body, end - body, expected);
    } else {
      std::fprintf(stderr, "%s: the numbers of \"%s\" differ from the code; it gives:\n%s\n",
                   argv[2], ModelTable[static_cast<size_t>(model)], expected.c_str());
      ++failures;
    }
  }
  // All or nothing: after any failure the file stays untouched, even if other blocks were already
  // replaced in memory. Opening it truncates it, which is possible because its whole text was read
  // before.
  if (write && failures == 0) {
    std::ofstream out(argv[2], std::ios::trunc);
    out << text;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  }
  return failures == 0 ? 0 : 1;
}
