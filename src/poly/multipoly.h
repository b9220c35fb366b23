// MultiPoly: a sparse multivariate integer polynomial over an explicit,
// ordered list of variables (expression ids of one pool).
//
// Terms are kept in a vector sorted ascending by exponent vector, compared
// lexicographically with a proper prefix first; vectors are trimmed (no
// trailing zero), so the constant term (the empty vector) comes first and
// the last term is the lex-leading one. No coefficient is zero; the zero
// polynomial has no terms. Exponents are unsigned 32-bit and never wrap:
// every exponent and total degree stays at most 4294967295.
//
// Products of larger operands, powers, gcd, exact division, factorisation
// and resultants go through FLINT's multivariate polynomials (the FLINT
// objects stay inside the .cpp files). A product made in FLINT stays there,
// and so do sums and negations of it, until its terms are read (see
// TermStore).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"
#include "poly/text_sink.h"

namespace tessaryn::poly {

using Exponents = std::vector<uint32_t>;

struct Term {
  Exponents exp;
  Integer coeff;
};

// Sorted ascending by exponent vector, no zero coefficient.
using TermMap = std::vector<Term>;

namespace detail {
// A FLINT polynomial (with its context) behind a TermStore, reference
// counted and never changed once made; defined in multipoly_flint.cpp.
struct FlintTerms;
void flint_terms_retain(FlintTerms* f) noexcept;
void flint_terms_release(FlintTerms* f) noexcept;
std::size_t flint_terms_length(const FlintTerms* f) noexcept;
}  // namespace detail

// The terms of a MultiPoly. They are held as a term map, as a FLINT
// polynomial, or as both: products and sums of large operands stay in
// FLINT, and the term map (the view every reader sees, in the order above)
// is made from the FLINT polynomial on first read and kept. Reading through
// a const store is safe from several threads at once; any write goes
// through the term map and drops the FLINT polynomial.
class TermStore {
 public:
  using value_type = Term;
  using iterator = TermMap::iterator;
  using const_iterator = TermMap::const_iterator;
  using reverse_iterator = TermMap::reverse_iterator;
  using const_reverse_iterator = TermMap::const_reverse_iterator;
  using size_type = std::size_t;

  TermStore() noexcept = default;
  TermStore(TermMap t) noexcept : view_(std::move(t)) {}  // NOLINT: a term map is a store
  TermStore(std::initializer_list<Term> t) : view_(t) {}
  TermStore(const TermStore& o);
  TermStore(TermStore&& o) noexcept;
  TermStore& operator=(const TermStore& o);
  TermStore& operator=(TermStore&& o) noexcept;
  TermStore& operator=(TermMap t) noexcept;
  ~TermStore();

  // A store over a FLINT polynomial (the reference is taken over).
  static TermStore adopt(detail::FlintTerms* f) noexcept;

  // The term map (made from the FLINT polynomial on first use).
  const TermMap& view() const {
    if (state_.load(std::memory_order_acquire) == kView) return view_;
    return materialise();
  }
  operator const TermMap&() const { return view(); }  // NOLINT: read as a term map
  // The term map for writing; the FLINT polynomial is dropped.
  TermMap& edit();
  // The term map moved out (the store is left empty).
  operator TermMap() && { return std::move(edit()); }  // NOLINT

  std::size_t size() const noexcept {
    if (state_.load(std::memory_order_acquire) == kView) return view_.size();
    return detail::flint_terms_length(flint_.load(std::memory_order_acquire));
  }
  bool empty() const noexcept { return size() == 0; }

  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  const_iterator cbegin() const { return view().begin(); }
  const_iterator cend() const { return view().end(); }
  const_reverse_iterator rbegin() const { return view().rbegin(); }
  const_reverse_iterator rend() const { return view().rend(); }
  const Term& operator[](std::size_t i) const { return view()[i]; }
  const Term& front() const { return view().front(); }
  const Term& back() const { return view().back(); }
  const Term* data() const { return view().data(); }

  iterator begin() { return edit().begin(); }
  iterator end() { return edit().end(); }
  reverse_iterator rbegin() { return edit().rbegin(); }
  reverse_iterator rend() { return edit().rend(); }
  Term& operator[](std::size_t i) { return edit()[i]; }
  Term& front() { return edit().front(); }
  Term& back() { return edit().back(); }

  void push_back(const Term& t) { edit().push_back(t); }
  void push_back(Term&& t) { edit().push_back(std::move(t)); }
  template <class... A>
  Term& emplace_back(A&&... a) {
    return edit().emplace_back(std::forward<A>(a)...);
  }
  void pop_back() { edit().pop_back(); }
  void reserve(std::size_t n) { edit().reserve(n); }
  void clear() { edit().clear(); }
  void resize(std::size_t n) { edit().resize(n); }
  iterator erase(const_iterator at) { return edit().erase(at); }
  iterator erase(const_iterator from, const_iterator to) { return edit().erase(from, to); }
  template <class... A>
  iterator insert(const_iterator at, A&&... a) {
    return edit().insert(at, std::forward<A>(a)...);
  }

  // The FLINT polynomial, when there is one (for the polynomial layer).
  detail::FlintTerms* flint() const noexcept { return flint_.load(std::memory_order_acquire); }
  // Keeps `f` (a reference taken over) as the FLINT form of these terms
  // unless one is already kept; returns the one kept.
  detail::FlintTerms* cache_flint(detail::FlintTerms* f) const noexcept;
  bool has_view() const noexcept { return state_.load(std::memory_order_acquire) == kView; }

 private:
  static constexpr uint8_t kNone = 0;  // only the FLINT polynomial
  static constexpr uint8_t kBusy = 1;  // the term map is being made
  static constexpr uint8_t kView = 2;  // the term map is valid
  const TermMap& materialise() const;
  void drop_flint() noexcept;

  mutable TermMap view_;
  mutable std::atomic<uint8_t> state_{kView};
  mutable std::atomic<detail::FlintTerms*> flint_{nullptr};
};

// The stop of exponent arithmetic that cannot return an error.
[[noreturn]] void exponent_overflow_panic();

struct MultiPoly {
  std::vector<ExprId> vars;
  TermStore terms;

  bool is_zero() const noexcept { return terms.empty(); }

  static std::expected<MultiPoly, ConversionError> from_expr(ExprId expr, std::vector<ExprId> vars,
                                                             const ExprPool& pool);
  static ExprId to_expr(const MultiPoly& p, ExprPool& pool);
  // As to_expr, polling the budget every few thousand terms; nothing on a
  // stop (the refusal in the budget's slot).
  static std::optional<ExprId> to_expr_polled(const MultiPoly& p, ExprPool& pool);
  // The same answering a stop as the budget's refusal (also recorded).
  static std::expected<ExprId, budget::BudgetError> to_expr_or_stop(const MultiPoly& p, ExprPool& pool);
  static MultiPoly from_i64(std::vector<ExprId> vars, int64_t c);
  static MultiPoly constant(std::vector<ExprId> vars, const Integer& c);

  static bool same_vars(const MultiPoly& a, const MultiPoly& b) noexcept { return a.vars == b.vars; }
  // Stop with "MultiPoly arithmetic requires both operands to share the
  // same variable list" when the lists differ.
  static MultiPoly add(MultiPoly a, MultiPoly b);
  static MultiPoly sub(MultiPoly a, MultiPoly b);
  static MultiPoly neg(MultiPoly a);
  static std::expected<MultiPoly, ConversionError> mul(const MultiPoly& a, const MultiPoly& b);
  // The product, the exponent-overflow stop on any refusal.
  static MultiPoly mul_owned(MultiPoly a, MultiPoly b);

  // Products of term maps: through FLINT from 128 term pairs on, after a
  // size admission; ExponentOverflow on overflow or refusal.
  static std::expected<TermMap, ConversionError> mul_terms(const TermMap& a, const TermMap& b);
  static TermMap add_terms(TermMap a, const TermMap& b);
  static std::expected<TermMap, ConversionError> pow(const TermMap& p, uint32_t n);
  // The size admission of p^n (terms, coefficient bits, bytes and budget).
  static bool power_admitted(const TermMap& p, uint32_t n);
  // The refusal of that admission (ResultTooLarge, or the budget's byte
  // admission), or nothing when p^n is admitted. pow and mul_terms fail
  // with a Stopped error carrying their size refusal (the budget's slot
  // untouched), so that the caller reports its true cause.
  static std::optional<budget::BudgetError> power_refusal(const TermMap& p, uint32_t n);
  // The estimate behind both: the bytes of p^n (0 for an empty p or n < 2),
  // infinite past 2^31 bits per coefficient.
  static double power_bytes_estimate(const TermMap& p, uint32_t n);
  // The estimate behind the admission of a product a * b: at most the term
  // pairs, the box of the degrees and the monomials of the band of total
  // degrees, with coefficients of the bits of the largest ones' product and
  // the number of pairs that add into one.
  static double product_bytes_estimate(const TermMap& a, const TermMap& b);
  // The refusal of a result estimated at about `bytes` bytes (the
  // admission behind the two above): nothing below 1 MiB; ResultTooLarge
  // above 256 GiB when the system reports no single-result ceiling; else
  // the budget's byte admission (the ceiling, the address space, the
  // frame's byte limit).
  static std::optional<budget::BudgetError> bytes_refusal(double bytes);

  // Non-negative gcd of the coefficients (0 for zero).
  static Integer content(const MultiPoly& p);
  static MultiPoly primitive_part(const MultiPoly& p);
  // Every coefficient divided by `divisor`, truncated toward zero, as
  // (exponent vector, quotient) pairs in map order: one pair per term, a
  // zero quotient included. No terms give no pairs whatever the divisor; a
  // zero divisor with terms is a broken precondition (internal failure).
  static std::vector<std::pair<Exponents, Integer>> divide_coefficients(const TermMap& terms,
                                                                        const Integer& divisor);
  static uint32_t degree_in(const MultiPoly& p, std::size_t i);
  static uint32_t total_degree(const MultiPoly& p);

  // FLINT routes.
  // The gcd over a copy of a's list, lex-leading coefficient positive;
  // gcd(0, p) is p (so normalised), gcd(0, 0) is 0. Nothing when the lists
  // differ or FLINT fails.
  static std::optional<MultiPoly> gcd(const MultiPoly& a, const MultiPoly& b);
  // The same answering a budget stop as its refusal (gcd answers nothing on
  // a stop, the refusal left in the budget's slot).
  static std::expected<std::optional<MultiPoly>, budget::BudgetError> gcd_or_stop(const MultiPoly& a,
                                                                                  const MultiPoly& b);
  // The exact quotient a / b, or nothing when b does not divide a (or b is
  // zero).
  static std::optional<MultiPoly> divides(const MultiPoly& a, const MultiPoly& b);

  // The text form: "0" for no terms; otherwise the terms in map order, the
  // first preceded by "-" when negative, later ones by " + " or " - "; the
  // absolute coefficient in decimal (a unit one only when every exponent of
  // the term is zero), then "x<i>" or "x<i>^<e>" for each non-zero exponent
  // of position i. The variable list is not read. The sink's first failure
  // is returned.
  static SinkResult fmt(const MultiPoly& p, TextSink& sink);
  // Display: the text of fmt, with position i named by the symbol of the
  // i-th variable of `pool` where it has one (nullptr: the text of fmt).
  static std::string to_string(const MultiPoly& p, const ExprPool* pool);
};

// Integer factorisation of a MultiPoly.
struct MultiPolyFactorization {
  Integer unit;
  std::vector<std::pair<MultiPoly, uint32_t>> factors;  // ascending total degree, then coefficients
};

// ZeroPolynomial for zero; Stopped with the budget's refusal when the input
// size is refused or the budget stops FLINT; FlintFailure when FLINT fails
// otherwise.
std::expected<MultiPolyFactorization, FactorError> factor_z(const MultiPoly& p);
// Nothing instead of an error.
std::optional<MultiPolyFactorization> factor(const MultiPoly& p);
// Nothing instead of an error other than a budget stop, which answers its
// refusal (factor answers nothing then, the refusal left in the slot).
std::expected<std::optional<MultiPolyFactorization>, budget::BudgetError> factor_or_stop(const MultiPoly& p);
// unit * prod f^e == p.
bool verify_factorization(const Integer& unit, const std::vector<std::pair<MultiPoly, uint32_t>>& factors,
                          const MultiPoly& p);

// The sum of exponent vectors, ExponentOverflow when an entry or the total
// exceeds 2^32 - 1 (not trimmed).
std::expected<Exponents, ConversionError> mul_exponents(std::span<const uint32_t> a, std::span<const uint32_t> b);
// The value at a rational point (positions past the point count as 0).
Rational eval_at_point(const TermMap& terms, std::span<const Rational> point);

// Bridges to a dense polynomial in the first variable.
std::optional<flint::FlintPoly> to_flint_univariate(const MultiPoly& m);
MultiPoly from_flint_univariate(const flint::FlintPoly& p, std::vector<ExprId> vars);

// log2 of the sum of |coefficients| (0 for none).
double log2_l1_norm(const TermMap& terms);

// The resultant of a and b (same list) in variable index k: modulo primes at
// points of the other variable when there is at most one, both of positive
// degree in it; otherwise through FLINT, in a child process for larger
// inputs. Polled; nothing when FLINT fails or on a budget stop (the refusal
// in the budget's slot); ExponentOverflow when a term cannot be read back.
std::optional<std::expected<TermMap, ConversionError>> flint_resultant(const MultiPoly& a, const MultiPoly& b,
                                                                       std::size_t k);
// The same answering a budget stop as the Stopped error with its refusal
// (also recorded in the budget's slot), ExponentOverflow when a term cannot
// be read back, and nothing when FLINT fails.
std::expected<std::optional<TermMap>, ConversionError> flint_resultant_or_stop(const MultiPoly& a,
                                                                               const MultiPoly& b, std::size_t k);

}  // namespace tessaryn::poly
