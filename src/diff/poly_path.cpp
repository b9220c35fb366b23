#include "diff/poly_path.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "budget/budget.h"
#include "flint/fmpz_bridge.h"
#include "flint/poly.h"
#include "flint/poly_raw.h"
#include "kernel/id_hash.h"
#include "kernel/walk.h"

namespace tessaryn::diff_impl {

namespace {

constexpr uint64_t kSat = UINT64_MAX;
uint64_t sat_add(uint64_t a, uint64_t b) { return a > kSat - b ? kSat : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kSat : r;
}

// The exponent of Pow(b, n) when n is an Integer in 0..2^32-1.
std::optional<uint64_t> small_exponent(const ExprPool& pool, ExprId e) {
  const ExprData& en = pool.node(e);
  if (en.kind() != Kind::Integer) return std::nullopt;
  const Integer& n = en.integer();
  if (n.sign() < 0 || !n.fits_u64() || n.to_u64() > 0xffffffffULL) return std::nullopt;
  return n.to_u64();
}

// Children that the degree bound and the conversion walk.
void push_poly_children(const ExprPool& pool, const ExprData& n, std::vector<ExprId>& out) {
  switch (n.kind()) {
    case Kind::Add:
    case Kind::Mul:
      for (ExprId a : n.args()) out.push_back(a);
      break;
    case Kind::Pow:
      out.push_back(n.base());
      break;
    default:
      break;
  }
  (void)pool;
}

using Poly = flint::FlintPoly;

// The largest coefficient of p in bits.
uint64_t max_bits(const Poly& p) {
  const fmpz_poly_struct* r = flint::raw(p);
  if (r->length == 0) return 0;
  return static_cast<uint64_t>(FLINT_ABS(_fmpz_vec_max_bits(r->coeffs, r->length)));
}

// Whether `count` coefficients of `bits` bits each may be built, or the
// refusal (recorded in the thread's slot as a poll records it). Constants of
// a DAG of products double in size at each level, and one multiplication of
// such numbers cannot be stopped once it has begun.
budget::CheckResult admitted(uint64_t bits, uint64_t count) {
  auto r = budget::check_bit_alloc(bits, count);
  if (!r) budget::record_refusal(r.error());
  return r;
}

}  // namespace

walk::Computed<DegreeBound> poly_degree_bound(ExprId expr, ExprId var, const ExprPool& pool) {
  const auto operands = [&](ExprId, const ExprData& n) {
    std::vector<ExprId> kids;
    push_poly_children(pool, n, kids);
    return kids;
  };
  const auto degree = [&](ExprId id, const ExprData& n,
                          const walk::NodeMemo<uint64_t>& memo) -> std::optional<uint64_t> {
    switch (n.kind()) {
      case Kind::Symbol:
        if (id != var) return std::nullopt;
        return 1;
      case Kind::Integer: return 0;
      case Kind::Rational:
        if (!n.rational().is_integer()) return std::nullopt;
        return 0;
      case Kind::Add: {
        uint64_t d = 0;
        for (ExprId a : n.args()) d = std::max(d, memo.at(a));
        return d;
      }
      case Kind::Mul: {
        uint64_t d = 0;
        for (ExprId a : n.args()) d = sat_add(d, memo.at(a));
        return d;
      }
      case Kind::Pow: {
        auto k = small_exponent(pool, n.exp());
        if (!k) return std::nullopt;
        return sat_mul(*k, memo.at(n.base()));
      }
      default: return std::nullopt;
    }
  };
  walk::NodeMemo<uint64_t> memo;
  const walk::Computed<uint64_t> d = walk::post_order_compute<uint64_t>(expr, pool, memo, degree, operands);
  if (!d) return std::unexpected(d.error());
  if (!*d) return std::optional<DegreeBound>();
  return std::optional<DegreeBound>(DegreeBound{**d, memo.size()});
}

std::expected<std::optional<ExprId>, budget::BudgetError> differentiate_polynomial(ExprId expr, ExprId var,
                                                                                   ExprPool& pool) {
  using Answer = std::expected<std::optional<ExprId>, budget::BudgetError>;
  const auto stop = [](const budget::BudgetError& refusal) -> Answer { return std::unexpected(refusal); };
  // Post-order of the distinct nodes, and for each the number of parents
  // that still need its polynomial, so that intermediate polynomials are
  // released as soon as their last parent has used them.
  absl::flat_hash_map<ExprId, uint32_t, ExprIdHash> uses;
  std::vector<ExprId> order;
  {
    // Each node once, after its children; its uses are counted once per
    // parent edge, from the parent's list of children.
    std::vector<ExprId> kids;
    const auto listed = walk::post_order_compute<bool>(
        expr, pool,
        [&](ExprId id, const ExprData& n, const walk::NodeMemo<bool>&) {
          kids.clear();
          push_poly_children(pool, n, kids);
          for (ExprId k : kids) ++uses[k];
          order.push_back(id);
          return std::optional<bool>(true);
        },
        walk::TermsFactorsAndBases{});
    if (!listed) return stop(listed.error().refusal);
  }
  absl::flat_hash_map<ExprId, std::unique_ptr<Poly>, ExprIdHash> polys;
  auto take = [&](ExprId child) -> const Poly& { return *polys.at(child); };
  auto release = [&](ExprId child) {
    if (--uses[child] == 0) polys.erase(child);
  };
  std::vector<ExprId> kids;
  for (ExprId id : order) {
    if (auto s = budget::poll(); !s) return stop(s.error());
    const ExprData& n = pool.node(id);
    auto out = std::make_unique<Poly>();
    switch (n.kind()) {
      case Kind::Symbol:
        if (id != var) return std::nullopt;
        fmpz_poly_set_coeff_ui(flint::raw(*out), 1, 1);
        break;
      case Kind::Integer:
        fmpz_poly_set_mpz(flint::raw(*out), n.integer().get());
        break;
      case Kind::Rational:
        if (!n.rational().is_integer()) return std::nullopt;
        fmpz_poly_set_mpz(flint::raw(*out), n.rational().num_ptr());
        break;
      case Kind::Add: {
        for (ExprId a : n.args()) fmpz_poly_add(flint::raw(*out), flint::raw(*out), flint::raw(take(a)));
        break;
      }
      case Kind::Mul: {
        fmpz_poly_set_ui(flint::raw(*out), 1);
        for (ExprId a : n.args()) {
          const Poly& c = take(a);
          const uint64_t deg = static_cast<uint64_t>(std::max<slong>(0, fmpz_poly_degree(flint::raw(*out)))) +
                               static_cast<uint64_t>(std::max<slong>(0, fmpz_poly_degree(flint::raw(c))));
          if (!budget::admit_terms(deg + 1)) return std::nullopt;
          const uint64_t shorter = static_cast<uint64_t>(
              std::max<slong>(1, std::min(fmpz_poly_length(flint::raw(*out)), fmpz_poly_length(flint::raw(c)))));
          const uint64_t bits = sat_add(sat_add(max_bits(*out), max_bits(c)),
                                        static_cast<uint64_t>(std::bit_width(shorter)));
          if (auto a = admitted(bits, deg + 1); !a) return stop(a.error());
          // Charged by size, and run apart when large, so that a stop ends it.
          if (auto m = flint::poly_mul_or_stop(flint::raw(*out), flint::raw(*out), flint::raw(c)); !m)
            return stop(m.error());
        }
        break;
      }
      case Kind::Pow: {
        auto k = small_exponent(pool, n.exp());
        if (!k) return std::nullopt;
        const Poly& b = take(n.base());
        const slong bd = fmpz_poly_degree(flint::raw(b));
        if (bd > 0 && !budget::admit_terms(sat_add(sat_mul(*k, static_cast<uint64_t>(bd)), 1)))
          return std::nullopt;
        // b^k has coefficients of at most k * (bits of b's largest + log2 of its length) bits.
        const uint64_t len = static_cast<uint64_t>(std::max<slong>(1, fmpz_poly_length(flint::raw(b))));
        const uint64_t bits = sat_mul(*k, sat_add(max_bits(b), static_cast<uint64_t>(std::bit_width(len))));
        if (auto a = admitted(bits, sat_add(sat_mul(*k, static_cast<uint64_t>(std::max<slong>(0, bd))), 1)); !a)
          return stop(a.error());
        if (auto s = budget::poll(std::max<uint64_t>(1, bits / 65536)); !s) return stop(s.error());
        fmpz_poly_pow(flint::raw(*out), flint::raw(b), *k);
        break;
      }
      default:
        return std::nullopt;
    }
    kids.clear();
    push_poly_children(pool, n, kids);
    for (ExprId k : kids) release(k);
    polys[id] = std::move(out);
  }
  Poly d;
  fmpz_poly_derivative(flint::raw(d), flint::raw(*polys.at(expr)));

  // Back to an expression: the terms c_i * var^i in ascending degree.
  const slong len = fmpz_poly_length(flint::raw(d));
  std::vector<ExprId> terms;
  Integer c;
  for (slong i = 0; i < len; ++i) {
    const fmpz* ci = fmpz_poly_get_coeff_ptr(flint::raw(d), i);
    if (fmpz_is_zero(ci)) continue;
    fmpz_get_mpz(c.get(), ci);
    if (i == 0) {
      terms.push_back(pool.integer(c));
      continue;
    }
    ExprId power = i == 1 ? var : pool.pow(var, pool.integer(Integer(static_cast<long>(i))));
    if (c.is_one()) {
      terms.push_back(power);
    } else {
      ExprId cn = pool.integer(c);
      terms.push_back(pool.mul({cn, power}));
    }
  }
  if (terms.empty()) return std::optional<ExprId>(pool.integer_i32(0));
  if (terms.size() == 1) return std::optional<ExprId>(terms[0]);
  return std::optional<ExprId>(pool.add(std::move(terms)));
}

}  // namespace tessaryn::diff_impl
