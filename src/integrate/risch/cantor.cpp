#include "integrate/risch/cantor.h"

#include "budget/budget.h"

namespace tessaryn::rational_rde {

CantorResult cantor_reduce(ReductionState& s) {
  for (int step = 0;; ++step) {
    if (s.bound >= poly_rde::qpoly_degree(s.u)) return CantorResult::Reduced;
    if (step == kMaxCantorSteps) return CantorResult::Refused;
    if (budget::CheckResult c = budget::check(); !c) {
      budget::record_refusal(c.error());
      return CantorResult::Refused;
    }
    auto [quo, rem] = qpoly_div_rem(qpoly_sub(s.curve, poly_rde::qpoly_mul(s.v, s.v)), s.u);
    if (!rem.empty()) return CantorResult::NotDivisible;
    RatUniPoly u_new = qpoly_monic(quo);
    s.history.push_back(s.v);
    s.product = poly_rde::qpoly_mul(s.product, u_new);
    RatUniPoly v_new;
    if (poly_rde::qpoly_degree(u_new) >= 1) {
      v_new = qpoly_div_rem(qpoly_scale(s.v, Rational(-1, 1)), u_new).second;
    }
    s.u = std::move(u_new);
    s.v = std::move(v_new);
  }
}

}  // namespace tessaryn::rational_rde
