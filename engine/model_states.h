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
template <template <class> class Get, class... Ms>
auto tupleOf(ModelList<Ms...>) -> decltype(std::tuple_cat(
    std::declval<typename Held<MemberOr<Get, Ms, void>>::type>()...));

}  // namespace states

// One of each model's M::Voice; one of each model's M::Post.
using ModelVoices = decltype(states::tupleOf<declared::Voice>(Models{}));
using ModelPosts = decltype(states::tupleOf<declared::Post>(Models{}));

// Whether model M keeps a post state.
template <class M>
inline constexpr bool kHasPost = !std::is_void_v<MemberOr<declared::Post, M, void>>;

// f(state) for each state of the tuple.
template <class Tuple, class F>
void forEachState(Tuple& t, F f) {
  std::apply([&](auto&... s) { (f(s), ...); }, t);
}

}  // namespace echo
