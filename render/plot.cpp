#include "render/plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace render {

namespace {

constexpr int kWidth = 1200;
constexpr int kLabelWidth = 170;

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
  const double framesPerColumn = seconds * audio.sampleRate / columns;
  cairo_set_source_rgb(cr, r, g, b);
  for (int x = 0; x < columns; ++x) {
    const int64_t from = static_cast<int64_t>(x * framesPerColumn);
    const int64_t to =
        std::min<int64_t>(audio.frames(), static_cast<int64_t>((x + 1) * framesPerColumn) + 1);
    float peak = 0.0f;
    for (const auto& ch : audio.channels)
      for (int64_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(ch[static_cast<size_t>(i)]));
    // Peak level on a 60 dB scale, so quiet repeats still show.
    const double db = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -120.0;
    const double h = std::clamp((db + 60.0) / 60.0, 0.0, 1.0) * height * 0.5;
    if (h > 0.0) cairo_rectangle(cr, x0 + x, mid - h, 1.0, 2.0 * h);
  }
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x0, mid + 0.5);
  cairo_line_to(cr, x0 + width, mid + 0.5);
  cairo_stroke(cr);
}

void drawLabel(cairo_t* cr, const std::string& text, double x, double y, double size) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// Seconds ticks along the bottom of the plot area.
void drawTimeAxis(cairo_t* cr, double seconds, double x0, double y, double width) {
  const double step = seconds > 20 ? 5.0 : seconds > 8 ? 2.0 : seconds > 3 ? 1.0 : 0.5;
  for (double t = 0.0; t <= seconds + 1e-9; t += step) {
    const double x = x0 + width * t / seconds;
    char text[32];
    snprintf(text, sizeof text, "%gs", t);
    drawLabel(cr, text, x - 8, y, 11);
  }
}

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

double lengthSeconds(const Audio& a) { return a.sampleRate > 0 ? a.frames() / a.sampleRate : 0.0; }

}  // namespace

bool plotRender(const std::string& path, const Audio& input, const Audio& output,
                const std::string& title, std::string& error) {
  const double seconds = std::max(0.1, std::max(lengthSeconds(input), lengthSeconds(output)));
  const int rowHeight = 160;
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

bool plotOverview(const std::string& path, const Audio& input,
                  const std::vector<std::pair<std::string, Audio>>& outputs, std::string& error) {
  double seconds = lengthSeconds(input);
  for (const auto& o : outputs) seconds = std::max(seconds, lengthSeconds(o.second));
  seconds = std::max(0.1, seconds);
  const int rowHeight = 54;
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
    y += rowHeight + 6;
    drawLabel(cr, o.first, 10, y + rowHeight * 0.5 + 4, 12);
    drawEnvelope(cr, o.second, seconds, kLabelWidth, y, plotWidth, rowHeight, 0.1, 0.35, 0.75);
  }
  drawTimeAxis(cr, seconds, kLabelWidth, height - 10, plotWidth);
  return finish(surface, cr, path, error);
}

}  // namespace render
