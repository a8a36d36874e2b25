// The state the models keep of their own from block to block, held by the
// effect: each model's per-voice state (M::Voice, in each EchoVoice) and
// its post stage's running values (M::Post, once), found by model type.
// Models without one have no place here.
// [any thread]
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/models.h"

namespace echo {
namespace states {

template <class T>
struct Held {
  using type = std::tuple<T>;
};
template <>
struct Held<void> {
  using type = std::tuple<>;
};
template <class M, class = void>
struct VoiceOf {
  using type = void;
};
template <class M>
struct VoiceOf<M, std::void_t<typename M::Voice>> {
  using type = typename M::Voice;
};
template <class M, class = void>
struct PostOf {
  using type = void;
};
template <class M>
struct PostOf<M, std::void_t<typename M::Post>> {
  using type = typename M::Post;
};
template <template <class, class> class Of, class... Ms>
auto tupleOf(ModelList<Ms...>) -> decltype(std::tuple_cat(
    std::declval<typename Held<typename Of<Ms, void>::type>::type>()...));

}  // namespace states

// One of each model's M::Voice; one of each model's M::Post.
using ModelVoices = decltype(states::tupleOf<states::VoiceOf>(Models{}));
using ModelPosts = decltype(states::tupleOf<states::PostOf>(Models{}));

// Whether model M keeps a post state.
template <class M>
inline constexpr bool kHasPost = !std::is_void_v<typename states::PostOf<M>::type>;

// f(state) for each state of the tuple.
template <class Tuple, class F>
void forEachState(Tuple& t, F f) {
  std::apply([&](auto&... s) { (f(s), ...); }, t);
}

}  // namespace echo
