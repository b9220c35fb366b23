/*
 * Each round replaces u by the monic quotient (curve − v²)/u and v by −v modulo the new u, until
 * the degree of u is within the bound.
 */
#include "integrate/risch/cantor.h"

#include "budget/budget.h"

namespace tessaryn::rational_rde {

std::expected<CantorResult, budget::BudgetError> cantor_reduce(ReductionState& s) {
  for (int step = 0;; ++step) {
    if (s.bound >= qgcd::degree(s.u)) return CantorResult::Reduced;
    if (step == kMaxCantorSteps) return CantorResult::Refused;
    if (auto c = budget::poll(); !c) return std::unexpected(c.error());
    const auto vv = qgcd::mul_charged_or_stop(s.v, s.v);
    if (!vv) return std::unexpected(vv.error());
    auto qr = qgcd::div_rem_charged_or_stop(qgcd::sub(s.curve, *vv), s.u);
    if (!qr) return std::unexpected(qr.error());
    if (!qr->second.empty()) return CantorResult::NotDivisible;
    RatUniPoly u_new = qgcd::monic(qr->first);
    // The old v is recorded before the steps that may still stop, so after a stop the history can
    // be one entry ahead of the product, with u and v still the old pair.
    s.history.push_back(s.v);
    auto product = qgcd::mul_charged_or_stop(s.product, u_new);
    if (!product) return std::unexpected(product.error());
    s.product = std::move(*product);
    RatUniPoly v_new;
    if (qgcd::degree(u_new) >= 1) {
      auto vr = qgcd::div_rem_charged_or_stop(qgcd::scale(s.v, Rational(-1, 1)), u_new);
      if (!vr) return std::unexpected(vr.error());
      v_new = std::move(vr->second);
    }
    s.u = std::move(u_new);
    s.v = std::move(v_new);
  }
}

}  // namespace tessaryn::rational_rde
