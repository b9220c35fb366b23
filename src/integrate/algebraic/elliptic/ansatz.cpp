#include "integrate/algebraic/elliptic/ansatz.h"

#include <cmath>

#include "budget/budget.h"
#include "eval/tree_f64.h"
#include "integrate/rational/recognize.h"
#include "simplify/engine.h"

namespace tessaryn::elliptic_output {
namespace {

std::optional<double> amplitude(ExprId phi, ExprId x, const ExprPool& pool, double t) {
  return jit::eval_univariate(phi, x, pool, t);
}

std::optional<ExprId> pole_term(double c, ExprId x, ExprId r, int power, ExprPool& pool) {
  auto mc = recognize_constant(pool, -c);
  if (!mc) return std::nullopt;
  return pool.mul({r, pool.pow(pool.add({x, *mc}), pool.integer_i32(-power))});
}

}  // namespace

ExprId power_sqrt_term(ExprId x, ExprId r, unsigned k, ExprPool& pool) {
  if (k == 0) return pool.mul({pool.integer_i32(1), r});
  if (k == 1) return pool.mul({x, r});
  return pool.mul({pool.pow(x, pool.integer_i32(static_cast<int32_t>(k))), r});
}

std::optional<ExprId> pole_sqrt_term(double c, ExprId x, ExprId r, ExprPool& pool) {
  return pole_term(c, x, r, 1, pool);
}
std::optional<ExprId> pole2_sqrt_term(double c, ExprId x, ExprId r, ExprPool& pool) {
  return pole_term(c, x, r, 2, pool);
}

bool pi_terms(const std::vector<PolePair>& pairs, ExprId phi, ExprId m, std::vector<ExprId>& terms, ExprPool& pool) {
  std::vector<ExprId> out;
  for (const PolePair& pp : pairs) {
    auto n = recognize_constant(pool, pp.n);
    if (!n) return false;
    out.push_back(rules::simplify(pool.func("EllipticPi", {*n, phi, m}), pool).value);
  }
  terms.insert(terms.end(), out.begin(), out.end());
  return true;
}

std::vector<double> real_poles(const Coeffs& nf, const Coeffs& df) {
  std::vector<double> kept;
  if (df.size() < 2) return kept;
  auto roots = complex_roots(df);
  if (!roots) return kept;
  for (double rho : split_roots(*roots).reals) {
    if (nf.empty() || !(std::fabs(horner(nf, rho)) > 1e-7)) continue;
    bool near = false;
    for (double k : kept) near = near || std::fabs(k - rho) < 1e-6;
    if (!near) kept.push_back(rho);
  }
  return kept;
}

std::vector<PolePair> third_kind_pairs(const std::vector<double>& poles, const std::vector<double>& roots, ExprId phi,
                                       ExprId x, const ExprPool& pool) {
  std::vector<PolePair> out;
  for (double c : poles) {
    bool at_root = false;
    for (double r : roots) at_root = at_root || std::fabs(r - c) < 1e-7;
    if (at_root) continue;
    auto f = amplitude(phi, x, pool, c);
    if (!f) continue;
    const double s = std::sin(*f);
    if (s * s < 1e-12) continue;
    const double n = 1 / (s * s);
    if (std::isfinite(n) && std::fabs(n - 1) > 1e-9) out.push_back({c, n});
  }
  return out;
}

std::vector<double> third_kind_jumps(const std::vector<PolePair>& pairs, ExprId phi, ExprId x, const ExprPool& pool) {
  std::vector<double> out;
  for (const PolePair& pp : pairs) {
    const double c = pp.c;
    auto fc = amplitude(phi, x, pool, c);
    if (!fc) continue;
    const double u = std::sin(*fc) * std::sin(*fc);
    auto g = [&](double t) -> std::optional<double> {
      auto f = amplitude(phi, x, pool, t);
      if (!f) return std::nullopt;
      return std::sin(*f) * std::sin(*f) - u;
    };
    double prev = -40;
    std::optional<double> gp = g(prev);
    int cells = 0;
    for (double t = -39.95; t <= 40; t += 0.05) {
      // A budget stop ends the scan; the route reports it.
      if (++cells % 64 == 0 && budget::stop_requested()) return out;
      const std::optional<double> gt = g(t);
      if (gp && gt && std::isfinite(*gp) && std::isfinite(*gt) && *gp * *gt <= 0 && std::fabs(t - c) > 0.001) {
        double left = prev, right = t, gl = *gp, root = 0;
        bool early = false;
        for (int i = 0; i < 80; ++i) {
          const double mid = (left + right) / 2;
          const auto gm = g(mid);
          if (!gm || !std::isfinite(*gm)) {
            root = mid;
            early = true;
            break;
          }
          if (gl * *gm > 0) {
            left = mid;
            gl = *gm;
          } else {
            right = mid;
          }
        }
        if (!early) root = (left + right) / 2;
        if (std::isfinite(root) && std::fabs(root - c) > 1e-4) {
          out.push_back(root);
          break;
        }
      }
      prev = t;
      gp = gt;
    }
  }
  return out;
}

std::vector<ExprId> log_pair(ExprId r, ExprId x, ExprPool& pool, double t) {
  std::vector<ExprId> out;
  auto mt = recognize_constant(pool, -t);
  if (!mt) return out;
  out.push_back(pool.func("log", {pool.add({x, *mt})}));
  const auto v = jit::eval_univariate(r, x, pool, t);
  if (v && std::isfinite(*v) && *v > 0) {
    if (auto rv = recognize_constant(pool, *v)) out.push_back(pool.func("log", {pool.add({r, *rv})}));
  }
  return out;
}

std::vector<ExprId> log_terms(const std::vector<double>& jumps, ExprId r, ExprId x, ExprPool& pool) {
  std::vector<ExprId> out;
  for (double t : jumps) {
    auto p = log_pair(r, x, pool, t);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

}  // namespace tessaryn::elliptic_output
