/* The bare stereo delay line the instruction counts are compared with. */
#pragma once

typedef struct BaselineLine BaselineLine;

BaselineLine *baselineCreate(float sampleRate);
void baselineDestroy(BaselineLine *line);
/* [audio thread] `frames` stereo frames from in0/in1 to out0/out1. */
void baselineProcess(BaselineLine *line, const float *in0, const float *in1, float *out0,
                     float *out1, int frames);
/* The same with the benchmark's loop over the channels inside the frame. */
void baselineProcessChannelLoop(BaselineLine *line, const float *in0, const float *in1, float *out0,
                                float *out1, int frames);
