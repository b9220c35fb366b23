/*
 * Recovers sparse polynomials over F_p from the values of a black box. In one variable,
 * ben_or_tiwari samples at powers of a primitive root and terms_from_samples finds the linear
 * recurrence of the samples, its roots, the exponents as discrete logarithms and last the
 * coefficients. In several variables, sparse_interp runs attempt up to six times; an attempt
 * interpolates the first variable with the others fixed, adds the others one by one, and tests the
 * result at random points. One random generator is passed by reference through all of this, so a
 * retry draws new values. A budget stop at any stage is handed up as the error.
 */
#include "modular/interp.h"

#include <algorithm>
#include <limits>

#include "budget/budget.h"
#include "budget/work_meter.h"
#include "error_catalog/error_catalog.h"
#include "gfp/gfp.h"
#include "kernel/numbers.h"

namespace tessaryn::interp {

std::string SparseInterpErrorFields::PrimeTooSmall::message(std::string_view code) const {
  // Doubled as an Integer because 2 * t may not fit in 64 bits when this error is reported.
  Integer twice(t);
  twice *= Integer(2);
  return error_catalog::format_message(code, {p, t, twice.to_string()});
}

namespace {

// 2T < p, compared exactly.
bool prime_big_enough(uint64_t t, uint64_t p) { return static_cast<unsigned __int128>(t) * 2 < p; }

// Caps the product at the largest 64-bit value, so that an overflowing size is presented to the
// budget as huge and not as a small wrapped number. The test for a = 0 also guards the division.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Admits n words; the refusal (also recorded) when the budget refuses.
budget::CheckResult admit_words(uint64_t n) {
  budget::CheckResult r = budget::check_alloc_bytes(saturating_mul(n, 8));
  if (!r) budget::record_refusal(r.error());
  return r;
}

}  // namespace

// Returns c with c[0] = 1 and s[n] + c[1] s[n-1] + ... + c[l] s[n-l] = 0 for every n >= l, with l
// as small as possible. p must be prime for the inverses. Modulo 7 the samples 1, 2, 4, 1 give c =
// {1, 5}, since s[n] = 2 s[n-1] and -2 = 5.
std::expected<FpPoly, budget::BudgetError> berlekamp_massey(std::span<const uint64_t> s, uint64_t p) {
  FpPoly c{1}, b{1};
  std::size_t l = 0, m = 1;
  uint64_t bb = 1;
  budget::WorkMeter meter;
  for (std::size_t n = 0; n < s.size(); ++n) {
    // c may be shorter than l + 1 coefficients, so both lengths limit the sum. l is at most n
    // here, which keeps s[n - i] in range.
    const std::size_t k = std::min(c.size() - 1, l);
    if (auto stop = meter.poll(k + b.size() + 1); !stop) return std::unexpected(stop.error());
    uint64_t d = s[n] % p;
    for (std::size_t i = 1; i <= k; ++i) d = gfp::add_mod(d, gfp::mul_mod(c[i], s[n - i] % p, p), p);
    // The recurrence already predicts this sample. m still grows, because it counts the shift
    // since b was kept.
    if (d == 0) {
      ++m;
      continue;
    }
    const uint64_t coef = gfp::mul_mod(d, gfp::inv_mod(bb, p), p);
    // The length change below needs c as it was before this correction.
    FpPoly kept = c;
    if (c.size() < m + b.size()) c.resize(m + b.size(), 0);
    for (std::size_t i = 0; i < b.size(); ++i) c[m + i] = gfp::sub_mod(c[m + i], gfp::mul_mod(coef, b[i], p), p);
    // Only now must the recurrence become longer. The old c, its discrepancy d and a fresh shift
    // then serve the later corrections; d is non-zero, so bb can be inverted.
    if (2 * l <= n) {
      l = n + 1 - l;
      b = std::move(kept);
      bb = d;
      m = 1;
    } else {
      ++m;
    }
  }
  return c;
}

// Appends the roots of g_in, in no fixed order. It expects an odd p and a product of distinct
// linear factors, which find_roots prepares. For a random a, the power a^((p-1)/2) is 0, 1 or -1
// at each root, so a gcd with that power minus or plus 1 collects some of the roots and splits g.
std::expected<void, SparseInterpError> split_roots(const FpPoly& g_in, uint64_t p, XorShift64& rng,
                                                   std::vector<uint64_t>& roots) {
  // Depth first, the split-off factor before the quotient, as a recursion
  // would go; an explicit stack keeps the depth off the machine stack.
  std::vector<FpPoly> stack{g_in};
  while (!stack.empty()) {
    FpPoly g = poly_monic(std::move(stack.back()), p);
    stack.pop_back();
    const int64_t d = poly_degree(g);
    if (d <= 0) continue;
    if (d == 1) {
      // The factor is monic, x + g[0], so the root is -g[0]: modulo 7, x + 3 gives 4. The zero
      // case is apart because p - 0 is not a residue.
      roots.push_back(g[0] == 0 ? 0 : p - g[0]);
      continue;
    }
    const std::size_t du = static_cast<std::size_t>(d);
    bool split = false;
    for (int trial = 0; trial < 256 && !split; ++trial) {
      if (auto s = budget::poll(); !s) return std::unexpected(SparseInterpError(s.error()));
      FpPoly a = random_residues(rng, du, p);
      // A zero polynomial has the same power at every root and cannot separate them, so one random
      // coefficient is made non-zero.
      if (std::all_of(a.begin(), a.end(), [](uint64_t v) { return v == 0; })) {
        const uint64_t v = random_nonzero_residues(rng, 1, p)[0];
        rng.step();
        a[static_cast<std::size_t>(rng.state % du)] = v;
      }
      auto b = poly_powmod_or_stop(a, (p - 1) / 2, g, p);
      if (!b) return std::unexpected(SparseInterpError(b.error()));
      for (int sign = 0; sign < 2 && !split; ++sign) {
        FpPoly bs = *b;
        // The zero polynomial may come back without coefficients, and the next line needs a
        // constant one to change.
        if (bs.empty()) bs.push_back(0);
        bs[0] = sign == 0 ? gfp::sub_mod(bs[0], 1, p) : gfp::add_mod(bs[0], 1, p);
        auto gq = poly_gcd_or_stop(g, bs, p);
        if (!gq) return std::unexpected(SparseInterpError(gq.error()));
        FpPoly q = std::move(*gq);
        const int64_t dq = poly_degree(q);
        // A gcd of degree 0, or one equal to g, separates nothing; the other sign or a new draw is
        // tried.
        if (dq > 0 && dq < d) {
          auto qr = poly_divrem_or_stop(g, q, p);
          if (!qr) return std::unexpected(SparseInterpError(qr.error()));
          FpPoly quotient = std::move((*qr)->first);
          stack.push_back(std::move(quotient));
          stack.push_back(std::move(q));
          split = true;
        }
      }
    }
    if (split) continue;
    // After 256 failed draws each residue is tried, if p times the degree is at most 2500000; for
    // degree 2 this means p up to 1250000. The product is taken in 128 bits because it can exceed
    // 64.
    if (static_cast<unsigned __int128>(p) * du > 2500000) return std::unexpected(SparseInterpError::RootsNotFound{});
    for (uint64_t x = 0; x < p; ++x)
      if (poly_eval(g, x, p) == 0) roots.push_back(x);
  }
  return {};
}

// Gives the distinct roots of c in F_p in increasing order, and none for the zero polynomial. A
// polynomial with a repeated factor also gives an empty list, which terms_from_samples sees as too
// few roots.
std::expected<std::vector<uint64_t>, SparseInterpError> find_roots(const FpPoly& c, uint64_t p, XorShift64& rng) {
  std::vector<uint64_t> roots;
  FpPoly lambda = poly_trim(c);
  if (poly_degree(lambda) < 0) return roots;
  // The splitting power (p - 1) / 2 is 0 for p = 2, so both residues are tested directly: the
  // value at 0 is the constant coefficient, the value at 1 the sum of all of them.
  if (p == 2) {
    if (lambda[0] % 2 == 0) roots.push_back(0);
    uint64_t sum = 0;
    for (uint64_t v : lambda) sum += v % 2;
    if (sum % 2 == 0) roots.push_back(1);
    return roots;
  }
  lambda = poly_monic(std::move(lambda), p);
  auto square = poly_gcd_or_stop(lambda, poly_derivative(lambda, p), p);
  if (!square) return std::unexpected(SparseInterpError(square.error()));
  if (poly_degree(*square) >= 1) return roots;
  // x^p - x is the product of x - a over all a in F_p, so its gcd with lambda keeps exactly the
  // linear factors. The power is taken modulo lambda, which leaves the gcd unchanged and the
  // degrees small. For x^2 + 1 modulo 7 the gcd is 1 and no root comes out.
  auto xp = poly_powmod_or_stop(FpPoly{0, 1}, p, lambda, p);
  if (!xp) return std::unexpected(SparseInterpError(xp.error()));
  FpPoly h = std::move(*xp);
  // The power can reduce to a constant, for a linear lambda for instance, but the x term must
  // exist to be subtracted from.
  if (h.size() < 2) h.resize(2, 0);
  h[1] = gfp::sub_mod(h[1], 1, p);
  auto gh = poly_gcd_or_stop(lambda, h, p);
  if (!gh) return std::unexpected(SparseInterpError(gh.error()));
  FpPoly g = std::move(*gh);
  if (poly_degree(g) < 0) g = lambda;
  if (auto r = split_roots(g, p, rng, roots); !r) return std::unexpected(r.error());
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

// Samples at omega^0, ..., omega^(2t-1): a polynomial of at most t terms gives a sequence with a
// recurrence of length at most t, which 2t values determine. Callers must have checked 2t < p and
// pass a primitive root as omega.
std::expected<TermList, SparseInterpError> ben_or_tiwari(const UnivariateOracle& oracle, uint64_t t, uint64_t p,
                                                         uint64_t omega, XorShift64& rng, const AfterSampling& after) {
  TermList out;
  if (t == 0) return out;
  const uint64_t count = 2 * t;  // 2T < p, so no overflow
  if (auto a = admit_words(count); !a) return std::unexpected(SparseInterpError(a.error()));
  std::vector<uint64_t> samples;
  samples.reserve(count);
  uint64_t x = 1;
  for (uint64_t i = 0; i < count; ++i) {
    // A call of the black box may cost as much as any step of the budget
    // (a Python function, say): each one is a step, and the budget is polled
    // before it.
    if (auto s = budget::poll(); !s) return std::unexpected(SparseInterpError(s.error()));
    const OracleValue v = oracle(x);
    if (!v) return std::unexpected(SparseInterpError(v.error()));
    samples.push_back(*v % p);
    x = gfp::mul_mod(x, omega, p);
  }
  // The lambda refers to locals of this call, so `after` has to run it before returning. If it is
  // not run, the result stays the default, an empty term list.
  std::expected<TermList, SparseInterpError> solved;
  auto solve = [&] { solved = terms_from_samples(samples, p, omega, rng); };
  if (after) {
    after(solve);
  } else {
    solve();
  }
  return solved;
}

// For 3x^2 with p = 7 and omega = 3 the samples are 3 and 27 = 6. The recurrence is 1 + 5x, its
// root 4, and the inverse of 4 is 2 = 3^2, so the exponent is 2; the first sample then gives the
// coefficient 3.
std::expected<TermList, SparseInterpError> terms_from_samples(std::span<const uint64_t> samples, uint64_t p,
                                                              uint64_t omega, XorShift64& rng) {
  // Every stage answers the budget's stop as its error.
  TermList out;
  const auto found = berlekamp_massey(samples, p);
  if (!found) return std::unexpected(SparseInterpError(found.error()));
  const FpPoly& c = *found;
  const std::size_t l = c.size() - 1;
  // The recurrence has length 0 only when all samples are zero, which is the zero polynomial.
  if (l == 0) return out;
  auto roots = find_roots(c, p, rng);
  if (!roots) return std::unexpected(roots.error());
  // Each term needs its own root. Fewer than l means the recurrence does not split into distinct
  // linear factors over F_p, so the samples do not fit the expected form.
  if (roots->size() < l) return std::unexpected(SparseInterpError::RootsNotFound{});
  std::vector<uint32_t> exps;
  std::vector<uint64_t> nodes;
  exps.reserve(l);
  nodes.reserve(l);
  for (std::size_t k = 0; k < l; ++k) {
    const uint64_t r = (*roots)[k];
    if (r == 0) return std::unexpected(SparseInterpError::RootsNotFound{});
    // The recurrence is a product of factors 1 - b x, so its roots are the inverses of the values
    // b = omega^e.
    const uint64_t b = gfp::inv_mod(r, p);
    auto e = discrete_log_or_stop(omega, b, p);
    if (!e) return std::unexpected(SparseInterpError(e.error()));
    // Exponents are stored in 32 bits; a larger logarithm is refused instead of cut off.
    if (!*e || **e > std::numeric_limits<uint32_t>::max()) return std::unexpected(SparseInterpError::RootsNotFound{});
    exps.push_back(static_cast<uint32_t>(**e));
    nodes.push_back(b);  // omega^e
  }
  // sum_k (omega^(e_k))^h c_k = s_h for h = 0 .. L-1.
  auto coeffs = solve_transposed_vandermonde_or_stop(nodes, samples.first(l), 0, p);
  if (!coeffs) return std::unexpected(SparseInterpError(coeffs.error()));
  if (!*coeffs) return std::unexpected(SparseInterpError::SingularVandermonde{});
  for (std::size_t k = 0; k < l; ++k)
    if ((**coeffs)[k] != 0) out.emplace_back((**coeffs)[k], exps[k]);
  return out;
}

std::expected<TermList, SparseInterpError> sparse_interp_univariate(const UnivariateOracle& oracle, uint64_t t,
                                                                    uint64_t p, const AfterSampling& after) {
  if (!gfp::is_prime_u64(p)) return std::unexpected(SparseInterpError::InvalidPrime{p});
  // primitive_root and the sampling rely on both checks. With p = 7, t = 3 passes because 6 < 7,
  // and t = 4 is refused.
  if (!prime_big_enough(t, p)) return std::unexpected(SparseInterpError::PrimeTooSmall{p, t});
  const uint64_t omega = primitive_root(p);
  // The seed depends on p alone, so equal calls draw equal values. The product wraps modulo 2^64
  // but cannot become 0, as p is non-zero and the factor odd; a zero state would hold a xorshift
  // generator at zero.
  XorShift64 rng{p * 6364136223846793005ULL};
  return ben_or_tiwari(oracle, t, p, omega, rng, after);
}

namespace {

using Candidate = std::map<modular::Exponents, uint64_t>;

// The point needs a value for each exponent in a key. An empty key contributes its coefficient
// unchanged, and an empty candidate evaluates to 0.
uint64_t eval_candidate(const Candidate& cand, std::span<const uint64_t> point, uint64_t p) {
  uint64_t acc = 0;
  for (const auto& [e, c] : cand) {
    uint64_t term = c % p;
    for (std::size_t i = 0; i < e.size() && term != 0; ++i)
      if (e[i] != 0) term = gfp::mul_mod(term, gfp::pow_mod(point[i], e[i], p), p);
    acc = gfp::add_mod(acc, term, p);
  }
  return acc;
}

// One attempt of Zippel's method; the error of the attempt, or the candidate.
std::expected<Candidate, SparseInterpError> attempt(const Oracle& oracle, std::size_t n, uint64_t t, uint32_t d,
                                                    uint64_t p, uint64_t omega, XorShift64& rng) {
  const SparseInterpError singular = SparseInterpError::SingularVandermonde{};
  // The anchor holds the variables not yet interpolated. It stays the same for the whole attempt,
  // so that each stage extends the polynomial the stage before it saw.
  std::vector<uint64_t> alpha = random_nonzero_residues(rng, n, p);
  Candidate cand;
  auto call = [&](std::span<const uint64_t> point) -> std::expected<uint64_t, SparseInterpError> {
    // Each call of the black box is a step (see ben_or_tiwari); a stop the
    // oracle met (a poll of its own work) is the attempt's stop.
    if (auto s = budget::poll(); !s) return std::unexpected(SparseInterpError(s.error()));
    const OracleValue v = oracle(point);
    if (!v) return std::unexpected(SparseInterpError(v.error()));
    return *v % p;
  };
  if (n == 0) {
    auto v = call({});
    if (!v) return std::unexpected(v.error());
    if (*v != 0) cand.emplace(modular::Exponents{}, *v);
  } else {
    // The first variable, the others at the anchor.
    std::vector<uint64_t> point = alpha;
    // Picks the method by the bounds: 2t samples at powers of omega, or d + 1 consecutive points.
    // With t = 5, d = 100 takes 10 calls instead of 101, while d = 3 takes 4. In the dense branch
    // d <= t and 2t < p keep the points distinct.
    if (static_cast<uint64_t>(d) > t) {
      std::optional<SparseInterpError> stopped;
      UnivariateOracle uni = [&](uint64_t x) -> OracleValue {
        point[0] = x;
        auto v = call(point);
        if (v) return *v;
        if (!stopped) stopped = v.error();
        // The call fails only on a stop: it ends the sampling at once.
        if (const budget::BudgetError* stop = v.error().budget_refusal()) return std::unexpected(*stop);
        return 0;
      };
      auto terms = ben_or_tiwari(uni, t, p, omega, rng);
      // Tested before `terms`, so the first error met in sampling is the one returned.
      if (stopped) return std::unexpected(*stopped);
      if (!terms) return std::unexpected(terms.error());
      for (const auto& [c, e] : *terms) cand[modular::Exponents{e}] = c;
    } else {
      const uint64_t count = static_cast<uint64_t>(d) + 1;
      if (auto a = admit_words(count); !a) return std::unexpected(SparseInterpError(a.error()));
      std::vector<uint64_t> values;
      values.reserve(count);
      for (uint64_t x = 1; x <= count; ++x) {
        point[0] = x % p;
        auto v = call(point);
        if (!v) return std::unexpected(v.error());
        values.push_back(*v);
      }
      auto terms = dense_interp_or_stop(values, p);
      if (!terms) return std::unexpected(SparseInterpError(terms.error()));
      for (const auto& [c, e] : *terms) cand[modular::Exponents{e}] = c;
    }
    // The further variables over the skeleton found so far.
    for (std::size_t k = 1; k < n; ++k) {
      std::vector<modular::Exponents> skeleton;
      for (const auto& [e, c] : cand) skeleton.push_back(e);
      const std::size_t j = skeleton.size();
      // Nothing is left to extend: the candidate is zero, and the random points decide whether
      // that holds.
      if (j == 0) break;
      if (j > t) return std::unexpected(singular);
      std::vector<uint64_t> beta, mu(j);
      bool accepted = false;
      // mu[s] is the value of skeleton monomial s at beta. The values must be non-zero and
      // distinct, or the linear system below has no unique solution. Modulo 7, beta = 1 sends x
      // and x^2 both to 1 and is rejected; beta = 3 gives 3 and 2. Each skeleton key has exactly k
      // exponents at this stage.
      for (int draw = 0; draw < 16 && !accepted; ++draw) {
        beta = random_nonzero_residues(rng, k, p);
        for (std::size_t s = 0; s < j; ++s) {
          uint64_t m = 1;
          for (std::size_t i = 0; i < k; ++i) m = gfp::mul_mod(m, gfp::pow_mod(beta[i], skeleton[s][i], p), p);
          mu[s] = m;
        }
        std::vector<uint64_t> sorted = mu;
        std::sort(sorted.begin(), sorted.end());
        accepted = sorted.front() != 0 && std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
      }
      if (!accepted) return std::unexpected(singular);
      const uint64_t count = static_cast<uint64_t>(d) + 1;
      if (auto a = admit_words(saturating_mul(count, j + 1)); !a) return std::unexpected(SparseInterpError(a.error()));
      std::vector<std::vector<uint64_t>> series(j);
      for (auto& s : series) s.reserve(count);
      std::vector<uint64_t> vals(j), bpow(k);
      // Each value x of variable k costs j calls, one per unknown coefficient, so a stage makes (d
      // + 1) * j of them: 8 for d = 3 and j = 2.
      for (uint64_t a = 0; a < count; ++a) {
        const uint64_t x = (a + 1) % p;
        // The powers restart for each x. Sample s is taken at beta^(s+1), component by component,
        // so the powers begin at 1, and the solver is given 1 where terms_from_samples, which
        // begins at power 0, gives 0.
        std::fill(bpow.begin(), bpow.end(), 1);
        for (std::size_t s = 0; s < j; ++s) {
          for (std::size_t i = 0; i < k; ++i) {
            bpow[i] = gfp::mul_mod(bpow[i], beta[i], p);
            point[i] = bpow[i];
          }
          point[k] = x;
          for (std::size_t i = k + 1; i < n; ++i) point[i] = alpha[i];
          auto v = call(point);
          if (!v) return std::unexpected(v.error());
          vals[s] = *v;
        }
        auto c = solve_transposed_vandermonde_or_stop(mu, vals, 1, p);
        if (!c) return std::unexpected(SparseInterpError(c.error()));
        if (!*c) return std::unexpected(singular);
        // The solution holds the value at x of each skeleton monomial's coefficient. series[s]
        // gathers these over all x, in the order of the points, for the dense interpolation in
        // variable k.
        for (std::size_t s = 0; s < j; ++s) series[s].push_back((**c)[s]);
      }
      Candidate next;
      for (std::size_t s = 0; s < j; ++s) {
        auto terms = dense_interp_or_stop(series[s], p);
        if (!terms) return std::unexpected(SparseInterpError(terms.error()));
        for (const auto& [c, e] : *terms) {
          modular::Exponents ex = skeleton[s];
          // Appending the exponent of variable k gives keys of k + 1 entries, as the next round
          // expects.
          ex.push_back(e);
          next[std::move(ex)] = c;
        }
      }
      cand = std::move(next);
    }
  }
  // The probabilistic check at six random points.
  for (int i = 0; i < 6; ++i) {
    std::vector<uint64_t> pt = random_nonzero_residues(rng, n, p);
    auto v = call(pt);
    if (!v) return std::unexpected(v.error());
    // The bounds or the skeleton may be wrong without an earlier step noticing, for instance when
    // a coefficient vanishes at the anchor. A mismatch ends the attempt with an error that
    // sparse_interp retries.
    if (eval_candidate(cand, pt, p) != *v) return std::unexpected(singular);
  }
  return cand;
}

}  // namespace

std::expected<modular::MultiPolyFp, SparseInterpError> sparse_interp(const Oracle& oracle, std::vector<ExprId> vars,
                                                                     uint64_t t, uint32_t d, uint64_t p,
                                                                     uint64_t seed) {
  if (!gfp::is_prime_u64(p)) return std::unexpected(SparseInterpError::InvalidPrime{p});
  if (!prime_big_enough(t, p)) return std::unexpected(SparseInterpError::PrimeTooSmall{p, t});
  const uint64_t omega = primitive_root(p);
  // A zero seed is replaced because a xorshift generator never leaves the zero state.
  XorShift64 rng{seed == 0 ? kDefaultSeed : seed};
  SparseInterpError last = SparseInterpError::SingularVandermonde{};
  for (int a = 0; a < 6; ++a) {
    auto cand = attempt(oracle, vars.size(), t, d, p, omega, rng);
    if (cand) {
      modular::MultiPolyFp out;
      // The variable list is moved only on success, since a retry still needs its size.
      out.vars = std::move(vars);
      out.modulus = p;
      out.terms = std::move(*cand);
      return out;
    }
    last = cand.error();
    // A new draw can mend the other failures, but a budget stop has to end the work at once.
    if (last.budget_refusal()) break;
  }
  return std::unexpected(last);
}

}  // namespace tessaryn::interp
