/*
 * Solves one polynomial equation in two integer unknowns by sorting it on its degree and the signs
 * of its coefficients. solve reads the coefficients into a map, answers linear equations by the
 * extended Euclidean algorithm, and sends squares of equal sign to circle_points and squares of
 * opposite sign to solve_pell. solve_pell asks pell_convergent first for the unit and then for a
 * solution with the wanted right side; values of D up to 62 bits take the machine-word path. Long
 * loops poll the budget, and a stop travels up as a Stopped error, apart from the answer that
 * there is no solution.
 */
#include "solver/diophantine/diophantine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"
#include "nt/number_theory.h"
#include "poly/groebner/gbpoly.h"

namespace tessaryn::diophantine {

namespace {

using Result = std::expected<DiophantineSolution, DiophantineError>;

constexpr std::size_t kMaxConvergents = 500000;
constexpr uint64_t kMaxParticularY = 2000000;

bool is_square(const Integer& n) { return n.sign() >= 0 && mpz_perfect_square_p(n.get()) != 0; }
Integer isqrt(const Integer& n) {
  Integer r;
  mpz_sqrt(r.get(), n.get());
  return r;
}
Integer absi(const Integer& n) { return n.abs(); }
// n / d when d divides n.
std::optional<Integer> exact_div(const Integer& n, const Integer& d) {
  // The divisibility test must come first: mpz_divexact gives a correct quotient only when the
  // division leaves no remainder.
  if (mpz_divisible_p(n.get(), d.get()) == 0) return std::nullopt;
  Integer q;
  mpz_divexact(q.get(), n.get(), d.get());
  return q;
}
// For callers that already know d divides n and is not zero; the optional is dereferenced without
// a test.
Integer divx(const Integer& n, const Integer& d) { return *exact_div(n, d); }

// A Gaussian integer re + im·i. Its norm re² + im² is multiplicative under gmul, which is why a
// product of factors with norms n1 and n2 is a point on the circle for n1·n2.
struct Gauss {
  Integer re, im;
};
Gauss gmul(const Gauss& a, const Gauss& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// The product of the matrices [[a_i, 1], [1, 0]] for i in [lo, hi), by
// binary splitting: [[h, h'], [k, k']] of the convergent of the last term.
struct Mat2 {
  Integer a, b, c, d;
};
Mat2 mat_mul(const Mat2& x, const Mat2& y) {
  Mat2 r;
  mpz_mul(r.a.get(), x.a.get(), y.a.get());
  mpz_addmul(r.a.get(), x.b.get(), y.c.get());
  mpz_mul(r.b.get(), x.a.get(), y.b.get());
  mpz_addmul(r.b.get(), x.b.get(), y.d.get());
  mpz_mul(r.c.get(), x.c.get(), y.a.get());
  mpz_addmul(r.c.get(), x.d.get(), y.c.get());
  mpz_mul(r.d.get(), x.c.get(), y.b.get());
  mpz_addmul(r.d.get(), x.d.get(), y.d.get());
  return r;
}
// Short runs of terms are multiplied in place by the convergent recurrence
// (column 0 becomes a·column 0 + column 1): while the entries are small a
// product tree would spend its time allocating temporaries.
constexpr std::size_t kLeafTerms = 48;
// Matrix products do not commute, so the left half must stay on the left in the split. For the
// terms 2, 1, 1, 1 of √7 the product is [[8, 5], [3, 2]], whose first column is the convergent
// 8/3. An empty range gives the identity.
Mat2 term_product(const std::vector<uint64_t>& terms, std::size_t lo, std::size_t hi) {
  if (hi - lo <= kLeafTerms) {
    Mat2 m{Integer(1), Integer(0), Integer(0), Integer(1)};
    for (std::size_t i = lo; i < hi; ++i) {
      const unsigned long a = static_cast<unsigned long>(terms[i]);
      mpz_addmul_ui(m.b.get(), m.a.get(), a);
      mpz_swap(m.a.get(), m.b.get());
      mpz_addmul_ui(m.d.get(), m.c.get(), a);
      mpz_swap(m.c.get(), m.d.get());
    }
    return m;
  }
  const std::size_t mid = lo + (hi - lo) / 2;
  return mat_mul(term_product(terms, lo, mid), term_product(terms, mid, hi));
}

// pell_convergent for D below 2^62: the expansion in machine words (m and d
// stay below 2·√D), the convergent itself from its terms by binary
// splitting.
std::expected<std::optional<std::pair<Integer, Integer>>, DiophantineError> pell_convergent_small(
    uint64_t D, const Integer& target) {
  using Answer = std::optional<std::pair<Integer, Integer>>;
  // The floating-point root can be off by rounding; the two loops bring it to the exact floor. The
  // square test and the end-of-period test below both rely on that exact value.
  uint64_t a0 = static_cast<uint64_t>(std::sqrt(static_cast<long double>(D)));
  while (a0 * a0 > D) --a0;
  while ((a0 + 1) * (a0 + 1) <= D) ++a0;
  if (a0 * a0 == D) return Answer{};
  std::vector<uint64_t> terms{a0};
  // |d| stays below 2·√D, so a target outside 64 bits is never met.
  const std::optional<int64_t> small_target =
      mpz_fits_slong_p(target.get()) ? std::optional<int64_t>(mpz_get_si(target.get())) : std::nullopt;
  // State of the expansion: the current complete quotient is (√D + m) / d. For D = 7 the d values
  // run 3, 2, 3, 1, so the signed values are -3, 2, -3, 1. A target of 1 is met at the fourth
  // step, by 8/3: 64 - 7·9 = 1.
  int64_t m = 0, d = 1;
  uint64_t a = a0;
  int periods = 0;
  for (std::size_t step = 0; step < kMaxConvergents; ++step) {
    // Each poll charges the steps since the last one, so a step limit
    // counts the terms of the expansion.
    if ((step & 4095) == 4095)
      if (auto stop = budget::poll(4096); !stop) return std::unexpected(DiophantineError::stopped(stop.error()));
    m = d * static_cast<int64_t>(a) - m;
    // D − m² lies within ±2^62: the product needs 128 bits, the quotient not.
    d = static_cast<int64_t>(static_cast<__int128>(D) - static_cast<__int128>(m) * m) / d;
    if (d == 0) return Answer{};
    // This is h² - D·k² for the convergent made of the terms collected so far; the sign
    // alternates, starting negative because a0² is below D.
    const int64_t value = step % 2 == 0 ? -d : d;
    if (small_target ? value == *small_target : false) {
      // The large integers are built only on a match, so an unsuccessful search never multiplies
      // them.
      const Mat2 p = term_product(terms, 0, terms.size());
      return Answer(std::pair{p.a, p.c});
    }
    a = static_cast<uint64_t>((static_cast<int64_t>(a0) + m) / d);
    // A term equal to 2·a0 closes a period. Two periods are needed because an odd period ends on
    // -1 first: for D = 2 the values are -1 and then 1, the unit 3/2 coming from the second
    // period. The match is tested before this line, so the last value of a period is not skipped.
    if (a == 2 * a0 && ++periods == 2) return Answer{};
    terms.push_back(a);
  }
  return Answer{};
}

// The first convergent h/k of √D with h² − D·k² = target, searched over two
// periods of the continued fraction (and at most kMaxConvergents terms).
std::expected<std::optional<std::pair<Integer, Integer>>, DiophantineError> pell_convergent(const Integer& D,
                                                                                             const Integer& target) {
  using Answer = std::optional<std::pair<Integer, Integer>>;
  if (D.sign() <= 0 || is_square(D)) return Answer{};
  if (mpz_sizeinbase(D.get(), 2) <= 62) return pell_convergent_small(D.to_u64(), target);
  const Integer a0 = isqrt(D);
  const Integer two_a0 = a0 * Integer(2);
  Integer m(0), d(1), a = a0;
  Integer h_prev(1), h = a0, k_prev(0), k(1);
  int periods = 0;
  // h_j² − D·k_j² = (−1)^(j+1)·d_(j+1): each convergent is tested on the
  // small d of the expansion instead of its own square.
  for (std::size_t step = 0; step < kMaxConvergents; ++step) {
    if ((step & 1023) == 1023)
      if (auto stop = budget::poll(1024); !stop) return std::unexpected(DiophantineError::stopped(stop.error()));
    m = d * a - m;
    // The division is exact at each step: d divides D - m² throughout the expansion, which divx
    // depends on.
    d = divx(D - m * m, d);
    if (d.sign() == 0) return Answer{};
    const bool match = step % 2 == 0 ? (-d) == target : d == target;
    if (match) return Answer(std::pair{h, k});
    // Using a0 in place of √D does not change the quotient: m is an integer and d a positive one,
    // so both have the same floor.
    Integer num = a0 + m;
    mpz_fdiv_q(a.get(), num.get(), d.get());
    if (a == two_a0 && ++periods == 2) return Answer{};
    // Both new values need the old h and k, so they are computed before the moves below shift the
    // pair along.
    Integer hn = a * h + h_prev, kn = a * k + k_prev;
    h_prev = std::move(h);
    h = std::move(hn);
    k_prev = std::move(k);
    k = std::move(kn);
  }
  return Answer{};
}

ExprId num(ExprPool& pool, const Integer& v) { return pool.integer(v); }

Result solve_pell(ExprPool& pool, Integer first, Integer D, Integer N) {
  DiophantineSolution out;
  const Integer g = first.gcd(D).gcd(absi(N));
  first = divx(first, g);
  D = divx(D, g);
  N = divx(N, g);
  // After the first reduction the three numbers have no common factor, so an h above 1 cannot
  // divide N. For 2x² - 4y² = 3, h is 2, the left side is even, and there is no solution.
  const Integer h = first.gcd(D);
  if (!exact_div(N, h)) return out;  // NoSolution
  first = divx(first, h);
  D = divx(D, h);
  N = divx(N, h);
  if (!first.is_one())
    return std::unexpected(DiophantineError::unsupported(
        "Pell-type equation must reduce to x² - D·y² = N (leading x² coefficient 1 after gcd)"));
  auto unit = pell_convergent(D, Integer(1));
  if (!unit) return std::unexpected(unit.error());
  if (!*unit)
    return std::unexpected(DiophantineError::unsupported("no fundamental unit (D may be a perfect square)"));
  // These are references into unit, which has to stay alive and unchanged until the values are
  // written to out.pell.
  const auto& [ux, uy] = **unit;
  if (N.is_one()) {
    out.kind = DiophantineSolution::Kind::PellFundamental;
    out.pell = {num(pool, D), num(pool, ux), num(pool, uy)};
    return out;
  }
  auto part = pell_convergent(D, N);
  if (!part) return std::unexpected(part.error());
  std::optional<std::pair<Integer, Integer>> found = *part;
  if (!found) {
    // For |N| < √D every solution with gcd(X, Y) = f is f times a convergent
    // solution of X² − D·Y² = N/f²: without one there is no solution.
    if (N * N < D) {
      auto fac = nt::factor(absi(N), "diophantine");
      if (!fac) {
        if (fac.error().budget()) return std::unexpected(DiophantineError::stopped(*fac.error().budget()));
        return std::unexpected(DiophantineError::unsupported(fac.error().message()));
      }
      // Every f with f² | N, by the exponents.
      std::vector<Integer> fs{Integer(1)};
      // Each prime p with exponent e contributes the powers p^i with 2i <= e. For 72 = 2³·3² the
      // list becomes 1, 2 and then 1, 3, 2, 6, whose squares all divide 72.
      for (const auto& [p, e] : fac->factors) {
        std::vector<Integer> next;
        for (const Integer& f : fs) {
          Integer q = f;
          for (uint64_t i = 0; 2 * i <= e; ++i) {
            next.push_back(q);
            q *= p;
          }
        }
        fs = std::move(next);
      }
      bool exists = false;
      for (const Integer& f : fs) {
        // f = 1 is the search for N itself, which has just failed.
        if (f.is_one()) continue;
        auto c = pell_convergent(D, divx(N, f * f));
        if (!c) return std::unexpected(c.error());
        // A hit only proves that a solution exists; the pair reported comes from the scan below.
        // For D = 19, N = 4 no convergent gives 4, but f = 2 asks for 1 and finds it, and the scan
        // then stops at y = 0 with the solution (2, 0).
        if (*c) {
          exists = true;
          break;
        }
      }
      if (!exists) return out;  // decided: NoSolution
    }
    // The scan goes upwards, so a hit has the smallest y >= 0. A negative N makes v negative for
    // small y, and those values are passed over.
    for (uint64_t y = 0; y <= kMaxParticularY; ++y) {
      if ((y & 4095) == 4095)
        if (auto stop = budget::poll(4096); !stop) return std::unexpected(DiophantineError::stopped(stop.error()));
      const Integer Y(static_cast<unsigned long>(y));
      const Integer v = N + D * Y * Y;
      if (v.sign() >= 0 && is_square(v)) {
        found = std::pair{isqrt(v), Y};
        break;
      }
    }
  }
  if (!found) return std::unexpected(DiophantineError::no_integer_solution());
  out.kind = DiophantineSolution::Kind::PellGeneralized;
  out.pell = {num(pool, D), num(pool, N), num(pool, found->first), num(pool, found->second),
              num(pool, ux), num(pool, uy)};
  return out;
}

}  // namespace

std::expected<std::vector<std::array<Integer, 2>>, DiophantineError> circle_points(const Integer& n) {
  using Points = std::vector<std::array<Integer, 2>>;
  if (n.sign() < 0) return Points{};
  if (n.sign() == 0) return Points{{Integer(0), Integer(0)}};
  auto fac = nt::factor(n, "diophantine");
  if (!fac) {
    if (fac.error().budget()) return std::unexpected(DiophantineError::stopped(*fac.error().budget()));
    return std::unexpected(DiophantineError::unsupported(fac.error().message()));
  }
  // The part shared by every representation: the powers of 1 + i for the prime 2, and the plain
  // integer factors from primes 3 mod 4. Neither offers a choice between a factor and its
  // conjugate that would change the point beyond sign and order.
  Gauss base{Integer(1), Integer(0)};
  // Per prime p ≡ 1 (mod 4): its Gaussian prime x + y·i and exponent.
  std::vector<std::pair<Gauss, uint64_t>> splits;
  for (const auto& [p, e] : fac->factors) {
    if (p == 2) {
      for (uint64_t i = 0; i < e; ++i) base = gmul(base, {Integer(1), Integer(1)});
      continue;
    }
    const unsigned long r4 = mpz_fdiv_ui(p.get(), 4);
    // Such a prime stays prime among the Gaussian integers, so it must divide both coordinates,
    // and its exponent in n must be even. For n = 45 = 3²·5 the base is scaled by 3, and the
    // points are (3, 6) and (6, 3).
    if (r4 == 3) {
      if (e % 2 == 1) return Points{};  // decided: no point
      Integer s;
      mpz_pow_ui(s.get(), p.get(), static_cast<unsigned long>(e / 2));
      base = {base.re * s, base.im * s};
      continue;
    }
    // A square root r of −1 (r <= p/2) from the least non-residue, then the
    // Euclid descent on (p, r).
    Integer z0(2), pm1 = p - Integer(1), half, exp4, t;
    // For p = 13 the exponents are 6 and 3. 2^6 = 12 = -1 (mod 13) shows that 2 is a non-residue,
    // 2³ = 8 is a root of -1, and folding it below p/2 gives 5. The descent goes from (13, 5) to
    // (5, 3), where 9 <= 13 stops it; 13 - 9 = 4 is a square, so the Gaussian prime is 3 + 2i.
    mpz_fdiv_q_2exp(half.get(), pm1.get(), 1);
    mpz_fdiv_q_2exp(exp4.get(), pm1.get(), 2);
    for (;; z0 += Integer(1)) {
      if (auto stop = budget::poll(); !stop) return std::unexpected(DiophantineError::stopped(stop.error()));
      Integer v;
      mpz_powm(v.get(), z0.get(), half.get(), p.get());
      if (v == pm1) break;
    }
    mpz_powm(t.get(), z0.get(), exp4.get(), p.get());
    Integer r = t;
    Integer phalf;
    mpz_fdiv_q_2exp(phalf.get(), p.get(), 1);
    if (r > phalf) r = p - r;
    Integer u = p, v = r;
    while (v * v > p) {
      Integer w;
      mpz_fdiv_r(w.get(), u.get(), v.get());
      u = std::move(v);
      v = std::move(w);
    }
    const Integer rest = p - v * v;
    if (!is_square(rest)) panic("diophantine: the descent of a prime 1 mod 4 did not end in a square");
    splits.push_back({Gauss{v, isqrt(rest)}, e});
  }
  // The representation chosen first, then every product of π^k·π̄^(e−k).
  Gauss first = base;
  for (const auto& [pi, e] : splits)
    for (uint64_t i = 0; i < e; ++i) first = gmul(first, pi);
  // Each prime multiplies the list by e + 1 choices of how many factors are conjugated. For n = 25
  // with π = 2 + i the three products are 3 - 4i, 5 and 3 + 4i.
  std::vector<Gauss> all{base};
  for (const auto& [pi, e] : splits) {
    std::vector<Gauss> pw{Gauss{Integer(1), Integer(0)}}, cw{Gauss{Integer(1), Integer(0)}};
    for (uint64_t k = 0; k < e; ++k) {
      pw.push_back(gmul(pw.back(), pi));
      cw.push_back(gmul(cw.back(), Gauss{pi.re, -pi.im}));
    }
    std::vector<Gauss> next;
    for (const Gauss& z : all) {
      for (uint64_t k = 0; k <= e; ++k) {
        if ((next.size() & 1023) == 1023)
          if (auto stop = budget::poll(1024); !stop) return std::unexpected(DiophantineError::stopped(stop.error()));
        next.push_back(gmul(z, gmul(pw[k], cw[e - k])));
      }
    }
    all = std::move(next);
  }
  // Dropping signs and sorting the coordinates maps products that differ by a unit or by
  // conjugation to one pair, so 3 + 4i and 3 - 4i both become (3, 4).
  auto pair_of = [](const Gauss& z) {
    Integer a = z.re.abs(), b = z.im.abs();
    if (b < a) std::swap(a, b);
    return std::array<Integer, 2>{a, b};
  };
  Points out;
  const std::array<Integer, 2> f = pair_of(first);
  out.push_back(f);
  if (f[0] != f[1]) out.push_back({f[1], f[0]});
  // The set removes duplicates and sorts by the smaller coordinate. For n = 25 the chosen pair
  // gives (3, 4), (4, 3), and the set holds only (0, 5), which adds (0, 5), (5, 0). A pair with
  // equal coordinates is listed once.
  std::set<std::array<Integer, 2>> rest;
  for (const Gauss& z : all) {
    std::array<Integer, 2> pr = pair_of(z);
    if (pr != f) rest.insert(std::move(pr));
  }
  for (const auto& pr : rest) {
    out.push_back(pr);
    if (pr[0] != pr[1]) out.push_back({pr[1], pr[0]});
  }
  return out;
}

std::expected<DiophantineSolution, DiophantineError> solve(ExprPool& pool, ExprId equation,
                                                           std::span<const ExprId> vars) {
  using groebner::GbPoly;
  // The kind starts as NoSolution, so returning out untouched reports a decided absence of
  // solutions, not an error.
  DiophantineSolution out;
  if (vars.size() != 2)
    return std::unexpected(DiophantineError::unsupported("exactly two variables are required"));
  // One symbol named twice would be read as two independent unknowns.
  if (vars[0] == vars[1])
    return std::unexpected(DiophantineError::invalid("the two variables must be distinct symbols"));
  auto p = GbPoly::from_expr(equation, vars, 2, pool);
  if (!p) {
    if (const budget::BudgetError* stop = p.error().budget_refusal())
      return std::unexpected(DiophantineError::stopped(*stop));
    return std::unexpected(DiophantineError::invalid(p.error().message()));
  }
  std::map<std::pair<uint32_t, uint32_t>, Integer> c;
  uint64_t degree = 0;
  for (const groebner::GbTerm& t : p->terms()) {
    // A fractional coefficient is refused, not scaled away, so the numerator alone is the
    // coefficient from here on.
    if (!(t.coeff.den() == Integer(1))) return std::unexpected(DiophantineError::non_integer());
    c[{t.exp[0], t.exp[1]}] = t.coeff.num();
    degree = std::max<uint64_t>(degree, uint64_t{t.exp[0]} + t.exp[1]);
  }
  auto at = [&](uint32_t i, uint32_t j) {
    auto it = c.find({i, j});
    return it == c.end() ? Integer(0) : it->second;
  };
  if (degree > 2) return std::unexpected(DiophantineError::unsupported("degree > 2 is not supported"));
  const ExprId t = pool.symbol("_t", Domain::Integer);

  if (degree < 2) {
    const Integer a = at(1, 0), b = at(0, 1), cc = at(0, 0);
    if (a.sign() == 0 && b.sign() == 0) {
      // A constant equation: no pair when it is not 0, every pair otherwise
      // (refused: there is nothing to solve for).
      if (cc.sign() != 0) return out;
      return std::unexpected(DiophantineError::unsupported("the equation does not involve x or y"));
    }
    // a·x + b·y is a multiple of g for all integers x and y, so the equation is solvable only if g
    // divides -c.
    const Integer g = a.gcd(b);
    const Integer minus_c = -cc;
    Integer rem;
    mpz_fdiv_r(rem.get(), minus_c.get(), g.get());
    if (rem.sign() != 0) return out;
    const Integer C = divx(minus_c, g);
    // Extended Euclid, keeping r0 = s0·a + t0·b and r1 = s1·a + t1·b after every round. The loop
    // ends with r0 equal to the gcd up to sign.
    Integer r0 = a, r1 = b, s0(1), s1(0), t0(0), t1(1);
    while (r1.sign() != 0) {
      Integer q;
      mpz_tdiv_q(q.get(), r0.get(), r1.get());
      Integer r2 = r0 - q * r1, s2 = s0 - q * s1, t2 = t0 - q * t1;
      r0 = std::move(r1);
      r1 = std::move(r2);
      s0 = std::move(s1);
      s1 = std::move(s2);
      t0 = std::move(t1);
      t1 = std::move(t2);
    }
    // g is positive, so with a negative r0 both multipliers are flipped to make s0·a + t0·b equal
    // g.
    if (r0.sign() < 0) {
      s0 = -s0;
      t0 = -t0;
    }
    const Integer A = divx(a, g), B = divx(b, g);
    out.kind = DiophantineSolution::Kind::ParametricLinear;
    // One solution plus the steps (B, -A), which cancel in A·x + B·y; A and B are coprime, so no
    // solution is left out. For 3x + 5y - 1 = 0 the multipliers are 2 and -1, giving x = 2 + 5·_t,
    // y = -1 - 3·_t.
    out.family = {pool.add({num(pool, s0 * C), pool.mul({num(pool, B), t})}),
                  pool.add({num(pool, t0 * C), pool.mul({pool.integer_i32(-1), num(pool, A), t})})};
    out.parameter = t;
    return out;
  }

  const Integer a = at(2, 0), b = at(1, 1), cq = at(0, 2), d = at(1, 0), e = at(0, 1), f = at(0, 0);
  if (d.sign() != 0 || e.sign() != 0 || b.sign() != 0)
    return std::unexpected(DiophantineError::unsupported("quadratic with linear or xy terms is not implemented"));
  const Integer g = a.gcd(cq).gcd(f);
  const Integer A = divx(a, g), C = divx(cq, g), F = divx(f, g);
  // At least one square is present here, since the degree is 2 and the xy term is gone; an
  // equation with just one of them is refused.
  if ((A.sign() == 0) != (C.sign() == 0))
    return std::unexpected(DiophantineError::unsupported("unrecognized binary quadratic shape"));
  if (A.sign() == C.sign()) {
    if (A != C)
      return std::unexpected(
          DiophantineError::unsupported("x² and y² must have equal coefficients for the ellipse case"));
    // Dividing by A also turns a negative pair of coefficients round: -x² - y² + 25 = 0 gives -25,
    // so the circle is asked for 25. A remainder means no solution, and so does an empty list of
    // points.
    auto q = exact_div(F, A);
    if (!q) return out;
    auto pts = circle_points(-*q);
    if (!pts) return std::unexpected(pts.error());
    if (pts->empty()) return out;
    out.kind = DiophantineSolution::Kind::Finite;
    for (const auto& pt : *pts) out.points.push_back({num(pool, pt[0]), num(pool, pt[1])});
    return out;
  }
  const Integer N = -F;
  if (N.sign() == 0) {
    // With F = 0 the earlier reduction leaves P and Q coprime, so their ratio is a rational square
    // only when both are squares. 4x² = 9y² gives x = 3·_t, y = 2·_t.
    const Integer P = A.abs(), Q = C.abs();
    if (P.is_one() && is_square(Q)) {
      out.kind = DiophantineSolution::Kind::ParametricLinear;
      out.family = {pool.mul({num(pool, isqrt(Q)), t}), t};
    } else if (Q.is_one() && is_square(P)) {
      out.kind = DiophantineSolution::Kind::ParametricLinear;
      out.family = {t, pool.mul({num(pool, isqrt(P)), t})};
    } else if (is_square(P) && is_square(Q)) {
      // P·x² = Q·y² with P = p², Q = q² coprime: x = q·_t, y = p·_t.
      out.kind = DiophantineSolution::Kind::ParametricLinear;
      out.family = {pool.mul({num(pool, isqrt(Q)), t}), pool.mul({num(pool, isqrt(P)), t})};
    } else {
      // With an irrational ratio, as in x² = 2y², the origin is the only integer point.
      out.kind = DiophantineSolution::Kind::Finite;
      out.points.push_back({pool.integer_i32(0), pool.integer_i32(0)});
      return out;
    }
    out.parameter = t;
    return out;
  }
  // solve_pell expects a positive leading coefficient. When the coefficient of x² is the negative
  // one, the second variable takes the place of X and the first that of Y.
  if (A.sign() > 0) return solve_pell(pool, A, C.abs(), N);
  return solve_pell(pool, C, A.abs(), N);
}

}  // namespace tessaryn::diophantine
