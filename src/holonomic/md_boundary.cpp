// Boundary verdicts of multi-index telescoping certificates on boxes with
// constant integer limits.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "budget/budget.h"
#include "holonomic/errors.h"
#include "holonomic/md_telescope.h"
#include "holonomic/shifts.h"
#include "poly/common_factor.h"
#include "poly/multipoly.h"

namespace tessaryn::telescoping2d {

namespace {

// The reason text is more than a log message: the side_conditions functions print it in
// parentheses inside a longer sentence, so it should read as a clause without a closing full stop.
BoundaryStatus unknown(std::string reason) {
  BoundaryStatus s;
  s.kind = BoundaryStatus::Kind::Unknown;
  s.reason = std::move(reason);
  return s;
}

// Coefficients 1 and -1 lose their number, so 1 gives "x1", -1 gives "-x1" and 3 gives "3*x1". A
// zero coefficient would print as "0*x1"; gamma_text filters those out before calling.
std::string term_text(int64_t a, const std::string& name) {
  if (a == 1) return name;
  if (a == -1) return "-" + name;
  return fmt::format("{}*{}", a, name);
}

// Position 0 of g.arg.a is the coefficient of n and position t that of the bound index x_t. With
// coefficients (1, -1), constant 1 and exponent -1 the text is "gamma(n + -x1 + 1)^-1". The
// constant is also printed when nothing else was, so the argument is never blank.
std::string gamma_text(const MdGammaFactor& g) {
  std::vector<std::string> parts;
  if (g.arg.a[0] != 0) parts.push_back(term_text(g.arg.a[0], "n"));
  for (std::size_t t = 1; t < g.arg.a.size(); ++t)
    if (g.arg.a[t] != 0) parts.push_back(term_text(g.arg.a[t], fmt::format("x{}", t)));
  if (!g.arg.c.is_zero() || parts.empty()) parts.push_back(g.arg.c.to_string());
  std::string arg;
  for (std::size_t i = 0; i < parts.size(); ++i) arg += (i ? " + " : "") + parts[i];
  return fmt::format("gamma({})^{}", arg, g.e);
}

// Coordinates are numbered from 1 to match gamma_text and the refusal messages: the point (0, 3)
// reads "x1 = 0, x2 = 3".
std::string point_text(std::span<const int64_t> x) {
  std::string s;
  for (std::size_t t = 0; t < x.size(); ++t) s += fmt::format("{}x{} = {}", t ? ", " : "", t + 1, x[t]);
  return s;
}

// p with x_1 .. x_m replaced by the coordinates; the refusal when the
// budget stops a substitution.
std::expected<MdPoly, budget::BudgetError> at_point(const MdPoly& p, std::span<const int64_t> x, std::size_t v) {
  // Coordinate t replaces variable t + 1, because variable 0 is n. The constants are built over
  // all v variables, so the keys keep their length and the result can go through dense_in_n, which
  // reads position 0.
  MdPoly r = p;
  for (std::size_t t = 0; t < x.size(); ++t) {
    auto next = MdPoly::substitute_or_stop(r, t + 1, MdPoly::constant(Rational(Integer(static_cast<long>(x[t]))), v));
    if (!next) return std::unexpected(next.error());
    r = std::move(*next);
  }
  return r;
}

// A polynomial in n alone, dense (constant term first).
std::vector<Rational> dense_in_n(const MdPoly& p) {
  // Only the exponent of n is read, so the bound indices must already be replaced, as at_point
  // does. 3*n^2 - 1 becomes (-1, 0, 3), and the zero polynomial becomes an empty vector.
  std::vector<Rational> out;
  for (const auto& [e, c] : p.terms) {
    if (out.size() <= e[0]) out.resize(e[0] + 1);
    out[e[0]] += c;
  }
  return out;
}

// The multiplicity of the root r of the dense polynomial p (p non-zero).
uint64_t root_order(std::vector<Rational> p, const Rational& r) {
  // Divides by (n - r) until a remainder is left. For p = n^2 - 5n + 6, stored as (6, -5, 1), and
  // r = 2, the first pass gives the quotient (-3, 1) with remainder 6 - 3*2 = 0. The second leaves
  // -3 + 2 = -1, so the order is 1. A zero polynomial has no finite order, which is why the caller
  // skips zero numerators and denominators first.
  uint64_t k = 0;
  while (p.size() > 1) {
    // Synthetic division by (n - r).
    std::vector<Rational> q(p.size() - 1);
    Rational carry;
    for (std::size_t i = p.size(); i-- > 1;) {
      carry = p[i] + carry * r;
      q[i - 1] = carry;
    }
    const Rational rem = p[0] + carry * r;
    if (!rem.is_zero()) break;
    ++k;
    p = std::move(q);
  }
  return k;
}

// The integer roots of the dense polynomial p (not constant), or nothing
// when they could not be determined; the refusal when the budget stopped
// the search.
std::expected<std::optional<std::vector<int64_t>>, budget::BudgetError> integer_roots(const std::vector<Rational>& p) {
  const std::vector<Rational> x{Rational(), Rational(1, 1)};
  std::vector<Rational> reflected = p;
  // Negating the odd coefficients gives p(-n). The shift search reports non-negative h only, so
  // the second call on the mirrored polynomial is what finds the positive roots. For p = n - 3 the
  // mirror is -n - 3, which vanishes at -3, giving h = 3 and the root 3.
  for (std::size_t i = 1; i < reflected.size(); i += 2) reflected[i] = -reflected[i];
  auto neg = qfield::integer_shifts(p, x, 0);          // d(-h) = 0
  auto pos = qfield::integer_shifts(reflected, x, 0);  // d(h) = 0
  if (!neg) return std::unexpected(neg.error());
  if (!pos) return std::unexpected(pos.error());
  if (!*neg || !*pos) return std::nullopt;
  std::vector<int64_t> out;
  for (uint64_t h : **neg)
    if (h <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out.push_back(-static_cast<int64_t>(h));
  // The root 0 turns up in both searches; skipping h = 0 here keeps it from being listed twice.
  for (uint64_t h : **pos)
    if (h != 0 && h <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out.push_back(static_cast<int64_t>(h));
  return out;
}

// p times `scale` (which clears its denominators) as an integer polynomial
// over `vars`. The map's keys are ordered lexicographically with every
// vector of the same length, so the trimmed keys come out in MultiPoly's
// order.
poly::MultiPoly to_multi(const MdPoly& p, const Integer& scale, const std::vector<ExprId>& vars) {
  poly::TermMap terms;
  terms.reserve(p.terms.size());
  for (const auto& [e, q] : p.terms) {
    // Trailing zero exponents are dropped, so the key (2, 0, 0) becomes (2) and a constant gets an
    // empty exponent vector. from_multi undoes this.
    std::size_t len = e.size();
    while (len > 0 && e[len - 1] == 0) --len;
    poly::Term t{poly::Exponents(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(len)), Integer()};
    // mpz_divexact is valid only when the division leaves no remainder, so `scale` must be a
    // multiple of every denominator in p. With scale 6 and coefficient 3/2 the result is 6/2 * 3 =
    // 9.
    mpz_divexact(t.coeff.get(), scale.get(), q.den_ptr());
    mpz_mul(t.coeff.get(), t.coeff.get(), q.num_ptr());
    terms.push_back(std::move(t));
  }
  return poly::MultiPoly{vars, std::move(terms)};
}

MdPoly from_multi(const poly::MultiPoly& f, std::size_t v) {
  MdPoly out;
  for (const poly::Term& t : f.terms) {
    // Pads the trimmed exponents with zeros back to length v, the fixed key length that
    // substitution and the readers of e[0] rely on.
    MdKey k(v, 0);
    std::copy(t.exp.begin(), t.exp.end(), k.begin());
    out.terms.emplace(std::move(k), Rational(t.coeff));
  }
  return out;
}

// The certificate with the common factor of numerator and denominator
// removed: the same rational function, whose poles are then its own and not
// those of the fixed denominator of the ansatz. Unchanged when the sizes are
// past what a single result may take or no gcd can be formed. A refusal of
// the frame's byte limit is the budget's stop, recorded and answered: the
// unreduced certificate may show poles the reduced one has not, so going on
// with it would answer a verdict the unbudgeted call does not.
std::expected<MdFrac, budget::BudgetError> reduced(const MdFrac& f, const std::vector<ExprId>& vars) {
  // A zero numerator or a constant denominator leaves no pole to cancel, so the gcd work is
  // skipped.
  if (f.num.is_zero() || MdPoly::as_constant(f.den)) return f;
  // One common multiple is taken over numerator and denominator together. Scaling both by the same
  // integer leaves their quotient unchanged; separate scales would change the certificate by a
  // constant factor.
  Integer scale(1);
  for (const MdPoly* p : {&f.num, &f.den})
    for (const auto& [e, q] : p->terms)
      if (!q.is_integer()) mpz_lcm(scale.get(), scale.get(), q.den_ptr());
  uint64_t bits = 0, count = 0;
  for (const MdPoly* p : {&f.num, &f.den})
    for (const auto& [e, q] : p->terms) {
      // An upper bound on the integer coefficient to_multi will form: it is num * (scale / den),
      // which has no more bits than num and scale together.
      bits = std::max<uint64_t>(bits, mpz_sizeinbase(q.num_ptr(), 2) + mpz_sizeinbase(scale.get(), 2));
      ++count;
    }
  // The size is checked before anything is allocated. Only a refusal of kind Memory is passed on
  // as a stop; another kind just means the fraction is used unreduced.
  if (budget::CheckResult admitted = budget::check_bit_alloc(bits, count); !admitted) {
    if (admitted.error().kind() != budget::BudgetError::Kind::Memory) return f;
    budget::record_refusal(admitted.error());
    return std::unexpected(admitted.error());
  }
  // The cancellation of poly::cancel_common_factor, its gcd keeping the
  // refusal of a stop: the pair is then no reduction.
  std::optional<budget::BudgetError> stop;
  // Tests for the constant 1 whether or not its exponent vector has been trimmed: an empty vector
  // and one of zeros both pass.
  auto is_one = [](const poly::MultiPoly& p) {
    if (p.terms.size() != 1) return false;
    for (std::uint32_t e : p.terms[0].exp)
      if (e != 0) return false;
    return p.terms[0].coeff == Integer(1);
  };
  // The cancellation helper accepts only "a gcd" or "none", so a budget stop is put aside in
  // `stop` and reported to it as none. The check after the call must stay, or a stopped gcd would
  // look like a certificate with nothing to cancel.
  auto gcd = [&](const poly::MultiPoly& x, const poly::MultiPoly& y) -> std::optional<poly::MultiPoly> {
    auto g = poly::MultiPoly::gcd_or_stop(x, y);
    if (!g) {
      stop = std::move(g.error());
      return std::nullopt;
    }
    if (!*g || (*g)->is_zero()) return std::nullopt;
    return *std::move(*g);
  };
  auto [a, b] = poly::cancel_common_factor_with(to_multi(f.num, scale, vars), to_multi(f.den, scale, vars), is_one,
                                                gcd, &poly::MultiPoly::divides);
  if (stop) return std::unexpected(*stop);
  return MdFrac{from_multi(a, vars.size()), from_multi(b, vars.size())};
}

}  // namespace

std::string_view BoundaryStatus::word() const {
  switch (kind) {
    case Kind::Vanishes: return "vanishes";
    case Kind::Nonzero: return "nonzero";
    case Kind::Unknown: return "unknown";
  }
  return "unknown";
}

// Two layers of failure are kept apart: the outer error is a budget stop and ends the whole
// analysis, while the inner one is a text explaining why the limit is unsuitable, which the caller
// turns into an Unknown verdict. A limit 5 yields 5; n + 1 and 1/2 each yield a text.
std::expected<std::expected<Integer, std::string>, budget::BudgetError> constant_limit(
    ExprId limit, ExprId n, std::span<const ExprId> indices, const ExprPool& pool) {
  using Out = std::expected<Integer, std::string>;
  const std::string L = to_plain_string(pool, limit);
  auto read = MdAffine::from_expr_checked(limit, n, indices, pool);
  if (!read) return std::unexpected(read.error());
  const std::optional<MdAffine>& aff = *read;
  if (!aff) return Out(std::unexpect, fmt::format("limit {} is not an integer-affine expression in n and the bound indices", L));
  // The scan covers position 0 as well, so dependence on n is refused along with dependence on a
  // bound index.
  if (std::any_of(aff->a.begin(), aff->a.end(), [](int64_t a) { return a != 0; }))
    return Out(std::unexpect, fmt::format(
        "limit {} depends on n or on a bound index; this module only supports constant (n-independent) rectangular "
        "ranges — see the module docs",
        L));
  if (!aff->c.is_integer()) return Out(std::unexpect, fmt::format("limit {} is not an integer", L));
  return aff->c.num();
}

namespace {

// Works in three stages: read term, certificates and limits; scan the box, faces at hi + 1
// included, for points where F or some c_t*F is undefined; then prove each of the 2*m faces zero.
// The first obstacle ends it with Unknown and a reason. Budget stops are returned as errors
// instead, so a verdict never depends on the budget having run out. It answers Vanishes or
// Unknown, not Nonzero.
std::expected<BoundaryStatus, Telescoping2dError> decide_status(const TelescopingMdCertificate& cert, ExprId term,
                                                                ExprId n, std::span<const ExprId> indices,
                                                                std::span<const std::pair<ExprId, ExprId>> limits,
                                                                ExprPool& pool) {
  const std::size_t m = indices.size(), p = limits.size(), q = cert.certs.size();
  // The later loops index certs, limits and indices with the same t, so the three lengths must
  // agree before any of them is touched.
  if (p != m) return unknown(fmt::format("{} bound indices were supplied but {} limit pairs", m, p));
  if (q != p) return unknown(fmt::format("result carries {} certificates but {} bound indices were supplied", q, p));
  if (p == 0)
    return unknown("term does not re-parse as proper hypergeometric: " +
                   Telescoping2dError::invalid("at least one bound index is required").message());
  auto F = MdTerm::parse(term, n, indices, pool, 0);
  if (!F) {
    // A budget refusal says nothing about the term itself, so it goes up as an error; any other
    // parse failure is a finding about the term and becomes a verdict.
    if (F.error().budget_refusal()) return std::unexpected(std::move(F.error()));
    return unknown("term does not re-parse as proper hypergeometric: " + F.error().message());
  }
  // Variable 0 is n and variables 1 to m are the bound indices. This order is shared by vars, the
  // exponent keys and the coefficient vectors of the gamma arguments.
  const std::size_t v = m + 1;
  std::vector<ExprId> vars{n};
  vars.insert(vars.end(), indices.begin(), indices.end());
  std::vector<MdFrac> certs;
  for (std::size_t t = 0; t < m; ++t) {
    auto read = frac_from_expr_or_stop(cert.certs[t], n, indices, pool, 0);
    if (!read) return std::unexpected(Telescoping2dError::stopped(read.error()));
    std::optional<MdFrac>& c = *read;
    if (!c) return unknown(fmt::format("certificate {} does not parse back into Q(n,x)", t + 1));
    // A zero numerator is rewritten as 0 over a constant so that the old denominator cannot be
    // reported as a pole below.
    if (c->num.is_zero()) c = MdFrac::constant(Rational(), v);  // the zero function has no poles
    else if (auto r = reduced(*c, vars); r) c = std::move(*r);
    else return std::unexpected(Telescoping2dError::stopped(r.error()));
    certs.push_back(std::move(*c));
  }
  // Summing the difference of c_t*F in x_t from lo to hi leaves its values at hi + 1 and lo, so hi
  // + 1 is stored as the upper end. Adding the 1 in arbitrary precision avoids an overflow before
  // the 64-bit range check.
  std::vector<Integer> lo(m), hi1(m);
  for (std::size_t t = 0; t < m; ++t) {
    auto l = constant_limit(limits[t].first, n, indices, pool);
    if (!l) return std::unexpected(Telescoping2dError::stopped(l.error()));
    if (!*l) return unknown(std::move(l->error()));
    auto h = constant_limit(limits[t].second, n, indices, pool);
    if (!h) return std::unexpected(Telescoping2dError::stopped(h.error()));
    if (!*h) return unknown(std::move(h->error()));
    lo[t] = std::move(**l);
    mpz_add_ui(hi1[t].get(), (*h)->get(), 1);
  }
  std::vector<int64_t> a(m), b(m);
  for (std::size_t t = 0; t < m; ++t) {
    if (!lo[t].fits_i64() || !hi1[t].fits_i64())
      return unknown(fmt::format(
          "the limits for bound index x{} are outside the range this analysis can scan for points where the summand "
          "is undefined",
          t + 1));
    a[t] = lo[t].to_i64();
    b[t] = hi1[t].to_i64();
  }
  // Empty means hi + 1 < lo, for example lo = 5 and hi = 3. The ordinary empty sum hi = lo - 1
  // gives b = a, which still counts as a box one layer thick and is scanned. The face checks
  // further down run in either case.
  bool empty = false;
  for (std::size_t t = 0; t < m; ++t) empty = empty || b[t] < a[t];
  const std::size_t faces = 2 * m;
  if (!empty) {
    // The summand itself: gamma poles, then the rational prefactor.
    std::string reason;
    for (const MdGammaFactor& g : F->gammas) {
      // Gamma has poles at the non-positive integers and no zeros, so a factor with e <= 0 cannot
      // make the summand infinite. The index coefficients are integers, hence a non-integer
      // constant, as in gamma(x1 + 1/2), keeps the argument off the integers altogether.
      if (g.e <= 0 || !g.arg.c.is_integer()) continue;
      // A factor whose argument contains n counts as having a pole at once: n is unrestricted, so
      // some integer n drives the integer argument to zero or below.
      bool pole = g.arg.a[0] != 0;
      if (!pole) {
        // The smallest argument on the box, found by taking each index at its lower end when its
        // coefficient is non-negative and at its upper end otherwise. For gamma(x1 - x2 + 3) with
        // both indices in 0..4 it is 0 - 4 + 3 = -1, so there is a pole. Big integers are used
        // because the products may exceed 64 bits.
        Integer low = g.arg.c.num();
        for (std::size_t t = 0; t < m; ++t) {
          const int64_t bt = g.arg.a[t + 1];
          Integer term(static_cast<long>(bt));
          mpz_mul_si(term.get(), term.get(), static_cast<long>(bt >= 0 ? a[t] : b[t]));
          mpz_add(low.get(), low.get(), term.get());
        }
        pole = mpz_sgn(low.get()) <= 0;
      }
      if (pole) {
        reason = fmt::format("its factor {} has a non-positive integer argument — a pole of gamma — somewhere on the box",
                             gamma_text(g));
        break;
      }
    }
    const auto den_const = MdPoly::as_constant(F->R.den);
    if (reason.empty() && den_const && den_const->is_zero())
      reason = "its rational prefactor has an identically zero denominator";
    std::vector<bool> cert_const(m);
    bool any_cert_scan = false;
    for (std::size_t t = 0; t < m; ++t) {
      auto c = MdPoly::as_constant(certs[t].den);
      // A certificate with a non-zero constant denominator has no poles and is left out of the
      // scan; when that holds for all of them and the prefactor too, no point is visited.
      cert_const[t] = c && !c->is_zero();
      any_cert_scan = any_cert_scan || !cert_const[t];
    }
    const bool scan_prefactor = reason.empty() && !den_const;
    std::string cert_reason;
    if (reason.empty() && (scan_prefactor || any_cert_scan)) {
      uint64_t count = 1;
      bool too_many = false;
      for (std::size_t t = 0; t < m && !too_many; ++t) {
        // The length is computed in unsigned arithmetic, where a range spanning all 64-bit values
        // wraps to 0; that case is treated as too many points.
        const uint64_t len = static_cast<uint64_t>(b[t]) - static_cast<uint64_t>(a[t]) + 1;
        // Dividing the limit instead of multiplying the count avoids an overflow. With a limit of
        // 100, a count of 20 and a length of 6, 100 / 6 = 16 is below 20, so the product 120 is
        // refused without being formed.
        if (len == 0 || count > BOUNDARY_SCAN_POINTS / len) too_many = true;
        else count *= len;
      }
      if (too_many) {
        if (scan_prefactor)
          reason = fmt::format(
              "its rational prefactor has a non-constant denominator and the box has more than {} integer points, "
              "more than this analysis will scan for a zero of it",
              BOUNDARY_SCAN_POINTS);
        else
          cert_reason = fmt::format(
              "a certificate has a non-constant denominator and the box has more than {} integer points, more than "
              "this analysis will scan for a pole of it",
              BOUNDARY_SCAN_POINTS);
      } else {
        std::vector<int64_t> x = a;
        bool done = false;
        while (!done && reason.empty() && cert_reason.empty()) {
          // Polled once per point, so a long scan can be stopped between points.
          if (auto polled = budget::poll(); !polled)
            return std::unexpected(Telescoping2dError::stopped(polled.error()));
          auto rden_at = at_point(F->R.den, x, v);
          if (!rden_at) return std::unexpected(Telescoping2dError::stopped(rden_at.error()));
          const MdPoly& rden = *rden_at;
          if (scan_prefactor) {
            // After substitution the denominator is a polynomial in n. Anything but a non-zero
            // constant is refused, even if it happens to have no integer root, so past this test
            // the prefactor's denominator adds no pole in n at this point.
            auto c = MdPoly::as_constant(rden);
            if (!c)
              reason = fmt::format(
                  "its rational prefactor's denominator at {} still depends on n, so it was not shown to be non-zero "
                  "at every integer n",
                  point_text(x));
            else if (c->is_zero())
              reason = fmt::format("its rational prefactor divides by zero at {}, for every n", point_text(x));
          }
          // A certificate pole at a point is harmless only where the summand
          // vanishes to at least its order, so that c_t*F stays finite.
          for (std::size_t t = 0; t < m && reason.empty() && cert_reason.empty(); ++t) {
            if (cert_const[t]) continue;
            auto d_at = at_point(certs[t].den, x, v);
            if (!d_at) return std::unexpected(Telescoping2dError::stopped(d_at.error()));
            const MdPoly& d = *d_at;
            if (d.is_zero()) {
              cert_reason = fmt::format("certificate {} divides by zero at {}, for every n", t + 1, point_text(x));
              break;
            }
            // d is not zero here, so a constant d means this certificate has no pole at the point
            // for any n.
            if (MdPoly::as_constant(d)) continue;
            const auto dd = dense_in_n(d);
            auto found = integer_roots(dd);
            if (!found) return std::unexpected(Telescoping2dError::stopped(found.error()));
            const std::optional<std::vector<int64_t>>& roots = *found;
            if (!roots) {
              cert_reason = fmt::format("the poles of certificate {} at {} could not be determined", t + 1, point_text(x));
              break;
            }
            // Only integer n matter for the recurrence, so a denominator such as n^2 + 1 or 2n - 1
            // is harmless here.
            if (roots->empty()) continue;
            auto num_at = at_point(certs[t].num, x, v);
            if (!num_at) return std::unexpected(Telescoping2dError::stopped(num_at.error()));
            auto rnum_at = at_point(F->R.num, x, v);
            if (!rnum_at) return std::unexpected(Telescoping2dError::stopped(rnum_at.error()));
            const MdPoly& num = *num_at;
            const MdPoly& rnum = *rnum_at;
            if (num.is_zero() || rnum.is_zero()) continue;  // c_t*F is zero at this point for all n
            bool f_zero = false;  // a reciprocal gamma factor that is zero for every n here
            std::vector<std::pair<int64_t, Rational>> lin;  // (coefficient of n, constant) per factor
            for (const MdGammaFactor& g : F->gammas) {
              // Fixes the bound indices, leaving each gamma argument in the form coefficient * n +
              // cst for the root loop below.
              Rational cst = g.arg.c;
              for (std::size_t s = 0; s < m; ++s)
                cst += Rational(Integer(static_cast<long>(g.arg.a[s + 1]))) * Rational(Integer(static_cast<long>(x[s])));
              // The reciprocal of gamma is zero at 0, -1, -2 and so on. With no n in the argument
              // the factor is zero for every n, and the earlier gamma check has already ruled out
              // a pole in another factor that could offset it.
              if (g.arg.a[0] == 0 && g.e < 0 && cst.is_integer() && cst.sign() <= 0) f_zero = true;
              lin.emplace_back(g.arg.a[0], std::move(cst));
            }
            if (f_zero) continue;
            const auto nn = dense_in_n(num), rn = dense_in_n(rnum);
            for (int64_t n0 : *roots) {
              const Rational r0(Integer(static_cast<long>(n0)));
              // Order of c_t*F at n = n0: zeros of the certificate's numerator and of the
              // prefactor's numerator count up, zeros of the certificate's denominator count down.
              // A negative total is an uncancelled pole.
              int64_t ord = static_cast<int64_t>(root_order(nn, r0)) - static_cast<int64_t>(root_order(dd, r0)) +
                            static_cast<int64_t>(root_order(rn, r0));
              for (std::size_t l = 0; l < lin.size(); ++l) {
                if (lin[l].first == 0) continue;
                const Rational A = Rational(Integer(static_cast<long>(lin[l].first))) * r0 + lin[l].second;
                // Subtracting a negative exponent raises the order. For a certificate 1/(n - 2)
                // and a factor gamma(n - 2)^-1, the root n = 2 makes the argument 0, so the order
                // is 0 - 1 + 0 + 1 = 0 and the product stays finite.
                if (A.is_integer() && A.sign() <= 0) ord -= F->gammas[l].e;
              }
              if (ord < 0) {
                cert_reason = fmt::format(
                    "certificate {} has a pole at {}, n = {}, where the summand does not vanish to cancel it", t + 1,
                    point_text(x), n0);
                break;
              }
            }
          }
          // Advances x like an odometer with the first index fastest: on 0..1 by 0..1 the order is
          // (0,0), (1,0), (0,1), (1,1). An index at its upper end goes back to the lower one and
          // carries; when all of them carry, the box is done.
          std::size_t t = 0;
          for (; t < m; ++t) {
            if (x[t] < b[t]) {
              ++x[t];
              break;
            }
            x[t] = a[t];
          }
          if (t == m) done = true;
        }
      }
    }
    // A defect of the summand is reported ahead of one in a certificate, since S(n) then has no
    // value at all.
    if (!reason.empty())
      return unknown(fmt::format(
          "the summand was not shown to be defined at every integer point of the box and its {} boundary faces: {}. "
          "S(n) has no value at such a point, and a face through one is not the zero function but a zero times an "
          "infinity, so no recurrence for the sum follows from the certificate",
          faces, reason));
    if (!cert_reason.empty())
      return unknown(fmt::format(
          "the telescoped terms c_t*F were not shown to be finite at every integer point of the box and its {} "
          "boundary faces: {}. The telescoped sum through such a point does not collapse to its faces, so no "
          "recurrence for the sum follows from the certificate",
          faces, cert_reason));
  }
  // Face t is the function c_t*F at x_t = lo or x_t = hi + 1. Every face must be shown zero by
  // itself; a cancellation between two faces is not looked for.
  for (std::size_t t = 0; t < m; ++t) {
    for (int side = 0; side < 2; ++side) {
      const int64_t val = side == 0 ? a[t] : b[t];
      const std::string face = fmt::format("x{} = {}", t + 1, side == 0 ? "lo" : "hi + 1");
      uint64_t zeros = 0, poles = 0;
      for (const MdGammaFactor& g : F->gammas) {
        // Only factors free of n and of the other indices have one fixed argument on the whole
        // face, so just these can be counted as zeros or poles of the entire face.
        bool only_t = true;
        for (std::size_t s = 0; s < v; ++s)
          if (s != t + 1 && g.arg.a[s] != 0) only_t = false;
        if (!only_t) continue;
        const Rational A =
            Rational(Integer(static_cast<long>(g.arg.a[t + 1]))) * Rational(Integer(static_cast<long>(val))) + g.arg.c;
        // Away from the non-positive integers gamma is finite and non-zero, so the factor decides
        // nothing. At x1 = -1, gamma(x1 + 1)^-1 has argument 0 and adds one zero.
        if (!A.is_integer() || A.sign() > 0) continue;
        if (g.e < 0) zeros += static_cast<uint64_t>(-static_cast<int64_t>(g.e));
        else poles += static_cast<uint64_t>(g.e);
      }
      const MdPoly at = MdPoly::constant(Rational(Integer(static_cast<long>(val))), v);
      // The face's polynomials in the order the verdict reads them, each
      // substituted only when the ones before it leave the verdict open.
      auto face_zero = [&](const MdPoly& p) -> std::expected<bool, budget::BudgetError> {
        auto s = MdPoly::substitute_or_stop(p, t + 1, at);
        if (!s) return std::unexpected(s.error());
        return s->is_zero();
      };
      bool vanishes = false;
      // A zero is accepted only when nothing on the face can be infinite throughout: no fixed
      // gamma pole, and neither denominator vanishing identically. Then either a reciprocal gamma
      // zero or an identically zero certificate numerator is enough. The prefactor's numerator is
      // not consulted, so a face that vanishes only through it stays Unknown.
      if (poles == 0) {
        auto rden_zero = face_zero(F->R.den);
        if (!rden_zero) return std::unexpected(Telescoping2dError::stopped(rden_zero.error()));
        if (!*rden_zero) {
          auto cden_zero = face_zero(certs[t].den);
          if (!cden_zero) return std::unexpected(Telescoping2dError::stopped(cden_zero.error()));
          if (!*cden_zero) {
            if (zeros > 0) {
              vanishes = true;
            } else {
              auto cnum_zero = face_zero(certs[t].num);
              if (!cnum_zero) return std::unexpected(Telescoping2dError::stopped(cnum_zero.error()));
              vanishes = *cnum_zero;
            }
          }
        }
      }
      if (!vanishes)
        return unknown(fmt::format(
            "boundary face at {} was not provably zero by the (deliberately conservative) pointwise criterion this "
            "module implements",
            face));
    }
  }
  BoundaryStatus s;
  s.kind = BoundaryStatus::Kind::Vanishes;
  return s;
}

}  // namespace

std::expected<BoundaryStatus, Telescoping2dError> boundary_status_md(const TelescopingMdCertificate& cert, ExprId term,
                                                                     ExprId n, std::span<const ExprId> indices,
                                                                     std::span<const std::pair<ExprId, ExprId>> limits,
                                                                     ExprPool& pool) {
  return decide_status(cert, term, n, indices, limits, pool);
}

// The two-index case as the general one with j as x1 and k as x2. Certificates, indices and limits
// must all keep this order, and reasons in the verdict name the indices x1 and x2, not j and k.
std::expected<BoundaryStatus, Telescoping2dError> boundary_status_2d(const Telescoping2dCertificate& cert, ExprId term,
                                                                     ExprId n, ExprId j, ExprId k, ExprId j_lo,
                                                                     ExprId j_hi, ExprId k_lo, ExprId k_hi,
                                                                     ExprPool& pool) {
  TelescopingMdCertificate md;
  md.coeffs = cert.coeffs;
  md.order = cert.order;
  md.certs = {cert.cert1, cert.cert2};
  const ExprId idx[2] = {j, k};
  const std::pair<ExprId, ExprId> lim[2] = {{j_lo, j_hi}, {k_lo, k_hi}};
  return boundary_status_md(md, term, n, idx, lim, pool);
}

// Wording follows the verdict's kind: s.value is read only for Nonzero and s.reason only for
// Unknown. `ranges` holds ready-made texts, one per index, which are joined with commas, while m
// is used just for the counts, such as 6 faces for a 3-fold sum.
std::vector<std::string> side_conditions_md(const BoundaryStatus& s, std::span<const std::string> ranges,
                                            std::size_t m, const ExprPool& pool) {
  std::string joined;
  for (std::size_t i = 0; i < ranges.size(); ++i) joined += (i ? ", " : "") + ranges[i];
  switch (s.kind) {
    case BoundaryStatus::Kind::Vanishes:
      return {fmt::format(
          "all {} boundary faces for {} were proved to vanish identically (pointwise, which is sufficient but not "
          "necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the {}-fold sum",
          2 * m, joined, m)};
    case BoundaryStatus::Kind::Nonzero:
      return {fmt::format("the boundary does not vanish; b({}) != 0 was checked exactly", to_plain_string(pool, s.value))};
    case BoundaryStatus::Kind::Unknown: break;
  }
  // Reached for Unknown and for any value outside the switch, so an unexpected kind claims nothing
  // about the sum.
  return {fmt::format(
      "the boundary for {} could not be decided ({}); the certificate proves the telescoping identity in the bound "
      "indices and NOTHING follows about the sum until this is discharged independently",
      joined, s.reason)};
}

// Same three outcomes as side_conditions_md, phrased for a double sum with its four strips: two
// ends for each of j and k.
std::vector<std::string> side_conditions_2d(const BoundaryStatus& s, const std::string& j_range,
                                            const std::string& k_range, const ExprPool& pool) {
  switch (s.kind) {
    case BoundaryStatus::Kind::Vanishes:
      return {fmt::format(
          "all four boundary strips for {}, {} were proved to vanish identically (pointwise, which is sufficient but "
          "not necessary), so the homogeneous recurrence sum_i a_i(n)*S(n+i) = 0 holds for the double sum",
          j_range, k_range)};
    case BoundaryStatus::Kind::Nonzero:
      return {fmt::format("the boundary does not vanish; b({}) != 0 was checked exactly", to_plain_string(pool, s.value))};
    case BoundaryStatus::Kind::Unknown: break;
  }
  return {fmt::format(
      "the 2-D boundary for {}, {} could not be decided ({}); the certificate proves the telescoping identity in (j,k) "
      "and NOTHING follows about sum_j sum_k F(n,j,k) until this is discharged independently",
      j_range, k_range, s.reason)};
}

}  // namespace tessaryn::telescoping2d
