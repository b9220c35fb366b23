/*
 * Builds, combines and analyses permutations stored as image lists. Input from outside passes
 * through from_images, where cycle notation also ends up, while results computed from valid
 * permutations are wrapped directly because the arithmetic keeps them bijective. Products,
 * inverses and powers rest on then and inverse. The cycle queries (cycles, cycle_type, order,
 * sign) share one walker, which terminates only because the image list is a bijection.
 */
#include "group/permutation.h"

#include <algorithm>

#include <fmt/format.h>

namespace tessaryn::group {

// No separate test that every point is hit is needed: n images, all below n and without repeats,
// must cover 0..n-1. An empty list passes and gives degree 0.
std::expected<Permutation, GroupError> Permutation::from_images(std::vector<uint64_t> images) {
  const uint64_t n = images.size();
  std::vector<uint8_t> seen(n, 0);
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t c = images[i];
    if (c >= n)
      return std::unexpected(
          GroupError::NotAPermutation{n, fmt::format("image of {} is {}, which is not below {}", i, c, n)});
    // The range test has to come before this lookup, since c indexes a table of n entries.
    if (seen[c] != 0)
      return std::unexpected(GroupError::NotAPermutation{n, fmt::format("{} is the image of two different points", c)});
    seen[c] = 1;
  }
  return Permutation(std::move(images));
}

std::expected<Permutation, GroupError> Permutation::from_cycles(uint64_t degree,
                                                                const std::vector<std::vector<uint64_t>>& cycles) {
  // The image list and the seen table: 9 bytes per point.
  if (auto refused = admit_words(degree + degree / 8 + 1)) return std::unexpected(std::move(*refused));
  std::vector<uint64_t> images(degree);
  // Starting from the identity is what leaves points named by no cycle fixed.
  for (uint64_t i = 0; i < degree; ++i) images[i] = i;
  std::vector<uint8_t> seen(degree, 0);
  for (const auto& cycle : cycles) {
    if (cycle.empty()) continue;
    for (uint64_t p : cycle) {
      if (p >= degree)
        return std::unexpected(
            GroupError::NotAPermutation{degree, fmt::format("cycle names point {}, which is not below {}", p, degree)});
      if (seen[p] != 0)
        return std::unexpected(
            GroupError::NotAPermutation{degree, fmt::format("point {} appears in more than one cycle position", p)});
      // Points of one-element cycles are marked too, so {3} followed by {3, 4} is refused although
      // the first cycle moves nothing.
      seen[p] = 1;
    }
    // Each point maps to its successor and the last back to the first: {0, 2, 1} sets images[0] =
    // 2, images[2] = 1, then images[1] = 0.
    for (std::size_t i = 0; i + 1 < cycle.size(); ++i) images[cycle[i]] = cycle[i + 1];
    if (cycle.size() >= 2) images[cycle.back()] = cycle.front();
  }
  return from_images(std::move(images));
}

std::expected<Permutation, GroupError> Permutation::from_cycles_one_based(
    uint64_t degree, const std::vector<std::vector<uint64_t>>& cycles) {
  std::vector<std::vector<uint64_t>> shifted;
  shifted.reserve(cycles.size());
  for (const auto& cycle : cycles) {
    std::vector<uint64_t> c;
    c.reserve(cycle.size());
    for (uint64_t p : cycle) {
      // p - 1 below the degree as unsigned arithmetic: p = 0 wraps and fails.
      if (p - 1 >= degree)
        return std::unexpected(GroupError::NotAPermutation{
            degree, fmt::format("1-based cycle names point {}, which is outside 1..={}", p, degree)});
      c.push_back(p - 1);
    }
    shifted.push_back(std::move(c));
  }
  return from_cycles(degree, shifted);
}

std::expected<Permutation, GroupError> Permutation::identity(uint64_t degree) {
  if (auto refused = admit_words(degree)) return std::unexpected(std::move(*refused));
  return identity_of(degree);
}

Permutation Permutation::identity_of(uint64_t degree) {
  std::vector<uint64_t> images(degree);
  for (uint64_t i = 0; i < degree; ++i) images[i] = i;
  return Permutation(std::move(images));
}

Permutation Permutation::from_trusted(std::vector<uint64_t> images) noexcept { return Permutation(std::move(images)); }

std::expected<uint64_t, GroupError> Permutation::apply(uint64_t point) const {
  if (point >= degree()) return std::unexpected(GroupError::PointOutOfRange{point, degree()});
  return images_[point];
}

std::expected<Permutation, GroupError> Permutation::compose(const Permutation& other) const {
  if (degree() != other.degree()) return std::unexpected(GroupError::DegreeMismatch{degree(), other.degree()});
  return then(other);
}

// Entry i goes through this permutation first and then through other. With [1,0,2] then [0,2,1]
// the result is [2,0,1]. The lookup is unchecked, so an other of smaller degree would be read out
// of bounds; compose tests the degrees beforehand.
Permutation Permutation::then(const Permutation& other) const {
  std::vector<uint64_t> r(images_.size());
  const uint64_t* o = other.images_.data();
  for (std::size_t i = 0; i < images_.size(); ++i) r[i] = o[images_[i]];
  return Permutation(std::move(r));
}

Permutation Permutation::inverse() const {
  std::vector<uint64_t> r(images_.size());
  // Every slot of r is written exactly once because the images are distinct: [2,0,1] gives
  // [1,2,0].
  for (std::size_t i = 0; i < images_.size(); ++i) r[images_[i]] = i;
  return Permutation(std::move(r));
}

std::expected<Permutation, GroupError> Permutation::extend_degree(uint64_t degree) const {
  // This also protects the copy below, which would overrun r for a smaller degree. An equal degree
  // yields a plain copy.
  if (degree < this->degree()) return std::unexpected(GroupError::DegreeMismatch{this->degree(), degree});
  if (auto refused = admit_words(degree)) return std::unexpected(std::move(*refused));
  std::vector<uint64_t> r(degree);
  std::copy(images_.begin(), images_.end(), r.begin());
  for (uint64_t i = images_.size(); i < degree; ++i) r[i] = i;
  return Permutation(std::move(r));
}

Permutation Permutation::pow(int64_t exponent) const {
  if (exponent == 0) return identity_of(degree());
  // The magnitude as an unsigned value: -2^63 has magnitude 2^63.
  uint64_t m = exponent < 0 ? uint64_t{0} - static_cast<uint64_t>(exponent) : static_cast<uint64_t>(exponent);
  Permutation base = exponent < 0 ? inverse() : *this;
  Permutation result = identity_of(degree());
  // Square and multiply over the bits of m: for exponent 5 the result takes base, skips its
  // square, then takes its fourth power. The order of the factors is irrelevant because powers of
  // one permutation commute.
  while (m != 0) {
    if ((m & 1) != 0) result = result.then(base);
    m >>= 1;
    // Once the top bit is used, another squaring would be wasted work on a degree-sized array.
    if (m != 0) base = base.then(base);
  }
  return result;
}

bool Permutation::is_identity() const noexcept {
  for (std::size_t i = 0; i < images_.size(); ++i)
    if (images_[i] != i) return false;
  return true;
}

std::vector<uint64_t> Permutation::support() const {
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < images_.size(); ++i)
    if (images_[i] != i) out.push_back(i);
  return out;
}

namespace {

// Calls visit(start, length) for every cycle in ascending order of its least
// point, fixed points included; `on_point` sees the points of each cycle in
// walk order.
template <class Start, class Point>
void walk_cycles(std::span<const uint64_t> images, Start&& on_cycle_end, Point&& on_point) {
  std::vector<uint8_t> visited(images.size(), 0);
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Smaller points have been visited already, so an unvisited i is the least point of its cycle.
    // For [2,0,1,4,3] the walks start at 0 and 3, with lengths 3 and 2.
    if (visited[i] != 0) continue;
    uint64_t len = 0;
    uint64_t p = i;
    do {
      visited[p] = 1;
      on_point(p);
      ++len;
      p = images[p];
    } while (p != i);
    // Runs after all points of the cycle were passed to on_point; cycles relies on that order to
    // have its list complete.
    on_cycle_end(len);
  }
}

}  // namespace

std::vector<std::vector<uint64_t>> Permutation::cycles() const {
  std::vector<std::vector<uint64_t>> out;
  std::vector<uint64_t> current;
  walk_cycles(
      images_,
      [&](uint64_t len) {
        if (len >= 2) out.push_back(std::move(current));
        // Drops a collected fixed point, and returns the vector to a known empty state after it
        // was moved from.
        current.clear();
      },
      [&](uint64_t p) { current.push_back(p); });
  return out;
}

std::vector<uint64_t> Permutation::cycle_type() const {
  std::vector<uint64_t> out;
  walk_cycles(images_, [&](uint64_t len) { out.push_back(len); }, [](uint64_t) {});
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

Integer Permutation::order() const {
  // Starting at 1 gives order 1 for identities, degree 0 included. Cycle lengths 3 and 2 give lcm
  // 6.
  Integer r(1L);
  walk_cycles(
      images_,
      [&](uint64_t len) {
        if (len > 1) mpz_lcm_ui(r.get(), r.get(), static_cast<unsigned long>(len));
      },
      [](uint64_t) {});
  return r;
}

int Permutation::sign() const {
  uint64_t transpositions = 0;
  // A cycle of length len is a product of len - 1 transpositions, so fixed points add nothing.
  // Lengths 3 and 2 give 2 + 1 = 3, hence sign -1.
  walk_cycles(images_, [&](uint64_t len) { transpositions += len - 1; }, [](uint64_t) {});
  return (transpositions & 1) != 0 ? -1 : 1;
}

std::string Permutation::fmt_cycles() const {
  const auto cs = cycles();
  // Fixed points are not printed, so the text does not reveal the degree: every identity prints
  // the same.
  if (cs.empty()) return "()";
  std::string out;
  for (const auto& c : cs) {
    out += '(';
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (i != 0) out += ' ';
      out += std::to_string(c[i]);
    }
    out += ')';
  }
  return out;
}

std::strong_ordering operator<=>(const Permutation& a, const Permutation& b) noexcept {
  return std::lexicographical_compare_three_way(a.images_.begin(), a.images_.end(), b.images_.begin(),
                                                b.images_.end());
}

}  // namespace tessaryn::group
