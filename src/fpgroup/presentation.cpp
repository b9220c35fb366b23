/*
 * Builds presentations and answers queries about them by two routes. The abelian route turns each
 * relator into a row of exponent sums and passes the rows to the lattice code. The coset route
 * runs a Todd–Coxeter enumeration and reads indices, orders and products from the finished table.
 * order() uses both, the abelian one first. An error from either route is returned to the caller
 * as it came.
 */
#include "fpgroup/presentation.h"

#include <fmt/format.h>

namespace tessaryn::fpgroup {

std::expected<FpGroup, FpGroupError> FpGroup::create(FreeGroup generators, std::vector<Word> relators) {
  for (const Word& w : relators)
    if (const uint64_t m = w.max_generator(); m > generators.rank())
      return std::unexpected(FpGroupError::BadLetter{generators.rank(), static_cast<int64_t>(m)});
  FpGroup g;
  g.generators_ = std::move(generators);
  g.relators_ = std::move(relators);
  return g;
}

std::expected<FpGroup, FpGroupError> FpGroup::free(uint64_t rank) {
  if (rank > kMaxFreeRank)
    return std::unexpected(
        FpGroupError::MalformedPresentation{fmt::format("rank {} exceeds MAX_FREE_RANK ({})", rank, kMaxFreeRank)});
  std::vector<std::string> names;
  names.reserve(rank);
  for (uint64_t i = 1; i <= rank; ++i) names.push_back("x" + std::to_string(i));
  auto fg = FreeGroup::create(std::move(names));
  if (!fg) return std::unexpected(fg.error());
  return create(std::move(*fg), {});
}

std::expected<Word, FpGroupError> FpGroup::generator(uint64_t index) const {
  // The index counts from 0 but letters count from 1, so the reported letter is index + 1. It is
  // held at INT64_MAX where adding 1 would overflow.
  if (index >= rank())
    return std::unexpected(FpGroupError::BadLetter{
        rank(), index >= static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(index) + 1});
  return Word::letter(static_cast<int32_t>(index + 1));
}

std::string FpGroup::fmt() const {
  std::string out = "⟨";
  for (std::size_t i = 0; i < names().size(); ++i) {
    if (i > 0) out += ", ";
    out += names()[i];
  }
  out += " | ";
  for (std::size_t i = 0; i < relators_.size(); ++i) {
    if (i > 0) out += ", ";
    out += word::display(relators_[i], names());
  }
  out += "⟩";
  return out;
}

std::expected<std::vector<std::vector<int64_t>>, FpGroupError> FpGroup::relation_matrix() const {
  std::vector<std::vector<int64_t>> out;
  out.reserve(relators_.size());
  for (const Word& w : relators_) {
    auto row = w.exponent_sums(rank());
    if (!row) return std::unexpected(row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

std::expected<AbelianInvariants, FpGroupError> FpGroup::abelian_invariants() const {
  const uint64_t r = rank();
  // Without generators the group is trivial, which the default value expresses.
  if (r == 0) return AbelianInvariants{};
  auto m = relation_matrix();
  if (!m) return std::unexpected(m.error());
  std::vector<abelian::Vector> rows;
  rows.reserve(m->size());
  for (const auto& row : *m) {
    abelian::Vector v;
    v.reserve(row.size());
    for (int64_t x : row) v.emplace_back(static_cast<long>(x));
    rows.push_back(std::move(v));
  }
  // The abelianisation is Z^r divided by the span of the relator rows, so the unit vectors serve
  // as the larger lattice. For ⟨a, b | a^2, b^3⟩ the rows are (2, 0) and (0, 3), and the quotient
  // is Z/6.
  return abelian::quotient_invariants(r, abelian::unit_rows(r), rows);
}

std::expected<uint64_t, FpGroupError> FpGroup::index(const std::vector<Word>& subgroup, uint64_t max_cosets) const {
  auto t = todd_coxeter::enumerate(rank(), relators_, subgroup, max_cosets);
  if (!t) return std::unexpected(t.error());
  return t->index();
}

std::expected<CosetTable, FpGroupError> FpGroup::coset_table(const std::vector<Word>& subgroup,
                                                             uint64_t max_cosets) const {
  return todd_coxeter::enumerate(rank(), relators_, subgroup, max_cosets);
}

std::expected<Integer, FpGroupError> FpGroup::order(uint64_t max_cosets) const {
  auto ab = abelian_invariants();
  if (!ab) return std::unexpected(ab.error());
  // Free rank 0 does not prove the group finite: ⟨a, b | a^2, b^2⟩ is infinite, yet abelianises to
  // Z/2 + Z/2. For such groups max_cosets is what bounds the enumeration.
  if (ab->free_rank != 0) return std::unexpected(FpGroupError::InfiniteGroup{ab->fmt()});
  auto t = todd_coxeter::enumerate(rank(), relators_, {}, max_cosets);
  if (!t) return std::unexpected(t.error());
  return Integer(static_cast<unsigned long>(t->index()));
}

std::expected<std::vector<std::vector<uint64_t>>, FpGroupError> FpGroup::multiplication_table() const {
  auto t = todd_coxeter::enumerate(rank(), relators_, {}, todd_coxeter::default_coset_cap(rank()));
  if (!t) return std::unexpected(t.error());
  const uint64_t n = t->index();
  // Tested before the table is allocated, which keeps it to 1024 * 1024 entries.
  if (n > kMultiplicationTableCap) return std::unexpected(FpGroupError::TableTooLarge{n, kMultiplicationTableCap});
  auto rep = t->transversal();
  if (!rep) return std::unexpected(rep.error());
  std::vector<std::vector<uint64_t>> out(n, std::vector<uint64_t>(n));
  for (uint64_t j = 0; j < n; ++j) {
    if (auto stop = poll_budget()) return std::unexpected(*stop);
    for (uint64_t k = 0; k < n; ++k) {
      // Coset j stands for element j, and following the word of element k from it ends at j * k,
      // so rows are left factors.
      auto e = t->trace(j, (*rep)[k]);
      if (!e) return std::unexpected(e.error());
      out[j][k] = *e;
    }
  }
  return out;
}

}  // namespace tessaryn::fpgroup
