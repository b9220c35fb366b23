#include "modular/gcd_sparse.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "gfp/gfp.h"

namespace tessaryn::interp {

FpPoly eval_first_var(const modular::MultiPolyFp& q, std::span<const uint64_t> values) {
  const uint64_t p = q.modulus;
  uint32_t top = 0;
  for (const auto& [e, c] : q.terms)
    if (!e.empty()) top = std::max(top, e[0]);
  FpPoly out(static_cast<std::size_t>(top) + 1, 0);
  for (const auto& [e, c] : q.terms) {
    uint64_t v = c % p;
    for (std::size_t i = 1; i < e.size() && v != 0; ++i) {
      if (e[i] == 0) continue;
      const uint64_t x = i - 1 < values.size() ? values[i - 1] : 0;
      v = gfp::mul_mod(v, gfp::pow_mod(x, e[i], p), p);
    }
    const std::size_t k = e.empty() ? 0 : e[0];
    out[k] = gfp::add_mod(out[k], v, p);
  }
  return poly_trim(std::move(out));
}

namespace {

using poly::MultiPoly;

uint32_t degree0(const MultiPoly& m) {
  uint32_t d = 0;
  for (const poly::Term& t : m.terms)
    if (!t.exp.empty()) d = std::max(d, t.exp[0]);
  return d;
}

// The coefficients of the powers of variable 0, as polynomials over the same
// list (without variable 0).
std::map<uint32_t, MultiPoly> coefficients0(const MultiPoly& m) {
  std::map<uint32_t, MultiPoly> out;
  for (const poly::Term& t : m.terms) {
    const uint32_t k = t.exp.empty() ? 0 : t.exp[0];
    poly::Exponents e = t.exp;
    if (!e.empty()) e[0] = 0;
    while (!e.empty() && e.back() == 0) e.pop_back();
    auto [it, fresh] = out.try_emplace(k);
    if (fresh) it->second.vars = m.vars;
    it->second.terms.push_back(poly::Term{std::move(e), t.coeff});
  }
  for (auto& [k, c] : out)
    std::sort(c.terms.begin(), c.terms.end(), [](const poly::Term& a, const poly::Term& b) { return a.exp < b.exp; });
  return out;
}

// The gcd of the coefficients of the powers of variable 0 (lex-leading
// coefficient positive); nothing when FLINT fails; a budget stop answers
// its refusal.
std::expected<std::optional<MultiPoly>, budget::BudgetError> content0(const MultiPoly& m) {
  std::optional<MultiPoly> g;
  for (auto& [k, c] : coefficients0(m)) {
    auto next = MultiPoly::gcd_or_stop(g ? *g : c, c);
    if (!next) return std::unexpected(next.error());
    g = std::move(*next);
    if (!g) return std::nullopt;
    if (g->terms.size() == 1 && g->terms[0].exp.empty() && g->terms[0].coeff.is_one()) break;
  }
  return g;
}

MultiPoly lc0(const MultiPoly& m) { return coefficients0(m).rbegin()->second; }

std::size_t max_exponent(const MultiPoly& m) {
  std::size_t best = 0;
  for (const poly::Term& t : m.terms)
    for (uint32_t e : t.exp) best = std::max<std::size_t>(best, e);
  return best;
}

Integer one_norm(const MultiPoly& m) {
  Integer s;
  for (const poly::Term& t : m.terms) s += t.coeff.abs();
  return s;
}

MultiPoly positive(MultiPoly m) {
  if (!m.terms.empty() && m.terms.back().coeff.sign() < 0) m = MultiPoly::neg(std::move(m));
  return m;
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

uint64_t sat_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// The state of the prime search: candidates run upward and continue across
// attempts. The next prime, nothing when none is left below 2^64, or the
// refusal of a budget stop.
class PrimeSource {
 public:
  explicit PrimeSource(uint64_t start) : next_(start) {}
  std::expected<std::optional<uint64_t>, budget::BudgetError> next() {
    while (next_ != 0) {
      const uint64_t c = next_++;
      if (gfp::is_prime_u64(c)) return c;
      if ((c & 0xFFFF) == 0) {
        if (auto s = budget::poll(); !s) return std::unexpected(s.error());
      }
    }
    return std::nullopt;
  }

 private:
  uint64_t next_;
};

}  // namespace

std::expected<MultiPoly, SparseGcdError> gcd_sparse(const MultiPoly& f, const MultiPoly& g, uint64_t term_bound,
                                                    uint32_t degree_bound, uint64_t seed) {
  if (!MultiPoly::same_vars(f, g)) return std::unexpected(SparseGcdError::IncompatibleVariables{});
  if (f.is_zero()) return g;
  if (g.is_zero()) return f;
  const std::size_t n = f.vars.size();
  // The stop of a refusal; also recorded in the thread's slot (unless one is
  // there), so that enclosing code without an error channel stops too.
  const auto stopped = [](const budget::BudgetError& refusal) {
    budget::record_refusal(refusal);
    return SparseGcdError(refusal);
  };
  // FLINT's exact division does not poll: before a failed division or gcd
  // is answered as such, the budget is polled, and a stop pending from
  // before it or met now is the answer instead.
  const auto pending = []() -> std::optional<SparseGcdError> {
    if (auto s = budget::poll(); !s) return SparseGcdError(s.error());
    return std::nullopt;
  };
  if (MultiPoly::total_degree(f) > 1048576 || MultiPoly::total_degree(g) > 1048576) {
    auto r = MultiPoly::gcd_or_stop(f, g);
    if (!r) return std::unexpected(SparseGcdError(r.error()));
    if (*r) return MultiPoly::primitive_part(positive(std::move(**r)));
  }
  if (n == 0) return MultiPoly::from_i64(f.vars, 1);

  // Contents in the first variable and the primitive parts.
  auto checked_cf = content0(f);
  if (!checked_cf) return std::unexpected(SparseGcdError(checked_cf.error()));
  auto checked_cg = content0(g);
  if (!checked_cg) return std::unexpected(SparseGcdError(checked_cg.error()));
  const std::optional<MultiPoly>& cf = *checked_cf;
  const std::optional<MultiPoly>& cg = *checked_cg;
  if (!cf || !cg) return std::unexpected(SparseGcdError::Crt{"the gcd of the contents failed"});
  auto pf = MultiPoly::divides(f, *cf);
  auto pg = MultiPoly::divides(g, *cg);
  auto checked_content = MultiPoly::gcd_or_stop(*cf, *cg);
  if (!checked_content) return std::unexpected(SparseGcdError(checked_content.error()));
  const std::optional<MultiPoly>& content_gcd = *checked_content;
  if (!pf || !pg || !content_gcd)
    return std::unexpected(pending().value_or(SparseGcdError::Crt{"the gcd of the contents failed"}));
  auto finish = [&](const MultiPoly& c) -> std::expected<MultiPoly, SparseGcdError> {
    auto prod = MultiPoly::mul(*content_gcd, c);
    if (!prod) return std::unexpected(SparseGcdError::Crt{"the gcd does not fit the exponent range"});
    return positive(MultiPoly::primitive_part(*prod));
  };
  const uint32_t df = degree0(*pf), dg = degree0(*pg);
  if (df == 0 || dg == 0) return finish(MultiPoly::from_i64(f.vars, 1));

  auto checked_gamma = MultiPoly::gcd_or_stop(lc0(*pf), lc0(*pg));
  if (!checked_gamma) return std::unexpected(SparseGcdError(checked_gamma.error()));
  const std::optional<MultiPoly>& gamma = *checked_gamma;
  if (!gamma) return std::unexpected(SparseGcdError::Crt{"the gcd of the leading coefficients failed"});
  // The scaled images gamma * G / lc(G) have more terms and a higher degree
  // than G by at most those of gamma.
  const uint64_t t_scaled = sat_mul(term_bound, std::max<uint64_t>(1, gamma->terms.size()));
  const uint64_t d_wide = static_cast<uint64_t>(degree_bound) + max_exponent(*gamma);
  const uint32_t d_scaled = static_cast<uint32_t>(std::min<uint64_t>(d_wide, std::numeric_limits<uint32_t>::max()));

  auto bf = modular::mignotte_bound(*pf);
  auto bg = modular::mignotte_bound(*pg);
  if (!bf || !bg) return std::unexpected(stopped(!bf ? bf.error() : bg.error()));
  // The lifted image gamma / lc(G) * G divides gamma * pf (and gamma * pg):
  // its coefficients are bounded by 2^deg(gamma) |gamma|_1 times the bound of
  // pf (of pg), and the symmetric range needs twice that.
  Integer bound = std::min(*bf, *bg);
  bound *= one_norm(*gamma);
  mpz_mul_2exp(bound.get(), bound.get(), MultiPoly::total_degree(*gamma) + 1);

  uint64_t start = std::max<uint64_t>(3, sat_add(sat_add(t_scaled, t_scaled), 2));
  start = std::max<uint64_t>(start, sat_add(d_scaled, 2));
  PrimeSource primes(start);

  std::optional<SparseGcdError> last_error;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint64_t seed_a = seed + static_cast<uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL;
    std::vector<std::pair<modular::MultiPolyFp, uint64_t>> images;
    std::optional<uint64_t> image_degree;
    Integer product(1);
    bool failed = false;
    int skipped = 0;
    while (product <= bound) {
      if (auto s = budget::poll(); !s) return std::unexpected(stopped(s.error()));
      auto p_opt = primes.next();
      if (!p_opt) return std::unexpected(stopped(p_opt.error()));
      if (!*p_opt) return std::unexpected(SparseGcdError::Crt{"no prime left below 2^64"});
      const uint64_t p = **p_opt;
      auto fp = modular::reduce(*pf, p);
      auto gp = modular::reduce(*pg, p);
      auto gammap = modular::reduce(*gamma, p);
      // An unlucky prime: a leading coefficient or gamma vanishes modulo p.
      auto lc_survives = [&](const modular::MultiPolyFp& q, uint32_t deg) {
        for (const auto& [e, c] : q.terms)
          if (!e.empty() && e[0] == deg) return true;
        return false;
      };
      if (!fp || !gp || !gammap || gammap->is_zero() || !lc_survives(*fp, df) || !lc_survives(*gp, dg)) {
        if (++skipped > 256) {
          failed = true;
          break;
        }
        continue;
      }
      XorShift64 rng{(p * 11400714819323198485ULL) ^ (p + seed_a)};
      if (rng.state == 0) rng.state = kDefaultSeed;
      // The anchor: values of variables 1 .. n-1 at which neither leading
      // coefficient vanishes.
      std::vector<uint64_t> anchor;
      FpPoly fa, ga;
      bool good = false;
      for (int draw = 0; draw < 8 && !good; ++draw) {
        anchor = random_nonzero_residues(rng, n - 1, p);
        fa = eval_first_var(*fp, anchor);
        ga = eval_first_var(*gp, anchor);
        good = poly_degree(fa) == static_cast<int64_t>(df) && poly_degree(ga) == static_cast<int64_t>(dg);
      }
      if (!good) continue;
      auto checked_anchor = poly_gcd_or_stop(fa, ga, p);
      if (!checked_anchor) return std::unexpected(stopped(checked_anchor.error()));
      const FpPoly& ganchor = *checked_anchor;
      const uint64_t d = static_cast<uint64_t>(std::max<int64_t>(poly_degree(ganchor), 0));
      if (d == 0) return finish(MultiPoly::from_i64(f.vars, 1));  // the primitive parts are coprime
      if (image_degree && d > *image_degree) continue;  // this anchor or prime is unlucky
      if (image_degree && d < *image_degree) {  // the earlier ones were
        images.clear();
        product = Integer(1);
      }
      image_degree = d;
      modular::MultiPolyFp image;
      image.vars = f.vars;
      image.modulus = p;
      if (n == 1) {
        const uint64_t scale = eval_first_var(*gammap, {})[0];
        for (std::size_t k = 0; k < ganchor.size(); ++k) {
          const uint64_t c = gfp::mul_mod(ganchor[k], scale, p);
          if (c == 0) continue;
          image.terms.emplace(k == 0 ? modular::Exponents{} : modular::Exponents{static_cast<uint32_t>(k)}, c);
        }
      } else {
        // The coefficients are interpolated in scaled coordinates: the
        // oracle's point v stands for y_i = s_i v_i, which keeps every
        // monomial (its coefficient gains the factor prod s_i^e_i) but moves
        // the fixed points of the interpolation (1, 2, ... for a dense
        // stage) off the values where the specialised gcd has a spurious
        // factor. A point whose gcd does not have the anchor's degree (such
        // a value, or a vanishing leading coefficient) makes the prime
        // useless: its image is dropped and the next prime is tried.
        const std::vector<ExprId> rest(f.vars.begin() + 1, f.vars.end());
        const std::vector<uint64_t> scale = random_nonzero_residues(rng, n - 1, p);
        std::vector<uint64_t> unscale(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) unscale[i] = gfp::inv_mod(scale[i], p);
        bool inconsistent = false;
        std::vector<uint64_t> w(n - 1);
        for (uint64_t o = 0; o <= d && !inconsistent; ++o) {
          // A call evaluates both images at a point: it is charged a step
          // per 256 of their terms (the interpolation polls before each call,
          // so no refusal is pending here). A refused charge, or a stop of
          // the gcd, is the oracle's answer (also recorded), which the
          // interpolation answers as its stop.
          const uint64_t call_steps = (fp->terms.size() + gp->terms.size()) / 256;
          Oracle oracle = [&](std::span<const uint64_t> v) -> OracleValue {
            if (call_steps > 0) {
              if (auto charged = budget::check_charging(call_steps); !charged) {
                budget::record_refusal(charged.error());
                return std::unexpected(charged.error());
              }
            }
            for (std::size_t i = 0; i + 1 < n; ++i) w[i] = gfp::mul_mod(v[i] % p, scale[i], p);
            auto checked_gv = poly_gcd_or_stop(eval_first_var(*fp, w), eval_first_var(*gp, w), p);
            if (!checked_gv) return std::unexpected(checked_gv.error());
            const FpPoly& gv = *checked_gv;
            if (poly_degree(gv) != static_cast<int64_t>(d)) inconsistent = true;
            if (o >= gv.size()) return 0;
            return gfp::mul_mod(gv[o], eval_first_var(*gammap, w)[0], p);
          };
          auto h = sparse_interp(oracle, rest, t_scaled, d_scaled, p, o + p + seed_a + 1);
          if (!h) {
            if (const budget::BudgetError* stop = h.error().budget_refusal()) return std::unexpected(stopped(*stop));
            last_error = SparseGcdError::Interpolation{h.error()};
            inconsistent = true;
            break;
          }
          if (inconsistent) break;
          for (const auto& [e, c] : h->terms) {
            modular::Exponents ex;
            ex.reserve(e.size() + 1);
            ex.push_back(static_cast<uint32_t>(o));
            ex.insert(ex.end(), e.begin(), e.end());
            while (!ex.empty() && ex.back() == 0) ex.pop_back();
            uint64_t coeff = c;
            for (std::size_t i = 0; i < e.size(); ++i)
              if (e[i] != 0) coeff = gfp::mul_mod(coeff, gfp::pow_mod(unscale[i], e[i], p), p);
            image.terms.emplace(std::move(ex), coeff);
          }
        }
        if (inconsistent) {
          if (!last_error) last_error = SparseGcdError::Interpolation{SparseInterpError::SingularVandermonde{}};
          if (++skipped > 64) {
            failed = true;
            break;
          }
          continue;
        }
      }
      images.emplace_back(std::move(image), p);
      product *= Integer(p);
      skipped = 0;
    }
    if (failed || images.empty()) continue;
    auto r = modular::crt_lift(images);
    if (!r) return std::unexpected(SparseGcdError::Crt{r.error().message()});
    std::optional<MultiPoly> c = std::move(*r);
    if (n >= 2 && !c->is_zero()) {
      auto cc = content0(*c);
      if (!cc) return std::unexpected(SparseGcdError(cc.error()));
      if (!*cc) return std::unexpected(pending().value_or(SparseGcdError::Crt{"the content of the lift failed"}));
      c = MultiPoly::divides(*c, **cc);
    }
    if (!c || c->is_zero() || degree0(*c) != *image_degree) {
      last_error = SparseGcdError::Crt{"the lifted candidate does not have the degree of the images"};
      continue;
    }
    auto result = finish(*c);
    if (!result) return result;
    if (MultiPoly::divides(f, *result) && MultiPoly::divides(g, *result)) return result;
    if (auto stop = pending()) return std::unexpected(*stop);
    last_error = SparseGcdError::Crt{"the lifted candidate does not divide both polynomials"};
    // The bound is a heuristic one for several variables: the next attempt
    // lifts through a product of primes twice as long.
    if (auto r = budget::check_bit_alloc(2 * static_cast<uint64_t>(bound.bit_length()), 1); !r)
      return std::unexpected(stopped(r.error()));
    bound *= bound;
  }
  if (last_error) return std::unexpected(*last_error);
  return std::unexpected(SparseGcdError::Crt{"no usable prime was found"});
}

}  // namespace tessaryn::interp
