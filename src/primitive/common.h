// Helpers shared by the implementers of the built-in functions (internal).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/display.h"
#include "base/panic.h"
#include "kernel/pool.h"
#include "kernel/walk.h"
#include "primitive/primitive.h"

// The double-precision and the ball value of exactly one argument, bound to
// `x`: members of an implementer.
#define TESSARYN_UNARY_F64(expr)                                                    \
  std::optional<double> numeric_f64(std::span<const double> v) const override { \
    if (v.size() != 1) return std::nullopt;                                        \
    const double x = v[0];                                                         \
    return expr;                                                                   \
  }
#define TESSARYN_UNARY_BALL(expr)                                                     \
  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> b) const override { \
    if (b.size() != 1) return std::nullopt;                                          \
    const ArbBall& x = b[0];                                                         \
    return expr;                                                                     \
  }

namespace tessaryn::primitive::detail {

// A checked derivative with a stop answered as nothing: the plain
// derivative slot of an implementer whose checked slot does the work.
inline std::optional<ExprId> without_stop(const CheckedDerivative& d) { return d ? *d : std::nullopt; }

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
    return without_stop(diff_forward_or_stop(args, var, pool));
  }
  CheckedDerivative diff_forward_or_stop(std::span<const ExprId> args, ExprId var, ExprPool& pool) const override {
    ExprId u = arg_at(args, 0);
    CheckedDerivative du = diff_argument_or_stop(u, var, pool);
    if (!du || !*du) return du;
    return Self::forward(u, **du, pool);
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& pool) const override {
    ExprId u = arg_at(args, 0);
    return std::vector<ExprId>{Self::reverse(u, g, pool)};
  }
  TESSARYN_UNARY_F64(Self::f64(x))
  TESSARYN_UNARY_BALL(Self::ball(x))
  std::optional<std::string_view> lean_theorem() const noexcept override { return Self::kLean; }
};

// A UnaryFunction whose derivative is factor(u): `Self` supplies
// factor(u, pool) in place of forward and reverse, and the rules are
// Mul[u', factor(u)] (forward) and Mul[g, factor(u)] (reverse).
template <class Self>
class FactorFunction : public UnaryFunction<Self> {
 public:
  static ExprId forward(ExprId u, ExprId du, ExprPool& p) { return p.mul({du, Self::factor(u, p)}); }
  static ExprId reverse(ExprId u, ExprId g, ExprPool& p) { return p.mul({g, Self::factor(u, p)}); }
};

// The rules of a one-argument function whose derivative is factor(u, pool),
// for the implementers that are not UnaryFunctions: forward Mul[factor(u),
// u'] (nothing when u' has none, the refusal when its differentiation
// stopped), reverse [Mul[g, factor(u)]].
template <class Factor>
CheckedDerivative factor_forward(ExprId u, ExprId var, ExprPool& pool, Factor factor) {
  CheckedDerivative du = diff_argument_or_stop(u, var, pool);
  if (!du || !*du) return du;
  return pool.mul({factor(u, pool), **du});
}
template <class Factor>
std::vector<ExprId> factor_reverse(ExprId u, ExprId g, ExprPool& pool, Factor factor) {
  return std::vector<ExprId>{pool.mul({g, factor(u, pool)})};
}

// The derivative slots of a one-argument function whose derivative is
// factor(u) times u', mixed into `Base` (whose constructors it takes
// over): forward Mul[factor(u), u'], reverse [Mul[g, factor(u)]], with
// u the first argument. `Self` supplies factor(u, pool), static or a
// member; with kOneArgumentOnly both slots answer nothing unless there is
// exactly one argument (otherwise a missing argument is a broken
// invariant).
template <class Self, class Base, bool kOneArgumentOnly = false>
class FactorRules : public Base {
 public:
  using Base::Base;
  std::optional<ExprId> diff_forward(std::span<const ExprId> args, ExprId var, ExprPool& p) const override {
    return without_stop(diff_forward_or_stop(args, var, p));
  }
  CheckedDerivative diff_forward_or_stop(std::span<const ExprId> args, ExprId var, ExprPool& p) const override {
    if (kOneArgumentOnly && args.size() != 1) return std::nullopt;
    return factor_forward(arg_at(args, 0), var, p, [this](ExprId u, ExprPool& q) { return self().factor(u, q); });
  }
  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId g,
                                                  ExprPool& p) const override {
    if (kOneArgumentOnly && args.size() != 1) return std::nullopt;
    return factor_reverse(arg_at(args, 0), g, p, [this](ExprId u, ExprPool& q) { return self().factor(u, q); });
  }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

// Two implementers that differ by one flag given to their shared base's
// constructor (min and max, the two Fresnel integrals).
template <class Base, bool kFlag>
class FlagVariant final : public Base {
 public:
  constexpr FlagVariant() : Base(kFlag) {}
};

// The derivatives of the arguments `ids` with respect to `var`, in order;
// nothing as soon as one of them has none, the refusal as soon as the
// differentiation of one stopped.
template <std::size_t N>
std::expected<std::optional<std::array<ExprId, N>>, budget::BudgetError> diff_arguments(
    const std::array<ExprId, N>& ids, ExprId var, ExprPool& pool) {
  std::array<ExprId, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    CheckedDerivative d = diff_argument_or_stop(ids[i], var, pool);
    if (!d) return std::unexpected(d.error());
    if (!*d) return std::nullopt;
    out[i] = **d;
  }
  return out;
}

}  // namespace tessaryn::primitive::detail

// Defines the accessor of one implementer (a function-local static, so the
// objects exist before any registry is built, whatever the order of static
// initialisation).
#define TESSARYN_PRIMITIVE_ACCESSOR(accessor, type) \
  const PrimitiveFunction& accessor() {             \
    static const type instance;                     \
    return instance;                                \
  }
