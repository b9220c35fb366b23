/*
 * Partitions a permutation group into conjugacy classes and answers questions about them.
 * of_with_cap() lists and sorts the elements, grows orbits under the generators, puts the classes
 * in canonical order and fills the tables that the other methods read. Elements are handled as
 * indices into the sorted list: index_of() turns a permutation into its index, and class_of_ turns
 * that index into a class number. The long loops count their steps and poll the budget as they go,
 * and a refusal ends the call with an error.
 */
#include "character/classes.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

namespace tessaryn::character {

using group::Permutation;

namespace {

// Loops poll the budget every this many steps.
constexpr uint64_t kPollEvery = 1024;

std::expected<void, CharacterError> poll(uint64_t steps) {
  if (auto r = budget::check_charging(steps); !r) return std::unexpected(CharacterError(r.error()));
  return {};
}

}  // namespace

// A binary search, so elements_ must already be sorted; of_with_cap() relies on this while the
// object is still being built.
int64_t ConjugacyClasses::index_of(const Permutation& p) const {
  auto it = std::lower_bound(elements_.begin(), elements_.end(), p);
  if (it == elements_.end() || *it != p) return -1;
  return it - elements_.begin();
}

std::expected<ConjugacyClasses, CharacterError> ConjugacyClasses::of_with_cap(const group::PermutationGroup& group,
                                                                              uint64_t cap) {
  // This ceiling also keeps element and class indices far below 2^32, so the uint32_t casts below
  // lose nothing and kUnassigned cannot be a real class number.
  if (cap > kMaxClassCap) return std::unexpected(CharacterError::ClassCapCeiling{cap, kMaxClassCap});
  auto chain = group.stabilizer_chain();
  if (!chain) return std::unexpected(CharacterError::group(chain.error()));
  const Integer order = (*chain)->order();
  // The order comes from the stabilizer chain, so a group above the cap is refused before its
  // elements are listed.
  if (mpz_cmp_ui(order.get(), cap) > 0) return std::unexpected(CharacterError::ClassCap{cap, order.to_string()});
  auto listed = group.elements_with_cap(cap);
  if (!listed) return std::unexpected(CharacterError::group(listed.error()));

  ConjugacyClasses out;
  out.degree_ = group.degree();
  out.order_ = order;
  out.elements_ = std::move(*listed);
  std::sort(out.elements_.begin(), out.elements_.end());
  // With duplicates gone, the count equals |G| only if the listing was complete, which the orbit
  // search and the divisions below depend on.
  out.elements_.erase(std::unique(out.elements_.begin(), out.elements_.end()), out.elements_.end());
  const uint64_t n = out.elements_.size();
  if (mpz_cmp_ui(order.get(), n) != 0)
    return std::unexpected(CharacterError::Internal{"element enumeration produced " + std::to_string(n) +
                                                    " distinct elements for a group of order " + order.to_string()});

  // Orbits under conjugation by the generators (which generate the group).
  const std::vector<Permutation>& gens = group.generators();
  // Inverted once here, since the search conjugates each element by each generator.
  std::vector<Permutation> gens_inv;
  gens_inv.reserve(gens.size());
  for (const Permutation& g : gens) gens_inv.push_back(g.inverse());
  constexpr uint32_t kUnassigned = ~uint32_t{0};
  std::vector<uint32_t> cls(n, kUnassigned);
  std::vector<std::vector<uint32_t>> members;
  uint64_t steps = 0;
  // Each pass starts a new class at the smallest index not yet assigned and completes it before
  // moving on, so an element joins exactly one class.
  for (uint64_t j = 0; j < n; ++j) {
    if (cls[j] != kUnassigned) continue;
    const uint32_t c = static_cast<uint32_t>(members.size());
    members.emplace_back();
    std::vector<uint32_t>& queue = members.back();
    cls[j] = c;
    queue.push_back(static_cast<uint32_t>(j));
    // The member list doubles as the breadth-first queue. It grows inside the loop, hence the
    // index instead of an iterator; the reference to it stays valid because members itself is not
    // extended until the next class.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const Permutation& x = out.elements_[queue[head]];
      for (std::size_t g = 0; g < gens.size(); ++g) {
        if (++steps % kPollEvery == 0)
          if (auto r = poll(kPollEvery); !r) return std::unexpected(r.error());
        // This is g^-1·x·g, read left to right. Generators alone reach the whole class, because in
        // a finite group their inverses are powers of them. In S3 with generators (1 2) and (1 2
        // 3), starting from (1 2) yields (2 3) and then (1 3), a class of size 3.
        const Permutation conj = gens_inv[g].then(x).then(gens[g]);
        const int64_t at = out.index_of(conj);
        if (at < 0)
          return std::unexpected(CharacterError::Internal{"the conjugate " + conj.fmt_cycles() +
                                                          " of a group element is not in the element list"});
        if (cls[at] == kUnassigned) {
          cls[at] = c;
          queue.push_back(static_cast<uint32_t>(at));
        }
      }
    }
  }

  // Class data, then the canonical class order.
  struct Raw {
    uint32_t old_index;
    uint32_t rep;  // smallest member index
    uint64_t element_order;
    uint64_t size;
  };
  std::vector<Raw> raw;
  raw.reserve(members.size());
  for (uint32_t c = 0; c < members.size(); ++c) {
    const uint32_t rep = *std::min_element(members[c].begin(), members[c].end());
    const Integer o = out.elements_[rep].order();
    if (!o.fits_u64())
      return std::unexpected(
          CharacterError::Internal{"an element order = " + o.to_string() + " does not fit a 64-bit word"});
    raw.push_back({c, rep, o.to_u64(), members[c].size()});
  }
  // Representatives differ between classes, so the last comparison settles all ties. For S3 the
  // pairs (element order, size) sort as (1, 1), (2, 3), (3, 2).
  std::stable_sort(raw.begin(), raw.end(), [&](const Raw& a, const Raw& b) {
    if (a.element_order != b.element_order) return a.element_order < b.element_order;
    if (a.size != b.size) return a.size < b.size;
    return a.rep < b.rep;  // the element list is sorted, so index order is permutation order
  });
  // Maps the number a class got during the search to its canonical number; class_of_ and members_
  // must both go through it to agree with classes_.
  std::vector<uint32_t> renumber(raw.size());
  Integer exponent(1);
  Integer sum(0);
  for (uint32_t c = 0; c < raw.size(); ++c) {
    renumber[raw[c].old_index] = c;
    Integer size(raw[c].size);
    // A class size is the index of a centraliser and so divides |G|. The check must come before
    // mpz_divexact, whose result is only correct when the division leaves no remainder.
    if (!mpz_divisible_p(order.get(), size.get()))
      return std::unexpected(CharacterError::CheckFailed{
          "class sizes", "class " + std::to_string(c) + " has size " + std::to_string(raw[c].size) +
                             ", which does not divide |G| = " + order.to_string()});
    ConjugacyClass k;
    k.representative = out.elements_[raw[c].rep];
    k.size = raw[c].size;
    k.element_order = raw[c].element_order;
    mpz_divexact(k.centraliser_order.get(), order.get(), size.get());
    out.classes_.push_back(std::move(k));
    // The exponent is the least common multiple of the element orders, and conjugate elements
    // share their order, so one value per class is enough. S3 gives lcm(1, 2, 3) = 6.
    mpz_lcm_ui(exponent.get(), exponent.get(), raw[c].element_order);
    sum += size;
  }
  out.class_of_.resize(n);
  for (uint64_t j = 0; j < n; ++j) out.class_of_[j] = renumber[cls[j]];
  out.members_.resize(raw.size());
  for (uint32_t c = 0; c < raw.size(); ++c) out.members_[c] = std::move(members[raw[c].old_index]);
  if (sum != order)
    return std::unexpected(CharacterError::CheckFailed{
        "class sizes", "the class sizes sum to " + sum.to_string() + ", not to |G| = " + order.to_string()});
  if (!exponent.fits_u64())
    return std::unexpected(CharacterError::Internal{"exp G = " + exponent.to_string() + " does not fit a 64-bit word"});
  out.exponent_ = exponent.to_u64();
  out.inverse_.resize(out.classes_.size());
  for (std::size_t c = 0; c < out.classes_.size(); ++c) {
    // One representative decides for the whole class, since inverting g^-1·x·g gives g^-1·x^-1·g,
    // a conjugate of x^-1.
    const Permutation inv = out.classes_[c].representative.inverse();
    const int64_t at = out.index_of(inv);
    if (at < 0)
      return std::unexpected(
          CharacterError::Internal{"the inverse " + inv.fmt_cycles() + " of a group element is not in the list"});
    out.inverse_[c] = out.class_of_[at];
  }
  return out;
}

std::vector<uint64_t> ConjugacyClasses::sizes() const {
  std::vector<uint64_t> v;
  for (const ConjugacyClass& c : classes_) v.push_back(c.size);
  return v;
}

std::vector<uint64_t> ConjugacyClasses::element_orders() const {
  std::vector<uint64_t> v;
  for (const ConjugacyClass& c : classes_) v.push_back(c.element_order);
  return v;
}

std::expected<const ConjugacyClass*, CharacterError> ConjugacyClasses::class_at(uint64_t i) const {
  if (i >= classes_.size()) return std::unexpected(CharacterError::ClassIndex{i, classes_.size()});
  // The pointer refers into classes_, so it must not outlive this object.
  return &classes_[i];
}

std::expected<uint64_t, CharacterError> ConjugacyClasses::inverse_class(uint64_t i) const {
  if (i >= classes_.size()) return std::unexpected(CharacterError::ClassIndex{i, classes_.size()});
  return inverse_[i];
}

std::expected<std::vector<Permutation>, CharacterError> ConjugacyClasses::class_elements(uint64_t i) const {
  if (i >= classes_.size()) return std::unexpected(CharacterError::ClassIndex{i, classes_.size()});
  std::vector<uint32_t> idx = members_[i];
  // Members are stored in the order the search found them. Sorting a copy of the indices sorts the
  // permutations as well, because elements_ is ascending.
  std::sort(idx.begin(), idx.end());
  std::vector<Permutation> out;
  out.reserve(idx.size());
  for (uint32_t j : idx) out.push_back(elements_[j]);
  return out;
}

std::expected<uint64_t, CharacterError> ConjugacyClasses::class_of(const Permutation& element) const {
  // A permutation of another degree is reported as a mismatch instead of being searched for and
  // called a non-member.
  if (element.degree() != degree_)
    return std::unexpected(CharacterError::group(group::GroupError::DegreeMismatch{degree_, element.degree()}));
  const int64_t at = index_of(element);
  if (at < 0) return std::unexpected(CharacterError::NotInGroup{element.fmt_cycles()});
  return class_of_[at];
}

std::expected<uint64_t, CharacterError> ConjugacyClasses::multiplication_coefficient(uint64_t i, uint64_t j,
                                                                                     uint64_t k) const {
  const uint64_t r = classes_.size();
  for (uint64_t v : {i, j, k})
    if (v >= r) return std::unexpected(CharacterError::ClassIndex{v, r});
  const Permutation& gk = classes_[k].representative;
  uint64_t count = 0;
  uint64_t steps = 0;
  for (uint32_t x : members_[i]) {
    if (++steps % kPollEvery == 0)
      if (auto p = poll(kPollEvery); !p) return std::unexpected(p.error());
    // For each x in K_i exactly one y solves x·y = g_k, namely x^-1·g_k, so counting the y that
    // fall in K_j needs only |K_i| products. In S3 with i = j = 1 (the transpositions) and k = 2
    // (the 3-cycles), all three y are transpositions and the result is 3.
    const Permutation y = elements_[x].inverse().then(gk);
    const int64_t at = index_of(y);
    if (at < 0)
      return std::unexpected(
          CharacterError::Internal{"the product " + y.fmt_cycles() + " of two group elements left the group"});
    if (class_of_[at] == j) ++count;
  }
  return count;
}

std::expected<std::vector<std::vector<uint64_t>>, CharacterError> ConjugacyClasses::multiplication_matrix(
    uint64_t k) const {
  const uint64_t r = classes_.size();
  if (k >= r) return std::unexpected(CharacterError::ClassIndex{k, r});
  // Polled before the r × r matrix is allocated, and also because a small matrix may never reach
  // the periodic poll below.
  if (auto p = poll(1); !p) return std::unexpected(p.error());
  std::vector<std::vector<uint64_t>> m(r, std::vector<uint64_t>(r, 0));
  std::vector<Permutation> inverses;
  inverses.reserve(members_[k].size());
  // The same inverses serve every column, so they are computed once.
  for (uint32_t x : members_[k]) inverses.push_back(elements_[x].inverse());
  uint64_t steps = 0;
  for (uint64_t j = 0; j < r; ++j) {
    const Permutation& gj = classes_[j].representative;
    for (const Permutation& xinv : inverses) {
      if (++steps % kPollEvery == 0)
        if (auto p = poll(kPollEvery); !p) return std::unexpected(p.error());
      const Permutation y = xinv.then(gj);
      const int64_t at = index_of(y);
      if (at < 0)
        return std::unexpected(
            CharacterError::Internal{"the product " + y.fmt_cycles() + " of two group elements left the group"});
      // Column j counts, by the class of y, the solutions of x·y = g_j with x in K_k, so it sums
      // to |K_k|. For S3 and k = 1, column 1 is (1, 0, 2): a transposition times the
      // representative gives the identity once and a 3-cycle twice.
      ++m[class_of_[at]][j];
    }
  }
  return m;
}

}  // namespace tessaryn::character
