/*
 * Reads expressions into the factored form of a hypergeometric term and builds the exact quotient
 * of a shifted term by the term itself. parse first tries an expression as a rational function;
 * where that fails it splits products and integer powers, turns symbolic exponents into geometric
 * factors and hands function calls to from_function. Gamma arguments and symbolic exponents go
 * through read_frac and then affine_of, which keeps linear forms with 64-bit integer slopes.
 * Variable 0 is n and variable i + 1 is xs[i] throughout: in the polynomials, in MdAffine::a and
 * in the index that shift_quotient takes.
 */
#include "holonomic/md_term.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "holonomic/hyper_term.h"
#include "kernel/debug_text.h"
#include "kernel/walk.h"

namespace tessaryn::telescoping2d {

// --- the error ---------------------------------------------------------------------

Telescoping2dError Telescoping2dError::from(const holonomic::HolonomicError& e) {
  using K = holonomic::HolonomicError::Kind;
  // Kinds without a case of their own become SearchExhausted, so a kind added to HolonomicError
  // lands there without a compile error.
  switch (e.kind()) {
    case K::NotProperHypergeometric: return not_hypergeometric(e.detail());
    case K::InvalidInput: return invalid(e.detail());
    // The refusal is dereferenced untested: a HolonomicError of kind Stopped has to carry one.
    case K::Stopped: return stopped(*e.budget_refusal());
    default: return exhausted(e.detail());
  }
}

Telescoping2dError Telescoping2dError::from(const holonomic::ParserRefusal& r) {
  return r.variant == 0 ? not_hypergeometric(r.text) : exhausted(r.text);
}

namespace {

// The exponents of one monomial are summed and the largest sum wins: n^2 x + x^2 gives 3. A
// polynomial without terms gives 0, the same as a nonzero constant.
uint64_t total_degree(const MdPoly& p) {
  uint64_t best = 0;
  for (const auto& [e, c] : p.terms) {
    uint64_t s = 0;
    for (uint32_t x : e) s += x;
    best = std::max(best, s);
  }
  return best;
}

// Whether f^e stays within the degree ceiling of a power.
bool power_degree_ok(const MdFrac& f, int64_t e) {
  // The exponents passed in start as 32-bit values, so negating them in 64 bits cannot overflow.
  const uint64_t m = static_cast<uint64_t>(e < 0 ? -e : e);
  const uint64_t d = std::max(total_degree(f.num), total_degree(f.den));
  // Dividing the ceiling avoids an overflowing product, and d = 0 has to be split off before the
  // division. For d = 3 the quotient 64 / 3 is 21: f^21 reaches degree 63 and passes, f^22 would
  // reach 66 and does not.
  return d == 0 || m <= kMdMaxPowerDegree / d;
}

std::string range_message(int64_t e) {
  return fmt::format("exponent {} is outside the supported range (|e| <= {})", e, kMdMaxPower);
}

}  // namespace

std::expected<Rational, Telescoping2dError> rational_pow(const Rational& r, int64_t e) {
  auto p = qfield::rational_pow(r, e);
  if (!p) return std::unexpected(Telescoping2dError::from(p.error()));
  return std::move(*p);
}

// --- readers -------------------------------------------------------------------------

namespace {

// The arithmetic of the plain reading: the operations of MdFrac, whose stop
// waits in the pending slot.
struct PlainFracOps {
  static std::expected<MdFrac, budget::BudgetError> add(const MdFrac& a, const MdFrac& b) { return MdFrac::add(a, b); }
  static std::expected<MdFrac, budget::BudgetError> mul(const MdFrac& a, const MdFrac& b) { return MdFrac::mul(a, b); }
  static std::expected<std::optional<MdFrac>, budget::BudgetError> pow(const MdFrac& f, int32_t e) {
    return MdFrac::pow(f, e);
  }
};

// The arithmetic of the checked reading: a stop is the refusal.
struct CheckedFracOps {
  static std::expected<MdFrac, budget::BudgetError> add(const MdFrac& a, const MdFrac& b) {
    return MdFrac::add_or_stop(a, b);
  }
  static std::expected<MdFrac, budget::BudgetError> mul(const MdFrac& a, const MdFrac& b) {
    return MdFrac::mul_or_stop(a, b);
  }
  static std::expected<std::optional<MdFrac>, budget::BudgetError> pow(const MdFrac& f, int32_t e) {
    return MdFrac::pow_or_stop(f, e);
  }
};

// The reading of frac_from_expr with the arithmetic of `Ops`.
template <class Ops>
std::expected<std::optional<MdFrac>, budget::BudgetError> read_frac(ExprId e, ExprId n, std::span<const ExprId> xs,
                                                                   const ExprPool& pool, int depth) {
  // Depth 64 is still read, 65 is not. Nothing is not yet an error here, since parse goes on to
  // try other readings of the same expression.
  if (depth >= kMdMaxDepth + 1) return std::nullopt;
  const std::size_t v = xs.size() + 1;
  // The index symbols are compared before the kind of the node is looked at, so a node equal to an
  // index is not taken apart. If n also occurred in xs, it would be read as variable 0.
  if (e == n) return MdFrac{MdPoly::var(0, v), MdPoly::constant(Rational(1, 1), v)};
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (e == xs[i]) return MdFrac{MdPoly::var(i + 1, v), MdPoly::constant(Rational(1, 1), v)};
  const ExprData& d = pool.node(e);
  switch (d.kind()) {
    case Kind::Integer: return MdFrac::constant(Rational(d.integer()), v);
    case Kind::Rational: return MdFrac::constant(d.rational(), v);
    case Kind::Add:
    case Kind::Mul: {
      const bool sum = d.kind() == Kind::Add;
      // The fold starts from the neutral element, so a sum without arguments reads as 0 and a
      // product without arguments as 1.
      MdFrac acc = sum ? MdFrac::constant(Rational(), v) : MdFrac::one(v);
      for (ExprId c : d.args()) {
        auto r = read_frac<Ops>(c, n, xs, pool, depth + 1);
        // Two kinds of failure travel separately. The outer error is a budget stop and ends the
        // whole reading; the inner nothing says that a part is not a rational function or is past
        // a limit.
        if (!r) return std::unexpected(r.error());
        if (!*r) return std::nullopt;
        auto next = sum ? Ops::add(acc, **r) : Ops::mul(acc, **r);
        if (!next) return std::unexpected(next.error());
        acc = std::move(*next);
      }
      return std::optional(std::move(acc));
    }
    case Kind::Pow: {
      auto ex = build::small_int32(d.exp(), pool);
      // The exponent is checked before the base is read, so a power out of range costs no
      // arithmetic. The degree test has to wait until the base is known.
      if (!ex || *ex > kMdMaxPower || *ex < -kMdMaxPower) return std::nullopt;
      auto b = read_frac<Ops>(d.base(), n, xs, pool, depth + 1);
      if (!b) return std::unexpected(b.error());
      if (!*b || !power_degree_ok(**b, *ex)) return std::nullopt;
      return Ops::pow(**b, *ex);
    }
    default: return std::nullopt;
  }
}

}  // namespace

// A stop does not show in the result of this reading. Callers that must tell a stopped reading
// from a finished one use frac_from_expr_or_stop.
std::optional<MdFrac> frac_from_expr(ExprId e, ExprId n, std::span<const ExprId> xs, const ExprPool& pool,
                                     int depth) {
  // The plain arithmetic never answers an error.
  return *read_frac<PlainFracOps>(e, n, xs, pool, depth);
}

std::expected<std::optional<MdFrac>, budget::BudgetError> frac_from_expr_or_stop(ExprId e, ExprId n,
                                                                                std::span<const ExprId> xs,
                                                                                const ExprPool& pool, int depth) {
  return read_frac<CheckedFracOps>(e, n, xs, pool, depth);
}

namespace {

// The affine form of a fraction read off an expression (see from_expr).
std::optional<MdAffine> affine_of(const MdFrac& frac, std::size_t bound, bool* too_large) {
  // The denominator has to be a nonzero constant and is divided out first: (2n + 4x + 1)/2 becomes
  // n + 2x + 1/2 and gives a = {1, 2}, c = 1/2. Fractions are not reduced, so an x left in the
  // denominator ends the reading even where it would cancel.
  auto d = MdPoly::as_constant(frac.den);
  if (!d || d->is_zero()) return std::nullopt;
  Rational inv;
  mpq_inv(inv.get(), d->get());
  const MdPoly p = MdPoly::scale(frac.num, inv);
  MdAffine out;
  out.a.assign(bound + 1, 0);
  for (const auto& [key, c] : p.terms) {
    uint64_t deg = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
      if (key[i] != 0) deg += key[i], at = i;
    // deg is the total degree of the monomial, so n x and x^2 both give 2 and are no affine form.
    // When deg is 1, exactly one exponent is nonzero and at is its variable.
    if (deg > 1) return std::nullopt;
    if (deg == 0) {
      // The constant part may be a fraction, as in a gamma argument n + 1/2. Where an integer is
      // needed, as in an exponent, parse checks it itself.
      out.c = c;
      continue;
    }
    auto a = holonomic::rational_to_i64(c);
    // A slope of 1/2 and an integer slope beyond 64 bits both fail the conversion, but the flag
    // goes up for the integer alone. Callers then report a limit instead of a term outside the
    // class. The flag is not cleared here, so it has to be false before the call.
    if (!a) {
      if (too_large && c.is_integer()) *too_large = true;
      return std::nullopt;
    }
    out.a[at] = *a;
  }
  return out;
}

}  // namespace

std::optional<MdAffine> MdAffine::from_expr(ExprId e, ExprId n, std::span<const ExprId> xs, const ExprPool& pool,
                                            bool* too_large) {
  auto f = frac_from_expr(e, n, xs, pool, 0);
  if (!f) return std::nullopt;
  return affine_of(*f, xs.size(), too_large);
}

std::expected<std::optional<MdAffine>, budget::BudgetError> MdAffine::from_expr_checked(
    ExprId e, ExprId n, std::span<const ExprId> xs, const ExprPool& pool, bool* too_large) {
  // One poll per reading: a refusal already pending is an earlier stop, and
  // a reading of small polynomials charges nothing of its own.
  if (auto s = budget::poll(); !s) return std::unexpected(s.error());
  auto f = frac_from_expr_or_stop(e, n, xs, pool, 0);
  if (!f) return std::unexpected(f.error());
  if (!*f) return std::nullopt;
  return affine_of(**f, xs.size(), too_large);
}

// The number of variables is taken from a.size(), so a must have m + 1 entries for the result to
// combine with the polynomials of R.
MdPoly MdAffine::to_poly() const {
  const std::size_t v = a.size();
  MdPoly p = MdPoly::constant(c, v);
  for (std::size_t i = 0; i < v; ++i)
    if (a[i] != 0) p = MdPoly::add(p, MdPoly::scale(MdPoly::var(i, v), Rational(Integer(static_cast<long>(a[i])))));
  return p;
}

// --- terms ---------------------------------------------------------------------------

MdTerm MdTerm::neutral(std::size_t m) {
  // w is not set here because its member default is already 1.
  MdTerm t;
  t.m = m;
  t.z.assign(m, Rational(1, 1));
  t.R = MdFrac::one(m + 1);
  return t;
}

MdTerm md_term_with_factors(std::size_t m, std::vector<MdGammaFactor> factors) {
  MdTerm t = MdTerm::neutral(m);
  t.gammas = std::move(factors);
  return t;
}

// Both terms must have the same m, since b.z is indexed up to a.m. The gamma lists are joined
// without merging, so a factor and its inverse both stay in the product.
MdTerm MdTerm::mul(const MdTerm& a, const MdTerm& b) {
  MdTerm t;
  t.m = a.m;
  t.w = a.w * b.w;
  t.z.resize(a.m);
  for (std::size_t i = 0; i < a.m; ++i) t.z[i] = a.z[i] * b.z[i];
  t.gammas = a.gammas;
  t.gammas.insert(t.gammas.end(), b.gammas.begin(), b.gammas.end());
  t.R = MdFrac::mul(a.R, b.R);
  return t;
}

// The parts are raised one by one, and a refusal by one refuses the whole term, so no partly
// raised term gets out. The gamma exponents come first, before the costlier rational part is
// touched.
std::optional<MdTerm> MdTerm::pow(const MdTerm& t, int32_t e) {
  if (e > kMdMaxPower || e < -kMdMaxPower) return std::nullopt;
  MdTerm r;
  r.m = t.m;
  r.gammas = t.gammas;
  for (MdGammaFactor& g : r.gammas) {
    // The exponent a factor ends up with, not just this level's, is held to
    // the range: nested powers would otherwise multiply past it.
    const int64_t p = static_cast<int64_t>(g.e) * e;
    // For example (Γ^8)^8 gives 64 and is refused, though each 8 is within the range.
    if (p > kMdMaxPower || p < -kMdMaxPower) return std::nullopt;
    g.e = static_cast<int32_t>(p);
  }
  r.z.reserve(t.z.size());
  for (const Rational& z : t.z) {
    auto p = qfield::rational_pow_opt(z, e);
    if (!p) return std::nullopt;
    r.z.push_back(std::move(*p));
  }
  if (!power_degree_ok(t.R, e)) return std::nullopt;
  auto R = MdFrac::pow(t.R, e);
  if (!R) return std::nullopt;
  r.R = std::move(*R);
  auto w = qfield::rational_pow_opt(t.w, e);
  if (!w) return std::nullopt;
  r.w = std::move(*w);
  return r;
}

std::expected<MdTerm, Telescoping2dError> MdTerm::from_function(std::string_view name, std::span<const ExprId> args,
                                                                ExprId n, std::span<const ExprId> xs,
                                                                ExprPool& pool) {
  // gamma_parts yields pairs of an argument and an exponent, and each pair becomes one
  // MdGammaFactor. The resulting term has no other content: z, w and R stay neutral.
  const auto parts = qfield::gamma_parts(name, args, pool);
  if (!parts)
    return std::unexpected(Telescoping2dError::not_hypergeometric(qfield::unsupported_function_text(name, args.size())));
  std::vector<MdGammaFactor> factors;
  for (const auto& [arg, e] : *parts) {
    // The flag is declared afresh for each argument, so one argument cannot colour the error of
    // the next.
    bool too_large = false;
    auto read = MdAffine::from_expr_checked(arg, n, xs, pool, &too_large);
    if (!read) return std::unexpected(Telescoping2dError::stopped(read.error()));
    std::optional<MdAffine>& aff = *read;
    if (!aff && too_large)
      return std::unexpected(Telescoping2dError::exhausted("gamma argument " + to_plain_string(pool, arg) + " " +
                                                           std::string(holonomic::kSlopeBeyondWord)));
    if (!aff) {
      return std::unexpected(Telescoping2dError::not_hypergeometric("gamma argument " + to_plain_string(pool, arg) +
                                                                    " is not integer-affine in the bound indices"));
    }
    factors.push_back(MdGammaFactor{std::move(*aff), e});
  }
  return md_term_with_factors(xs.size(), std::move(factors));
}

std::expected<MdTerm, Telescoping2dError> MdTerm::parse(ExprId e, ExprId n, std::span<const ExprId> xs,
                                                        ExprPool& pool, int depth) {
  using E = Telescoping2dError;
  if (depth >= kMdMaxDepth + 1) return std::unexpected(E::not_hypergeometric("expression nests deeper than the parser supports"));
  const std::size_t m = xs.size();
  // A product such as n Γ(n) fails here as a whole; the Mul case then reads n on this path and
  // Γ(n) through from_function, and mul joins the two. The rational reading counts its depth from
  // 0 again at each subexpression, independently of parse's own depth.
  if (auto r = frac_from_expr(e, n, xs, pool, 0)) {
    MdTerm t = neutral(m);
    t.R = std::move(*r);
    return t;
  }
  // The node is held by value, unlike in read_frac, because the calls below receive the pool as
  // mutable while d is still in use.
  const ExprData d = pool.get(e);
  switch (d.kind()) {
    case Kind::Mul: {
      MdTerm acc = neutral(m);
      for (ExprId f : d.args()) {
        auto t = parse(f, n, xs, pool, depth + 1);
        if (!t) return t;
        acc = mul(acc, *t);
      }
      return acc;
    }
    case Kind::Pow: {
      // A number such as 2^40 also comes here: the rational reading turned it down for |e| > 32,
      // and pow refuses it for the same reason, now with a message that names the exponent.
      if (auto ex = build::small_int32(d.exp(), pool)) {
        auto b = parse(d.base(), n, xs, pool, depth + 1);
        if (!b) return b;
        auto p = pow(*b, *ex);
        if (!p) return std::unexpected(E::not_hypergeometric(range_message(*ex)));
        return std::move(*p);
      }
      // From here on the power is an exponential, whose base must be a rational number so that w
      // and each z_i are rational too.
      auto base = qfield::rational_constant(d.base(), pool, 0);
      // An integer exponent past 32 bits on a base that is no number is a
      // power out of range, not a symbolic exponent.
      if (!base && pool.node(d.exp()).kind() == Kind::Integer) {
        const std::string e = pool.node(d.exp()).integer().to_string();
        return std::unexpected(E::not_hypergeometric(
            fmt::format("exponent {} is outside the supported range (|e| <= {})", e, kMdMaxPower)));
      }
      if (!base)
        return std::unexpected(E::not_hypergeometric("power with symbolic exponent needs a rational base, got " +
                                                     to_plain_string(pool, d.base())));
      // 0^n would need w = 0, and a quotient with a negative shift would then divide by it.
      if (base->is_zero()) return std::unexpected(E::not_hypergeometric("0 raised to a symbolic power"));
      bool too_large = false;
      auto read = MdAffine::from_expr_checked(d.exp(), n, xs, pool, &too_large);
      if (!read) return std::unexpected(E::stopped(read.error()));
      std::optional<MdAffine>& aff = *read;
      if (!aff && too_large)
        return std::unexpected(E::exhausted("exponent " + to_plain_string(pool, d.exp()) + " " +
                                            std::string(holonomic::kSlopeBeyondWord)));
      if (!aff) {
        return std::unexpected(E::not_hypergeometric("exponent " + to_plain_string(pool, d.exp()) +
                                                     " is not integer-affine in the bound indices"));
      }
      // base^c goes into R and has to be rational, while 2^(n + 1/2) would bring in the square
      // root of 2. The test does not look at the base, so 4^(n + 1/2) is refused as well.
      if (!aff->c.is_integer())
        return std::unexpected(E::not_hypergeometric("constant part of an exponential exponent must be an integer"));
      auto c = holonomic::rational_to_i64(aff->c);
      if (!c) return std::unexpected(E::from(holonomic::refusal::exponent_too_large()));
      // The exponent is split by variable: 2^(3n - x + 1) has a = {3, -1} and c = 1, which gives w
      // = 2^3 = 8, z_1 = 2^-1 = 1/2 and R = 2.
      MdTerm t = neutral(m);
      for (std::size_t i = 0; i < m; ++i) {
        auto z = rational_pow(*base, aff->a[i + 1]);
        if (!z) return std::unexpected(std::move(z.error()));
        t.z[i] = std::move(*z);
      }
      auto cb = rational_pow(*base, *c);
      if (!cb) return std::unexpected(std::move(cb.error()));
      auto w = rational_pow(*base, aff->a[0]);
      if (!w) return std::unexpected(std::move(w.error()));
      t.w = std::move(*w);
      t.R = MdFrac::constant(*cb, m + 1);
      return t;
    }
    case Kind::Func: return from_function(d.name(), d.args(), n, xs, pool);
    default:
      return std::unexpected(
          E::not_hypergeometric("unsupported node " + debug_text(d) + " in " + to_plain_string(pool, e)));
  }
}

// --- shift quotients -----------------------------------------------------------------

std::expected<MdFrac, Telescoping2dError> MdTerm::shift_quotient(const MdTerm& t, std::size_t i, int64_t s) {
  const std::size_t v = t.m + 1;
  // A zero shift is answered before the test for a vanishing term, so it gives 1 even when R is 0.
  if (s == 0) return MdFrac::one(v);
  if (t.R.num.is_zero()) return std::unexpected(Telescoping2dError::not_hypergeometric("term vanishes identically"));
  // R(x_i + s)/R is formed by cross multiplication: the shifted numerator times the old
  // denominator, over the shifted denominator times the old numerator. The old numerator ends up
  // below, which is why a zero R was refused above.
  auto top = MdPoly::mul_or_stop(MdPoly::shift(t.R.num, i, s), t.R.den);
  if (!top) return std::unexpected(Telescoping2dError::stopped(top.error()));
  auto bottom = MdPoly::mul_or_stop(MdPoly::shift(t.R.den, i, s), t.R.num);
  if (!bottom) return std::unexpected(Telescoping2dError::stopped(bottom.error()));
  MdFrac q{std::move(*top), std::move(*bottom)};
  // The geometric factors contribute a constant: w^s for n, z_i^s for bound index i. z has no
  // entry for n, hence the offset of 1.
  auto b = rational_pow(i == 0 ? t.w : t.z[i - 1], s);
  if (!b) return std::unexpected(std::move(b.error()));
  q.num = b->is_zero() ? MdPoly() : MdPoly::scale(q.num, *b);
  for (const MdGammaFactor& g : t.gammas) {
    int64_t shift = 0;
    // Moving x_i by s moves the gamma argument by a_i s, and a product beyond 64 bits is refused.
    // A factor that does not contain the variable has shift 0 and cancels out of the quotient.
    if (__builtin_mul_overflow(g.arg.a[i], s, &shift))
      return std::unexpected(Telescoping2dError::from(holonomic::gamma_shift_overflow()));
    if (shift == 0) continue;
    // The limit also bounds the loop below, since each unit of shift multiplies one more linear
    // factor into P. Tested first, it keeps the negation of shift from overflowing.
    if (shift > kMdMaxGammaShift || shift < -kMdMaxGammaShift)
      return std::unexpected(Telescoping2dError::exhausted(
          fmt::format("gamma argument shift {} exceeds the supported limit of {}", shift, kMdMaxGammaShift)));
    const MdPoly A = g.arg.to_poly();
    MdPoly P = MdPoly::constant(Rational(1, 1), v);
    const int64_t count = shift < 0 ? -shift : shift;
    for (int64_t j = 0; j < count; ++j) {
      if (auto polled = budget::poll(); !polled) return std::unexpected(Telescoping2dError::stopped(polled.error()));
      // Γ(A + t)/Γ(A) is a finite product. For t = 3 the offsets are 0, 1, 2 and P = A(A + 1)(A +
      // 2); for t = -2 they are -1, -2 and P = (A - 1)(A - 2), which belongs in the denominator.
      const long off = static_cast<long>(shift > 0 ? j : -(j + 1));
      auto next = MdPoly::mul_or_stop(P, MdPoly::add(A, MdPoly::constant(Rational(Integer(off)), v)));
      if (!next) return std::unexpected(Telescoping2dError::stopped(next.error()));
      P = std::move(*next);
    }
    MdFrac f = shift > 0 ? MdFrac{std::move(P), MdPoly::constant(Rational(1, 1), v)}
                         : MdFrac{MdPoly::constant(Rational(1, 1), v), std::move(P)};
    // The exponent of the factor applies to the whole product, so a gamma in the denominator of
    // the term, with g.e = -1, turns f upside down.
    auto fe = MdFrac::pow_or_stop(f, g.e);
    if (!fe) return std::unexpected(Telescoping2dError::stopped(fe.error()));
    if (!*fe) return std::unexpected(Telescoping2dError::not_hypergeometric("term vanishes identically"));
    auto next = MdFrac::mul_or_stop(q, **fe);
    if (!next) return std::unexpected(Telescoping2dError::stopped(next.error()));
    q = std::move(*next);
  }
  return q;
}

}  // namespace tessaryn::telescoping2d
