#include "integrate/risch/cantor.h"

#include "budget/budget.h"

namespace tessaryn::rational_rde {

CantorResult cantor_reduce(ReductionState& s) {
  for (int step = 0;; ++step) {
    if (s.bound >= qpoly::degree(s.u)) return CantorResult::Reduced;
    if (step == kMaxCantorSteps) return CantorResult::Refused;
    if (budget::CheckResult c = budget::check(); !c) {
      budget::record_refusal(c.error());
      return CantorResult::Refused;
    }
    auto [quo, rem] = qpoly::div_rem_charged(qpoly::sub(s.curve, qpoly::mul_charged(s.v, s.v)), s.u);
    if (!rem.empty()) return CantorResult::NotDivisible;
    RatUniPoly u_new = qpoly::monic(quo);
    s.history.push_back(s.v);
    s.product = qpoly::mul_charged(s.product, u_new);
    RatUniPoly v_new;
    if (qpoly::degree(u_new) >= 1) {
      v_new = qpoly::div_rem_charged(qpoly::scale(s.v, Rational(-1, 1)), u_new).second;
    }
    s.u = std::move(u_new);
    s.v = std::move(v_new);
  }
}

}  // namespace tessaryn::rational_rde
