/*
 * Finds radicals such as √2 or ∛5 in an expression, builds one number field ℚ(θ) that holds them,
 * and converts expressions to polynomials or fractions in x over that field and back. The
 * collected radicals are reduced and grouped into a ConstantExtension, whose number_field() yields
 * the field and a table giving the polynomial in θ for each radical node. A conversion needs the
 * table and the field from the same call, because it replaces radical nodes by these images. The
 * last part finds the roots of monic polynomials of degree one or two in such a field.
 */
#include "integrate/risch/constant_ext.h"

#include <gmp.h>

#include <algorithm>

#include "base/panic.h"
#include "budget/budget.h"
#include "integrate/risch/coeff_poly.h"
#include "kernel/walk.h"

namespace tessaryn {

namespace {

const Rational kOne(1, 1);

Rational ri(int64_t n) { return Rational(Integer(static_cast<long>(n))); }

// The exact square root of a non-negative rational whose numerator and
// denominator are perfect squares; nothing otherwise.
std::optional<Rational> rational_sqrt(const Rational& q) {
  if (q.sign() < 0) return std::nullopt;
  // Testing the two parts separately is enough because a fraction in lowest terms is a square only
  // when both parts are: 9/4 gives 3/2, while 2/9 gives nothing. Zero passes and gives zero.
  if (!mpz_perfect_square_p(q.num_ptr()) || !mpz_perfect_square_p(q.den_ptr())) return std::nullopt;
  Integer n, d;
  mpz_sqrt(n.get(), q.num_ptr());
  mpz_sqrt(d.get(), q.den_ptr());
  return Rational(n, d);
}

// The exact m-th root of n > 0 when n is a perfect m-th power.
std::optional<int64_t> exact_root(int64_t n, uint32_t m) {
  if (n <= 0 || m == 0) return std::nullopt;
  Integer v(static_cast<long>(n)), r;
  // mpz_root returns nonzero only when the root is exact, so 27 with m = 3 gives 3 and 28 gives
  // nothing.
  if (mpz_root(r.get(), v.get(), m) == 0) return std::nullopt;
  return r.to_i64();
}

const RatUniPoly* image_of(ExprId node, std::span<const RadicalImage> images) {
  // Nodes are compared by id, so two nodes of equal value, such as sqrt(2) and 2^(1/2), each need
  // their own entry. The pointer returned leads into the caller's table and lasts no longer than
  // it.
  for (const auto& [n, e] : images) {
    if (n == node) return &e;
  }
  return nullptr;
}

ExprId rational_node(const Rational& c, ExprPool& pool) { return pool.rational_from_mpq(c.get()); }

// c·node, the node alone for c = 1.
ExprId times(const Rational& c, ExprId node, ExprPool& pool) {
  if (c == kOne) return node;
  return pool.mul({rational_node(c, pool), node});
}

}  // namespace

namespace exp_case {

bool is_perfect_square(int64_t n) {
  if (n < 0) return false;
  Integer v(static_cast<long>(n));
  return mpz_perfect_square_p(v.get()) != 0;
}

// Zero and negative n are no perfect powers here, since exact_root rejects them, whereas
// is_perfect_square accepts zero.
bool is_perfect_power(int64_t n, uint32_t m) { return exact_root(n, m).has_value(); }

walk::WalkedOutcome collect_radical_constants(ExprId e, const ExprPool& pool, std::vector<SqrtRecord>& sqrts,
                                              std::vector<RadicalRecord>& radicals) {
  // Each shared node once (the records are of distinct nodes, first seen
  // first); a stopped walk records fewer.
  return walk::for_each_node(
      e, pool,
      [&](ExprId id, const ExprData& n) -> bool {
        switch (n.kind()) {
          case Kind::Add:
          case Kind::Mul: return true;
          case Kind::Pow: {
            const ExprData& b = pool.node(n.base());
            const ExprData& p = pool.node(n.exp());
            // Only a^(1/m) with an integer a > 1 and an index m from 2 up to the 32-bit limit is a
            // radical constant here. A power such as 2^(3/2) is not recorded.
            if (b.kind() == Kind::Integer && b.integer().fits_i64() && b.integer().to_i64() > 1 &&
                p.kind() == Kind::Rational && p.rational().num() == 1L && p.rational().den().fits_u64() &&
                p.rational().den().to_u64() > 1 && p.rational().den().to_u64() <= UINT32_MAX) {
              const int64_t a = b.integer().to_i64();
              const uint32_t m = static_cast<uint32_t>(p.rational().den().to_u64());
              // A perfect m-th power is a plain integer in disguise, as 8^(1/3) = 2, and would
              // make t^m − a reducible, so it is left out.
              if (!is_perfect_power(a, m)) {
                if (m == 2) {
                  sqrts.push_back({a, id});
                } else {
                  radicals.push_back({a, m, id});
                }
              }
              return false;
            }
            return true;
          }
          case Kind::Func: {
            if (n.args().size() != 1) return false;
            const ExprData& a = pool.node(n.args()[0]);
            const bool small_int = a.kind() == Kind::Integer && a.integer().fits_i64() && a.integer().to_i64() > 1;
            if (n.name() == "sqrt") {
              if (small_int && !is_perfect_square(a.integer().to_i64())) sqrts.push_back({a.integer().to_i64(), id});
              return false;
            }
            if (n.name() == "cbrt") {
              if (small_int && !is_perfect_power(a.integer().to_i64(), 3))
                radicals.push_back({a.integer().to_i64(), 3, id});
              return false;
            }
            return true;
          }
          default: return false;
        }
      },
      walk::ArithmeticBases{});
}

namespace {

// The extension of the radical constants collected from an expression.
std::optional<ConstantExtension> extension_of(std::vector<SqrtRecord> sqrts, const std::vector<RadicalRecord>& radicals);

}  // namespace

std::expected<std::optional<ConstantExtension>, budget::BudgetError> find_constant_extension_or_stop(ExprId e,
                                                                                                   ExprPool& pool) {
  std::vector<SqrtRecord> sqrts;
  std::vector<RadicalRecord> radicals;
  const walk::WalkedOutcome walked = collect_radical_constants(e, pool, sqrts, radicals);
  // The stop must be tested before the records are used: a stopped walk may have missed radicals,
  // and a field built from the rest would not hold the whole expression.
  if (const budget::BudgetError* stop = walked.stop()) return std::unexpected(*stop);
  return extension_of(std::move(sqrts), radicals);
}

namespace {

std::optional<ConstantExtension> extension_of(std::vector<SqrtRecord> sqrts, const std::vector<RadicalRecord>& radicals) {

  // Reduce every radical a^(1/m): while a is a perfect p-th power for a
  // prime p dividing m, a^(1/m) = (a^(1/p))^(1/(m/p)). 4^(1/4) becomes √2.
  std::vector<RadicalRecord> reduced;
  for (RadicalRecord r : radicals) {
    // The distinct primes of the index, by trial division.
    std::vector<uint32_t> primes;
    for (uint32_t m = r.m, p = 2; m > 1; ++p) {
      // Once p² exceeds what is left of the index, the rest is itself prime and p jumps to it. For
      // m = 12 the loop takes 2, leaves 3, jumps to 3 and ends. The 64-bit product keeps p² from
      // wrapping for large indices.
      if (static_cast<uint64_t>(p) * p > m) p = m;
      if (m % p != 0) continue;
      primes.push_back(p);
      while (m % p == 0) m /= p;
    }
    // Every success starts again from the first prime, since the same prime may divide the index
    // more than once. For 64^(1/12) the prime 2 gives 8^(1/6), then 3 gives 2^(1/2), and the loop
    // ends at index 2.
    for (bool changed = true; changed && r.m > 2;) {
      changed = false;
      for (uint32_t p : primes) {
        // The primes are those of the starting index, so one may no longer divide the reduced
        // index. Skipping r.m == p keeps the index from falling to 1.
        if (r.m % p != 0 || r.m == p) continue;
        if (std::optional<int64_t> root = exact_root(r.a, p)) {
          r.a = *root;
          r.m /= p;
          changed = true;
          break;
        }
      }
    }
    if (r.m == 2) {
      // A radical that came down to index 2 joins the square roots before they are grouped, and
      // keeps its own node, so that 4^(1/4) and sqrt(2) end up in one class.
      sqrts.push_back({r.a, r.node});
    } else {
      reduced.push_back(r);
    }
  }

  ConstantExtension ext;
  if (!reduced.empty()) {
    // Radicals of a higher index are accepted only alone: any square root beside them, or a second
    // radical with another radicand or index after reduction, gives no extension.
    if (!sqrts.empty()) return std::nullopt;
    const RadicalRecord first = reduced[0];
    for (const RadicalRecord& r : reduced) {
      if (r.a != first.a || r.m != first.m) return std::nullopt;
    }
    ext.kind = ConstantExtension::Kind::Radical;
    ext.a = first.a;
    ext.index = first.m;
    ext.node_a = first.node;
    // The image of the generator itself, the polynomial t. The index is at least 3 here, so t[1]
    // exists. Other nodes with the same reduced radical, such as 4^(1/6) beside 2^(1/3), share
    // this image.
    RatUniPoly t(first.m);
    t[1] = kOne;
    for (std::size_t i = 1; i < reduced.size(); ++i) {
      if (reduced[i].node != first.node) ext.aliases.emplace_back(reduced[i].node, t);
    }
    return ext;
  }
  if (sqrts.empty()) return std::nullopt;

  // Square roots in classes: √u and √v generate the same field exactly when
  // u·v is a perfect square, and then √v = (√(uv)/u)·√u.
  struct Member {
    SqrtRecord rec;
    Rational factor;  // of the class representative
  };
  std::vector<std::vector<Member>> classes;
  for (const SqrtRecord& s : sqrts) {
    bool placed = false;
    for (auto& cls : classes) {
      const SqrtRecord& rep = cls[0].rec;
      // The product is formed in big integers because two 64-bit radicands can overflow 64 bits.
      // Comparing with the representative alone is enough, since "u·v is a square" is an
      // equivalence relation on positive integers.
      const Integer uv = Integer(static_cast<long>(rep.n)) * Integer(static_cast<long>(s.n));
      if (mpz_perfect_square_p(uv.get())) {
        Integer root;
        mpz_sqrt(root.get(), uv.get());
        // For the representative 2 and s = 8 the product is 16, its root 4 and the factor 4/2 = 2,
        // that is √8 = 2·√2.
        cls.push_back({s, Rational(root, Integer(static_cast<long>(rep.n)))});
        placed = true;
        break;
      }
    }
    if (!placed) classes.push_back({{s, kOne}});
  }
  // Classes are compared only in pairs, so √2, √3 and √6 count as three classes and give no
  // extension, even though √6 = √2·√3.
  if (classes.size() > 2) return std::nullopt;
  if (classes.size() == 1) {
    ext.kind = ConstantExtension::Kind::OneSqrt;
    // The radicand first seen is kept as it is, not made squarefree. If √8 comes before √2, the
    // field is built on t² − 8 and √2 gets the factor 4/8 = 1/2.
    ext.a = classes[0][0].rec.n;
    ext.node_a = classes[0][0].rec.node;
    for (std::size_t i = 1; i < classes[0].size(); ++i) {
      const Member& m = classes[0][i];
      // The same node is not listed twice, but another node of equal value becomes an alias with
      // factor 1. The stored polynomial is factor·t, which is already an image in this field.
      if (m.rec.node != ext.node_a) ext.aliases.emplace_back(m.rec.node, RatUniPoly{Rational(), m.factor});
    }
    return ext;
  }
  // Ordering the classes by radicand makes a < b whichever was seen first. The radicands differ,
  // as equal ones would share a class, so the divisions by b − a in number_field() are defined.
  // Whole classes are swapped, which keeps the factors with their representatives.
  if (classes[0][0].rec.n > classes[1][0].rec.n) std::swap(classes[0], classes[1]);
  ext.kind = ConstantExtension::Kind::TwoSqrts;
  ext.a = classes[0][0].rec.n;
  ext.b = classes[1][0].rec.n;
  ext.node_a = classes[0][0].rec.node;
  ext.node_b = classes[1][0].rec.node;
  // Aliases of either class: their factor times the image of the class's
  // square root, filled in by number_field(); stored here as the factor
  // in the second slot of a marker vector [class, factor].
  for (int c = 0; c < 2; ++c) {
    const ExprId primary = c == 0 ? ext.node_a : ext.node_b;
    for (std::size_t i = 1; i < classes[static_cast<std::size_t>(c)].size(); ++i) {
      const Member& m = classes[static_cast<std::size_t>(c)][i];
      // In the two-root case this pair is not an image: {0, 2} means twice √a, not 2·t. It must
      // pass through number_field() before a conversion can use it.
      if (m.rec.node != primary) ext.aliases.emplace_back(m.rec.node, RatUniPoly{ri(c), m.factor});
    }
  }
  return ext;
}

}  // namespace

ExprId sqrt_element_to_expr(std::span<const Rational> c, ExprId s, ExprPool& pool) {
  // Only two coefficients are read, so c has to be reduced modulo the quadratic modulus first.
  const Rational c0 = qgcd::coeff(c, 0), c1 = qgcd::coeff(c, 1);
  std::vector<ExprId> terms;
  if (!c0.is_zero()) terms.push_back(rational_node(c0, pool));
  if (!c1.is_zero()) terms.push_back(times(c1, s, pool));
  return build::sum_of(std::move(terms), pool);
}

}  // namespace exp_case

RatUniPoly ConstantExtension::minimal_polynomial() const {
  switch (kind) {
    case Kind::OneSqrt:
      return RatUniPoly{-ri(a), Rational(), kOne};
    case Kind::TwoSqrts: {
      const Rational d = ri(a) - ri(b);
      // With θ = √a + √b, squaring θ² − a − b = 2√(ab) gives t⁴ − 2(a + b)t² + (a − b)². For a = 2
      // and b = 3 this is t⁴ − 10t² + 1.
      return RatUniPoly{d * d, Rational(), ri(-2) * (ri(a) + ri(b)), Rational(), kOne};
    }
    case Kind::Radical: {
      RatUniPoly m(index + 1);
      m[0] = -ri(a);
      m[index] = kOne;
      return m;
    }
  }
  panic("ConstantExtension: kind out of range");
}

std::expected<std::pair<numfield::NumberField, std::vector<RadicalImage>>, numfield::NumberFieldError>
ConstantExtension::number_field() const {
  std::expected<numfield::NumberField, numfield::NumberFieldError> k =
      numfield::NumberField::make(minimal_polynomial());
  if (!k) return std::unexpected(k.error());
  std::vector<RadicalImage> images;
  switch (kind) {
    case Kind::OneSqrt:
      images.emplace_back(node_a, RatUniPoly{Rational(), kOne});
      for (const auto& al : aliases) images.push_back(al);
      break;
    case Kind::Radical: {
      RatUniPoly t(index);
      t[1] = kOne;
      images.emplace_back(node_a, t);
      for (const auto& al : aliases) images.push_back(al);
      break;
    }
    case Kind::TwoSqrts: {
      const Rational A = ri(a), B = ri(b), two(2, 1);
      // These invert θ³ = (a + 3b)√a + (3a + b)√b: subtracting (3a + b)θ leaves 2(b − a)√a, and √b
      // follows by symmetry. For a = 2 and b = 3, √a = (θ³ − 9θ)/2 and √b = (11θ − θ³)/2, whose
      // sum is θ again.
      const RatUniPoly sa{Rational(), -(ri(3) * A + B) / (two * (B - A)), Rational(), kOne / (two * (B - A))};
      const RatUniPoly sb{Rational(), -(A + ri(3) * B) / (two * (A - B)), Rational(), kOne / (two * (A - B))};
      images.emplace_back(node_a, sa);
      images.emplace_back(node_b, sb);
      for (const auto& [node, marker] : aliases) {
        // A zero first slot selects √a and anything else √b; the second slot scales it. With a =
        // 2, the alias √8 becomes twice the image of √2.
        images.emplace_back(node, qgcd::scale(marker[0].is_zero() ? sa : sb, marker[1]));
      }
      break;
    }
  }
  return std::pair{std::move(*k), std::move(images)};
}

ExprId ConstantExtension::element_to_expr(std::span<const Rational> c, ExprPool& pool) const {
  switch (kind) {
    case Kind::OneSqrt:
      return exp_case::sqrt_element_to_expr(c, node_a, pool);
    case Kind::TwoSqrts: {
      const Rational A = ri(a), B = ri(b);
      const Rational c0 = qgcd::coeff(c, 0), c1 = qgcd::coeff(c, 1),
                     c2 = qgcd::coeff(c, 2), c3 = qgcd::coeff(c, 3);
      // The powers of θ are expanded in the basis 1, √a, √b, √a·√b, using θ² = a + b + 2√(ab) and
      // θ³ = (a + 3b)√a + (3a + b)√b. For a = 2 and b = 3, θ² is 5 + 2·√2·√3. Coefficients above
      // c3 are not read, so c must be reduced.
      const Rational ta = c0 + (A + B) * c2;
      const Rational tb = c1 + (A + ri(3) * B) * c3;
      const Rational tc = c1 + (ri(3) * A + B) * c3;
      const Rational td = ri(2) * c2;
      std::vector<ExprId> terms;
      if (!ta.is_zero()) terms.push_back(rational_node(ta, pool));
      if (!tb.is_zero()) terms.push_back(times(tb, node_a, pool));
      if (!tc.is_zero()) terms.push_back(times(tc, node_b, pool));
      if (!td.is_zero()) terms.push_back(times(td, pool.mul({node_a, node_b}), pool));
      return build::sum_of(std::move(terms), pool);
    }
    case Kind::Radical: {
      std::vector<ExprId> terms;
      // Coordinate i belongs to the i-th power of the radical node itself, so ∛2 with coordinates
      // 1, 0, 3 is written as 1 + 3·(∛2)².
      for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i].is_zero()) continue;
        if (i == 0) {
          terms.push_back(rational_node(c[i], pool));
        } else {
          const ExprId pw = i == 1 ? node_a : pool.pow(node_a, pool.integer(Integer(static_cast<unsigned long>(i))));
          terms.push_back(times(c[i], pw, pool));
        }
      }
      return build::sum_of(std::move(terms), pool);
    }
  }
  panic("ConstantExtension: kind out of range");
}

namespace exp_case {

namespace {

// Exponents accepted in conversions: |p| < 2^32, and powers are then bounded
// by the power cap of NfPolyOps::pow_or_stop.
std::optional<int64_t> small_exponent(ExprId p, const ExprPool& pool) {
  const ExprData& n = pool.node(p);
  if (n.kind() != Kind::Integer || !n.integer().fits_i64()) return std::nullopt;
  const int64_t v = n.integer().to_i64();
  // The range also makes the negation of a negative exponent in the callers free of overflow.
  if (v <= -(int64_t{1} << 32) || v >= (int64_t{1} << 32)) return std::nullopt;
  return v;
}

std::optional<NfElem> constant_elem(const ExprData& n, const numfield::NumberField& k) {
  if (n.kind() == Kind::Integer) {
    if (n.integer().fits_i64()) return k.from_i64(n.integer().to_i64());
    // An integer beyond 64 bits goes through the rational route. Nothing means only that the node
    // is no number, and the conversions then go on to its kind.
    return k.coords_of(Rational(n.integer()));
  }
  if (n.kind() == Kind::Rational) return k.coords_of(n.rational());
  return std::nullopt;
}

}  // namespace

namespace {

// The operands a conversion reads below a node: none below x, a radical
// node with an image or a number; the operands of sums and products, the
// base of a power.
auto conversion_operands(ExprId x, std::span<const RadicalImage> images, const ExprPool& pool) {
  return [x, images, &pool](ExprId id, const ExprData& n) -> std::span<const ExprId> {
    // These tests match the first two of the conversions: what is answered directly there has no
    // operands to visit. They come before the kind because a radical is itself a power or a
    // function, which the later cases would refuse.
    if (id == x || image_of(id, images) != nullptr) return {};
    if (n.kind() == Kind::Add || n.kind() == Kind::Mul) return n.ids();
    // Only the base is visited. The exponent is read straight from its node by small_exponent and
    // has no entry in the memo.
    if (n.kind() == Kind::Pow) return n.ids().first(1);
    (void)pool;
    return {};
  };
}

}  // namespace

// Both conversions walk the DAG once (each shared node converted once,
// budget polls between nodes and inside the products); a stop of the walk
// or of a product or power ends the conversion with the budget's refusal.
std::expected<std::optional<NfPoly>, budget::BudgetError> expr_to_ext_poly_or_stop(
    ExprId e, ExprId x, std::span<const RadicalImage> images, const numfield::NumberField& k, const ExprPool& pool) {
  // The result has three forms: an error for a budget stop, an empty optional when e is not a
  // polynomial in x over k, and the polynomial. The callback can only answer nothing, so this
  // variable tells a stop inside a product or power from a real refusal.
  std::optional<budget::BudgetError> stop;
  const auto p = walk::post_order_compute<NfPoly>(
      e, pool,
      [&](ExprId id, const ExprData& n, const walk::NodeMemo<NfPoly>& memo) -> std::optional<NfPoly> {
        if (id == x) return NfPoly{NfElem{}, k.from_i64(1)};
        if (const RatUniPoly* img = image_of(id, images)) return NfPoly{k.reduce(*img)};
        // Trimming turns the constant 0 into the empty polynomial, whose degree is negative; the
        // test for negative powers relies on this.
        if (std::optional<NfElem> c = constant_elem(n, k)) return NfPolyOps::trim(NfPoly{*c});
        // The power of a converted node; a stop ends the walk with nothing
        // and is kept in `stop`.
        auto power = [&](const NfPoly& b, uint64_t m) -> std::optional<NfPoly> {
          auto pw = NfPolyOps::pow_or_stop(k, b, m);
          if (!pw) {
            stop = pw.error();
            return std::nullopt;
          }
          return std::move(*pw);
        };
        switch (n.kind()) {
          case Kind::Add: {
            NfPoly acc;
            for (ExprId a : n.args()) acc = NfPolyOps::add(k, acc, memo.at(a));
            return acc;
          }
          case Kind::Mul: {
            NfPoly acc{k.from_i64(1)};
            for (ExprId a : n.args()) {
              auto next = NfPolyOps::mul_or_stop(k, acc, memo.at(a));
              if (!next) {
                stop = next.error();
                return std::nullopt;
              }
              acc = std::move(*next);
            }
            return acc;
          }
          case Kind::Pow: {
            std::optional<int64_t> pe = small_exponent(n.exp(), pool);
            if (!pe) return std::nullopt;
            const NfPoly& b = memo.at(n.base());
            if (*pe >= 0) return power(b, static_cast<uint64_t>(*pe));
            // Only a constant can be inverted and stay a polynomial: (√2)^(−1) becomes √2/2, while
            // x^(−1) is refused. Zero has a negative degree and is refused here too.
            if (NfPolyOps::degree(b) != 0) return std::nullopt;
            std::optional<NfElem> inv = k.inverse(b[0]);
            if (!inv) return std::nullopt;
            return power(NfPoly{*inv}, static_cast<uint64_t>(-*pe));
          }
          default:
            return std::nullopt;
        }
      },
      conversion_operands(x, images, pool));
  if (!p) return std::unexpected(p.error().refusal);
  // This has to come before the return, or a stop inside an operation would look like an
  // expression that is no polynomial.
  if (stop) return std::unexpected(*stop);
  return *p;
}

std::expected<std::optional<std::pair<NfPoly, NfPoly>>, budget::BudgetError> expr_to_ext_fraction_or_stop(
    ExprId e, ExprId x, std::span<const RadicalImage> images, const numfield::NumberField& k, const ExprPool& pool) {
  using Fraction = std::pair<NfPoly, NfPoly>;
  // Fractions are pairs of numerator and denominator that are never reduced to lowest terms. The
  // denominator starts as 1 for x, radicals and numbers.
  const NfPoly one{k.from_i64(1)};
  std::optional<budget::BudgetError> stop;
  const auto f = walk::post_order_compute<Fraction>(
      e, pool,
      [&](ExprId id, const ExprData& n, const walk::NodeMemo<Fraction>& memo) -> std::optional<Fraction> {
        if (id == x) return Fraction{NfPoly{NfElem{}, k.from_i64(1)}, one};
        if (const RatUniPoly* img = image_of(id, images)) return Fraction{NfPoly{k.reduce(*img)}, one};
        if (std::optional<NfElem> c = constant_elem(n, k)) return Fraction{NfPolyOps::trim(NfPoly{*c}), one};
        // a·b, or nothing with the stop kept in `stop`.
        auto product = [&](const NfPoly& a, const NfPoly& b) -> std::optional<NfPoly> {
          auto r = NfPolyOps::mul_or_stop(k, a, b);
          if (!r) {
            stop = r.error();
            return std::nullopt;
          }
          return std::move(*r);
        };
        switch (n.kind()) {
          case Kind::Add: {
            NfPoly an, ad = one;
            for (ExprId a : n.args()) {
              const Fraction& f = memo.at(a);
              // Each term is added by cross-multiplication, and all three products are formed from
              // the old pair before either part changes. Two terms 1/x give 1/x and then 2x/x²;
              // the common factor stays.
              std::optional<NfPoly> l = product(an, f.second);
              if (!l) return std::nullopt;
              std::optional<NfPoly> r = product(f.first, ad);
              if (!r) return std::nullopt;
              std::optional<NfPoly> d = product(ad, f.second);
              if (!d) return std::nullopt;
              an = NfPolyOps::add(k, *l, *r);
              ad = std::move(*d);
            }
            return Fraction{std::move(an), std::move(ad)};
          }
          case Kind::Mul: {
            NfPoly an = one, ad = one;
            for (ExprId a : n.args()) {
              const Fraction& f = memo.at(a);
              std::optional<NfPoly> nn = product(an, f.first);
              if (!nn) return std::nullopt;
              std::optional<NfPoly> nd = product(ad, f.second);
              if (!nd) return std::nullopt;
              an = std::move(*nn);
              ad = std::move(*nd);
            }
            return Fraction{std::move(an), std::move(ad)};
          }
          case Kind::Pow: {
            std::optional<int64_t> pe = small_exponent(n.exp(), pool);
            if (!pe) return std::nullopt;
            const Fraction& f = memo.at(n.base());
            // A negative power swaps the two parts, so a zero numerator would end up as the
            // denominator; it is refused before any work is done.
            if (*pe < 0 && NfPolyOps::degree(f.first) < 0) return std::nullopt;
            const uint64_t mag = *pe < 0 ? static_cast<uint64_t>(-*pe) : static_cast<uint64_t>(*pe);
            auto pn = NfPolyOps::pow_or_stop(k, f.first, mag);
            if (!pn) {
              stop = pn.error();
              return std::nullopt;
            }
            auto pd = NfPolyOps::pow_or_stop(k, f.second, mag);
            if (!pd) {
              stop = pd.error();
              return std::nullopt;
            }
            // An empty inner optional is a power declined without a budget stop, so the expression
            // is simply not converted.
            if (!*pn || !*pd) return std::nullopt;
            // For (1/x)^(−2) the parts are raised to 2, giving 1 and x², and swapped to x²/1.
            if (*pe < 0) return Fraction{std::move(**pd), std::move(**pn)};
            return Fraction{std::move(**pn), std::move(**pd)};
          }
          default:
            return std::nullopt;
        }
      },
      conversion_operands(x, images, pool));
  if (!f) return std::unexpected(f.error().refusal);
  if (stop) return std::unexpected(*stop);
  return *f;
}

namespace {

template <class ElemToExpr>
ExprId poly_to_expr_with(const NfPoly& p, ExprId x, ExprPool& pool, ElemToExpr&& elem) {
  std::vector<ExprId> terms;
  const ExprId one = pool.integer_i32(1);
  for (std::size_t j = 0; j < p.size(); ++j) {
    // Zero coefficients are dropped after trimming, so a gap in the polynomial leaves no term in
    // the sum.
    const RatUniPoly c = qgcd::trimmed(p[j]);
    if (c.empty()) continue;
    const ExprId cj = elem(c);
    if (j == 0) {
      terms.push_back(cj);
    } else {
      const ExprId xp = j == 1 ? x : pool.pow(x, pool.integer(Integer(static_cast<unsigned long>(j))));
      // A coefficient whose node is the integer 1 is left out, which gives x² and not 1·x². The
      // constant term above keeps its 1.
      terms.push_back(cj == one ? xp : pool.mul({cj, xp}));
    }
  }
  return build::sum_of(std::move(terms), pool);
}

bool is_one_constant(const NfPoly& d) {
  // The degree test comes first so that d[0] exists when it is read. An empty polynomial also
  // answers true, and the fraction is then written as its numerator alone.
  if (NfPolyOps::degree(d) > 0) return false;
  if (NfPolyOps::degree(d) < 0) return true;
  const RatUniPoly c = qgcd::trimmed(d[0]);
  return c.size() == 1 && c[0] == kOne;
}

}  // namespace

ExprId ext_poly_to_expr(const NfPoly& p, ExprId x, const ConstantExtension& ext, ExprPool& pool) {
  return poly_to_expr_with(p, x, pool, [&](const RatUniPoly& c) { return ext.element_to_expr(c, pool); });
}

ExprId ext_fraction_to_expr(const NfPoly& num, const NfPoly& den, ExprId x, const ConstantExtension& ext,
                            ExprPool& pool) {
  const ExprId n = ext_poly_to_expr(num, x, ext, pool);
  // Only the denominator 1 is dropped; any other constant stays as a factor to the power −1.
  if (is_one_constant(den)) return n;
  return pool.mul({n, pool.pow(ext_poly_to_expr(den, x, ext, pool), pool.integer_i32(-1))});
}

std::expected<std::optional<NfPoly>, budget::BudgetError> expr_to_sqrt_poly_or_stop(ExprId e, ExprId x, ExprId s,
                                                                                    const numfield::NumberField& k,
                                                                                    const ExprPool& pool) {
  // The table holds only s, mapped to the generator t, so k must be the field whose generator is
  // that square root. Another node for the same root has no image and ends the conversion with
  // nothing.
  const RadicalImage img{s, RatUniPoly{Rational(), kOne}};
  return expr_to_ext_poly_or_stop(e, x, std::span<const RadicalImage>(&img, 1), k, pool);
}

std::expected<std::optional<std::pair<NfPoly, NfPoly>>, budget::BudgetError> expr_to_sqrt_fraction_or_stop(
    ExprId e, ExprId x, ExprId s, const numfield::NumberField& k, const ExprPool& pool) {
  const RadicalImage img{s, RatUniPoly{Rational(), kOne}};
  return expr_to_ext_fraction_or_stop(e, x, std::span<const RadicalImage>(&img, 1), k, pool);
}

ExprId sqrt_poly_to_expr(const NfPoly& p, ExprId x, ExprId s, ExprPool& pool) {
  return poly_to_expr_with(p, x, pool, [&](const RatUniPoly& c) { return sqrt_element_to_expr(c, s, pool); });
}

ExprId sqrt_fraction_to_expr(const NfPoly& num, const NfPoly& den, ExprId x, ExprId s, ExprPool& pool) {
  const ExprId n = sqrt_poly_to_expr(num, x, s, pool);
  if (is_one_constant(den)) return n;
  return pool.mul({n, pool.pow(sqrt_poly_to_expr(den, x, s, pool), pool.integer_i32(-1))});
}

}  // namespace exp_case

namespace number_field {

NfDescriptor descriptor_of(const ConstantExtension& ext) {
  // Only a single square root gets the quadratic tag, with its radicand as the value;
  // roots_deg_le2 checks that value against the modulus before it uses the closed formula.
  if (ext.kind == ConstantExtension::Kind::OneSqrt) return NfDescriptor{kQuadraticFieldTag, ext.a};
  return NfDescriptor{kGeneralFieldTag, 0};
}

namespace {

// A square root of δ = x + y√d in ℚ(√d) as u + v√d: (u + v√d)² = u² + dv² +
// 2uv·√d.
std::optional<NfElem> sqrt_in_quadratic_field(const numfield::NumberField& k, const NfElem& delta, int64_t dv) {
  const Rational d = ri(dv);
  const Rational x = qgcd::coeff(delta, 0), y = qgcd::coeff(delta, 1);
  if (!y.is_zero()) {
    // From u² + dv² = x and 2uv = y follows u² = (x ± ν)/2 with ν² = x² − dy². Without a rational
    // ν there is no root.
    std::optional<Rational> nu = rational_sqrt(x * x - d * y * y);
    if (!nu) return std::nullopt;
    // Both signs are needed. For 3 + 2√2, ν is 1; the plus sign gives u² = 2, no rational square,
    // and the minus sign gives u = 1 and v = 1, so the root is 1 + √2.
    for (int sign : {1, -1}) {
      const Rational u = sign > 0 ? x + *nu : x - *nu;
      if (u.sign() < 0) continue;
      std::optional<Rational> pi = rational_sqrt(u / Rational(2, 1));
      if (!pi || pi->is_zero()) continue;
      return k.reduce(RatUniPoly{*pi, y / (Rational(2, 1) * *pi)});
    }
    return std::nullopt;
  }
  // With y = 0 one of u and v must vanish, so x is either a square or d times a square. For d = 2
  // and x = 8 the second case gives 2√2. Dividing by d needs d ≠ 0, which the caller has checked.
  if (std::optional<Rational> r = rational_sqrt(x)) return k.reduce(RatUniPoly{*r});
  if (std::optional<Rational> r2 = rational_sqrt(x / d); !x.is_zero() && r2) return RatUniPoly{Rational(), *r2};
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::vector<NfElem>>, budget::BudgetError> roots_deg_le2(const numfield::NumberField& k,
                                                                                    const NfPoly& p_in,
                                                                                    NfDescriptor descriptor) {
  const NfPoly p = NfPolyOps::trim(p_in);
  const int64_t g = NfPolyOps::degree(p);
  // An empty result covers inputs outside this range, polynomials that are not monic and
  // quadratics for which no square root was obtained, so it does not by itself prove that there
  // are no roots.
  if (g < 1 || g > 2) return std::nullopt;
  if (!qgcd::equal(p.back(), RatUniPoly{kOne})) return std::nullopt;  // not monic
  if (g == 1) return std::vector<NfElem>{k.neg(p[0])};
  const NfElem c = p[0], b = p[1];
  const NfElem delta = k.sub(k.mul(b, b), k.mul(c, k.from_i64(4)));
  std::optional<NfElem> sigma;
  if (numfield::NumberField::is_zero(delta)) {
    // A zero discriminant needs no root search and works for any descriptor; the double root −b/2
    // is then returned twice.
    sigma = NfElem{};
  } else if (descriptor.tag == kQuadraticFieldTag) {
    // K must be ℚ(√d) itself: modulus t² − d.
    if (descriptor.value == 0 || !qgcd::equal(k.modulus(), RatUniPoly{-ri(descriptor.value), Rational(), kOne}))
      return std::nullopt;
    sigma = sqrt_in_quadratic_field(k, delta, descriptor.value);
  } else if (descriptor.tag == kGeneralFieldTag) {
    NfPolyOps::SqrtOutcome r = NfPolyOps::sqrt(k, delta);
    // The stop is tested before the kind, so that a search cut short by the budget is not taken
    // for a missing root.
    if (r.stop) return std::unexpected(*r.stop);
    if (r.kind == NfPolyOps::SqrtOutcome::Kind::Root) sigma = r.root;
  }
  if (!sigma) return std::nullopt;
  const NfElem half = k.coords_of(Rational(1, 2));
  const NfElem n = k.neg(b);
  // The quadratic formula with a = 1. Over ℚ(√2), t² − 2t − 1 has discriminant 8 and square root
  // 2√2, which gives 1 + √2 and 1 − √2.
  return std::vector<NfElem>{k.mul(k.add(n, *sigma), half), k.mul(k.sub(n, *sigma), half)};
}

}  // namespace number_field
}  // namespace tessaryn
