#include "integrate/risch/cantor.h"

#include "budget/budget.h"

namespace tessaryn::rational_rde {

CantorResult cantor_reduce(ReductionState& s) {
  for (int step = 0;; ++step) {
    if (s.bound >= qgcd::degree(s.u)) return CantorResult::Reduced;
    if (step == kMaxCantorSteps) return CantorResult::Refused;
    if (budget::CheckResult c = budget::check(); !c) {
      budget::record_refusal(c.error());
      return CantorResult::Refused;
    }
    auto [quo, rem] = qgcd::div_rem_charged(qgcd::sub(s.curve, qgcd::mul_charged(s.v, s.v)), s.u);
    if (!rem.empty()) return CantorResult::NotDivisible;
    RatUniPoly u_new = qgcd::monic(quo);
    s.history.push_back(s.v);
    s.product = qgcd::mul_charged(s.product, u_new);
    RatUniPoly v_new;
    if (qgcd::degree(u_new) >= 1) {
      v_new = qgcd::div_rem_charged(qgcd::scale(s.v, Rational(-1, 1)), u_new).second;
    }
    s.u = std::move(u_new);
    s.v = std::move(v_new);
  }
}

}  // namespace tessaryn::rational_rde
