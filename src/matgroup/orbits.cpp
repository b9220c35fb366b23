// Orbits of a matrix group on non-zero vectors and on projective points, and
// the permutation groups of these actions.
#include <limits>

#include "budget/budget.h"
#include "group/permutation.h"
#include "matgroup/codes.h"
#include "matgroup/group.h"

namespace tessaryn::matgroup {

using detail::CodeField;
using detail::VectorSet;
using detail::Word;
using detail::Words;

namespace {

// Scales v (1 × d) so that its first non-zero coordinate is 1; false for
// the zero vector.
bool normalize_words(const CodeField& F, Word* v, uint64_t d) {
  // Each field element occupies w words, so coordinate i starts at v + i * w. The vector is
  // rewritten in place.
  const uint32_t w = F.width();
  uint64_t first = 0;
  while (first < d && F.entry_is_zero(v + first * w)) ++first;
  if (first == d) return false;
  // An already normalised vector is left untouched, which saves the inversion.
  if (F.entry_is_one(v + first * w)) return true;
  Words inv(w);
  F.inv(v + first * w, inv.data());
  // The inverse sits in its own buffer because the first step of this loop overwrites the
  // coordinate it was computed from. Coordinates before first are zero and need no scaling. Over
  // GF(5), (0, 2, 3) has first = 1 and inverse 3, and becomes (0, 1, 4).
  for (uint64_t j = first; j < d; ++j) F.mul(v + j * w, inv.data(), v + j * w);
  return true;
}

std::vector<Words> encode_all(const CodeField& F, const std::vector<ffield::GfMatrix>& ms) {
  std::vector<Words> out;
  out.reserve(ms.size());
  for (const ffield::GfMatrix& m : ms) out.push_back(F.encode(m));
  return out;
}

// Turns each stored vector back into a 1 × d matrix and keeps the set's index order, so entry i of
// the result is vector i of the set. The first failed decoding ends the call.
std::expected<std::vector<ffield::GfMatrix>, MatGroupError> decode_set(const CodeField& F, const VectorSet& s,
                                                                       uint64_t d) {
  std::vector<ffield::GfMatrix> out;
  out.reserve(s.size());
  for (uint64_t i = 0; i < s.size(); ++i) {
    auto v = F.decode(s.at(i), 1, d);
    if (!v) return std::unexpected(MatGroupError(std::move(v.error())));
    out.push_back(std::move(*v));
  }
  return out;
}

// The orbit of `start` (not normalised here), breadth first, generators in
// order; OrbitTooLarge past kMaxOrbit points.
std::expected<VectorSet, MatGroupError> orbit_from(const CodeField& F, const std::vector<Words>& gens, uint64_t d,
                                                   const Word* start, bool projective) {
  // The set serves as both visited set and queue: vectors below index k have been expanded, those
  // from k on are waiting, and the loop ends when k catches up with the growing size. Images under
  // the generators alone are enough, since an invertible matrix permutes a finite orbit and its
  // inverse is one of its powers. In projective mode the start must already be normalised, or its
  // class would be stored twice.
  VectorSet orbit(d * F.width());
  orbit.insert(start);
  Words w(d * F.width());
  for (uint64_t k = 0; k < orbit.size(); ++k) {
    for (const Words& M : gens) {
      F.mul(orbit.at(k), M.data(), w.data(), 1, d, d);
      if (projective) normalize_words(F, w.data(), d);
      if (auto r = budget::check(); !r) return std::unexpected(MatGroupError(r.error()));
      if (orbit.find(w.data()) >= 0) continue;
      // The cap is tested only when a new vector turns up, so an orbit of exactly kMaxOrbit
      // vectors still succeeds. The size reported is the number known to be needed at that moment,
      // not the full orbit length.
      if (orbit.size() == kMaxOrbit) return std::unexpected(MatGroupError::OrbitTooLarge{kMaxOrbit + 1, kMaxOrbit});
      orbit.insert(w.data());
    }
  }
  return orbit;
}

}  // namespace

// Shape is checked before the field, and a matrix that is not a single row is reported as
// WrongDegree with expected value 1. The zero vector passes; vector_orbit then returns an orbit
// holding just that vector.
std::expected<void, MatGroupError> MatGroup::check_vector(const ffield::GfMatrix& v) const {
  if (v.rows() != 1) return std::unexpected(MatGroupError::WrongDegree{1, v.rows()});
  if (v.cols() != degree_) return std::unexpected(MatGroupError::WrongDegree{degree_, v.cols()});
  if (!(v.field() == field_)) return std::unexpected(MatGroupError::FieldMismatch{field_.text(), v.field().text()});
  return {};
}

// Lists the q^d - 1 non-zero row vectors in a fixed counting order. That order decides the
// numbering of points in the permutation actions and the order of orbits, so changing it changes
// those results too.
std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::nonzero_vectors() const {
  auto elements = field_elements(field_);
  if (!elements) return std::unexpected(std::move(elements.error()));
  const uint64_t q = elements->size();
  uint64_t N = 1;
  for (uint64_t j = 0; j < degree_; ++j) {
    // Dividing before multiplying detects overflow of q^d while N is still exact. The size is then
    // reported as the largest 64-bit value, because the true one does not fit.
    if (N > std::numeric_limits<uint64_t>::max() / q)
      return std::unexpected(MatGroupError::OrbitTooLarge{std::numeric_limits<uint64_t>::max(), kMaxOrbit});
    N *= q;
  }
  // The zero vector is not produced, so the limit applies to N - 1, which is also the number of
  // vectors reserved below.
  if (N - 1 > kMaxOrbit) return std::unexpected(MatGroupError::OrbitTooLarge{N - 1, kMaxOrbit});
  std::vector<ffield::GfMatrix> out;
  out.reserve(N - 1);
  std::vector<ffield::GfElement> coords(degree_);
  for (uint64_t t = 1; t < N; ++t) {
    // The coordinates are the base-q digits of t, lowest digit first. For q = 3 and d = 2, t = 5
    // gives the digits 2 and 1, hence the vector (elements[2], elements[1]). Starting at t = 1
    // leaves out the zero vector, which relies on field_elements putting zero at index 0.
    for (uint64_t j = 0, v = t; j < degree_; ++j, v /= q) coords[j] = (*elements)[v % q];
    auto vec = ffield::GfMatrix::from_flat(field_, 1, degree_, coords);
    if (!vec) return std::unexpected(MatGroupError(std::move(vec.error())));
    out.push_back(std::move(*vec));
  }
  return out;
}

namespace {

// The canonical vectors of the non-zero vectors, each once, in order of
// first appearance.
std::expected<VectorSet, MatGroupError> projective_set(const CodeField& F, const std::vector<ffield::GfMatrix>& vs,
                                                       uint64_t d) {
  VectorSet points(d * F.width());
  for (const ffield::GfMatrix& v : vs) {
    Words w = F.encode(v);
    // The result is ignored because the inputs are non-zero by contract. All q - 1 non-zero
    // multiples of a vector reach the same words here, so for q = 3 and d = 2 the 8 vectors
    // collapse to 4 points.
    normalize_words(F, w.data(), d);
    if (points.find(w.data()) < 0) points.insert(w.data());
  }
  return points;
}

}  // namespace

// The points come out in the order of projective_set, so entry i here is point i of
// permutation_action_on_projective_points.
std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::projective_points() const {
  auto vs = nonzero_vectors();
  if (!vs) return std::unexpected(std::move(vs.error()));
  const CodeField& F = codes();
  auto points = projective_set(F, *vs, degree_);
  if (!points) return std::unexpected(std::move(points.error()));
  return decode_set(F, *points, degree_);
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::vector_orbit(const ffield::GfMatrix& v) const {
  if (auto r = check_vector(v); !r) return std::unexpected(std::move(r.error()));
  const CodeField& F = codes();
  const Words start = F.encode(v);
  auto orbit = orbit_from(F, encode_all(F, *generators_), degree_, start.data(), false);
  if (!orbit) return std::unexpected(std::move(orbit.error()));
  return decode_set(F, *orbit, degree_);
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::projective_orbit(
    const ffield::GfMatrix& v) const {
  if (auto r = check_vector(v); !r) return std::unexpected(std::move(r.error()));
  // orbit_from stores its start as given, so the representative has to be normalised first; the
  // images are normalised there.
  auto p = normalize_projective(field_, v);
  if (!p) return std::unexpected(std::move(p.error()));
  const CodeField& F = codes();
  const Words start = F.encode(*p);
  auto orbit = orbit_from(F, encode_all(F, *generators_), degree_, start.data(), true);
  if (!orbit) return std::unexpected(std::move(orbit.error()));
  return decode_set(F, *orbit, degree_);
}

namespace {

// Splits the point set into orbits. Orbits are disjoint, so a point not yet seen always opens a
// new one, and each orbit begins with its lowest-indexed point. The points must be closed under
// the generators and, in projective mode, normalised, because seen is compared with the words that
// orbit_from produces.
std::expected<std::vector<std::vector<ffield::GfMatrix>>, MatGroupError> orbits_of_points(
    const CodeField& F, const std::vector<Words>& gens, uint64_t d, const VectorSet& points, bool projective) {
  VectorSet seen(d * F.width());
  std::vector<std::vector<ffield::GfMatrix>> out;
  for (uint64_t i = 0; i < points.size(); ++i) {
    if (seen.find(points.at(i)) >= 0) continue;
    auto orbit = orbit_from(F, gens, d, points.at(i), projective);
    if (!orbit) return std::unexpected(std::move(orbit.error()));
    for (uint64_t k = 0; k < orbit->size(); ++k) seen.insert(orbit->at(k));
    auto decoded = decode_set(F, *orbit, d);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    out.push_back(std::move(*decoded));
  }
  return out;
}

// Builds one permutation per generator, in generator order, where images[i] = j means that point i
// times M is point j. Vectors are rows multiplied from the right, so acting by M1 and then by M2
// is acting by the product M1·M2.
std::expected<group::PermutationGroup, MatGroupError> permutation_action(const CodeField& F,
                                                                         const std::vector<Words>& gens, uint64_t d,
                                                                         const VectorSet& points, bool projective) {
  const uint64_t N = points.size();
  std::vector<group::Permutation> perms;
  Words w(d * F.width());
  for (const Words& M : gens) {
    // The N words of the image table are requested before the table is allocated, once for each
    // generator.
    if (auto refused = group::admit_words(N)) return std::unexpected(MatGroupError::group(std::move(*refused)));
    std::vector<uint64_t> images(N);
    for (uint64_t i = 0; i < N; ++i) {
      F.mul(points.at(i), M.data(), w.data(), 1, d, d);
      if (projective) normalize_words(F, w.data(), d);
      const int64_t j = points.find(w.data());
      // A missing image means the point set is not closed under the generators. The test must come
      // before the cast, which would turn -1 into a huge index.
      if (j < 0) return std::unexpected(MatGroupError::Internal{"a generator moved a point outside the point set"});
      images[i] = static_cast<uint64_t>(j);
    }
    if (auto r = budget::check(); !r) return std::unexpected(MatGroupError(r.error()));
    auto p = group::Permutation::from_images(std::move(images));
    if (!p) return std::unexpected(MatGroupError::group(std::move(p.error())));
    perms.push_back(std::move(*p));
  }
  auto g = group::PermutationGroup::create(N, std::move(perms));
  if (!g) return std::unexpected(MatGroupError::group(std::move(g.error())));
  return std::move(*g);
}

// The vectors from nonzero_vectors are distinct, so the index in the set equals the index in the
// list.
VectorSet as_set(const CodeField& F, const std::vector<ffield::GfMatrix>& vs, uint64_t d) {
  VectorSet s(d * F.width());
  for (const ffield::GfMatrix& v : vs) {
    const Words w = F.encode(v);
    s.insert(w.data());
  }
  return s;
}

}  // namespace

std::expected<std::vector<std::vector<ffield::GfMatrix>>, MatGroupError> MatGroup::vector_orbits() const {
  auto vs = nonzero_vectors();
  if (!vs) return std::unexpected(std::move(vs.error()));
  const CodeField& F = codes();
  return orbits_of_points(F, encode_all(F, *generators_), degree_, as_set(F, *vs, degree_), false);
}

std::expected<std::vector<std::vector<ffield::GfMatrix>>, MatGroupError> MatGroup::projective_orbits() const {
  auto vs = nonzero_vectors();
  if (!vs) return std::unexpected(std::move(vs.error()));
  const CodeField& F = codes();
  auto points = projective_set(F, *vs, degree_);
  if (!points) return std::unexpected(std::move(points.error()));
  return orbits_of_points(F, encode_all(F, *generators_), degree_, *points, true);
}

// The degree of the permutation group is q^d - 1, for example 8 for 2 × 2 matrices over GF(3).
std::expected<group::PermutationGroup, MatGroupError> MatGroup::permutation_action_on_vectors() const {
  auto vs = nonzero_vectors();
  if (!vs) return std::unexpected(std::move(vs.error()));
  const CodeField& F = codes();
  return permutation_action(F, encode_all(F, *generators_), degree_, as_set(F, *vs, degree_), false);
}

// The degree is (q^d - 1)/(q - 1), for example 4 for 2 × 2 matrices over GF(3). Scalar matrices
// fix every projective point, so different matrices can give the same permutation here.
std::expected<group::PermutationGroup, MatGroupError> MatGroup::permutation_action_on_projective_points() const {
  auto vs = nonzero_vectors();
  if (!vs) return std::unexpected(std::move(vs.error()));
  const CodeField& F = codes();
  auto points = projective_set(F, *vs, degree_);
  if (!points) return std::unexpected(std::move(points.error()));
  return permutation_action(F, encode_all(F, *generators_), degree_, *points, true);
}

}  // namespace tessaryn::matgroup
