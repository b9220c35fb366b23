#include "stabilizer/matrix_group.h"

#include <fmt/format.h>

#include <algorithm>

#include "budget/budget.h"
#include "group/permutation.h"
#include "matgroup/classical.h"
#include "stabilizer/symplectic.h"

namespace tessaryn::stabilizer {

namespace {

uint64_t sat_mul(uint64_t a, uint64_t b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return r > ~uint64_t{0} ? ~uint64_t{0} : static_cast<uint64_t>(r);
}

uint64_t bit_length(unsigned __int128 v) {
  uint64_t b = 0;
  while (v != 0) {
    ++b;
    v >>= 1;
  }
  return b;
}

Integer field_order(const ffield::FiniteField& f) {
  Integer q;
  mpz_ui_pow_ui(q.get(), f.characteristic(), f.degree());
  return q;
}

// q^e exactly when it has at most `max_bits` bits (then true); false
// without computing it otherwise.
bool small_power(const ffield::FiniteField& f, uint64_t e, uint64_t max_bits, Integer& out) {
  const uint64_t logq_floor = bit_length(f.characteristic()) - 1;  // p >= 2
  if (sat_mul(sat_mul(logq_floor, f.degree()), e) > max_bits) return false;
  mpz_pow_ui(out.get(), field_order(f).get(), e);
  return true;
}

// The decimal text of q^e, or "q^e" when it is too long to write out.
std::string power_text(const ffield::FiniteField& f, uint64_t e) {
  Integer v;
  if (small_power(f, e, 4096, v)) return v.to_string();
  return fmt::format("{}^{}", field_order(f).to_string(), e);
}

matgroup::classical::Family family_of(MatrixGroupKind kind) {
  switch (kind) {
    case MatrixGroupKind::GL: return matgroup::classical::Family::GL;
    case MatrixGroupKind::SL: return matgroup::classical::Family::SL;
    case MatrixGroupKind::Sp: return matgroup::classical::Family::Sp;
  }
  return matgroup::classical::Family::GL;
}

}  // namespace

namespace matrix_group {

std::expected<std::vector<ffield::GfElement>, StabilizerError> field_elements(const MatrixGroup& g) {
  const auto q = g.field().order();
  if (!q || *q > ~uint64_t{0})
    return std::unexpected(StabilizerError(StabilizerError::EnumerationTooLarge{
        fmt::format("GF({}^{})", g.field().characteristic(), g.field().degree()), STABILIZER_MAX_MATRIX_ENUMERATION}));
  if (auto ok = budget::check_alloc_bytes(sat_mul(static_cast<uint64_t>(*q), 8 * g.field().degree() + 32)); !ok) {
    budget::record_refusal(ok.error());
    return std::unexpected(StabilizerError(ok.error()));
  }
  std::vector<ffield::GfElement> out;
  out.reserve(static_cast<std::size_t>(*q));
  for (uint64_t t = 0; t < static_cast<uint64_t>(*q); ++t) out.push_back(ffield::element_of_number(g.field(), t));
  return out;
}

StabilizerError permutation_refusal(const group::GroupError& e) {
  if (const budget::BudgetError* stop = e.budget_refusal()) return StabilizerError(*stop);
  return StabilizerError(StabilizerError::Internal{"the permutation layer refused: " + e.message()});
}

}  // namespace matrix_group

std::expected<MatrixGroup, StabilizerError> MatrixGroup::classical(MatrixGroupKind kind,
                                                                   const ffield::FiniteField& field, uint64_t n) {
  if (kind == MatrixGroupKind::Sp) return symplectic(field, n);
  if (n == 0)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{"n ≥ 1", "n = 0", "build a linear group"}));
  return MatrixGroup(field, n, kind);
}

std::expected<MatrixGroup, StabilizerError> MatrixGroup::general_linear(const ffield::FiniteField& field, uint64_t n) {
  return classical(MatrixGroupKind::GL, field, n);
}

std::expected<MatrixGroup, StabilizerError> MatrixGroup::special_linear(const ffield::FiniteField& field, uint64_t n) {
  return classical(MatrixGroupKind::SL, field, n);
}

std::expected<MatrixGroup, StabilizerError> MatrixGroup::symplectic(const ffield::FiniteField& field, uint64_t n) {
  if (n == 0 || n > (~uint64_t{0}) / 2)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        n == 0 ? "n ≥ 1, giving 2n × 2n matrices" : "n ≥ 1, giving 2n × 2n matrices with 2n below 2^64",
        fmt::format("n = {}", n), "build a symplectic group"}));
  return MatrixGroup(field, 2 * n, MatrixGroupKind::Sp);
}

const char* MatrixGroup::kind_text() const noexcept {
  switch (kind_) {
    case MatrixGroupKind::GL: return "GL";
    case MatrixGroupKind::SL: return "SL";
    case MatrixGroupKind::Sp: return "Sp";
  }
  return "GL";
}

std::string MatrixGroup::text() const {
  return fmt::format("{}({}, {})", kind_text(), degree_, field_order(field_).to_string());
}

std::expected<Integer, StabilizerError> MatrixGroup::order() const {
  // The order has about d²·log₂ q bits and the product of its d factors
  // costs about d²·(d²·log₂ q)·log₂ q bit operations: both the value and
  // the work are admitted first (d = 2048 over GF(2) takes about a second).
  const uint64_t logq = sat_mul(bit_length(field_.characteristic() - 1), field_.degree());
  const uint64_t bits = sat_mul(sat_mul(degree_, degree_), logq);
  budget::CheckResult ok = budget::check_bit_alloc(bits, 1);
  if (ok) ok = budget::check_growth(0, sat_mul(sat_mul(degree_, bits), sat_mul(degree_, logq)) >> 29);
  if (!ok) {
    budget::record_refusal(ok.error());
    return std::unexpected(StabilizerError(ok.error()));
  }
  const Integer q = field_order(field_);
  switch (kind_) {
    case MatrixGroupKind::GL: return matgroup::classical::gl_order(q, degree_);
    case MatrixGroupKind::SL: return matgroup::classical::sl_order(q, degree_);
    case MatrixGroupKind::Sp: return matgroup::classical::sp_order(q, degree_ / 2);
  }
  return Integer(1UL);
}

std::expected<bool, StabilizerError> MatrixGroup::contains(const ffield::GfMatrix& m) const {
  if (!m.field().same_field(field_))
    return std::unexpected(StabilizerError(StabilizerError::FieldMismatch{field_.text(), m.field().text()}));
  if (m.rows() != degree_ || m.cols() != degree_)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        fmt::format("a {}x{} matrix", degree_, degree_), fmt::format("{}x{}", m.rows(), m.cols()),
        "matrix-group membership"}));
  return member(m);
}

std::expected<bool, StabilizerError> MatrixGroup::member(const ffield::GfMatrix& m) const {
  if (kind_ == MatrixGroupKind::Sp) return symplectic::is_symplectic(m);
  auto det = m.determinant();
  if (!det) return std::unexpected(field_error(std::move(det.error())));
  if (kind_ == MatrixGroupKind::GL) return !det->empty();
  return *det == ffield::GfElement{1};
}

std::expected<std::vector<ffield::GfMatrix>, StabilizerError> MatrixGroup::elements() const {
  return elements_with_cap(STABILIZER_MAX_MATRIX_ENUMERATION);
}

std::expected<std::vector<ffield::GfMatrix>, StabilizerError> MatrixGroup::elements_with_cap(uint64_t cap) const {
  const uint64_t effective = std::min(cap, kMaxMatrixEnumeration);
  const uint64_t cells = sat_mul(degree_, degree_);
  // log₂ of the candidate count is at least d²·⌊log₂ q⌋: compare that with
  // the cap before computing the count itself.
  Integer count;
  if (!small_power(field_, cells, 64, count) || count > Integer(static_cast<unsigned long>(effective)))
    return std::unexpected(StabilizerError(StabilizerError::EnumerationTooLarge{power_text(field_, cells), effective}));
  const uint64_t total = static_cast<uint64_t>(mpz_get_ui(count.get()));
  auto elements = matrix_group::field_elements(*this);
  if (!elements) return std::unexpected(std::move(elements.error()));
  const uint64_t q = elements->size();
  auto order_value = order();
  if (!order_value) return std::unexpected(std::move(order_value.error()));
  const uint64_t members = static_cast<uint64_t>(mpz_get_ui(order_value->get()));
  // The list: one matrix of d² entries of up to k words per member.
  if (auto ok = budget::check_alloc_bytes(sat_mul(members, sat_mul(cells, 8 * field_.degree()) + 96)); !ok) {
    budget::record_refusal(ok.error());
    return std::unexpected(StabilizerError(ok.error()));
  }
  // The membership test of the kind on the packed arithmetic of src/matgroup.
  const bool prime = field_.degree() == 1;
  matgroup::classical::FamilyTest test(family_of(kind_), field_, degree_);
  std::vector<ffield::GfMatrix> out;
  out.reserve(members);
  std::vector<uint64_t> digits(cells, 0);
  std::vector<ffield::GfElement> entries(prime ? 0 : cells);
  for (uint64_t idx = 0; idx < total; ++idx) {
    if ((idx & 4095) == 4095)
      if (auto s = budget::poll(1 + cells / 4); !s) return std::unexpected(StabilizerError(s.error()));
    if (test.contains(digits)) {
      std::expected<ffield::GfMatrix, ffield::FiniteFieldError> m =
          prime ? ffield::GfMatrix::from_flat_u64(field_, degree_, degree_, digits) : [&] {
            for (uint64_t c = 0; c < cells; ++c) entries[c] = (*elements)[digits[c]];
            return ffield::GfMatrix::from_flat(field_, degree_, degree_, entries);
          }();
      if (!m) return std::unexpected(field_error(std::move(m.error())));
      out.push_back(std::move(*m));
    }
    for (uint64_t c = 0; c < cells; ++c) {  // the next candidate: entry 0 fastest
      if (++digits[c] < q) break;
      digits[c] = 0;
    }
  }
  return out;
}

std::expected<group::PermutationGroup, StabilizerError> MatrixGroup::permutation_action() const {
  Integer points_plus_one;
  if (!small_power(field_, degree_, 64, points_plus_one) ||
      points_plus_one > Integer(static_cast<unsigned long>(group::kMaxBsgsDegree + 1))) {
    std::string text = power_text(field_, degree_);
    if (small_power(field_, degree_, 4096, points_plus_one)) {
      points_plus_one -= Integer(1UL);
      text = points_plus_one.to_string();
    } else {
      text += " − 1";
    }
    return std::unexpected(StabilizerError(StabilizerError::EnumerationTooLarge{std::move(text), group::kMaxBsgsDegree}));
  }
  const uint64_t npoints = static_cast<uint64_t>(mpz_get_ui(points_plus_one.get())) - 1;
  auto members = elements();
  if (!members) return std::unexpected(std::move(members.error()));
  auto fe = matrix_group::field_elements(*this);
  if (!fe) return std::unexpected(std::move(fe.error()));
  // The images of the numbered points under each element (src/matgroup).
  const matgroup::classical::VectorAction action(field_, degree_);
  auto order_value = order();
  if (!order_value) return std::unexpected(std::move(order_value.error()));

  std::vector<group::Permutation> gens;
  std::optional<group::PermutationGroup> current;
  for (const ffield::GfMatrix& g : *members) {
    if (auto s = budget::poll(1 + npoints * degree_ / 64); !s) return std::unexpected(StabilizerError(s.error()));
    auto perm = group::Permutation::from_images(action.images(g));
    if (!perm) return std::unexpected(matrix_group::permutation_refusal(perm.error()));
    if (!current) {
      if (perm->is_identity()) continue;
    } else {
      auto chain = current->stabilizer_chain();
      if (!chain) return std::unexpected(matrix_group::permutation_refusal(chain.error()));
      auto sifted = (*chain)->sift(*perm);
      if (!sifted) return std::unexpected(matrix_group::permutation_refusal(sifted.error()));
      if (sifted->is_member) continue;
    }
    gens.push_back(std::move(*perm));
    auto built = group::PermutationGroup::create(npoints, gens);
    if (!built) return std::unexpected(matrix_group::permutation_refusal(built.error()));
    current = std::move(*built);
    auto chain = current->stabilizer_chain();
    if (!chain) return std::unexpected(matrix_group::permutation_refusal(chain.error()));
    if ((*chain)->order() == *order_value) return *current;
  }
  if (current) return *current;
  auto trivial = group::PermutationGroup::create(npoints, {});
  if (!trivial) return std::unexpected(matrix_group::permutation_refusal(trivial.error()));
  return std::move(*trivial);
}

}  // namespace tessaryn::stabilizer
