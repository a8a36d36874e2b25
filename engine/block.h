// The block machinery's shared vocabulary, and with model.h all a model's
// header needs: a voice's shared hot state in locals (VoiceLocal,
// VoiceMotion, which marshal.h copies out of the effect's EchoVoice for one
// block and back after it, so nothing aliases the delay memory), the parts
// a model may declare of its own (its hot per-voice Local, copied likewise
// as one struct; its Lanes; its ChunkPart), one chunk's controls
// (ChunkControls), what a read stage hands on (Feed) and the read of a line
// with its read-ahead rule (readAt). The models' headers and the passes are
// written in these terms; none of it knows the effect or the framework's
// plug-in.
// [audio thread]
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/dsp.h"
#include "engine/model.h"

namespace echo {

// A voice's delay line and filters: the hot state every
// model's voice shares, what the voice passes work on. (At most 64 bytes
// on 32-bit Arm, so a copy of it is a few register moves, not a call.)
struct VoiceLocal {
  float* line;
  int32_t mask;
  int32_t maxDelaySamples;  // EchoVoice::maxDelay
  int32_t writePos;
  float maxReadPosition;  // maxDelaySamples as float, the read positions' upper limit

  float toneCoef;
  float toneState;
  float lowCutCoef;
  float lowCutState;
};

// A voice's own oscillator (Modulation::kOwnOscillator), which the models
// that run one share: what the modulation pass moves on.
struct VoiceMotion {
  float modPhase;  // turns
};

[[gnu::always_inline]] inline float bandFilter(VoiceLocal& v, float x) {
  return bandFilter(v.lowCutState, v.toneState, v.lowCutCoef, v.toneCoef, x);
}

// Both channels' filter states, in lanes, for a pass.
struct PairState {
  Pair lowCutCoef, lowCutState, toneCoef, toneState;
};

[[gnu::always_inline]] inline PairState pairState(const VoiceLocal& left, const VoiceLocal& right) {
  PairState s;
  s.lowCutCoef = pairOf(left.lowCutCoef, right.lowCutCoef);
  s.lowCutState = pairOf(left.lowCutState, right.lowCutState);
  s.toneCoef = pairOf(left.toneCoef, right.toneCoef);
  s.toneState = pairOf(left.toneState, right.toneState);
  return s;
}

[[gnu::always_inline]] inline void splitState(const PairState& s, VoiceLocal& left,
                                              VoiceLocal& right) {
  left.lowCutState = s.lowCutState[0], right.lowCutState = s.lowCutState[1];
  left.toneState = s.toneState[0], right.toneState = s.toneState[1];
}

// A model's own parts, where it declares them, and NoState where it does
// not (an empty struct the hooks take and ignore):
//   M::Local      its hot per-voice state, trivially copyable: the part of
//                 M::Voice (which derives from it) that a block copies into
//                 a local and back as a whole (marshal.h)
//   M::Lanes      both voices' Local in the lanes of Pairs, for the write
//                 stage of a delay-line voice (M::lanes, M::split)
//   M::ChunkPart  tables of its own in each chunk (ChunkControls::part),
//                 filled and read by its hooks
struct NoState {};

template <class M>
using LocalOf = MemberOr<declared::Local, M, NoState>;
template <class M>
using LanesOf = MemberOr<declared::Lanes, M, NoState>;
template <class M>
using ChunkPartOf = MemberOr<declared::ChunkPart, M, NoState>;
template <class M>
inline constexpr bool kHasLocal = !std::is_same_v<LocalOf<M>, NoState>;
template <class M>
inline constexpr bool kHasLanes = !std::is_same_v<LanesOf<M>, NoState>;

// Both voices' own locals into the model's lanes, and back.
template <class M>
[[gnu::always_inline]] inline LanesOf<M> lanesOf(const LocalOf<M>& left, const LocalOf<M>& right) {
  if constexpr (kHasLanes<M>) {
    return M::lanes(left, right);
  } else {
    return NoState{};
  }
}
template <class M>
[[gnu::always_inline]] inline void splitLanes(const LanesOf<M>& lanes, LocalOf<M>& left,
                                              LocalOf<M>& right) {
  if constexpr (kHasLanes<M>) M::split(lanes, left, right);
}

// Frames per chunk. A chunk's tables live on the audio thread's stack (about
// 12 KB with the voice pass's); longer chunks spread the passes' fixed costs
// thinner.
constexpr int32_t kChunkFrames = 64;

// One chunk, sample by sample: the input as the engine takes it, the
// controls as the control pass leaves them, and the modulation. Shape is
// the model's own type of the values it derives from tweak, tweez and the
// rate (M::Shape); the machinery only copies it and hands it to the model.
// Part is the model's own tables (M::ChunkPart), which only its hooks read.
template <class Shape, class Part = NoState>
struct ChunkControls {
  int32_t frames;  // 1 .. kChunkFrames
  // True when the controls (delay to shapeIndex below) are the same in every
  // frame of the chunk, because all five smoothers had settled: then only
  // their entry 0 is written, and the passes read it for every frame
  // (controlIndex).
  bool constant;

  // Per channel, frame 0 of the chunk: the input as the engine takes it
  // (bounded) and as the dry path takes it. For an ordinary chunk both point
  // into the host's buffer; otherwise into the stores below.
  const float* input[2];
  const float* dry[2];
  float inputStore[2][kChunkFrames];
  float dryStore[2][kChunkFrames];

  float delaySamples[kChunkFrames];  // D, limited to 8 .. maxDelay - 64
  float feedback[kChunkFrames];      // g, 0 .. 1.05
  float tweak[kChunkFrames];         // k, 0 .. 1
  float tweez[kChunkFrames];         // z, 0 .. 1
  float dryGain[kChunkFrames];       // K
  float wetScale[kChunkFrames];      // W x the model's wet gain
  int32_t shapeIndex[kChunkFrames];  // each frame's entry in shapes
  Shape shapes[kChunkFrames];        // one per change of tweak or tweez, at least one

  float envelope[kChunkFrames];  // the input follower after each frame (PostStage::kFollowsInput)
  // The shared oscillators' phases after each frame, turns: lane 0 the
  // 0.35 Hz one (Modulation::kWobble), lanes 1 and 2 the 0.55 Hz and 6.3 Hz
  // ones (Modulation::kWowAndFlutter), lane 3 0; one store a frame.
  float phases[kChunkFrames][4];
  // Per channel: the read position for the models of controlsReadPosition;
  // for LineRead::kAtDelayAndShifterInput the position of the shifter's input.
  float modulation[2][kChunkFrames];
  Part part;
};

// Where frame i finds its controls: entry 0 in a constant chunk. As a
// template argument the choice is made once per chunk, and the controls are
// then loop invariants.
template <bool Constant>
constexpr int32_t controlIndex(int32_t i) {
  return Constant ? 0 : i;
}

// One sample's controls for one channel's kernel.
struct VoiceInput {
  float delaySamples;  // D
  float feedback;      // g
  float modulation;    // as ChunkControls::modulation
};

// The chunk of model M.
template <class M>
using ChunkOf = ChunkControls<typename M::Shape, ChunkPartOf<M>>;

// Frame i's input for the kernel of one channel.
template <bool Constant, class Shape, class Part>
[[gnu::always_inline]] inline VoiceInput voiceInput(const ChunkControls<Shape, Part>& cc,
                                                    int32_t channel, int32_t i) {
  const int32_t k = controlIndex<Constant>(i);
  return VoiceInput{cc.delaySamples[k], cc.feedback[k], cc.modulation[channel][i]};
}

// The kernel of one sample comes in stages. The read stage reads the delay
// line, one channel at a time (a model with a shifter then runs it, also one
// channel at a time); the write stage shapes what was read, filters it,
// saturates it and writes the line, both channels at once in the lanes of a
// Pair. What a channel's read hands on: the plain read ("Multi-Head": the sum
// of its heads), and the model's own values of the frame where it declares
// them (M::FeedPart, filled and read by its hooks; NoState where it does
// not).
template <class Part = NoState>
struct Feed {
  float read;
  Part part;
};

// The Feed values of a chunk's frames read ahead, both channels side by side
// (entry [i][0] the left's of frame i, [i][1] the right's), so the write
// stages load a frame's pair at once: the plain reads, and the model's own
// columns (M::FeedColumns; NoState where it declares none).
template <class Columns = NoState>
struct FeedTable {
  float read[kChunkFrames][2];
  Columns part;
};


// A model's own Feed values: of one frame, of a chunk's frames, and of both
// channels of a frame as its write stage takes them (M::FeedPair, from
// M::feedPair).
template <class M>
using FeedPartOf = MemberOr<declared::FeedPart, M, NoState>;
template <class M>
using FeedColumnsOf = MemberOr<declared::FeedColumns, M, NoState>;
template <class M>
using FeedPairOf = MemberOr<declared::FeedPair, M, NoState>;
template <class M>
using FeedOfModel = Feed<FeedPartOf<M>>;
template <class M>
using FeedTableOf = FeedTable<FeedColumnsOf<M>>;

// Both channels' own Feed values of a frame, read in sample order or ahead.
template <class M>
[[gnu::always_inline]] inline FeedPairOf<M> feedPairOf(const FeedPartOf<M>& left,
                                                     const FeedPartOf<M>& right) {
  if constexpr (std::is_same_v<FeedPairOf<M>, NoState>) {
    return NoState{};
  } else {
    return M::feedPair(left, right);
  }
}
template <class M>
[[gnu::always_inline]] inline FeedPairOf<M> feedPairAt(const FeedColumnsOf<M>& table, int32_t i) {
  if constexpr (std::is_same_v<FeedPairOf<M>, NoState>) {
    return NoState{};
  } else {
    return M::feedPair(table, i);
  }
}

// A read of the line `position` samples behind `writePos`, the position
// limited to 1 .. maxDelay first. A chunk's read stages may run ahead of its
// write stages only while every read reaches behind the samples the chunk
// writes: false, reading nothing, when the limited position is below
// `minPosition` (1 for a read in sample order, i + 1 for the i-th sample of
// a chunk read ahead; integer depth n > i is then the exact condition).
[[gnu::always_inline]] inline bool readAt(const VoiceLocal& v, int32_t writePos, float position,
                                          float minPosition, float& out) {
  const float p = limitPosition(position, 1.0f, v.maxReadPosition);
  if (p < minPosition) return false;
  out = readDelay(v.line, v.mask, writePos, p);
  return true;
}

// The plain feedback path: the filtered read, soft-clipped.
template <class Band>
[[gnu::always_inline]] inline Pair plainFeedback(Pair read, Band band) {
  return softClip(band(read));
}

// A run of reads of one line at one (limited) position p, frame i of the run
// p behind writePos + i, as readDelay reads each: the whole and fractional
// parts are the same for all. Where the run does not wrap around the end of
// the line (`straight`), frame i's two slots are newer[i] and newer[i - 1],
// so four frames are two loads (quadAt); readAtFrame reads any frame.
struct ReadRun {
  const float* newer;  // frame 0's newer slot
  SplitPosition split;
  bool straight;
};

[[gnu::always_inline]] inline ReadRun readRunOf(const VoiceLocal& v, float p, int32_t count) {
  ReadRun r;
  r.split = splitPosition(p);
  const int32_t first = ringSlots(v.mask, v.writePos, r.split.whole).newer;
  r.newer = v.line + first;
  r.straight = first >= 1 && first + count <= v.mask + 1;
  return r;
}

// Frames i .. i + 3 of a straight run.
[[gnu::always_inline]] inline Quad quadAt(const ReadRun& r, int32_t i) {
  return interpolate(quadOf(r.split.fraction), loadQuad(r.newer + i), loadQuad(r.newer + i - 1));
}

[[gnu::always_inline]] inline float readAtFrame(const VoiceLocal& v, const ReadRun& r, int32_t i) {
  const RingSlots slots = ringSlots(v.mask, v.writePos + i, r.split.whole);
  return interpolate(r.split.fraction, v.line[slots.newer], v.line[slots.older]);
}

}  // namespace echo
