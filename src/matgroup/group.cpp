/*
 * Checks a group's generators when it is created, then answers order, membership, sifting and
 * listing from a stabilizer chain built on first demand. Each of those queries calls
 * stabilizer_chain() first and passes its refusal on. The chain and the packed field arithmetic
 * live in separate shared cells: a derived group takes over the arithmetic but starts with an
 * empty chain cell. The free functions at the end work directly on matrices and field elements,
 * where an empty element is zero.
 */
#include "matgroup/group.h"

#include <gmp.h>

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "gfp/gfp.h"
#include "matgroup/chain.h"
#include "matgroup/classical.h"
#include "matgroup/codes.h"

namespace tessaryn::matgroup {

using detail::CodeField;

// `outcome` has three states: empty while no build has finished, a chain, or a refusal that later
// calls get again. The mutex guards it, while `built` lets readers of a finished chain skip the
// lock.
struct MatGroup::ChainCell {
  std::mutex mutex;
  std::optional<std::expected<MatStabilizerChain, MatGroupError>> outcome;
  std::atomic<const MatStabilizerChain*> built{nullptr};  // set once a chain is stored
};

// Kept apart from ChainCell because the arithmetic depends on the field alone, so groups with
// different generators or budgets can share it.
struct MatGroup::CodesCell {
  std::once_flag once;
  std::shared_ptr<const CodeField> codes;
};

// Checks nothing, so callers pass generators that create() has accepted. A budget of 0 becomes 1,
// and null `codes` means a new cell filled on first use. The chain cell is new each time, since a
// chain depends on both generators and budget.
MatGroup::MatGroup(ffield::FiniteField field, uint64_t degree, std::vector<ffield::GfMatrix> generators,
                   uint64_t budget, std::shared_ptr<CodesCell> codes)
    : generators_(std::make_shared<const std::vector<ffield::GfMatrix>>(std::move(generators))),
      field_(std::move(field)),
      degree_(degree),
      budget_(std::max<uint64_t>(budget, 1)),
      chain_(std::make_shared<ChainCell>()),
      codes_(codes ? std::move(codes) : std::make_shared<CodesCell>()) {}

std::expected<MatGroup, MatGroupError> MatGroup::create(const ffield::FiniteField& field, uint64_t degree,
                                                        std::vector<ffield::GfMatrix> generators) {
  // An empty generator list passes and gives the trivial group.
  if (degree == 0 || degree > kMaxDegree) return std::unexpected(MatGroupError::DegreeTooLarge{degree, kMaxDegree});
  // A determinant per generator, and the generators are not capped: polled.
  for (std::size_t i = 0; i < generators.size(); ++i) {
    if (auto r = budget::check(); !r) return std::unexpected(MatGroupError(r.error()));
    const ffield::GfMatrix& g = generators[i];
    // The shape tests come before the determinant, which needs a square matrix and is the costly
    // step. The first generator that fails decides the error.
    if (g.rows() != g.cols()) return std::unexpected(MatGroupError::NotSquare{g.rows(), g.cols()});
    if (g.rows() != degree) return std::unexpected(MatGroupError::WrongDegree{degree, g.rows()});
    if (!(g.field() == field)) return std::unexpected(MatGroupError::FieldMismatch{field.text(), g.field().text()});
    auto det = g.determinant();
    if (!det) return std::unexpected(MatGroupError(std::move(det.error())));
    // An empty element is zero, so the generator has no inverse.
    if (det->empty()) return std::unexpected(MatGroupError::SingularGenerator{i});
  }
  return MatGroup(field, degree, std::move(generators), kMaxSchreierWork, nullptr);
}

std::expected<MatGroup, MatGroupError> MatGroup::trivial(const ffield::FiniteField& field, uint64_t degree) {
  return create(field, degree, {});
}

std::expected<MatGroup, MatGroupError> MatGroup::make_related(std::vector<ffield::GfMatrix> generators) const {
  auto g = create(field_, degree_, std::move(generators));
  if (!g) return g;
  // create() has built no chain yet, so the budget set here is the one its first build will use.
  // Sharing the codes cell is right because the field is the same.
  g->budget_ = budget_;
  g->codes_ = codes_;
  return g;
}

// The generators were checked when this group was made and are not checked again. The new group
// has its own chain cell, so a refusal stored under the old budget does not follow it.
MatGroup MatGroup::with_budget(uint64_t budget) const {
  return MatGroup(field_, degree_, *generators_, budget, codes_);
}

// Needs no chain: a group is trivial exactly when its generators are all the identity, which
// includes having none.
bool MatGroup::is_trivial() const {
  for (const ffield::GfMatrix& g : *generators_)
    if (!is_identity(g)) return false;
  return true;
}

std::expected<ffield::GfMatrix, MatGroupError> MatGroup::identity() const {
  auto i = ffield::GfMatrix::identity(field_, degree_);
  if (!i) return std::unexpected(MatGroupError(std::move(i.error())));
  return std::move(*i);
}

std::string MatGroup::text() const {
  const std::size_t n = generators_->size();
  return fmt::format("<matrix group of degree {} over {} with {} generator{}>", degree_, field_.text(), n,
                     n == 1 ? "" : "s");
}

const CodeField& MatGroup::codes() const {
  // If the construction throws, the once flag stays unset and the next call tries again.
  std::call_once(codes_->once, [&] { codes_->codes = std::make_shared<const CodeField>(field_); });
  return *codes_->codes;
}

// --- the chain ---

std::expected<const MatStabilizerChain*, MatGroupError> MatGroup::stabilizer_chain() const {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the finished chain.
  if (const MatStabilizerChain* c = chain_->built.load(std::memory_order_acquire)) return c;
  // Called for its side effect: it fills `codes_->codes`, which is handed to the build below and
  // would otherwise be null.
  codes();
  // Held during the whole build, so threads that arrive meanwhile wait for the one result instead
  // of repeating the work.
  std::lock_guard<std::mutex> lock(chain_->mutex);
  if (!chain_->outcome) {
    auto built = MatStabilizerChain::build(codes_->codes, degree_, *generators_, budget_);
    // A stop of the thread's budget frame belongs to this call, not to the group.
    if (!built && built.error().kind() == MatGroupError::Kind::Budget) return std::unexpected(std::move(built.error()));
    chain_->outcome = std::move(built);
  }
  if (!*chain_->outcome) return std::unexpected(chain_->outcome->error());
  // The pointer leads into the cell. `outcome` is assigned only while empty, so the chain stays in
  // place as long as the cell lives.
  chain_->built.store(&**chain_->outcome, std::memory_order_release);
  return &**chain_->outcome;
}

// Takes no lock and starts no build. It is also false after a stored refusal, as `built` is then
// still null.
bool MatGroup::chain_ready() const noexcept { return chain_->built.load(std::memory_order_acquire) != nullptr; }

std::expected<Integer, MatGroupError> MatGroup::order() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->order();
}

std::expected<bool, MatGroupError> MatGroup::contains(const ffield::GfMatrix& m) const {
  // Arguments that cannot belong are turned away before the chain, so they never trigger a build.
  // A singular matrix is a plain "no" here, whereas create() treats it as an error.
  if (m.rows() != m.cols()) return std::unexpected(MatGroupError::NotSquare{m.rows(), m.cols()});
  if (m.rows() != degree_) return std::unexpected(MatGroupError::WrongDegree{degree_, m.rows()});
  if (!(m.field() == field_)) return std::unexpected(MatGroupError::FieldMismatch{field_.text(), m.field().text()});
  auto det = m.determinant();
  if (!det) return std::unexpected(MatGroupError(std::move(det.error())));
  if (det->empty()) return false;
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->contains(m);
}

std::expected<MatSiftResult, MatGroupError> MatGroup::sift(const ffield::GfMatrix& m) const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->sift(m);
}

std::expected<std::vector<uint64_t>, MatGroupError> MatGroup::base() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->base();
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::base_vectors() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  std::vector<ffield::GfMatrix> out;
  for (uint64_t b : (*c)->base()) {
    // Base point b stands for the row vector e_b: in degree 3, b = 1 gives (0, 1, 0).
    auto e = unit_vector(field_, degree_, b);
    if (!e) return std::unexpected(std::move(e.error()));
    out.push_back(std::move(*e));
  }
  return out;
}

std::expected<std::vector<uint64_t>, MatGroupError> MatGroup::basic_orbit_lengths() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->basic_orbit_lengths();
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::strong_generators() const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->strong_generators();
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::elements_with_cap(uint64_t cap) const {
  auto c = stabilizer_chain();
  if (!c) return std::unexpected(std::move(c.error()));
  return (*c)->elements(cap);
}

std::expected<std::vector<ffield::GfMatrix>, MatGroupError> MatGroup::elements() const {
  return elements_with_cap(kDefaultElementCap);
}

// --- element routines ---

bool is_identity(const ffield::GfMatrix& m) {
  // first_moved_coordinate() also returns nothing for a non-square matrix, which would otherwise
  // pass as the identity.
  if (m.rows() != m.cols()) return false;
  return !first_moved_coordinate(m).has_value();
}

std::expected<ffield::GfElement, MatGroupError> single_entry(const ffield::GfMatrix& m) {
  if (m.rows() == 0 || m.cols() == 0) return std::unexpected(MatGroupError::Internal{"a 1x1 matrix with no entry"});
  return m.entry_unchecked(0, 0);
}

namespace {

// Digits come out lowest first and are reversed at the end: 256 is collected as "652". Zero needs
// its own case because the loop would leave the string empty.
std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return {s.rbegin(), s.rend()};
}

}  // namespace

std::expected<uint64_t, MatGroupError> enumerable_order(const ffield::FiniteField& field) {
  const auto q = field.order();
  // The cast loses nothing, as the value has just been bounded by kMaxFieldOrder.
  if (q && *q <= kMaxFieldOrder) return static_cast<uint64_t>(*q);
  // Without a number from order() the text is a power, such as "3^100".
  const std::string text =
      q ? u128_text(*q) : fmt::format("{}^{}", field.characteristic(), field.degree());
  return std::unexpected(MatGroupError::FieldTooLarge{text, kMaxFieldOrder});
}

std::expected<std::vector<ffield::GfElement>, MatGroupError> field_elements(const ffield::FiniteField& field) {
  auto q = enumerable_order(field);
  if (!q) return std::unexpected(std::move(q.error()));
  std::vector<ffield::GfElement> out;
  out.reserve(*q);
  // Index t holds element number t, which primitive_element() relies on when it skips index 0, the
  // zero.
  for (uint64_t t = 0; t < *q; ++t) out.push_back(ffield::element_of_number(field, t));
  return out;
}

// Scales a row vector so that its first non-zero entry is 1, giving proportional vectors the same
// result. Over GF(5), (0, 2, 3) has leading entry 2 with inverse 3 and becomes (0, 1, 4).
std::expected<ffield::GfMatrix, MatGroupError> normalize_projective(const ffield::FiniteField& field,
                                                                    const ffield::GfMatrix& v) {
  std::optional<ffield::GfElement> first;
  for (uint64_t j = 0; j < v.cols() && !first; ++j) {
    ffield::GfElement e = v.entry_unchecked(0, j);
    if (!e.empty()) first = std::move(e);
  }
  if (!first || v.rows() == 0) return std::unexpected(MatGroupError::ZeroVector{});
  if (*first == ffield::GfElement{1}) return v;
  // The leading entry is wrapped as a 1 × 1 matrix so that GfMatrix can invert it.
  auto c = ffield::GfMatrix::from_flat(field, 1, 1, std::span<const ffield::GfElement>(&*first, 1));
  if (!c) return std::unexpected(MatGroupError(std::move(c.error())));
  auto ci = c->inverse();
  if (!ci) return std::unexpected(MatGroupError(std::move(ci.error())));
  auto inv = single_entry(*ci);
  if (!inv) return std::unexpected(std::move(inv.error()));
  auto scaled = v.scalar_mul(*inv);
  if (!scaled) return std::unexpected(MatGroupError(std::move(scaled.error())));
  return std::move(*scaled);
}

std::expected<ffield::GfElement, MatGroupError> primitive_element(const ffield::FiniteField& field) {
  auto q = enumerable_order(field);
  if (!q) return std::unexpected(std::move(q.error()));
  if (*q == 2) return ffield::GfElement{1};
  // x generates GF(q)* when x^((q-1)/r) ≠ 1 for every prime r dividing
  // q − 1; the first such x in the element numbering is the answer.
  const std::vector<uint64_t> primes = gfp::distinct_prime_factors_u64(*q - 1);
  auto elements = field_elements(field);
  if (!elements) return std::unexpected(std::move(elements.error()));
  for (uint64_t t = 1; t < *q; ++t) {
    const ffield::GfElement& x = (*elements)[t];
    auto m = ffield::GfMatrix::from_flat(field, 1, 1, std::span<const ffield::GfElement>(&x, 1));
    if (!m) return std::unexpected(MatGroupError(std::move(m.error())));
    bool primitive = true;
    for (uint64_t r : primes) {
      // For q = 7 the primes are 2 and 3, so the exponents are 3 and 2. 1 fails at once, 2 fails
      // as 2^3 = 1, and 3 gives 6 and 2, so 3 is returned.
      auto pw = m->power((*q - 1) / r);
      if (!pw) return std::unexpected(MatGroupError(std::move(pw.error())));
      if (is_identity(*pw)) {
        primitive = false;
        break;
      }
    }
    if (primitive) return x;
  }
  return std::unexpected(MatGroupError::Internal{"GF(q)* is cyclic but no generator was found"});
}

std::expected<ffield::GfMatrix, MatGroupError> unit_vector(const ffield::FiniteField& field, uint64_t d, uint64_t b) {
  // `b` is 0-based, so the error reports the degree it would need: d = 3 and b = 3 gives expected
  // 3, got 4.
  if (b >= d) return std::unexpected(MatGroupError::WrongDegree{d, b + 1});
  std::vector<ffield::GfElement> entries(d);
  entries[b] = ffield::GfElement{1};
  auto v = ffield::GfMatrix::from_flat(field, 1, d, entries);
  if (!v) return std::unexpected(MatGroupError(std::move(v.error())));
  return std::move(*v);
}

// Row r of `m` is the image of e_r under right multiplication, so the first row that differs from
// e_r names the first unit vector moved. For rows (1, 0) and (1, 1) the answer is 1.
std::optional<uint64_t> first_moved_coordinate(const ffield::GfMatrix& m) {
  if (m.rows() != m.cols()) return std::nullopt;
  const ffield::GfElement one{1};
  for (uint64_t r = 0; r < m.rows(); ++r) {
    for (uint64_t c = 0; c < m.cols(); ++c) {
      const ffield::GfElement e = m.entry_unchecked(r, c);
      if (r == c ? e != one : !e.empty()) return r;
    }
  }
  return std::nullopt;
}

}  // namespace tessaryn::matgroup
