/*
 * Draws the PNG pictures of rendered audio with cairo: peak envelopes, spectrograms, or both,
 * stacked as rows over one time axis. Each plot function picks a time span that covers its longest
 * audio, creates a surface and a context, draws its rows with the shared helpers, and passes both
 * objects to finish, which writes the file and releases them. The span is at least 0.1 s, because
 * the helpers divide by it or by values derived from it. Coordinates are pixels from the top left
 * corner.
 */
#include "render/plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace render {

namespace {

// Size of the pictures from plotRender and plotOverview. Their plot area is 1200 - 170 - 20 = 1010
// pixels wide.
constexpr int kWidth = 1200;
constexpr int kLabelWidth = 170;
// The manual's pictures: small enough to sit in a page.
constexpr int kSmallWidth = 800;
// Leaves a plot area of 800 - 84 - 10 = 706 pixels in the small pictures.
constexpr int kSmallLabelWidth = 84;

// Draws the peak envelope of `audio` (both channels, mirrored about the
// centre line, 60 dB from the centre to full scale) into the box, over
// `seconds` of time.
void drawEnvelope(cairo_t* cr, const Audio& audio, double seconds, double x0, double y0,
                  double width, double height, double r, double g, double b) {
  cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
  cairo_rectangle(cr, x0, y0, width, height);
  cairo_fill(cr);
  const double mid = y0 + height * 0.5;
  const int columns = static_cast<int>(width);
  // For example, 10.1 s at 48000 Hz over 1010 columns gives 480 frames per column.
  const double framesPerColumn = seconds * audio.sampleRate / columns;
  cairo_set_source_rgb(cr, r, g, b);
  for (int x = 0; x < columns; ++x) {
    // The + 1 on the end below gives a column at least one frame even when there are fewer frames
    // than columns. Past the end of shorter audio the range is empty, the peak stays 0 and just
    // the background shows.
    const int64_t from = static_cast<int64_t>(x * framesPerColumn);
    const int64_t to =
        std::min<int64_t>(audio.frames(), static_cast<int64_t>((x + 1) * framesPerColumn) + 1);
    float peak = 0.0f;
    for (const auto& ch : audio.channels)
      for (int64_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(ch[static_cast<size_t>(i)]));
    // Peak level on a 60 dB scale, so quiet repeats still show.
    const double db = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -120.0;
    // Half the box height stands for 60 dB: in a box of 160, a peak of -30 dB reaches 0.5 * 160 *
    // 0.5 = 40 pixels above and below the centre. Peaks at or under -60 dB draw nothing, and those
    // over full scale stop at the edge.
    const double h = std::clamp((db + 60.0) / 60.0, 0.0, 1.0) * height * 0.5;
    if (h > 0.0) cairo_rectangle(cr, x0 + x, mid - h, 1.0, 2.0 * h);
  }
  // The bars were collected in one path, so a single fill paints them all and clears the path for
  // the centre line.
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  cairo_set_line_width(cr, 1.0);
  // cairo's whole coordinates lie between pixels; the half pixel puts a line of width 1 onto one
  // row of pixels instead of blurring it over two.
  cairo_move_to(cr, x0, mid + 0.5);
  cairo_line_to(cr, x0 + width, mid + 0.5);
  cairo_stroke(cr);
}

// x and y give the left end of the text's baseline, not its top corner. The source colour stays
// changed afterwards, so drawing that follows has to set its own.
void drawLabel(cairo_t* cr, const std::string& text, double x, double y, double size) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// Seconds ticks along the bottom of the plot area.
void drawTimeAxis(cairo_t* cr, double seconds, double x0, double y, double width) {
  // Wider steps for longer audio keep the labels apart: 10 s gets a tick each 2 s, 3 s one each
  // half second.
  const double step = seconds > 20 ? 5.0 : seconds > 8 ? 2.0 : seconds > 3 ? 1.0 : 0.5;
  // The small margin keeps the last tick when the length falls a rounding error short of it.
  for (double t = 0.0; t <= seconds + 1e-9; t += step) {
    const double x = x0 + width * t / seconds;
    char text[32];
    snprintf(text, sizeof text, "%gs", t);
    drawLabel(cr, text, x - 8, y, 11);
  }
}

// Takes over both objects and destroys them whether or not the write succeeds, so callers must not
// touch them afterwards.
bool finish(cairo_surface_t* surface, cairo_t* cr, const std::string& path, std::string& error) {
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

// An Audio without a sample rate counts as 0 s long instead of dividing by zero.
double lengthSeconds(const Audio& a) { return a.sampleRate > 0 ? a.frames() / a.sampleRate : 0.0; }

// One channel of `audio` as an Audio of its own.
Audio channelOf(const Audio& audio, size_t channel) {
  // A channel that does not exist gives an Audio with the rate but no channels, which drawEnvelope
  // shows as an empty box.
  Audio one;
  one.sampleRate = audio.sampleRate;
  if (channel < audio.channels.size()) one.channels.push_back(audio.channels[channel]);
  return one;
}

// In-place radix-2 transform; the size is a power of two.
void transform(std::vector<std::complex<float>>& a) {
  const size_t n = a.size();
  // Puts the elements into bit-reversed order, which the passes below need to work in place. j is
  // i with its bits mirrored: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7. Swapping just when i < j
  // exchanges a pair once; otherwise the second visit would undo the first.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each pass joins neighbouring transforms of len / 2 into transforms of len, until one covers
  // the whole array. The result is not divided by n; drawSpectrogram makes up for that with its
  // scale.
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * M_PI / static_cast<double>(len);
    const std::complex<float> step(static_cast<float>(std::cos(angle)),
                                   static_cast<float>(std::sin(angle)));
    for (size_t i = 0; i < n; i += len) {
      std::complex<float> w(1.0f, 0.0f);
      for (size_t k = 0; k < len / 2; ++k) {
        // Both inputs are read before either is overwritten, since the results go back into the
        // same two places.
        const std::complex<float> u = a[i + k];
        const std::complex<float> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// A dark-to-bright colour for t in 0..1 (black, violet, red, orange,
// pale yellow).
void heatColour(double t, double& r, double& g, double& b) {
  // Levels outside the shown range arrive as t below 0 or above 1 and take the end colours;
  // silence is black.
  t = std::clamp(t, 0.0, 1.0);
  r = std::clamp(1.6 * t, 0.0, 1.0);
  g = std::clamp(1.7 * t - 0.6, 0.0, 1.0);
  // Blue climbs to about 0.45 at t = 0.35, sinks to about 0.07 at 0.7 and rises again to 0.66 at
  // 1, where full red and green make the pale yellow.
  b = std::clamp(t < 0.35 ? 1.3 * t : (t < 0.7 ? 0.45 - 1.1 * (t - 0.35) : 2.2 * (t - 0.7)), 0.0,
                 1.0);
}

// drawSpectrogram and drawFrequencyAxis both use this range, which keeps the marks in line with
// the picture.
constexpr double kLowHz = 60.0;
constexpr double kHighHz = 16000.0;
// The colour range spans 90 dB, so -51 dB lands at t = (-51 + 96) / 90 = 0.5.
constexpr double kFloorDb = -96.0;
constexpr double kTopDb = -6.0;

// A spectrogram of the channels' mean over `seconds`, into the box: time
// along x, 60 Hz to 16 kHz upwards on a logarithmic scale, level in
// colour from -96 dBFS to -6 dBFS.
void drawSpectrogram(cairo_t* cr, const Audio& audio, double seconds, double x0, double y0,
                     double width, double height) {
  const int columns = static_cast<int>(width);
  const int rows = static_cast<int>(height);
  // The transform length is a power of two, as transform requires, and covers about 40 ms or more:
  // 48000 Hz asks for 1920 frames and gets 2048, which makes the bins about 23 Hz apart.
  size_t size = 512;
  while (size < static_cast<size_t>(audio.sampleRate * 0.04)) size <<= 1;
  std::vector<float> window(size);
  double windowSum = 0.0;
  for (size_t i = 0; i < size; ++i) {
    // A Hann window: it fades both ends of the slice to nothing, so the cut edges do not smear a
    // tone over distant bins.
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * i / size));
    windowSum += window[i];
  }
  const double scale = 2.0 / windowSum;  // a full-scale sine reads 0 dB
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
  // cairo asks for a flush before the pixels are touched directly and for cairo_surface_mark_dirty
  // afterwards.
  cairo_surface_flush(image);
  unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  std::vector<std::complex<float>> bins(size);
  // At least 1, so an Audio without channels draws as silence instead of dividing by zero.
  const double channels = std::max<size_t>(1, audio.channels.size());
  for (int x = 0; x < columns; ++x) {
    const int64_t centre = static_cast<int64_t>((x + 0.5) * seconds * audio.sampleRate / columns);
    for (size_t i = 0; i < size; ++i) {
      // The slice is centred on its column's time, so near the ends it reaches outside the audio;
      // those frames, and all after a shorter render's end, count as silence.
      const int64_t at = centre - static_cast<int64_t>(size / 2) + static_cast<int64_t>(i);
      float v = 0.0f;
      if (at >= 0 && at < audio.frames())
        for (const auto& ch : audio.channels) v += ch[static_cast<size_t>(at)];
      // Refills the whole array, since transform left the previous column's spectrum in it.
      bins[i] = {static_cast<float>(v / channels) * window[i], 0.0f};
    }
    transform(bins);
    for (int y = 0; y < rows; ++y) {
      // Row y covers a band of frequencies; its brightest bin shows.
      const double top = 1.0 - static_cast<double>(y) / rows;
      const double bottom = 1.0 - static_cast<double>(y + 1) / rows;
      // Equal steps in height are equal ratios in frequency: the top is 16 kHz, the bottom 60 Hz
      // and the middle about 980 Hz.
      const double hzHigh = kLowHz * std::pow(kHighHz / kLowHz, top);
      const double hzLow = kLowHz * std::pow(kHighHz / kLowHz, bottom);
      size_t from = static_cast<size_t>(hzLow * size / audio.sampleRate);
      size_t to = static_cast<size_t>(hzHigh * size / audio.sampleRate);
      // Bins above size / 2 mirror the lower half for real input, so both ends stop there. At a
      // sample rate of 8000 Hz, the rows above 4 kHz therefore repeat the last bin. Keeping `to`
      // at or above `from` gives each row at least one bin, and low rows may share one.
      from = std::min(from, size / 2);
      to = std::clamp(to, from, size / 2);
      float power = 0.0f;
      for (size_t k = from; k <= to; ++k) power = std::max(power, std::norm(bins[k]));
      // std::norm is the squared magnitude, hence the factor 10, while scale applies to the
      // magnitude and takes 20. A power of 0 has no logarithm and gets a level far below the
      // floor.
      const double db = power > 0.0f ? 10.0 * std::log10(power) + 20.0 * std::log10(scale) : -200.0;
      double r, g, b;
      heatColour((db - kFloorDb) / (kTopDb - kFloorDb), r, g, b);
      unsigned char* px = pixels + y * stride + x * 4;
      // An RGB24 pixel is one 32-bit word with red in the higher bits, so on a little-endian
      // machine the bytes run blue, green, red, unused.
      px[0] = static_cast<unsigned char>(b * 255);
      px[1] = static_cast<unsigned char>(g * 255);
      px[2] = static_cast<unsigned char>(r * 255);
      px[3] = 255;
    }
  }
  cairo_surface_mark_dirty(image);
  cairo_set_source_surface(cr, image, x0, y0);
  cairo_paint(cr);
  // The context holds its own reference to the image as its source, so this gives up just the one
  // held here.
  cairo_surface_destroy(image);
}

// Frequency marks at the left of a spectrogram box.
void drawFrequencyAxis(cairo_t* cr, double x, double y0, double height) {
  for (const double hz : {100.0, 1000.0, 10000.0}) {
    // The inverse of the row mapping in drawSpectrogram: in a box 150 high, 1 kHz lies about 74
    // pixels below the top. The + 4 below drops the baseline so the text is centred on its
    // frequency.
    const double y = y0 + height * (1.0 - std::log(hz / kLowHz) / std::log(kHighHz / kLowHz));
    const char* text = hz >= 10000.0 ? "10k" : (hz >= 1000.0 ? "1k" : "100");
    drawLabel(cr, text, x, y + 4, 10);
  }
}

// Gives back two objects, the context as the result and the surface through the reference; the
// caller owes both to finish.
cairo_t* startPicture(cairo_surface_t*& surface, int width, int height, const std::string& title) {
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawLabel(cr, title, 10, 18, 13);
  return cr;
}

}  // namespace

bool plotRender(const std::string& path, const Audio& input, const Audio& output,
                const std::string& title, std::string& error) {
  // Input and output share one time scale, so an echo stands directly below the moment in the
  // input it follows.
  const double seconds = std::max(0.1, std::max(lengthSeconds(input), lengthSeconds(output)));
  const int rowHeight = 160;
  // 40 for the title, two rows of 170 and 30 for the time axis make 410.
  const int height = 40 + 2 * (rowHeight + 10) + 30;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawLabel(cr, title + "  (peak level, 60 dB scale)", 10, 25, 16);
  const double plotWidth = kWidth - kLabelWidth - 20;
  drawLabel(cr, "input", 10, 40 + rowHeight * 0.5, 13);
  drawEnvelope(cr, input, seconds, kLabelWidth, 40, plotWidth, rowHeight, 0.45, 0.45, 0.45);
  drawLabel(cr, "output", 10, 50 + rowHeight * 1.5, 13);
  drawEnvelope(cr, output, seconds, kLabelWidth, 50 + rowHeight, plotWidth, rowHeight, 0.1, 0.35,
               0.75);
  drawTimeAxis(cr, seconds, kLabelWidth, height - 10, plotWidth);
  return finish(surface, cr, path, error);
}

bool plotChannels(const std::string& path, const Audio& output, const std::string& title,
                  std::string& error) {
  const double seconds = std::max(0.1, lengthSeconds(output));
  const int height = 300;
  const double rowHeight = 118;
  const double plotWidth = kSmallWidth - kSmallLabelWidth - 10;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = startPicture(surface, kSmallWidth, height, title + "  (peak level, 60 dB scale)");
  const char* names[] = {"left", "right"};
  for (size_t c = 0; c < 2; ++c) {
    // The rows start at 30 and 156 and end at 274, which leaves room for the time labels at 294; a
    // change to a row height needs the fixed picture height changed too.
    const double y = 30 + c * (rowHeight + 8);
    drawLabel(cr, names[c], 10, y + rowHeight * 0.5 + 4, 12);
    // A mono output shows its one channel in both rows. Without channels, size() - 1 wraps to a
    // huge number, c passes unchanged and channelOf returns an empty Audio.
    drawEnvelope(cr, channelOf(output, std::min(c, output.channels.size() - 1)), seconds,
                 kSmallLabelWidth, y, plotWidth, rowHeight, c == 0 ? 0.1 : 0.75,
                 c == 0 ? 0.35 : 0.3, c == 0 ? 0.75 : 0.1);
  }
  drawTimeAxis(cr, seconds, kSmallLabelWidth, height - 6, plotWidth);
  return finish(surface, cr, path, error);
}

bool plotEchoes(const std::string& path, const Audio& output, const std::string& title,
                std::string& error) {
  const double seconds = std::max(0.1, lengthSeconds(output));
  const int height = 350;
  const double levelHeight = 70;
  const double spectrumHeight = 150;
  const double plotWidth = kSmallWidth - kSmallLabelWidth - 10;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = startPicture(surface, kSmallWidth, height, title);
  const char* names[] = {"left", "right"};
  for (size_t c = 0; c < 2; ++c) {
    const double y = 28 + c * (levelHeight + 6);
    drawLabel(cr, names[c], 10, y + levelHeight * 0.5 + 4, 12);
    drawEnvelope(cr, channelOf(output, std::min(c, output.channels.size() - 1)), seconds,
                 kSmallLabelWidth, y, plotWidth, levelHeight, c == 0 ? 0.1 : 0.75,
                 c == 0 ? 0.35 : 0.3, c == 0 ? 0.75 : 0.1);
  }
  // The level rows end at 174; the spectrogram fills 184 to 334, above the time labels at 344.
  const double y = 28 + 2 * (levelHeight + 6) + 4;
  drawLabel(cr, "Hz", 10, y + 12, 11);
  drawFrequencyAxis(cr, 52, y, spectrumHeight);
  drawSpectrogram(cr, output, seconds, kSmallLabelWidth, y, plotWidth, spectrumHeight);
  drawTimeAxis(cr, seconds, kSmallLabelWidth, height - 6, plotWidth);
  return finish(surface, cr, path, error);
}

bool plotCompare(const std::string& path, const std::vector<std::pair<std::string, Audio>>& rows,
                 const std::string& title, std::string& error) {
  double seconds = 0.1;
  // The longest row sets the scale for all, so times can be compared down the picture; shorter
  // rows end in black.
  for (const auto& r : rows) seconds = std::max(seconds, lengthSeconds(r.second));
  // Rows get lower from four on to limit the height: three rows make 28 + 3 * 86 + 18 = 304
  // pixels, four make 28 + 4 * 68 + 18 = 318.
  const double rowHeight = rows.size() > 3 ? 62 : 80;
  const int height = static_cast<int>(28 + rows.size() * (rowHeight + 6) + 18);
  const double plotWidth = kSmallWidth - kSmallLabelWidth - 10;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = startPicture(surface, kSmallWidth, height, title);
  double y = 28;
  for (const auto& r : rows) {
    drawLabel(cr, r.first, 6, y + rowHeight * 0.5 + 4, 11);
    drawSpectrogram(cr, r.second, seconds, kSmallLabelWidth, y, plotWidth, rowHeight);
    y += rowHeight + 6;
  }
  drawTimeAxis(cr, seconds, kSmallLabelWidth, height - 6, plotWidth);
  return finish(surface, cr, path, error);
}

bool plotOverview(const std::string& path, const Audio& input,
                  const std::vector<std::pair<std::string, Audio>>& outputs, std::string& error) {
  double seconds = lengthSeconds(input);
  for (const auto& o : outputs) seconds = std::max(seconds, lengthSeconds(o.second));
  seconds = std::max(0.1, seconds);
  const int rowHeight = 54;
  // One row more than the outputs, for the input on top: eight programs give 40 + 9 * 60 + 30 =
  // 610 pixels.
  const int rows = static_cast<int>(outputs.size()) + 1;
  const int height = 40 + rows * (rowHeight + 6) + 30;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawLabel(cr, "ORVEL-9 factory programs: output envelope of the built-in phrase", 10, 25, 16);
  const double plotWidth = kWidth - kLabelWidth - 20;
  double y = 40;
  drawLabel(cr, "input", 10, y + rowHeight * 0.5 + 4, 12);
  drawEnvelope(cr, input, seconds, kLabelWidth, y, plotWidth, rowHeight, 0.45, 0.45, 0.45);
  for (const auto& o : outputs) {
    // Moves down before drawing, because y still points at the row drawn last, at first the
    // input's.
    y += rowHeight + 6;
    drawLabel(cr, o.first, 10, y + rowHeight * 0.5 + 4, 12);
    drawEnvelope(cr, o.second, seconds, kLabelWidth, y, plotWidth, rowHeight, 0.1, 0.35, 0.75);
  }
  drawTimeAxis(cr, seconds, kLabelWidth, height - 10, plotWidth);
  return finish(surface, cr, path, error);
}

}  // namespace render
