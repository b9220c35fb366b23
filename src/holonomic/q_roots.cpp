/*
 * Takes a certified q-recurrence at one integer n from exact arithmetic in Q(q) down to residues
 * modulo a cyclotomic polynomial, and reports whether that step is possible. The residue helpers
 * split powers of the modulus off numerator and denominator, so a pole is told apart from a
 * cancellation. The main routine evaluates sums and coefficients in Q(q), confirms that they
 * satisfy the recurrence, reduces them, and confirms it again on the residues. Only then does it
 * study the individual summands. The result record it fills is what the predicates and the
 * side-condition texts read.
 */
#include "holonomic/q_roots.h"

#include <fmt/format.h>

#include "holonomic/q_cyclotomic.h"
#include "poly/ratunipoly.h"

namespace tessaryn::qzeil {

namespace residue {

// Divides by m until the division is no longer exact. With m = q + 1 and p = (q + 1)^2 (q - 2) the
// answer is k = 2 with cofactor q - 2. The modulus must have positive degree, because a nonzero
// constant divides everything and the loop would not end.
std::optional<std::pair<int64_t, RatUniPoly>> multiplicity(const RatUniPoly& m, const RatUniPoly& p) {
  RatUniPoly cur = qgcd::trimmed(p);
  if (cur.empty()) return std::nullopt;
  int64_t k = 0;
  while (auto q = qgcd::exact_div(cur, m)) {
    if (q->empty()) break;
    cur = std::move(*q);
    ++k;
  }
  return std::pair{k, std::move(cur)};
}

// Subtracts the denominator's multiplicity from the numerator's, so a negative answer is the order
// of a pole: 1/(q + 1)^2 at m = q + 1 gives 0 - 2 = -2.
std::optional<int64_t> order(const RatUniPoly& m, const RatFn& f) {
  auto a = multiplicity(m, f.num);
  if (!a) return std::nullopt;
  auto b = multiplicity(m, f.den);
  return a->first - (b ? b->first : 0);
}

// An empty polynomial means the residue is zero, while nullopt means there is none; callers must
// keep the two apart. Equal powers of m cancel before reduction: (q^2 - 1)/(q + 1) modulo q + 1
// has multiplicity 1 on both sides, leaving (q - 1)/1, whose residue is -2.
std::optional<RatUniPoly> value(const RatUniPoly& m, const RatFn& f) {
  auto a = multiplicity(m, f.num);
  if (!a) return RatUniPoly{};
  auto b = multiplicity(m, f.den);
  const int64_t c = b ? b->first : 0;
  const RatUniPoly dc = b ? b->second : RatUniPoly{Rational(1, 1)};
  if (a->first > c) return RatUniPoly{};
  if (a->first < c) return std::nullopt;
  // Once its powers of m are removed, the denominator is coprime to an irreducible m such as a
  // cyclotomic polynomial, so the inverse exists.
  auto inv = qgcd::inverse_mod(dc, m);
  if (!inv) return std::nullopt;
  return qgcd::mul_mod(a->second, *inv, m);
}

}  // namespace residue

// An empty coefficient list is not vacuous: it means no specialisation was stored, not that every
// coefficient vanished.
bool QRootOfUnitySpecialization::is_vacuous() const {
  if (status != Status::Specializes || coefficients.empty()) return false;
  for (const RatUniPoly& c : coefficients)
    if (!c.empty()) return false;
  return true;
}

// Coefficients are stored in shift order, so the last one multiplies S(n + J), the value a
// recurrence would be solved for.
bool QRootOfUnitySpecialization::leading_coefficient_survives() const {
  return status == Status::Specializes && !coefficients.empty() && !coefficients.back().empty();
}

std::string_view status_word(QRootOfUnitySpecialization::Status s) {
  switch (s) {
    case QRootOfUnitySpecialization::Status::Specializes: return "specializes";
    case QRootOfUnitySpecialization::Status::Obstructed: return "obstructed";
    case QRootOfUnitySpecialization::Status::Unknown: return "unknown";
  }
  return "unknown";
}

// An obstruction or an undecided boundary is an ordinary result carrying a status and a reason;
// the error channel is kept for bad arguments, unsupported or stopped computations and failed
// verification.
std::expected<QRootOfUnitySpecialization, QHolonomicError> specialize_at_root_of_unity(
    const QZeilbergerCertificate& c, uint32_t d, int64_t n) {
  const qfield::QStopRecordsScope fresh_stop_records;
  using S = QRootOfUnitySpecialization::Status;
  if (d < 1 || d > kMaxRootOrder)
    return std::unexpected(QHolonomicError::invalid(
        fmt::format("the order of the root of unity must be between 1 and {}, got {}", kMaxRootOrder, d)));
  auto phi = cyclotomic(d);
  if (!phi) {
    // A pending stop is reported first, so that running out of budget is not mistaken for an
    // unsupported order.
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    return std::unexpected(QHolonomicError::unsupported("the cyclotomic polynomial could not be computed"));
  }
  QRootOfUnitySpecialization x;
  x.modulus = std::move(*phi);
  x.d = d;
  x.n = n;
  const QBoundaryVerdict& V = c.verdict;
  if (!V.vanishes) {
    x.status = S::Unknown;
    x.reason = fmt::format(
        "the generic boundary verdict is already \"unknown\", so there is no proved Q(q) recurrence for the sum to "
        "specialise: {}",
        V.reason);
    return x;
  }
  if (n < V.n_min)
    return std::unexpected(QHolonomicError::invalid(
        fmt::format("the boundary verdict covers n >= {}, so it cannot be specialised at n = {}", V.n_min, n)));
  const uint64_t J = c.solution.order;
  auto w = support_window_at(c.term, n, V.n_min);
  if (!w) return std::unexpected(std::move(w.error()));
  x.window = *w;
  std::vector<RatFn> S_, C_;
  for (uint64_t i = 0; i <= J; ++i) {
    int64_t m = 0;
    // Checking every n + i here lets the later loops form the same sums without a test of their
    // own.
    if (__builtin_add_overflow(n, static_cast<int64_t>(i), &m))
      return std::unexpected(QHolonomicError::unsupported("shift overflow"));
    auto s = definite_sum_at(c, m);
    if (!s) return std::unexpected(std::move(s.error()));
    S_.push_back(std::move(*s));
  }
  // The loops below index the coefficients from 0 to J, so this count must be settled before they
  // run.
  if (c.solution.A.size() != J + 1)
    return std::unexpected(QHolonomicError::verification(fmt::format(
        "the certificate reports order {} but carries {} coefficients", J, c.solution.A.size())));
  for (const QnkPoly& a : c.solution.A) {
    auto v = qfield::eval_qn(a, n);
    if (!v)
      return std::unexpected(QHolonomicError::unsupported(
          fmt::format("the recurrence coefficients cannot be evaluated at n = {} within the exponent limit", n)));
    C_.push_back(std::move(*v));
  }
  // Tests sum a_i(q^n) S(n + i) = 0 exactly in Q(q) before anything is reduced, since a relation
  // that held only modulo Phi_d would not show that the premise is true.
  RatFn premise = RatFn::zero();
  for (uint64_t i = 0; i <= J; ++i)
    premise = RatFn::add(premise, RatFn::mul(C_[i], S_[i], ratfn::metered), ratfn::metered);
  if (!premise.is_zero())
    return std::unexpected(QHolonomicError::verification(fmt::format(
        "the proved Q(q) recurrence does not annihilate the exact q-series sums at n = {}; refusing to specialise a "
        "premise that does not hold",
        n)));
  // Filled before either obstructed return, because the message for a sum with a pole reads its
  // entry. A sum that is zero gets nullopt, having no finite order.
  for (const RatFn& s : S_) x.valuations.push_back(residue::order(x.modulus, s));
  std::vector<RatUniPoly> r, s;
  for (uint64_t i = 0; i <= J; ++i) {
    // The residues stay in locals until the end, so an obstructed result carries no partial
    // coefficients or sums.
    auto v = residue::value(x.modulus, C_[i]);
    if (!v) {
      x.status = S::Obstructed;
      x.reason = fmt::format(
          "the recurrence coefficient a_{}(q**{}) has Phi_{}-adic valuation {} (< 0), i.e. a pole at a primitive "
          "{}-th root of unity",
          i, n, d, residue::order(x.modulus, C_[i]).value_or(0), d);
      return x;
    }
    r.push_back(std::move(*v));
  }
  for (uint64_t i = 0; i <= J; ++i) {
    auto v = residue::value(x.modulus, S_[i]);
    if (!v) {
      x.status = S::Obstructed;
      x.reason = fmt::format(
          "the sum S({}) has Phi_{}-adic valuation {} (< 0), i.e. a pole at a primitive {}-th root of unity",
          n + static_cast<int64_t>(i), d, x.valuations[i].value_or(0), d);
      return x;
    }
    s.push_back(std::move(*v));
  }
  // Reduction respects sums and products wherever there is no pole, so the zero found in Q(q) must
  // stay zero here; a nonzero remainder points to an arithmetic error.
  RatUniPoly check;
  for (uint64_t i = 0; i <= J; ++i) check = qgcd::rem(qgcd::add(check, qgcd::mul_mod(r[i], s[i], x.modulus)), x.modulus);
  if (!check.empty())
    return std::unexpected(QHolonomicError::verification(fmt::format(
        "the specialised recurrence failed its own re-check in Q(zeta_{}) at n = {}; refusing to return it", d, n)));
  // Poles of single summands can cancel in their sum, so regular sums do not imply regular terms.
  // The window is recomputed for each shift because the support moves with n, and the first
  // irregular term settles the answer.
  x.termwise_regular = true;
  for (uint64_t i = 0; i <= J && x.termwise_regular; ++i) {
    const int64_t m = n + static_cast<int64_t>(i);
    auto wi = support_window_at(c.term, m, V.n_min);
    if (!wi) return std::unexpected(std::move(wi.error()));
    for (int64_t k = wi->first; k <= wi->second; ++k) {
      if (auto e = stop_check()) return std::unexpected(std::move(*e));
      auto t = qterm_value(c.term, m, k);
      if (!t) return std::unexpected(std::move(t.error()));
      if (!*t || !residue::value(x.modulus, **t)) {
        x.termwise_regular = false;
        break;
      }
    }
  }
  // Covers the window at n alone. For a q-binomial summand with n = 2 and d = 2 the terms are 1, 1
  // + q and 1: nonzero_terms becomes 3, but 1 + q vanishes at q = -1, so effective_support is {0,
  // 2}.
  for (int64_t k = w->first; k <= w->second; ++k) {
    if (auto e = stop_check()) return std::unexpected(std::move(*e));
    auto t = qterm_value(c.term, n, k);
    if (!t) return std::unexpected(std::move(t.error()));
    if (!*t || (*t)->is_zero()) continue;
    ++x.nonzero_terms;
    auto v = residue::value(x.modulus, **t);
    if (v && !v->empty()) x.effective_support.push_back(k);
  }
  x.sums = std::move(s);
  x.coefficients = std::move(r);
  // Set last, after every check has passed; both predicates test this status before they look at
  // the coefficients.
  x.status = S::Specializes;
  return x;
}

// Obstructed and undecided results return early, so the claims further down are made only for a
// completed specialisation.
std::vector<std::string> specialisation_side_conditions(const QRootOfUnitySpecialization& x) {
  using S = QRootOfUnitySpecialization::Status;
  if (x.status == S::Obstructed)
    return {fmt::format("the specialisation at a primitive {}-th root of unity is obstructed: {}. Nothing about the "
                        "specialised sum or recurrence follows; the proved statement remains the Q(q) one with q "
                        "transcendental",
                        x.d, x.reason),
            "an obstruction here is a proof that this route is blocked, not a proof that the specialised identity is "
            "false"};
  if (x.status == S::Unknown)
    return {fmt::format("the specialisation was not decided: {}. Nothing follows about q = zeta_{}", x.reason, x.d)};
  std::vector<std::string> out;
  out.push_back(fmt::format(
      "every coefficient a_i(q**{0}) and every sum S({0}+i) was proved to have non-negative Phi_{1}-adic valuation, "
      "so the specialisation map at a primitive {1}-th root of unity is defined on all of them and carries the proved "
      "Q(q) recurrence to sum_i a_i(zeta^{0})*S_zeta({0}+i) = 0 in Q(zeta_{1}); the specialised identity was "
      "re-checked in exact cyclotomic arithmetic",
      x.n, x.d));
  // When every coefficient vanishes the leading one does too, so the stronger statement is tested
  // first and replaces the weaker one.
  if (x.is_vacuous())
    out.push_back(fmt::format(
        "the specialised recurrence is VACUOUS: every a_i(zeta^{}) vanishes at a primitive {}-th root of unity, so the "
        "statement is 0 = 0 and constrains nothing. The specialised sum values are still correct",
        x.n, x.d));
  else if (!x.leading_coefficient_survives())
    out.push_back(fmt::format(
        "the leading coefficient a_J(zeta^{}) vanishes at a primitive {}-th root of unity, so the specialised "
        "recurrence does not determine the last value from the earlier ones",
        x.n, x.d));
  if (!x.termwise_regular)
    out.push_back(fmt::format(
        "at least one individual summand F(m, k) inside the window has a pole at a primitive {}-th root of unity: the "
        "reported S_zeta values are the images of the exact Q(q) sums, and are NOT the sums of the specialised "
        "summands",
        x.d));
  if (x.effective_support.size() < x.nonzero_terms)
    out.push_back(fmt::format(
        "the support shrank under specialisation: {} of the {} terms that are non-zero in Q(q) vanish at a primitive "
        "{}-th root of unity (the q-Lucas phenomenon). The sum is still over the same window; the vanishing terms "
        "simply contribute nothing",
        x.nonzero_terms - x.effective_support.size(), x.nonzero_terms, x.d));
  out.push_back(
      "zeta_d is any primitive d-th root of unity: the statement is an identity in Q(zeta_d) = Q[q]/(Phi_d(q)), so it "
      "holds for every primitive d-th root at once, not for one chosen embedding");
  return out;
}

}  // namespace tessaryn::qzeil
