// Clearing the denominators of one rational equation.
#include <fmt/format.h>

#include "base/panic.h"
#include "kernel/numeric.h"
#include "poly/groebner/expr_walk.h"
#include "solver/solve/solve.h"

namespace tessaryn::rational {

namespace {

constexpr std::string_view kUndefinedDetail = "a denominator is identically zero";
constexpr std::string_view kRelationText =
    "an equation or relation is not an expression e standing for e = 0; for lhs = rhs pass lhs - rhs";

// A product or power that could not be formed: its E-POLY-004 text, or a
// stop when the budget refused it, carrying the arithmetic's refusal. The
// refusal is also recorded on the thread for callers without an error
// channel (a refusal already pending there stays the one recorded).
ClearFailure arith_failure(const groebner::ArithFailure& f) {
  if (!f.refusal) return ClearFailure{f.message, std::nullopt, std::nullopt};
  budget::record_refusal(*f.refusal);
  return ClearFailure{f.refusal->message(), std::nullopt, *f.refusal};
}

// A failure of the input, with its text.
ClearFailure refused(std::string text) { return ClearFailure{std::move(text), std::nullopt, std::nullopt}; }

// The accumulator of a sum or product folding its operands, or of a power
// waiting for its base.
struct ClearAccumulator {
  ClearedEquation acc;
  uint32_t power = 0;
  bool negative = false;
};

}  // namespace

bool is_one(const GbPoly& p) {
  if (p.n_terms() != 1) return false;
  const groebner::GbTerm& t = p.terms()[0];
  for (uint32_t e : t.exp)
    if (e != 0) return false;
  return t.coeff == Rational(1, 1);
}

std::expected<GbPoly, ClearFailure> mul_skip_one(const GbPoly& a, const GbPoly& b) {
  if (is_one(b)) return a;
  if (is_one(a)) return b;
  auto r = GbPoly::mul(a, b);
  if (!r) return std::unexpected(arith_failure(r.error()));
  return std::move(*r);
}

std::expected<GbPoly, ClearFailure> pow(const GbPoly& p, uint32_t k) {
  if (k == 1) return p;
  if (is_one(p)) return p;
  auto r = GbPoly::pow(p, k);
  if (!r) return std::unexpected(arith_failure(r.error()));
  return std::move(*r);
}

std::expected<ClearedEquation, ClearFailure> clear_denominators(ExprId e, std::span<const ExprId> variables,
                                                                std::size_t n_vars, ExprPool& pool) {
  using Result = std::expected<ClearedEquation, ClearFailure>;
  const GbPoly one = GbPoly::constant(Rational(1, 1), n_vars);

  auto constant = [&](const Rational& c) { return ClearedEquation{GbPoly::constant(c, n_vars), one, one}; };

  // A node without children (or with a known answer); nothing when the node
  // needs a frame.
  auto leaf = [&](ExprId id) -> std::optional<Result> {
    for (std::size_t i = 0; i < variables.size(); ++i) {
      if (variables[i] != id) continue;
      if (i >= n_vars) panic("rational::clear_denominators: variable slot outside the ring");
      groebner::Exponents x(n_vars, 0);
      x[i] = 1;
      return ClearedEquation{GbPoly::monomial(std::move(x), Rational(1, 1)), one, one};
    }
    const ExprData& n = pool.node(id);
    switch (n.kind()) {
      case Kind::Integer: return constant(Rational(n.integer()));
      case Kind::Rational: return constant(n.rational());
      case Kind::Float: {
        // A non-finite float has no exact value; reading it as 0 would
        // change the equation (x + inf = 0 is not x = 0).
        const Float& f = n.flt();
        if (f.is_nan() || f.is_inf()) {
          const char* text = f.is_nan() ? "nan" : (f.sign_bit() ? "-inf" : "inf");
          return std::unexpected(refused(fmt::format("non-finite float {} has no exact rational value", text)));
        }
        return constant(numeric::exact_float_value(f));
      }
      case Kind::Symbol:
        return std::unexpected(refused(fmt::format("free symbol '{}' not in variable list", n.name())));
      case Kind::Func: return std::unexpected(refused(fmt::format("function '{}' is not a polynomial", n.name())));
      case Kind::Add:
      case Kind::Mul:
      case Kind::Pow: return std::nullopt;
      // An equation object a = b (or another relation) is not an expression
      // e standing for e = 0.
      case Kind::Predicate: return std::unexpected(refused(std::string(kRelationText)));
      default: return std::unexpected(refused("unsupported expression node"));
    }
  };

  // A Pow's exponent is examined before its base.
  auto open = [&](ExprId id) -> std::expected<ClearAccumulator, ClearFailure> {
    const ExprData& n = pool.node(id);
    if (n.kind() == Kind::Add) return ClearAccumulator{ClearedEquation{GbPoly(n_vars), one, one}};
    if (n.kind() == Kind::Mul) return ClearAccumulator{ClearedEquation{one, one, one}};
    const ExprData& ex = pool.node(n.exp());
    if (ex.kind() != Kind::Integer) return std::unexpected(refused("symbolic or non-integer exponent"));
    const Integer& k = ex.integer();
    const Integer mag = k.abs();
    if (!mag.fits_u64() || mag.to_u64() > 0xFFFFFFFFull)
      return std::unexpected(refused("integer exponent too large to expand"));
    return ClearAccumulator{ClearedEquation{}, static_cast<uint32_t>(mag.to_u64()), k.sign() < 0};
  };

  // Folds a finished operand into its parent.
  auto combine = [&](ClearAccumulator& parent, Kind kind, ClearedEquation& c) -> std::optional<ClearFailure> {
    if (kind == Kind::Add) {
      auto nd = mul_skip_one(parent.acc.numerator, c.denominator);
      if (!nd) return nd.error();
      auto dn = mul_skip_one(c.numerator, parent.acc.denominator);
      if (!dn) return dn.error();
      auto dd = mul_skip_one(parent.acc.denominator, c.denominator);
      if (!dd) return dd.error();
      auto zz = mul_skip_one(parent.acc.guard, c.guard);
      if (!zz) return zz.error();
      parent.acc = ClearedEquation{GbPoly::add(*nd, *dn), std::move(*dd), std::move(*zz)};
    } else if (kind == Kind::Mul) {
      auto nn = mul_skip_one(parent.acc.numerator, c.numerator);
      if (!nn) return nn.error();
      auto dd = mul_skip_one(parent.acc.denominator, c.denominator);
      if (!dd) return dd.error();
      auto zz = mul_skip_one(parent.acc.guard, c.guard);
      if (!zz) return zz.error();
      parent.acc = ClearedEquation{std::move(*nn), std::move(*dd), std::move(*zz)};
    } else if (!parent.negative) {
      auto nk = pow(c.numerator, parent.power);
      if (!nk) return nk.error();
      auto dk = is_one(c.denominator) ? std::expected<GbPoly, ClearFailure>(one) : pow(c.denominator, parent.power);
      if (!dk) return dk.error();
      parent.acc = ClearedEquation{std::move(*nk), std::move(*dk), c.guard};
    } else {
      if (c.numerator.is_zero())
        return ClearFailure{fmt::format("equation is undefined everywhere: {}", kUndefinedDetail),
                            UndefinedEquation{std::string(kUndefinedDetail)}, std::nullopt};
      auto dk = pow(c.denominator, parent.power);
      if (!dk) return dk.error();
      auto nk = pow(c.numerator, parent.power);
      if (!nk) return nk.error();
      auto zz = mul_skip_one(c.guard, c.numerator);
      if (!zz) return zz.error();
      parent.acc = ClearedEquation{std::move(*dk), std::move(*nk), std::move(*zz)};
    }
    return std::nullopt;
  };

  std::size_t polls = 0;
  auto poll = [&]() -> std::optional<ClearFailure> {
    if ((++polls & 255) != 0) return std::nullopt;
    if (auto stop = budget::poll(); !stop) return ClearFailure{stop.error().message(), std::nullopt, stop.error()};
    return std::nullopt;
  };
  return groebner::walk_add_mul_pow<ClearedEquation, ClearFailure>(
      e, pool, leaf, open, combine, [](ClearAccumulator& s) { return std::move(s.acc); }, poll);
}

}  // namespace tessaryn::rational
