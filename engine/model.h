// What every echo model declares: its traits, which the block machinery asks
// to choose its passes, and what the passes can serve of them.
// Each model's own header (engine/models/) fills them in; engine/models.h
// lists the models.
// [any thread]
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace echo {

// A type a model may declare, or a fallback where it does not:
// MemberOr<Get, M, Fallback> is Get<M> (an alias such as `typename M::Local`)
// where that names a type, else Fallback.
namespace detail {
template <template <class> class Get, class M, class Fallback, class = void>
struct MemberOr {
  using type = Fallback;
};
template <template <class> class Get, class M, class Fallback>
struct MemberOr<Get, M, Fallback, std::void_t<Get<M>>> {
  using type = Get<M>;
};
}  // namespace detail
template <template <class> class Get, class M, class Fallback>
using MemberOr = typename detail::MemberOr<Get, M, Fallback>::type;

// The types a model may declare, as MemberOr takes them.
namespace declared {
template <class M>
using Voice = typename M::Voice;
template <class M>
using Post = typename M::Post;
template <class M>
using PostControls = typename M::PostControls;
template <class M>
using Local = typename M::Local;
template <class M>
using Lanes = typename M::Lanes;
template <class M>
using ChunkPart = typename M::ChunkPart;
template <class M>
using FeedPart = typename M::FeedPart;
template <class M>
using FeedColumns = typename M::FeedColumns;
template <class M>
using FeedPair = typename M::FeedPair;
}  // namespace declared

// Where a model's voices keep the echo.
enum class VoiceKind : uint8_t {
  kDelayLine,  // one delay line per channel; the channels share only the controls
  kCoupled,    // the channels meet in every sample ("Dual Delay", "Ping Pong")
  kSegments,   // recorded segments played backwards, no delay line ("Reverse")
};

// Where a delay-line voice reads its line.
enum class LineRead : uint8_t {
  kAtDelay,                 // at the delay D
  kAtDelayAndShifterInput,  // at D, and less deep for a shifter in the feedback path
  kModulated,               // at a position the modulation pass computes (controls,
                            // oscillators and noise only, never the line's content)
  kHeads,                   // at several heads, each a fraction of D
  kOwn,                     // the coupled and segment voices read for themselves
};

// What moves the read position (or the shifter's window).
enum class Modulation : uint8_t {
  kNone,
  kWobble,         // the shared 0.35 Hz oscillator
  kWowAndFlutter,  // the shared 0.55 Hz and 6.3 Hz oscillators and the voice's noise
  kOwnOscillator,  // the voice's own oscillator, its rate from the model's shape
  kShifterWindow,  // the shifter's window phase, not the line's read position
};

// What acts on the wet signal after the voices.
enum class PostStage : uint8_t {
  kNone,
  kFollowsInput,  // a gain the input follower drives ("Ducked", "Auto-Vol")
};

// How dry and wet meet.
enum class MixLaw : uint8_t {
  kLinear,      // dry + mix x wet
  kEqualPower,  // cos and sin of the mix
};

struct ModelTraits {
  VoiceKind voice;
  LineRead read;
  Modulation modulation;
  PostStage post;
  MixLaw mix;
};

// The questions the passes ask.
constexpr bool readsAtDelay(ModelTraits t) {
  return t.read == LineRead::kAtDelay || t.read == LineRead::kAtDelayAndShifterInput;
}
constexpr bool controlsReadPosition(ModelTraits t) { return t.read == LineRead::kModulated; }
constexpr bool followsInput(ModelTraits t) { return t.post == PostStage::kFollowsInput; }
// The delay-line voices run the input follower in their own pass; for the
// others the control pass runs it.
constexpr bool followsInVoicePass(ModelTraits t) { return t.voice == VoiceKind::kDelayLine; }

// The room a model's shape has in the caches kept from block to block
// (Derived::blockShape), which hold the shape of whichever model ran last.
inline constexpr size_t kShapeStoreBytes = 64;

// Whether model M declares a hot per-voice state of its own (M::Local).
template <class M, class = void>
struct DeclaresLocal : std::false_type {};
template <class M>
struct DeclaresLocal<M, std::void_t<typename M::Local>> : std::true_type {};

// Whether the passes can serve the traits of model M, checked at compile
// time for every model the block machinery renders (renderModel<M>) and for
// the whole list (models.h). A model whose traits no pass serves fails to
// compile here: the compiler names the model (in "TraitsServed<M>") and the
// message the trait. Each pass chooses its branch by these same values, so
// every trait a pass reads is one checked here.
template <class M>
struct TraitsServed {
  static constexpr ModelTraits t = M::kTraits;
  static constexpr bool delayLine = t.voice == VoiceKind::kDelayLine;

  // The voice pass (render_model.h): one branch per kind.
  static_assert(delayLine || t.voice == VoiceKind::kCoupled || t.voice == VoiceKind::kSegments,
                "ModelTraits::voice: no voice pass serves this VoiceKind");
  // The delay-line voices' read stage (read_stage.h); the coupled and segment
  // voices read for themselves.
  static_assert(!delayLine || t.read == LineRead::kAtDelay ||
                    t.read == LineRead::kAtDelayAndShifterInput || t.read == LineRead::kModulated ||
                    t.read == LineRead::kHeads,
                "ModelTraits::read: the delay-line voice pass reads at the delay, at the delay "
                "and the shifter's input, at a modulated position or at heads");
  static_assert(delayLine || t.read == LineRead::kOwn,
                "ModelTraits::read: coupled and segment voices read their memory themselves "
                "(LineRead::kOwn)");
  // The modulation pass (modulation_pass.h) computes what the read stage
  // reads: a modulated read position, or the shifter's windows and input.
  static_assert(t.modulation == Modulation::kNone || t.modulation == Modulation::kWobble ||
                    t.modulation == Modulation::kWowAndFlutter ||
                    t.modulation == Modulation::kOwnOscillator ||
                    t.modulation == Modulation::kShifterWindow,
                "ModelTraits::modulation: no branch of the modulation pass serves this Modulation");
  static_assert((t.read == LineRead::kModulated) == (t.modulation == Modulation::kWobble ||
                                                     t.modulation == Modulation::kWowAndFlutter ||
                                                     t.modulation == Modulation::kOwnOscillator),
                "ModelTraits::modulation: a modulated read needs a modulation that moves the read "
                "position (kWobble, kWowAndFlutter, kOwnOscillator), and only such a read reads "
                "one");
  static_assert((t.read == LineRead::kAtDelayAndShifterInput) ==
                    (t.modulation == Modulation::kShifterWindow),
                "ModelTraits::modulation: the shifter's input read goes with the shifter's window "
                "(Modulation::kShifterWindow), and the window with that read");
  // The mix pass (mix_pass.h): a post stage that follows the input reads the
  // follower's envelope of each frame, which only the delay-line voice pass
  // records (voice_pass.h); the control pass runs the follower for the
  // others but keeps only its last value.
  static_assert(t.post == PostStage::kNone || t.post == PostStage::kFollowsInput,
                "ModelTraits::post: no branch of the mix pass serves this PostStage");
  static_assert(t.post != PostStage::kFollowsInput || delayLine,
                "ModelTraits::post: PostStage::kFollowsInput needs the envelope of every frame, "
                "which only the delay-line voice pass records");
  static_assert(t.mix == MixLaw::kLinear || t.mix == MixLaw::kEqualPower,
                "ModelTraits::mix: the control pass knows no gains of this MixLaw");

  // The model's shape (M::Shape, what `shape` derives from tweak, tweez and
  // the rate) is copied as it stands, into each chunk's table and into the
  // caches kept from block to block (Derived::blockShape).
  static_assert(std::is_trivially_copyable_v<typename M::Shape>,
                "Shape: the passes copy a model's shape as its bytes");
  static_assert(sizeof(typename M::Shape) <= kShapeStoreBytes,
                "Shape: larger than the caches' room for it (kShapeStoreBytes; on 32-bit Arm a "
                "copy of more than 64 bytes becomes a call)");

  // The model's own hot per-voice state (M::Local) is copied as a whole out
  // of its M::Voice and back (marshal.h).
  static constexpr bool localCopies() {
    if constexpr (DeclaresLocal<M>::value) {
      return std::is_trivially_copyable_v<typename M::Local> &&
             std::is_base_of_v<typename M::Local, typename M::Voice>;
    } else {
      return true;
    }
  }
  static_assert(localCopies(),
                "Local: the block copies a model's hot per-voice state as a whole, out of its "
                "Voice (which derives from it) and back; it must be trivially copyable");

  static constexpr bool value = true;
};
template <class M>
inline constexpr bool kTraitsServed = TraitsServed<M>::value;

// A model's filter corners, Hz, before the limits of the block setup.
struct Corners {
  float toneHz;
  float lowCutHz;
};

}  // namespace echo
