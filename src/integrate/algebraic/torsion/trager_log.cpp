// Trager's ℚ-basis criterion.
#include "integrate/algebraic/torsion/trager_log.h"

#include <numeric>

#include "budget/budget.h"
#include "elim/elim.h"
#include "integrate/algebraic/torsion/find_order.h"
#include "integrate/algebraic/torsion/jacobian_torsion.h"

namespace tessaryn::trager_log {

namespace {

// ℚ as the entry arithmetic of the elimination of trager_log (this folder
// stands below src/flint's qmat::Arithmetic): a budget poll per column,
// the refusal of a stopped sweep kept in `stop`.
struct PolledRationals {
  std::optional<budget::BudgetError> stop;
  using Entry = Rational;
  static bool is_zero(const Rational& a) { return a.is_zero(); }
  static bool invert(const Rational& a, Rational& out) {
    out = Rational(1, 1) / a;
    return true;
  }
  static void scale(Rational& a, const Rational& inv) { a *= inv; }
  static void sub_mul(Rational& a, const Rational& f, const Rational& p) { a -= f * p; }
  bool stop_column() {
    if (auto c = budget::poll(); !c) stop = c.error();
    return stop.has_value();
  }
  static constexpr bool stop_row() noexcept { return false; }
};

}  // namespace

std::vector<CoordinateRow> pivot_coordinates(std::span<const CoordinateRow> rows, std::span<const std::size_t> pivots) {
  std::vector<CoordinateRow> out;
  out.reserve(rows.size());
  for (const CoordinateRow& r : rows) {
    CoordinateRow c;
    c.reserve(pivots.size());
    for (std::size_t m : pivots) c.push_back(m < r.size() ? r[m] : Rational(0, 1));
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<ResiduePlace> weighted_places(std::span<const ResiduePlace> places,
                                          std::span<const CoordinateRow> coordinates, std::size_t j,
                                          const Integer& Q) {
  std::vector<ResiduePlace> out;
  out.reserve(places.size());
  for (std::size_t k = 0; k < places.size(); ++k) {
    ResiduePlace copy = places[k];
    copy.residue = coordinates[k][j] * Rational(Q);
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<ResidueFamily> weighted_families(std::span<const ResidueFamily> families,
                                             std::span<const CoordinateRow> coordinates, std::size_t offset,
                                             std::size_t j, const Integer& Q) {
  std::vector<ResidueFamily> out;
  out.reserve(families.size());
  for (std::size_t k = 0; k < families.size(); ++k) {
    ResidueFamily copy = families[k];
    copy.mult = (coordinates[offset + k][j] * Rational(Q)).num();
    out.push_back(std::move(copy));
  }
  return out;
}

LogPartVerdict log_part(uint32_t n, const RatUniPoly& P, std::span<const ResiduePlace> places,
                        std::span<const CoordinateRow> place_rows, std::span<const ResidueFamily> families,
                        std::span<const CoordinateRow> family_rows, std::size_t dim) {
  if (places.size() != place_rows.size() || families.size() != family_rows.size()) return {kUndecided, 0};
  const std::size_t N = place_rows.size() + family_rows.size();
  if (N == 0) return {kUndecided, 1};
  if (dim == 0) return {kTorsion, 1};
  std::vector<CoordinateRow> rows;
  rows.reserve(N);
  auto fit = [dim](const CoordinateRow& r) {
    CoordinateRow out(dim, Rational(0, 1));
    for (std::size_t i = 0; i < dim && i < r.size(); ++i) out[i] = r[i];
    return out;
  };
  for (const auto& r : place_rows) rows.push_back(fit(r));
  for (const auto& r : family_rows) rows.push_back(fit(r));

  // Reduced row echelon form of a copy (the one sweep, a budget poll per
  // column); only the pivot columns are kept.
  std::vector<CoordinateRow> W = rows;
  std::vector<std::size_t> pivots;
  PolledRationals field;
  if (!elim::gauss_jordan(field, W, dim, dim, pivots)) return {kUndecided, 0, field.stop};
  // Residue k equals Σⱼ row_k[mⱼ]·(basis row j): the basis rows carry 1 at
  // their own pivot and 0 at the others.
  std::vector<CoordinateRow> coords = pivot_coordinates(rows, pivots);
  // Curves of genus 0 and 1 are decided by the order of the class itself
  // (the reduction test starts at genus 2); families need the reduction test.
  const std::optional<uint64_t> genus = n == 2 ? find_order::squarefree_check(2, P) : std::nullopt;
  const bool low_genus = genus && *genus <= 1 && families.empty();
  uint64_t M = 1;
  for (std::size_t j = 0; j < pivots.size(); ++j) {
    Integer Q(1);
    for (const CoordinateRow& c : coords) {
      Integer den = c[j].den();
      Q = (Q * den).floor_div(Q.gcd(den));
    }
    auto wp = weighted_places(places, coords, j, Q);
    auto wf = weighted_families(families, coords, places.size(), j, Q);
    jacobian_torsion::TorsionResult t = low_genus ? find_order::torsion_order(P, wp)
                                                  : jacobian_torsion::residue_divisor_torsion(n, P, wp, wf);
    if (t.verdict != kTorsion) return {t.verdict, 0, t.stop};
    const uint64_t o = static_cast<uint32_t>(t.order);
    if (M == 0 || o == 0) {
      M = 0;
      continue;
    }
    const uint64_t product = (M / std::gcd(M, o)) * o;
    if (product >= (uint64_t{1} << 32)) return {kUndecided, 0};
    M = product;
  }
  return {kTorsion, static_cast<uint32_t>(M)};
}

}  // namespace tessaryn::trager_log
