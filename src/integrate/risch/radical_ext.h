// Radical extensions E = K(θ)(y), yⁿ = a, of a transcendental tower field
// (tower_field.h), their derivation D(Y_i·yⁱ) = (D(Y_i) + (i/n)(a'/a)·Y_i)·yⁱ,
// and the Risch differential equation D(Y) + F·Y = G solved in E.
//
// An element is a component vector (entry i the coefficient of yⁱ). The
// radical_ext operations keep vectors trimmed; the tower_field ones used
// inside the ansatz keep exactly n components.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "integrate/risch/tower_field.h"

namespace tessaryn {

struct RadicalExt {
  using Elem = std::vector<TExpr>;
  TowerDerivation derivation;
  TExpr radicand;
  std::uint64_t n = 1;

  // Panics "RadicalExt: degree n must be ≥ 1" for n = 0.
  static RadicalExt make(TowerDerivation d, TExpr radicand, std::uint64_t n);

  std::optional<TExpr> radicand_log_derivative() const;
  Elem derivative(const Elem& y) const;
  Elem mul(const Elem& f, const Elem& y) const;
  static Elem add(const Elem& a, const Elem& b);
  static bool eq(const Elem& a, const Elem& b);

  // Y with D(Y) + F·Y = G, verified, or nothing (which proves nothing); a
  // budget stop is answered as the budget's refusal.
  std::expected<std::optional<Elem>, budget::BudgetError> solve_rde_or_stop(const Elem& f, const Elem& g) const;
  // The same, nothing also on a budget stop.
  std::optional<Elem> solve_rde(const Elem& f, const Elem& g) const;
};

namespace radical_ext {

RadicalExt::Elem trim(RadicalExt::Elem v);
RadicalExt::Elem to_components(std::size_t n, std::span<const TExpr> v);
// m/d as a tower element; panics for d = 0.
TExpr ratio(std::int64_t d, std::int64_t m);

}  // namespace radical_ext

namespace tower_field {

// D(Y) with exactly n components; nothing for a zero radicand.
std::optional<std::vector<TExpr>> radical_derivative(const TowerDerivation& d, const TExpr& a, std::size_t n,
                                                     std::span<const TExpr> y);
// F·Y modulo yⁿ − a with exactly n components.
std::vector<TExpr> radical_mul(const TExpr& a, std::size_t n, std::span<const TExpr> f, std::span<const TExpr> y);
// One ansatz over all n components; nothing when n < 2, a = 0, the ansatz
// would exceed kMaxAnsatzUnknowns even at the smallest degree, the call's
// own guard runs out, or no candidate passes the exact check; a budget stop
// is answered as the budget's refusal.
std::expected<std::optional<std::vector<TExpr>>, budget::BudgetError> solve_radical_rde_ansatz_or_stop(
    const TowerDerivation& d, std::size_t n, const TExpr& a, std::span<const TExpr> f, std::span<const TExpr> g);
// The same, nothing also on a budget stop.
std::optional<std::vector<TExpr>> solve_radical_rde_ansatz(const TowerDerivation& d, std::size_t n, const TExpr& a,
                                                           std::span<const TExpr> f, std::span<const TExpr> g);

}  // namespace tower_field
}  // namespace tessaryn
