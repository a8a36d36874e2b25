/* The bare stereo delay line, as the benchmark has it: per channel and frame
 * one linearly interpolated read 380 ms + 0.37 samples back, one write of the
 * input plus half the read, and a dry/wet mix of half the read. Plain C,
 * compiled at -O2 like everything else; the delay is fixed, so its integer
 * and fractional parts are taken once per block. */
#include "tools/count/baseline_line.h"

#include <math.h>
#include <stdlib.h>

enum { kSize = 131072 };

struct BaselineLine {
  float line[2][kSize];
  int writePos;
  float delay;
};

BaselineLine *baselineCreate(float sampleRate) {
  BaselineLine *b = calloc(1, sizeof *b);
  if (b) b->delay = 380.0f * 0.001f * sampleRate + 0.37f;
  return b;
}

void baselineDestroy(BaselineLine *line) { free(line); }

/* One channel's frame: the read, the write of the input plus the feedback,
 * and the mixed output. */
static inline float lineStep(float *buf, int writePos, int n, float f, float x) {
  const float feedback = 0.5f, wet = 0.5f;
  const int j = (writePos - n) & (kSize - 1);
  const int k = (j - 1) & (kSize - 1);
  const float r = fmaf(f, buf[k] - buf[j], buf[j]);
  buf[writePos] = fmaf(feedback, r, x);
  return fmaf(wet, r, x);
}

void baselineProcess(BaselineLine *b, const float *in0, const float *in1, float *out0, float *out1,
                     int frames) {
  const int n = (int)b->delay;
  const float f = b->delay - (float)n;
  int writePos = b->writePos;
  for (int i = 0; i < frames; ++i) {
    const float x0 = in0[i], x1 = in1[i];
    out0[i] = lineStep(b->line[0], writePos, n, f, x0);
    out1[i] = lineStep(b->line[1], writePos, n, f, x1);
    writePos = (writePos + 1) & (kSize - 1);
  }
  b->writePos = writePos;
}

/* The same line written as the benchmark's baseline loop has it: a loop over
 * the channels inside the frame, through arrays of channel pointers. The
 * compiler keeps that loop (and reloads the input after the write, which
 * may alias it), so it costs more per frame than the form above. */
void baselineProcessChannelLoop(BaselineLine *b, const float *in0, const float *in1, float *out0,
                                float *out1, int frames) {
  const float feedback = 0.5f, wet = 0.5f;
  const int n = (int)b->delay;
  const float f = b->delay - (float)n;
  const float *in[2] = {in0, in1};
  float *out[2] = {out0, out1};
  int writePos = b->writePos;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      float *buf = b->line[c];
      const int j = (writePos - n) & (kSize - 1);
      const int k = (j - 1) & (kSize - 1);
      const float r = fmaf(f, buf[k] - buf[j], buf[j]);
      buf[writePos] = fmaf(feedback, r, in[c][i]);
      out[c][i] = fmaf(wet, r, in[c][i]);
    }
    writePos = (writePos + 1) & (kSize - 1);
  }
  b->writePos = writePos;
}
