// The truncated-series arithmetic shared by the exact expansion over the
// rationals (tps.cpp) and the symbolic expansion over expressions
// (series.cpp). Internal to src/calculus: not a public header.
//
// A series is c_0·x^val + c_1·x^(val+1) + … + O(x^order) with coefficients
// of a ring R. R provides:
//   using C;                         the coefficient type
//   C zero(); C one();
//   C from_rational(const Rational&);
//   C add(const C&, const C&); C mul(const C&, const C&);  (raw)
//   C norm(const C&);                (canonical form; identity for Q)
//   bool is_zero(const C&);          (on a normalised value)
//   std::optional<C> inverse(const C&);
//   std::optional<Fail> poll(uint64_t steps = 1);
//                                    (charges `steps` steps of work; a Fail
//                                     ends the conversion, its `stop` set
//                                     when the budget refused)
// Every operation normalises its result: exactly order − val coefficients,
// the first nonzero; the zero series O(x^k) has no coefficients and
// val = order = k.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::series::detail {

inline constexpr int64_t kMaxSlots = 32768;

template <class C>
struct Ser {
  int64_t val = 0;
  int64_t order = 0;
  std::vector<C> c;
  bool is_zero_series() const noexcept { return c.empty(); }
};

// Why a conversion gave no series: `retry` when a larger working order may
// succeed; `stop` when the budget refused (the conversion ends there, and
// the refusal is the caller's to report).
struct Fail {
  bool retry = false;
  std::optional<budget::BudgetError> stop;
};

template <class C>
using Result = std::expected<Ser<C>, Fail>;

template <class R>
struct Ops {
  using C = typename R::C;
  R& r;

  // The coefficient kernels poll every sixteenth row and charge the
  // products of the rows since the last poll as steps, so that a step
  // limit bounds their quadratic work (a 40-term tan is about 1700 steps).
  std::optional<Fail> poll_row(int64_t row, uint64_t& work, uint64_t row_work) {
    work += row_work;
    if ((row & 15) != 15) return std::nullopt;
    const uint64_t w = work;
    work = 0;
    return r.poll(w);
  }
  std::optional<Fail> poll_rest(uint64_t& work) {
    if (work == 0) return std::nullopt;
    const uint64_t w = work;
    work = 0;
    return r.poll(w);
  }
  static uint64_t span(int64_t k, std::size_t size) {
    return static_cast<uint64_t>(std::max<int64_t>(0, std::min<int64_t>(k, static_cast<int64_t>(size) - 1)));
  }

  Ser<C> normalize(int64_t val, std::vector<C> c, int64_t order) {
    const int64_t want = std::max<int64_t>(0, order - val);
    if (static_cast<int64_t>(c.size()) > want) c.resize(static_cast<std::size_t>(want));
    while (static_cast<int64_t>(c.size()) < want) c.push_back(r.zero());
    std::size_t lead = 0;
    while (lead < c.size() && r.is_zero(c[lead])) ++lead;
    if (lead == c.size()) return Ser<C>{order, order, {}};
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(lead));
    return Ser<C>{val + static_cast<int64_t>(lead), order, std::move(c)};
  }
  Ser<C> zero_series(int64_t order) { return Ser<C>{order, order, {}}; }
  Ser<C> constant(const C& v, int64_t order) {
    if (r.is_zero(v) || order <= 0) return zero_series(order);
    return normalize(0, {v}, order);
  }
  Ser<C> monomial(int64_t k, int64_t order) {
    if (order <= k) return zero_series(order);
    return normalize(k, {r.one()}, order);
  }
  // Coefficient of x^e (zero outside the stored range, below val).
  C coeff(const Ser<C>& s, int64_t e) {
    if (e < s.val || e >= s.val + static_cast<int64_t>(s.c.size())) return r.zero();
    return s.c[static_cast<std::size_t>(e - s.val)];
  }

  Ser<C> add(const Ser<C>& a, const Ser<C>& b) {
    const int64_t order = std::min(a.order, b.order);
    const int64_t v = std::min(a.val, b.val);
    std::vector<C> c;
    for (int64_t e = v; e < order; ++e) c.push_back(r.norm(r.add(coeff(a, e), coeff(b, e))));
    return normalize(v, std::move(c), order);
  }
  Ser<C> scale(const Ser<C>& a, const C& k) {
    std::vector<C> c;
    for (const C& x : a.c) c.push_back(r.norm(r.mul(x, k)));
    return normalize(a.val, std::move(c), a.order);
  }
  Ser<C> shift(const Ser<C>& a, int64_t k) {  // a·x^k
    return Ser<C>{a.val + k, a.order + k, a.c};
  }
  Ser<C> truncate(Ser<C> a, int64_t order) {
    if (order >= a.order) return a;
    return normalize(a.val, std::move(a.c), order);
  }

  // c_k = Σ a_i b_j (i + j = k), k < n.
  std::expected<std::vector<C>, Fail> mul_coeffs(const std::vector<C>& a, const std::vector<C>& b, int64_t n) {
    std::vector<std::vector<C>> terms(static_cast<std::size_t>(std::max<int64_t>(n, 0)));
    const int64_t rows = std::min<int64_t>(static_cast<int64_t>(a.size()), n);
    uint64_t work = 0;
    for (int64_t i = 0; i < rows; ++i) {
      const uint64_t row_work = static_cast<uint64_t>(std::min<int64_t>(static_cast<int64_t>(b.size()), n - i));
      if (auto f = poll_row(i, work, row_work)) return std::unexpected(std::move(*f));
      if (r.is_zero(a[static_cast<std::size_t>(i)])) continue;
      for (int64_t j = 0; j < static_cast<int64_t>(b.size()) && i + j < n; ++j) {
        if (r.is_zero(b[static_cast<std::size_t>(j)])) continue;
        terms[static_cast<std::size_t>(i + j)].push_back(
            r.mul(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(j)]));
      }
    }
    if (auto f = poll_rest(work)) return std::unexpected(std::move(*f));
    std::vector<C> out;
    out.reserve(terms.size());
    for (auto& t : terms) out.push_back(r.norm(sum(t)));
    return out;
  }
  C sum(const std::vector<C>& t) {
    if (t.empty()) return r.zero();
    C acc = t[0];
    for (std::size_t i = 1; i < t.size(); ++i) acc = r.add(acc, t[i]);
    return acc;
  }

  Result<C> mul(const Ser<C>& a, const Ser<C>& b, int64_t N) {
    const int64_t v = a.val + b.val;
    const int64_t o = std::min({N, a.val + b.order, b.val + a.order});
    if (a.is_zero_series() || b.is_zero_series() || o <= v) return zero_series(o);
    if (o - v > kMaxSlots) return std::unexpected(Fail{});
    auto c = mul_coeffs(a.c, b.c, o - v);
    if (!c) return std::unexpected(c.error());
    return normalize(v, std::move(*c), o);
  }

  // 1/a for a with a nonzero constant term (coefficient vectors).
  std::expected<std::vector<C>, Fail> reciprocal_coeffs(const std::vector<C>& a, int64_t n) {
    auto inv0 = r.inverse(a[0]);
    if (!inv0) return std::unexpected(Fail{});
    std::vector<C> out{*inv0};
    uint64_t work = 0;
    for (int64_t i = 1; i < n; ++i) {
      if (auto f = poll_row(i, work, span(i, a.size()))) return std::unexpected(std::move(*f));
      std::vector<C> t;
      for (int64_t j = 1; j <= std::min<int64_t>(i, static_cast<int64_t>(a.size()) - 1); ++j) {
        if (r.is_zero(a[static_cast<std::size_t>(j)])) continue;
        t.push_back(r.mul(a[static_cast<std::size_t>(j)], out[static_cast<std::size_t>(i - j)]));
      }
      out.push_back(r.norm(r.mul(r.mul(r.from_rational(Rational(-1, 1)), *inv0), r.norm(sum(t)))));
    }
    if (auto f = poll_rest(work)) return std::unexpected(std::move(*f));
    return out;
  }

  Result<C> reciprocal(const Ser<C>& a, int64_t N) {
    if (a.is_zero_series()) return std::unexpected(Fail{true, std::nullopt});
    const int64_t v = -a.val;
    const int64_t o = std::min<int64_t>(N, v + static_cast<int64_t>(a.c.size()));
    if (o <= v) return zero_series(o);
    if (o - v > kMaxSlots) return std::unexpected(Fail{});
    auto c = reciprocal_coeffs(a.c, o - v);
    if (!c) return std::unexpected(c.error());
    return normalize(v, std::move(*c), o);
  }

  // b = a^alpha for a with a nonzero constant term a_0; b0 = a_0^alpha.
  // b_k = (1/(k·a_0))·Σ_{j=1..k} ((alpha + 1)·j − k)·a_j·b_{k−j}.
  std::expected<std::vector<C>, Fail> pow_coeffs(const std::vector<C>& a, const C& alpha, const C& b0, int64_t n) {
    auto inv0 = r.inverse(a[0]);
    if (!inv0) return std::unexpected(Fail{});
    std::vector<C> b{b0};
    const C alpha1 = r.norm(r.add(alpha, r.one()));
    uint64_t work = 0;
    for (int64_t k = 1; k < n; ++k) {
      if (auto f = poll_row(k, work, span(k, a.size()))) return std::unexpected(std::move(*f));
      std::vector<C> t;
      for (int64_t j = 1; j <= std::min<int64_t>(k, static_cast<int64_t>(a.size()) - 1); ++j) {
        if (r.is_zero(a[static_cast<std::size_t>(j)])) continue;
        C w = r.norm(r.add(r.mul(alpha1, r.from_rational(Rational(j, 1))), r.from_rational(Rational(-k, 1))));
        if (r.is_zero(w)) continue;
        t.push_back(r.mul(r.mul(w, a[static_cast<std::size_t>(j)]), b[static_cast<std::size_t>(k - j)]));
      }
      b.push_back(r.norm(r.mul(r.mul(*inv0, r.from_rational(Rational(1, k))), r.norm(sum(t)))));
    }
    if (auto f = poll_rest(work)) return std::unexpected(std::move(*f));
    return b;
  }

  // a^k for an integer k (a nonzero).
  Result<C> pow_int(const Ser<C>& a, int64_t k, int64_t N) {
    if (k == 0) return constant(r.one(), N);
    if (a.is_zero_series()) {
      if (k < 0 || a.order <= 0) return std::unexpected(Fail{true, std::nullopt});
      const __int128 o = static_cast<__int128>(a.order) * k;
      return zero_series(static_cast<int64_t>(std::min<__int128>(N, o)));
    }
    const __int128 d128 = static_cast<__int128>(a.val) * k;
    if (d128 > INT64_MAX / 4 || d128 < INT64_MIN / 4) return std::unexpected(Fail{});
    const int64_t d = static_cast<int64_t>(d128);
    const int64_t o = std::min<int64_t>(N, d + static_cast<int64_t>(a.c.size()));
    if (o <= d) return zero_series(o);
    if (o - d > kMaxSlots) return std::unexpected(Fail{});
    // The constant term a_0^k by repeated squaring.
    C base = a.c[0];
    if (k < 0) {
      auto inv = r.inverse(base);
      if (!inv) return std::unexpected(Fail{});
      base = *inv;
    }
    uint64_t e = static_cast<uint64_t>(k < 0 ? -k : k);
    C acc = r.one();
    while (e) {
      if (auto f = r.poll()) return std::unexpected(std::move(*f));
      if (e & 1) acc = r.norm(r.mul(acc, base));
      e >>= 1;
      if (e) base = r.norm(r.mul(base, base));
    }
    auto c = pow_coeffs(a.c, r.from_rational(Rational(k, 1)), acc, o - d);
    if (!c) return std::unexpected(c.error());
    return normalize(d, std::move(*c), o);
  }

  // a^alpha for a of valuation 0 with the constant term's power b0 given.
  Result<C> pow_general(const Ser<C>& a, const C& alpha, const C& b0, int64_t N) {
    const int64_t o = std::min<int64_t>(N, static_cast<int64_t>(a.c.size()));
    if (o <= 0) return zero_series(o);
    if (o > kMaxSlots) return std::unexpected(Fail{});
    auto c = pow_coeffs(a.c, alpha, b0, o);
    if (!c) return std::unexpected(c.error());
    return normalize(0, std::move(*c), o);
  }

  // Dense coefficients of exponents 0 … n−1 (the series must have val ≥ 0).
  std::vector<C> dense(const Ser<C>& a, int64_t n) {
    std::vector<C> out;
    for (int64_t e = 0; e < n; ++e) out.push_back(coeff(a, e));
    return out;
  }

  // exp(u), sin/cos(u) (or sinh/cosh) for u with a zero constant term, as
  // dense vectors of n coefficients.
  std::expected<std::vector<C>, Fail> exp_coeffs(const std::vector<C>& a, int64_t n) {
    std::vector<C> e{r.one()};
    uint64_t work = 0;
    for (int64_t k = 1; k < n; ++k) {
      if (auto f = poll_row(k, work, span(k + 1, a.size()))) return std::unexpected(std::move(*f));
      std::vector<C> t;
      for (int64_t j = 1; j <= k && j < static_cast<int64_t>(a.size()); ++j) {
        if (r.is_zero(a[static_cast<std::size_t>(j)])) continue;
        t.push_back(r.mul(r.mul(r.from_rational(Rational(j, 1)), a[static_cast<std::size_t>(j)]),
                          e[static_cast<std::size_t>(k - j)]));
      }
      e.push_back(r.norm(r.mul(r.from_rational(Rational(1, k)), r.norm(sum(t)))));
    }
    if (auto f = poll_rest(work)) return std::unexpected(std::move(*f));
    return e;
  }
  std::expected<std::pair<std::vector<C>, std::vector<C>>, Fail> sincos_coeffs(const std::vector<C>& a, int64_t n,
                                                                               bool hyperbolic) {
    std::vector<C> s{r.zero()}, c{r.one()};
    uint64_t work = 0;
    for (int64_t k = 1; k < n; ++k) {
      if (auto f = poll_row(k, work, 2 * span(k + 1, a.size()))) return std::unexpected(std::move(*f));
      std::vector<C> ts, tc;
      for (int64_t j = 1; j <= k && j < static_cast<int64_t>(a.size()); ++j) {
        if (r.is_zero(a[static_cast<std::size_t>(j)])) continue;
        C ja = r.mul(r.from_rational(Rational(j, 1)), a[static_cast<std::size_t>(j)]);
        ts.push_back(r.mul(ja, c[static_cast<std::size_t>(k - j)]));
        tc.push_back(r.mul(ja, s[static_cast<std::size_t>(k - j)]));
      }
      s.push_back(r.norm(r.mul(r.from_rational(Rational(1, k)), r.norm(sum(ts)))));
      c.push_back(r.norm(r.mul(r.from_rational(Rational(hyperbolic ? 1 : -1, k)), r.norm(sum(tc)))));
    }
    if (auto f = poll_rest(work)) return std::unexpected(std::move(*f));
    return std::pair{std::move(s), std::move(c)};
  }
  // log(1 + w) for a with a_0 = 1: L_k = (1/k)(k·a_k − Σ_{j=1}^{k−1} j·L_j·a_{k−j}).
  std::expected<std::vector<C>, Fail> log_coeffs(const std::vector<C>& a, int64_t n) {
    std::vector<C> L{r.zero()};
    uint64_t work = 0;
    for (int64_t k = 1; k < n; ++k) {
      if (auto f = poll_row(k, work, static_cast<uint64_t>(k))) return std::unexpected(std::move(*f));
      std::vector<C> t;
      if (k < static_cast<int64_t>(a.size())) t.push_back(r.mul(r.from_rational(Rational(k, 1)), a[static_cast<std::size_t>(k)]));
      for (int64_t j = 1; j < k; ++j) {
        if (k - j >= static_cast<int64_t>(a.size()) || r.is_zero(a[static_cast<std::size_t>(k - j)]) ||
            r.is_zero(L[static_cast<std::size_t>(j)]))
          continue;
        t.push_back(r.mul(r.mul(r.from_rational(Rational(-j, 1)), L[static_cast<std::size_t>(j)]),
                          a[static_cast<std::size_t>(k - j)]));
      }
      L.push_back(r.norm(r.mul(r.from_rational(Rational(1, k)), r.norm(sum(t)))));
    }
    if (auto f = poll_rest(work)) return std::unexpected(std::move(*f));
    return L;
  }
  // The derivative and the antiderivative (constant term c0) of dense
  // coefficient vectors.
  std::vector<C> derivative(const std::vector<C>& a) {
    std::vector<C> out;
    for (std::size_t k = 1; k < a.size(); ++k)
      out.push_back(r.norm(r.mul(r.from_rational(Rational(static_cast<long>(k), 1)), a[k])));
    return out;
  }
  std::vector<C> integral(const std::vector<C>& a, const C& c0, int64_t n) {
    std::vector<C> out{c0};
    for (int64_t k = 1; k < n; ++k) {
      const C& x = k - 1 < static_cast<int64_t>(a.size()) ? a[static_cast<std::size_t>(k - 1)] : r.zero();
      out.push_back(r.norm(r.mul(r.from_rational(Rational(1, k)), x)));
    }
    return out;
  }

  // Σ d_k u^k (Horner) for u of valuation ≥ 1, truncated at order N.
  Result<C> compose(const std::vector<C>& d, const Ser<C>& u, int64_t N) {
    Ser<C> acc = zero_series(N);
    for (std::size_t i = d.size(); i-- > 0;) {
      if (auto f = r.poll()) return std::unexpected(std::move(*f));
      auto m = mul(acc, u, N);
      if (!m) return m;
      acc = add(*m, constant(d[i], N));
    }
    return acc;
  }
};

// The recursive, memoised conversion of an expression into a series in the
// symbol `var` about 0 at working order N. R adds to the ring:
//   static constexpr bool kSymbolic;  (constant terms of function arguments
//                                      and symbolic exponents allowed)
//   std::optional<C> constant_of(ExprId);       (a node free of var)
//   std::expected<C, Fail> root_constant(const C& c0, const Rational& q);  (c0^q)
//   and, when kSymbolic:
//   std::optional<C> exponent_of(ExprId);       (a var-free exponent)
//   C pow_constant(const C& c0, const C& alpha);
//   C func_constant(std::string_view name, const C& c0);
//   std::expected<std::vector<C>, Fail> taylor_at(std::string_view name, const C& c0, int64_t n);
template <class R>
class Converter {
 public:
  using C = typename R::C;
  Converter(R& ring, const ExprPool& pool, ExprId var, int64_t N) : r_(ring), ops_{ring}, pool_(pool), var_(var), N_(N) {}

  Result<C> from_expr(ExprId e) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    if (auto f = r_.poll()) return std::unexpected(std::move(*f));
    Result<C> out = convert(e);
    if (out) memo_.emplace(e, *out);
    return out;
  }

 private:
  Result<C> convert(ExprId e) {
    const ExprData& n = pool_.node(e);
    if (e == var_) return ops_.monomial(1, N_);
    if (n.kind() == Kind::BigO || n.kind() == Kind::Piecewise || n.kind() == Kind::Predicate ||
        n.kind() == Kind::Forall || n.kind() == Kind::Exists || n.kind() == Kind::RootSum)
      return std::unexpected(Fail{});
    if (!pool_.contains_free(e, var_)) {
      auto c = r_.constant_of(e);
      if (!c) return std::unexpected(Fail{});
      return ops_.constant(*c, N_);
    }
    switch (n.kind()) {
      case Kind::Add: {
        Ser<C> acc = ops_.zero_series(N_);
        for (ExprId a : n.args()) {
          auto s = from_expr(a);
          if (!s) return s;
          acc = ops_.add(acc, *s);
        }
        return acc;
      }
      case Kind::Mul: {
        Ser<C> acc = ops_.constant(r_.one(), N_);
        for (ExprId a : n.args()) {
          auto s = from_expr(a);
          if (!s) return s;
          auto m = ops_.mul(acc, *s, N_);
          if (!m) return m;
          acc = std::move(*m);
        }
        return acc;
      }
      case Kind::Pow: return power(n.base(), n.exp());
      case Kind::Func: {
        if (n.args().size() != 1) return std::unexpected(Fail{});
        const std::string_view name = n.name();
        if (name == "sqrt") return rational_power(n.args()[0], Rational(1, 2));
        auto a = from_expr(n.args()[0]);
        if (!a) return a;
        return apply_function(name, *a);
      }
      default: return std::unexpected(Fail{});
    }
  }

  Result<C> power(ExprId base, ExprId exponent) {
    if (pool_.contains_free(exponent, var_)) return variable_power(base, exponent);
    const Kind ek = pool_.kind(exponent);
    if (ek == Kind::Integer) {
      const Integer& k = pool_.node(exponent).integer();
      if (!k.fits_i64()) return std::unexpected(Fail{});
      const int64_t kk = k.to_i64();
      if (base == var_) {
        if (kk < 0 && N_ - kk > kMaxSlots) return std::unexpected(Fail{});
        return ops_.monomial(kk, N_);
      }
      auto b = from_expr(base);
      if (!b) return b;
      if (b->is_zero_series() && kk <= 0) return std::unexpected(Fail{true, std::nullopt});
      return ops_.pow_int(*b, kk, N_);
    }
    if (ek == Kind::Rational) return rational_power(base, pool_.node(exponent).rational());
    if constexpr (R::kSymbolic) {
      auto alpha = r_.exponent_of(exponent);
      if (!alpha) return std::unexpected(Fail{});
      auto b = from_expr(base);
      if (!b) return b;
      if (b->is_zero_series()) return std::unexpected(Fail{true, std::nullopt});
      if (b->val != 0) return std::unexpected(Fail{});
      return ops_.pow_general(*b, *alpha, r_.pow_constant(b->c[0], *alpha), N_);
    } else {
      return std::unexpected(Fail{});
    }
  }

  // base^exponent with an exponent that depends on the variable, as
  // exp(exponent·log(base)): only for a base that tends to a proved positive
  // number, where log(base) is real and has a series (x^x about 1); a base
  // with a zero or pole at the point (x^x about 0) has no Laurent series.
  Result<C> variable_power(ExprId base, ExprId exponent) {
    if constexpr (R::kSymbolic) {
      auto b = from_expr(base);
      if (!b) return b;
      if (b->is_zero_series() || b->val != 0 || !r_.positive_number(b->c[0])) return std::unexpected(Fail{});
      auto e = from_expr(exponent);
      if (!e) return e;
      auto l = apply_function("log", *b);
      if (!l) return l;
      auto m = ops_.mul(*e, *l, N_);
      if (!m) return m;
      return apply_function("exp", *m);
    } else {
      return std::unexpected(Fail{});
    }
  }

  Result<C> rational_power(ExprId base, const Rational& q) {
    if (q.is_zero()) return ops_.constant(r_.one(), N_);
    if (q.is_integer()) {
      if (!q.num().fits_i64()) return std::unexpected(Fail{});
      auto b = from_expr(base);
      if (!b) return b;
      return ops_.pow_int(*b, q.num().to_i64(), N_);
    }
    auto b = from_expr(base);
    if (!b) return b;
    if (b->is_zero_series()) return std::unexpected(Fail{true, std::nullopt});
    // A fractional power of a series with a zero or pole at the point is a
    // Puiseux series, not a Laurent one.
    if (b->val != 0) {
      if constexpr (R::kSymbolic) {
        // t > 0: b = t^v·b', b^q = t^(v·q)·b'^q when v·q is an integer and
        // b' tends to a positive number.
        const Rational vq = Rational(Integer(static_cast<long>(b->val)), Integer(1)) * q;
        if (r_.positive && vq.is_integer() && r_.positive_number(b->c[0]) && vq.num().fits_i64()) {
          const int64_t k = vq.num().to_i64();
          Ser<C> rest = ops_.shift(*b, -b->val);
          auto c0 = r_.root_constant(rest.c[0], q);
          if (!c0) return std::unexpected(std::move(c0.error()));
          auto pw = ops_.pow_general(rest, r_.from_rational(q), *c0, N_ - k);
          if (!pw) return pw;
          return ops_.shift(*pw, k);
        }
      }
      return std::unexpected(Fail{});
    }
    auto c0 = r_.root_constant(b->c[0], q);
    if (!c0) return std::unexpected(std::move(c0.error()));
    return ops_.pow_general(*b, r_.from_rational(q), *c0, N_);
  }

  // u without its constant term.
  Ser<C> without_constant(const Ser<C>& a) {
    std::vector<C> c;
    for (int64_t e = std::max<int64_t>(1, a.val); e < a.order; ++e) c.push_back(ops_.coeff(a, e));
    return ops_.normalize(std::max<int64_t>(1, a.val), std::move(c), a.order);
  }

  // f(a) for an argument that tends to +∞ or −∞: a negative valuation and a
  // leading coefficient of proved sign, on a positive variable (at 0+) or
  // with an even valuation (the same infinity from both sides). The heads
  // with a finite limit there: exp at −∞ (0), tanh and erf (±1), erfc (0
  // at +∞, 2 at −∞), each differing from its limit by exp(−2|a|) or
  // exp(−a²) times a bounded factor, which is below every power of the
  // variable; and atan by atan(a) = ±π/2 − atan(1/a). Any other head fails.
  Result<C> at_infinite_argument(std::string_view name, const Ser<C>& a) {
    if constexpr (R::kSymbolic) {
      const C lead = a.c[0];
      int sigma = 0;
      if (r_.positive_number(lead)) sigma = 1;
      else if (r_.positive_number(r_.norm(r_.mul(r_.from_rational(Rational(-1, 1)), lead)))) sigma = -1;
      const bool one_sided = r_.positive || (pool_.node(var_).kind() == Kind::Symbol &&
                                             pool_.node(var_).domain() == Domain::Positive);
      if (sigma == 0 || (!one_sided && a.val % 2 != 0)) return std::unexpected(Fail{});
      if (name == "exp" && sigma < 0) return ops_.zero_series(N_);
      if (name == "tanh" || name == "erf") return ops_.constant(r_.from_rational(Rational(sigma, 1)), N_);
      if (name == "erfc") return sigma > 0 ? ops_.zero_series(N_) : ops_.constant(r_.from_rational(Rational(2, 1)), N_);
      if (name == "atan") {
        auto inv = ops_.reciprocal(a, N_);
        if (!inv) return std::unexpected(inv.error());
        auto at = apply_function("atan", *inv);
        if (!at) return at;
        const C half_pi = r_.norm(r_.mul(r_.from_rational(Rational(sigma, 2)), r_.pi()));
        return ops_.add(ops_.constant(half_pi, N_), ops_.scale(*at, r_.from_rational(Rational(-1, 1))));
      }
    }
    return std::unexpected(Fail{});
  }

  Result<C> apply_function(std::string_view name, const Ser<C>& a) {
    if (a.order < 1) return std::unexpected(Fail{true, std::nullopt});
    if (!a.is_zero_series() && a.val < 0) return at_infinite_argument(name, a);
    const int64_t n = std::min(N_, a.order);
    const C c0 = ops_.coeff(a, 0);
    const bool has_c0 = !r_.is_zero(c0);
    if constexpr (!R::kSymbolic) {
      if (has_c0 && name != "log") return std::unexpected(Fail{});
    }
    const Ser<C> u = without_constant(a);
    const std::vector<C> ud = ops_.dense(u, n);
    auto finish = [&](std::vector<C> c) -> Result<C> { return ops_.normalize(0, std::move(c), n); };

    if (name == "exp") {
      auto e = ops_.exp_coeffs(ud, n);
      if (!e) return std::unexpected(e.error());
      if constexpr (R::kSymbolic) {
        if (has_c0) return ops_.scale(*finish(std::move(*e)), r_.func_constant("exp", c0));
      }
      return finish(std::move(*e));
    }
    if (name == "log") {
      if (a.is_zero_series() || a.val != 0) return std::unexpected(Fail{});
      std::vector<C> ad = ops_.dense(a, n);
      C lead = r_.zero();
      if constexpr (R::kSymbolic) {
        auto inv = r_.inverse(c0);
        if (!inv) return std::unexpected(Fail{});
        for (C& x : ad) x = r_.norm(r_.mul(x, *inv));
        lead = r_.func_constant("log", c0);
      } else {
        if (!(c0 == r_.one())) return std::unexpected(Fail{});
      }
      auto L = ops_.log_coeffs(ad, n);
      if (!L) return std::unexpected(L.error());
      (*L)[0] = lead;
      return finish(std::move(*L));
    }
    const bool circ = name == "sin" || name == "cos" || name == "tan";
    const bool hyp = name == "sinh" || name == "cosh" || name == "tanh";
    if (circ || hyp) {
      auto sc = ops_.sincos_coeffs(ud, n, hyp);
      if (!sc) return std::unexpected(sc.error());
      auto [S, Cc] = std::move(*sc);
      if constexpr (R::kSymbolic) {
        if (has_c0) {
          // Addition theorems: sin(c0 + u) = sin c0·cos u + cos c0·sin u, …
          const C sc0 = r_.func_constant(hyp ? "sinh" : "sin", c0);
          const C cc0 = r_.func_constant(hyp ? "cosh" : "cos", c0);
          std::vector<C> s2, c2;
          for (int64_t k = 0; k < n; ++k) {
            s2.push_back(r_.norm(r_.add(r_.mul(sc0, Cc[k]), r_.mul(cc0, S[k]))));
            C t = r_.mul(sc0, S[k]);
            if (!hyp) t = r_.mul(r_.from_rational(Rational(-1, 1)), t);
            c2.push_back(r_.norm(r_.add(r_.mul(cc0, Cc[k]), t)));
          }
          S = std::move(s2);
          Cc = std::move(c2);
        }
      }
      if (name == "sin" || name == "sinh") return finish(std::move(S));
      if (name == "cos" || name == "cosh") return finish(std::move(Cc));
      if (r_.is_zero(Cc[0])) return std::unexpected(Fail{});
      auto rc = ops_.reciprocal_coeffs(Cc, n);
      if (!rc) return std::unexpected(rc.error());
      auto t = ops_.mul_coeffs(S, *rc, n);
      if (!t) return std::unexpected(t.error());
      return finish(std::move(*t));
    }
    if (name == "atan" || name == "atanh" || name == "asin" || name == "asinh" || name == "acos") {
      if (n <= 1) {
        if constexpr (R::kSymbolic) return finish({r_.func_constant(name, c0)});
        return finish({r_.zero()});
      }
      std::vector<C> ad = ops_.dense(a, n);
      auto w = ops_.mul_coeffs(ad, ad, n - 1);
      if (!w) return std::unexpected(w.error());
      const bool plus = name == "atan" || name == "asinh";
      std::vector<C> D = *w;
      for (C& x : D) x = plus ? x : r_.norm(r_.mul(r_.from_rational(Rational(-1, 1)), x));
      D[0] = r_.norm(r_.add(r_.one(), D[0]));
      if (r_.is_zero(D[0])) return std::unexpected(Fail{});
      std::expected<std::vector<C>, Fail> g = std::unexpected(Fail{});
      if (name == "atan" || name == "atanh") {
        g = ops_.reciprocal_coeffs(D, n - 1);
      } else {
        C b0 = r_.one();
        if constexpr (R::kSymbolic) {
          b0 = r_.pow_constant(D[0], r_.from_rational(Rational(-1, 2)));
        } else {
          if (!(D[0] == r_.one())) return std::unexpected(Fail{});
        }
        g = ops_.pow_coeffs(D, r_.from_rational(Rational(-1, 2)), b0, n - 1);
      }
      if (!g) return std::unexpected(g.error());
      auto p = ops_.mul_coeffs(ops_.derivative(ad), *g, n - 1);
      if (!p) return std::unexpected(p.error());
      if (name == "acos") {
        for (C& x : *p) x = r_.norm(r_.mul(r_.from_rational(Rational(-1, 1)), x));
      }
      C lead = r_.zero();
      if constexpr (R::kSymbolic) lead = r_.func_constant(name, c0);
      else if (name == "acos") return std::unexpected(Fail{});
      return finish(ops_.integral(*p, lead, n));
    }
    if constexpr (R::kSymbolic) {
      if (name == "cbrt") {
        if (a.val != 0 || a.is_zero_series()) return std::unexpected(Fail{});
        return ops_.pow_general(a, r_.from_rational(Rational(1, 3)), r_.func_constant("cbrt", c0), N_);
      }
      // Any other head: its Taylor coefficients at c0 composed with u.
      if (u.is_zero_series()) return finish({r_.func_constant(name, c0)});
      const int64_t K = std::max<int64_t>(1, (n + u.val - 1) / u.val);
      auto d = r_.taylor_at(name, c0, K);
      if (!d) return std::unexpected(std::move(d.error()));
      auto s = ops_.compose(*d, u, n);
      return s;
    } else {
      return std::unexpected(Fail{});
    }
  }

  R& r_;
  Ops<R> ops_;
  const ExprPool& pool_;
  ExprId var_;
  int64_t N_;
  std::unordered_map<ExprId, Ser<C>> memo_;
};

// The driver of a conversion: n coefficients for the exponents start …
// start + n − 1 (start = the valuation when negative, else 0), retrying at
// larger working orders where the failure says more precision may help.
// The error is "no series" (a Fail without a stop) or the budget's stop.
template <class R>
std::expected<std::pair<int64_t, std::vector<typename R::C>>, Fail> expand_with(R& ring, const ExprPool& pool,
                                                                                ExprId expr, ExprId var, uint32_t n) {
  if (n == 0 || n > 4096) return std::unexpected(Fail{});
  int64_t c = n;
  const int64_t cap = 2 * static_cast<int64_t>(n) + 128;
  Ops<R> ops{ring};
  for (;;) {
    Converter<R> conv(ring, pool, var, c);
    auto s = conv.from_expr(expr);
    if (!s) {
      if (s.error().stop || !s.error().retry) return std::unexpected(Fail{false, std::move(s.error().stop)});
      c += std::max<int64_t>(c / 2, 8);
      if (c > cap) return std::unexpected(Fail{});
      continue;
    }
    const int64_t start = (!s->is_zero_series() && s->val < 0) ? s->val : 0;
    const int64_t end = start + n;
    if (s->order < end) {
      c += end - s->order;
      if (c > cap) return std::unexpected(Fail{});
      continue;
    }
    if (start < INT32_MIN) return std::unexpected(Fail{});
    std::vector<typename R::C> out;
    for (int64_t e = start; e < end; ++e) out.push_back(ops.coeff(*s, e));
    return std::pair{start, std::move(out)};
  }
}

}  // namespace tessaryn::series::detail
