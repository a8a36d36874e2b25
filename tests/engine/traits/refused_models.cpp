// Models whose traits no pass of the block machinery serves, one per value
// of CASE, each rendered as the dispatch renders a model (renderModel<M>):
// check_refused.cmake compiles each and requires the compiler to refuse it
// with the trait's message and the model's name. CASE 0 is a model the
// passes serve, which must compile, so a refusal is the traits' and not
// that of the file.
#include "engine/render_model.h"

namespace {

using namespace echo;

// A coupled model ("Dual Delay"'s voices) with a post stage that follows the
// input: the envelope of every frame is recorded only by the delay-line
// voice pass, so its mix pass would read frames nobody wrote.
struct CoupledFollowsInput : DualDelay {
  static constexpr ModelTraits kTraits = {VoiceKind::kCoupled, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kFollowsInput, MixLaw::kLinear};
  using Post = Ducked::Post;
  using PostControls = Ducked::PostControls;
  static PostControls postControls(float k, float z, float sr) {
    return Ducked::postControls(k, z, sr);
  }
  static float postGain(Post& p, const PostControls& c, float envelope) {
    return Ducked::postGain(p, c, envelope);
  }
};

// The same for segment voices ("Reverse").
struct SegmentsFollowInput : Reverse {
  static constexpr ModelTraits kTraits = {VoiceKind::kSegments, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kFollowsInput, MixLaw::kEqualPower};
  using Post = Ducked::Post;
  using PostControls = Ducked::PostControls;
  static PostControls postControls(float k, float z, float sr) {
    return Ducked::postControls(k, z, sr);
  }
  static float postGain(Post& p, const PostControls& c, float envelope) {
    return Ducked::postGain(p, c, envelope);
  }
};

// A delay-line model with a read kind outside the list.
struct UnknownRead : Digital {
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, static_cast<LineRead>(9),
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};
};

// A delay-line model that claims to read for itself.
struct DelayLineReadsOwn : Digital {
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kOwn, Modulation::kNone,
                                          PostStage::kNone, MixLaw::kLinear};
};

// A modulated read with nothing to move it.
struct ModulatedStandsStill : Digital {
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kModulated,
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};
};

// A post stage of a kind the mix pass does not know.
struct UnknownPost : Ducked {
  static constexpr ModelTraits kTraits = {VoiceKind::kDelayLine, LineRead::kAtDelay,
                                          Modulation::kNone, static_cast<PostStage>(7),
                                          MixLaw::kLinear};
};

// A voice kind no voice pass knows.
struct UnknownVoice : Digital {
  static constexpr ModelTraits kTraits = {static_cast<VoiceKind>(5), LineRead::kAtDelay,
                                          Modulation::kNone, PostStage::kNone, MixLaw::kLinear};
};

// A hot per-voice state of its own that its Voice does not hold: the block
// could not copy it out of the voice and back.
struct LocalApart : Digital {
  struct Local {
    float level;
  };
  struct Voice : VoiceWithoutMemory {
    void reset() noexcept {}
  };
};

// Served: "Ducked"'s traits under another name.
struct ServedCopy : Ducked {};

#if CASE == 0
using Model = ServedCopy;
#elif CASE == 1
using Model = CoupledFollowsInput;
#elif CASE == 2
using Model = SegmentsFollowInput;
#elif CASE == 3
using Model = UnknownRead;
#elif CASE == 4
using Model = DelayLineReadsOwn;
#elif CASE == 5
using Model = ModulatedStandsStill;
#elif CASE == 6
using Model = UnknownPost;
#elif CASE == 7
using Model = UnknownVoice;
#elif CASE == 8
using Model = LocalApart;
#endif

}  // namespace

// What the dispatch keeps of a model: its renderer.
void (*const kRenderer)(Orvel9&, const BlockIo&) = &renderModel<Model>;
