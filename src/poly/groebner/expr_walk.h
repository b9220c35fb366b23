// The walk shared by the converters of expressions into polynomials: a
// post-order evaluation over the Add, Mul and Pow nodes with an explicit
// stack (deep input cannot exhaust the call stack) and a memo of the
// compound nodes already evaluated (a shared subexpression is evaluated
// once); and the exact value of a finite float.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::groebner {

// Evaluates `root` bottom-up:
//   leaf(id) -> std::optional<std::expected<V, E>>: the value of a node that
//     needs no frame, or nothing for an Add, Mul or Pow node;
//   open(id) -> std::expected<S, E>: the accumulator of a compound node's
//     frame (a Pow's exponent is examined here, before its base);
//   combine(S&, Kind, V& operand) -> std::optional<E>: folds the next operand,
//     in order (for a Pow its base), into the accumulator (it may move from
//     the operand);
//   finish(S&) -> V: the value of a frame whose operands are all folded;
//   poll() -> std::optional<E>: called once per step; an error stops.
// The first error is returned at once. Written out rather than on the
// kernel's post-order walk: the operands are folded into the frame's
// accumulator one at a time as they are reached (no list of operand values
// is kept), and the typed first error and the caller's poll stop the walk.
template <class V, class E, class Leaf, class Open, class Combine, class Finish, class Poll>
std::expected<V, E> walk_add_mul_pow(ExprId root, const ExprPool& pool, Leaf&& leaf, Open&& open, Combine&& combine,
                                     Finish&& finish, Poll&& poll) {
  using S = typename std::invoke_result_t<Open&, ExprId>::value_type;
  struct Frame {
    ExprId id;
    Kind kind;
    std::size_t next;
    S state;
  };
  std::unordered_map<ExprId, V> memo;
  std::vector<Frame> stack;
  auto value_of = [&](ExprId id) -> std::optional<std::expected<V, E>> {
    if (auto it = memo.find(id); it != memo.end()) return std::expected<V, E>(it->second);
    return leaf(id);
  };
  auto push = [&](ExprId id) -> std::optional<E> {
    auto s = open(id);
    if (!s) return std::move(s.error());
    stack.push_back(Frame{id, pool.kind(id), 0, std::move(*s)});
    return std::nullopt;
  };

  if (auto first = value_of(root)) return std::move(*first);
  if (auto err = push(root)) return std::unexpected(std::move(*err));
  std::optional<V> done;
  while (!stack.empty()) {
    if (auto err = poll()) return std::unexpected(std::move(*err));
    Frame& top = stack.back();
    if (done) {
      V operand = std::move(*done);
      done.reset();
      if (auto err = combine(top.state, top.kind, operand)) return std::unexpected(std::move(*err));
      ++top.next;
      continue;
    }
    const ExprData& n = pool.node(top.id);
    const bool finished = top.kind == Kind::Pow ? top.next > 0 : top.next >= n.args().size();
    if (finished) {
      V value = finish(top.state);
      memo.emplace(top.id, value);
      stack.pop_back();
      if (stack.empty()) return value;
      done = std::move(value);
      continue;
    }
    const ExprId cid = top.kind == Kind::Pow ? n.base() : n.args()[top.next];
    auto r = value_of(cid);
    if (!r) {
      if (auto err = push(cid)) return std::unexpected(std::move(*err));
      continue;
    }
    if (!*r) return std::unexpected(std::move(r->error()));
    if (auto err = combine(top.state, top.kind, **r)) return std::unexpected(std::move(*err));
    ++top.next;
  }
  panic("walk_add_mul_pow: the stack emptied without an answer");
}

}  // namespace tessaryn::groebner
