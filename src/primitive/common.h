// Helpers shared by the implementers of the built-in functions (internal).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/display.h"
#include "kernel/panic.h"
#include "kernel/pool.h"
#include "primitive/primitive.h"

namespace tessaryn::primitive::detail {

// args[i]; a shorter list is a broken invariant.
inline ExprId arg_at(std::span<const ExprId> args, std::size_t i) {
  if (i >= args.size()) panic("index out of range");
  return args[i];
}

// prefix + plain(args[0]) + ", " + ... + plain(args[n-1]) + suffix.
inline std::string wrap_args(std::string_view prefix, std::span<const ExprId> args, std::size_t n,
                             const ExprPool& pool, std::string_view suffix = ")") {
  std::string out(prefix);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    display::fmt_plain(pool, arg_at(args, i), out);
  }
  out += suffix;
  return out;
}

// name "(" a, b, ... ")" with n places.
inline std::string call_text(std::string_view name, std::span<const ExprId> args, std::size_t n,
                             const ExprPool& pool) {
  std::string prefix(name);
  prefix += "(";
  return wrap_args(prefix, args, n, pool);
}

// Node builders used by the derivative rules (plain pool constructors).
inline ExprId fn(ExprPool& p, std::string_view name, ExprId a) { return p.func(name, {a}); }
inline ExprId fn(ExprPool& p, std::string_view name, ExprId a, ExprId b) { return p.func(name, {a, b}); }
inline ExprId fn(ExprPool& p, std::string_view name, ExprId a, ExprId b, ExprId c) {
  return p.func(name, {a, b, c});
}
inline ExprId num(ExprPool& p, int32_t v) { return p.integer_i32(v); }
inline ExprId inv(ExprPool& p, ExprId q) { return p.pow(q, p.integer_i32(-1)); }
inline ExprId sq(ExprPool& p, ExprId b) { return p.pow(b, p.integer_i32(2)); }
// a - b as Add[a, Mul[-1, b]].
inline ExprId minus(ExprPool& p, ExprId a, ExprId b) {
  return p.add({a, p.mul({p.integer_i32(-1), b})});
}

// A one-argument function whose derivative is factor(u) times u'. `Self`
// supplies kName, kLean, forward(u, du, pool), reverse(u, g, pool),
// f64(x) and ball(b).
template <class Self>
class UnaryFunction : public PrimitiveFunction {
 public:
  std::string_view name() const noexcept override { return Self::kName; }
  std::string display(std::span<const ExprId> args, const ExprPool& pool) const override {
    return call_text(Self::kName, args, 1, pool);
  }
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var,
                                     ExprPool& pool) const override {
    ExprId u = arg_at(args, 0);
    std::optional<ExprId> du = diff_argument(u, var, pool);
    if (!du) return std::nullopt;
    return Self::forward(u, *du, pool);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& pool) const override {
    ExprId u = arg_at(args, 0);
    return std::vector<ExprId>{Self::reverse(u, g, pool)};
  }
  std::optional<double> numeric_f64(std::span<const double> values) const override {
    if (values.size() != 1) return std::nullopt;
    return Self::f64(values[0]);
  }
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> balls) const override {
    if (balls.size() != 1) return std::nullopt;
    return Self::ball(balls[0]);
  }
  std::optional<std::string_view> lean_theorem() const noexcept override { return Self::kLean; }
};

}  // namespace tessaryn::primitive::detail

// Defines the accessor of one implementer (a function-local static, so the
// objects exist before any registry is built, whatever the order of static
// initialisation).
#define TESSARYN_PRIMITIVE_ACCESSOR(accessor, type) \
  const PrimitiveFunction& accessor() {             \
    static const type instance;                     \
    return instance;                                \
  }
