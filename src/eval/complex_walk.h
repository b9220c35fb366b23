// The walk of complex double-precision evaluators over an expression DAG.
//
// Evaluators of expressions in complex doubles share this walk and differ in
// their rules: which leaves and functions they know, how they raise powers,
// where they refuse a branch cut, and how they report a refusal. The walk
// visits the DAG depth first, children in order (the base of a power before
// its exponent), with an explicit stack, so deep expressions do not grow the
// call stack; it asks the rules' memo before computing a node and stores
// every value it computes there, so a node shared by several parents is
// computed once. The first refusal met ends the walk and is returned as it
// is; the memo keeps the values computed before it.
//
// A Rules type provides:
//   using Value = ...;   // an aggregate with double members re and im
//   using Error = ...;
//   std::optional<Error> enter(uint32_t depth);   // a refusal of the position
//       (depth below the root of the walk, the root at the depth passed in),
//       asked before the memo; also the place to poll a budget
//   const Value* memo_find(ExprId id);
//   void memo_store(ExprId id, const Value& v);
//   std::optional<Value> bound(ExprId id);        // a value fixed by id (a
//       variable), asked after the memo and before the node is read
//   std::expected<Value, Error> leaf(ExprId id, const ExprData& n);  // every
//       kind other than Add, Mul, Pow and Func
//   std::optional<Error> accept_func(const ExprData& n);  // a refusal before
//       the arguments are evaluated; the walk evaluates only the first
//       argument, so every function without exactly one must be refused
//   std::expected<Value, Error> func(const ExprData& n, const Value& z);
//   std::expected<Value, Error> pow(const ExprData& n, const Value& base, const Value& exponent);
// Sums start from (0, 0) and add part by part; products start from (1, 0)
// and multiply (x, y) by (c, d) as (x c - y d, y c + x d), operands in order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kernel/pool.h"

namespace tessaryn::complex_eval {

template <class Rules>
std::expected<typename Rules::Value, typename Rules::Error> complex_walk(ExprId root, const ExprPool& pool,
                                                                         Rules& rules, uint32_t root_depth = 0) {
  using Value = typename Rules::Value;
  using Result = std::expected<Value, typename Rules::Error>;

  struct Frame {
    ExprId id;
    const ExprData* node;
    uint32_t depth;
    uint32_t next;  // the index of the child to evaluate next
    Value acc;      // the running sum or product; the base of a power
  };
  std::vector<Frame> stack;

  // Settles `id` without a frame when it can (memo, bound value, leaf, a
  // refusal); otherwise pushes its frame and answers nothing.
  auto start = [&](ExprId id, uint32_t depth) -> std::optional<Result> {
    if (auto refusal = rules.enter(depth)) return Result(std::unexpect, std::move(*refusal));
    if (const Value* v = rules.memo_find(id)) return Result(*v);
    if (std::optional<Value> b = rules.bound(id)) {
      rules.memo_store(id, *b);
      return Result(*b);
    }
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Add:
        stack.push_back(Frame{id, &n, depth, 0, Value{0.0, 0.0}});
        return std::nullopt;
      case Kind::Mul:
        stack.push_back(Frame{id, &n, depth, 0, Value{1.0, 0.0}});
        return std::nullopt;
      case Kind::Pow:
        stack.push_back(Frame{id, &n, depth, 0, Value{0.0, 0.0}});
        return std::nullopt;
      case Kind::Func:
        if (auto refusal = rules.accept_func(n)) return Result(std::unexpect, std::move(*refusal));
        stack.push_back(Frame{id, &n, depth, 0, Value{0.0, 0.0}});
        return std::nullopt;
      default: {
        Result r = rules.leaf(id, n);
        if (r) rules.memo_store(id, *r);
        return r;
      }
    }
  };

  if (std::optional<Result> r = start(root, root_depth)) return std::move(*r);

  std::optional<Value> child;  // the value of the child that just finished
  // Written out: an evaluator whose frames carry a depth and partial values.
  while (!stack.empty()) {
    Frame& f = stack.back();
    const ExprData& n = *f.node;
    std::optional<Result> done;
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul: {
        const bool sum = n.kind() == Kind::Add;
        auto args = n.args();
        for (;;) {
          if (child) {
            const Value v = *child;
            child.reset();
            if (sum) {
              f.acc = Value{f.acc.re + v.re, f.acc.im + v.im};
            } else {
              f.acc = Value{f.acc.re * v.re - f.acc.im * v.im, f.acc.im * v.re + f.acc.re * v.im};
            }
          }
          if (f.next == args.size()) {
            done = Result(f.acc);
            break;
          }
          const ExprId c = args[f.next++];
          const uint32_t depth = f.depth + 1;
          std::optional<Result> r = start(c, depth);  // may push: f is not used after this
          if (!r) break;
          if (!*r) return std::move(*r);
          child = **r;
          // `start` did not push, so f is still the top frame.
        }
        break;
      }
      case Kind::Pow:
      case Kind::Func: {
        const bool power = n.kind() == Kind::Pow;
        for (;;) {
          if (child) {
            const Value v = *child;
            child.reset();
            if (power && f.next == 1) {
              f.acc = v;  // the base; the exponent comes next
            } else {
              Result r = power ? rules.pow(n, f.acc, v) : rules.func(n, v);
              done = std::move(r);
              break;
            }
          }
          const ExprId c = power ? (f.next == 0 ? n.base() : n.exp()) : n.args()[0];
          ++f.next;
          std::optional<Result> r = start(c, f.depth + 1);
          if (!r) break;
          if (!*r) return std::move(*r);
          child = **r;
        }
        break;
      }
      default:
        break;
    }
    if (!done) continue;  // a child frame was pushed
    if (!*done) return std::move(*done);
    const Frame finished = stack.back();
    stack.pop_back();
    rules.memo_store(finished.id, **done);
    if (stack.empty()) return std::move(*done);
    child = **done;
  }
  return Result(Value{0.0, 0.0});  // not reached: the root's frame returns
}

}  // namespace tessaryn::complex_eval
