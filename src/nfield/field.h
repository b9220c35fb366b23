// The folder src/nfield holds algebraic number fields Q[x]/(f) on antic, the one number-field type
// of the library (`NumberField`, `NumberFieldElement`, `NumberFieldError`) with the owners of
// antic's contexts and elements: canonical defining polynomials proved irreducible, cyclotomic
// fields, exact field arithmetic, budget-checked powers, norm, trace, minimal polynomial, the
// rational parser and polynomial text; the coordinate face for the integration code (elements as
// rational coordinate vectors reduced modulo the defining polynomial, fields proved irreducible by
// factoring without polling the budget, unchecked quotient rings).
//
// Algebraic number fields K = Q[x]/(f) on antic (`NumberField`), their
// elements in the power basis 1, a, a^2, ... of the generator a
// (`NumberFieldElement`), and the refusals of both (`NumberFieldError`,
// codes "E-NUMF-001" to "E-NUMF-008").
//
// A field is a handle to a shared, immutable record (canonical defining
// polynomial, degree, polynomial discriminant, generator name, optional
// cyclotomic order, antic context); copies share the record through an
// atomic count. The canonical polynomial is primitive and integral with a
// positive leading coefficient; fields are identical exactly when their
// canonical polynomials are equal, whatever the generator name or the
// cyclotomic order. A field built from coefficients has its polynomial
// proved irreducible, by its factor degrees modulo small primes or else by
// factoring it over Z; cyclotomic fields skip that.
//
// An element owns one antic element of its field's context, and keeps the
// field alive; operations return new elements of the left operand's field.
//
// The coordinate face serves code that keeps elements as plain coordinate
// vectors in the power basis 1, t, ..., t^(n-1) of a root t of the modulus m
// (std::vector<Rational>, constant term first): every result there is
// reduced modulo m and trimmed, zero being the empty vector, and arguments
// may be unreduced or untrimmed. A field from `make` (m proved irreducible)
// multiplies and inverts on antic; an `unchecked` field keeps m as given,
// has no antic context and computes with the rational routines only (a
// reducible m shows as inverses that do not exist).
// This header does not include antic or FLINT.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"

namespace tessaryn::numfield {

// The largest degree [K : Q].
inline constexpr uint64_t kMaxDegree = 1024;
// The bound on the estimated size (bits times degree + 1) of a power below
// which it is computed in one antic call.
inline constexpr uint64_t kDirectPowerBits = uint64_t{1} << 22;

// The kinds of a NumberFieldError and their payloads, in kind order.
struct NumberFieldErrorFields {
  // E-NUMF-001 to E-NUMF-008 in order; Budget is a budget refusal met while
  // the field is built.
  enum class Kind : uint8_t {
    EmptyDefiningPolynomial, DegreeOutOfRange, Reducible, MalformedCoefficient, NotInvertible, FieldMismatch,
    CoefficientCountMismatch, CyclotomicOrderOutOfRange, Budget
  };

  struct EmptyDefiningPolynomial {
    bool operator==(const EmptyDefiningPolynomial&) const = default;
  };
  struct DegreeOutOfRange {
    uint64_t degree, max;
    auto fields() const { return std::tie(degree, max); }
    bool operator==(const DegreeOutOfRange&) const = default;
  };
  struct Reducible {
    std::string poly, factor;
    auto fields() const { return std::tie(poly, factor); }
    bool operator==(const Reducible&) const = default;
  };
  // The coefficient's text.
  using MalformedCoefficient = error_catalog::TextField<struct MalformedCoefficientTag>;
  struct NotInvertible {
    bool operator==(const NotInvertible&) const = default;
  };
  struct FieldMismatch {
    std::string lhs, rhs;
    auto fields() const { return std::tie(lhs, rhs); }
    bool operator==(const FieldMismatch&) const = default;
  };
  struct CoefficientCountMismatch {
    uint64_t got, degree;
    auto fields() const { return std::tie(got, degree, degree); }
    bool operator==(const CoefficientCountMismatch&) const = default;
  };
  struct CyclotomicOrderOutOfRange {
    uint64_t n, max;
    auto fields() const { return std::tie(n, max); }
    bool operator==(const CyclotomicOrderOutOfRange&) const = default;
  };
  using Payload =
      std::variant<EmptyDefiningPolynomial, DegreeOutOfRange, Reducible, MalformedCoefficient, NotInvertible,
                   FieldMismatch, CoefficientCountMismatch, CyclotomicOrderOutOfRange, budget::BudgetError>;
};

// code() is "E-NUMF-00n", a budget refusal's own "E-BUDGET-00n"; category()
// that of the code's catalogue row: 0 invalid input, 1 mathematical
// condition, 3 resource limit.
class NumberFieldError : public error_catalog::FieldedError<NumberFieldErrorFields> {
 public:
  using FieldedError::FieldedError;

  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::numfield

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::numfield::NumberFieldError::Kind> {
  static constexpr std::string_view codes[] = {"E-NUMF-001", "E-NUMF-002", "E-NUMF-003",
                                               "E-NUMF-004", "E-NUMF-005", "E-NUMF-006",
                                               "E-NUMF-007", "E-NUMF-008", ""};
};

namespace tessaryn::numfield {

class NumberFieldElement;

class NumberField {
 public:
  // Each text parsed by parse_rational (the first malformed one is
  // reported), then the field of the canonical polynomial, proved
  // irreducible. Order of refusals: malformed text, zero polynomial, degree
  // outside 1..=kMaxDegree, a budget stop before or while the factor degrees
  // modulo small primes are sieved or before factoring, reducibility, a
  // budget stop while the discriminant is computed (prime by prime).
  static std::expected<NumberField, NumberFieldError> from_coeffs(std::span<const std::string> texts);
  // The same from rational coefficients, constant term first.
  static std::expected<NumberField, NumberFieldError> from_rationals(std::span<const Rational> coeffs);
  // Q(zeta_n) on Phi_n, without factoring; n = 0 or phi(n) > kMaxDegree is
  // CyclotomicOrderOutOfRange.
  static std::expected<NumberField, NumberFieldError> cyclotomic(uint64_t n);
  // The field of m (constant term first), its irreducibility decided by
  // factoring over Q; neither polls the budget (the irreducibility test) nor
  // touches the thread's refusal slot, for callers inside a computation that
  // polls on its own. Refusals: EmptyDefiningPolynomial, DegreeOutOfRange,
  // Reducible, and a budget stop while a discriminant of degree 64 or more
  // is computed.
  static std::expected<NumberField, NumberFieldError> make(std::span<const Rational> m);
  // Q[t]/(m) for m as given (not zero; any degree, reducible or not):
  // the coordinate face only, without antic, discriminant (0) or element
  // objects (asking for one is a broken invariant).
  static NumberField unchecked(std::span<const Rational> m);
  // The same field (same polynomial and cyclotomic order) whose generator is
  // written `name`.
  NumberField with_variable(std::string name) const;

  uint64_t degree() const noexcept;
  std::optional<uint64_t> cyclotomic_order() const noexcept;
  // The canonical defining polynomial, constant term first.
  const std::vector<Integer>& defining_polynomial() const noexcept;
  // disc(f) of the canonical polynomial (not the field discriminant).
  const Integer& polynomial_discriminant() const noexcept;
  const std::string& variable() const noexcept;
  // The defining polynomial written in `name`.
  std::string render_defining_polynomial(std::string_view name) const;
  // "Q[x]/(" + f in x + ")".
  std::string fmt() const;
  bool equals(const NumberField& other) const noexcept;
  // FieldMismatch with both polynomials in x unless the fields are equal.
  std::expected<void, NumberFieldError> ensure_same(const NumberField& other) const;

  NumberFieldElement zero() const;
  NumberFieldElement one() const;
  NumberFieldElement generator() const;
  // Coordinates in the power basis, ascending; fewer than the degree are
  // padded with zeros, more are CoefficientCountMismatch.
  std::expected<NumberFieldElement, NumberFieldError> element(std::span<const Rational> coords) const;
  std::expected<NumberFieldElement, NumberFieldError> element_from_values(std::span<const std::string> texts) const;
  NumberFieldElement from_rational(const Rational& q) const;
  NumberFieldElement from_integer(const Integer& z) const;

  // --- the coordinate face ---
  // Whether m is proved irreducible (every field but an unchecked one).
  bool is_proved_field() const noexcept;
  // m: the canonical defining polynomial as rationals, or for an unchecked
  // field m as given, trimmed.
  const std::vector<Rational>& modulus() const noexcept;
  std::vector<Rational> reduce(std::span<const Rational> a) const;
  std::vector<Rational> add(std::span<const Rational> a, std::span<const Rational> b) const;
  std::vector<Rational> sub(std::span<const Rational> a, std::span<const Rational> b) const;
  std::vector<Rational> mul(std::span<const Rational> a, std::span<const Rational> b) const;
  std::vector<Rational> neg(std::span<const Rational> a) const;
  std::vector<Rational> from_i64(int64_t n) const;
  // The rational c as coordinates.
  std::vector<Rational> coords_of(const Rational& c) const;
  static bool is_zero(std::span<const Rational> a);
  // Nothing for zero (and, in an unchecked field, for zero divisors).
  std::optional<std::vector<Rational>> inverse(std::span<const Rational> a) const;
  // Row k, column v: the t^k-coordinate of x·t^v (the 1×1 matrix [0] when
  // m is a constant).
  std::vector<std::vector<Rational>> mul_matrix(std::span<const Rational> x) const;
  // The trace over Q, the sum of the diagonal of mul_matrix(x).
  Rational trace(std::span<const Rational> x) const;

  struct Record;
  const Record& record() const noexcept { return *rec_; }

 private:
  explicit NumberField(std::shared_ptr<const Record> rec) noexcept : rec_(std::move(rec)) {}
  // `known_discriminant`: disc(f) when the caller has it (a rebuild), else
  // computed here under the budget.
  static std::expected<NumberField, NumberFieldError> build(std::span<const Rational> coeffs,
                                                            std::optional<uint64_t> cyclotomic, bool check_irreducible,
                                                            std::string variable, const Integer* known_discriminant);
  std::shared_ptr<const Record> rec_;
};

class NumberFieldElement {
 public:
  NumberFieldElement(const NumberFieldElement& other);
  NumberFieldElement& operator=(const NumberFieldElement& other);
  NumberFieldElement(NumberFieldElement&& other) noexcept;
  NumberFieldElement& operator=(NumberFieldElement&& other) noexcept;
  ~NumberFieldElement();

  const NumberField& field() const noexcept { return field_; }

  std::expected<NumberFieldElement, NumberFieldError> add(const NumberFieldElement& o) const;
  std::expected<NumberFieldElement, NumberFieldError> sub(const NumberFieldElement& o) const;
  std::expected<NumberFieldElement, NumberFieldError> mul(const NumberFieldElement& o) const;
  // FieldMismatch first, then NotInvertible for a zero divisor.
  std::expected<NumberFieldElement, NumberFieldError> div(const NumberFieldElement& o) const;
  NumberFieldElement neg() const;
  std::expected<NumberFieldElement, NumberFieldError> inverse() const;
  // x^k. Small results in one antic call; larger ones by binary powering,
  // every product admitted by budget::check_bit_alloc first (a refusal is
  // returned, never a partial power). k = 0 gives one, also for zero.
  std::expected<NumberFieldElement, budget::BudgetError> pow(uint64_t k) const;

  // In-place forms for operands of one field (the caller guarantees it).
  void add_assign(const NumberFieldElement& o);
  void mul_assign(const NumberFieldElement& o);
  NumberFieldElement mul_same(const NumberFieldElement& o) const;
  // The product, formed in pieces with the budget polled between them when
  // the operands are large and the defining polynomial monic and integral
  // (antic's single product otherwise); the budget's refusal on a stop.
  std::expected<NumberFieldElement, budget::BudgetError> mul_polled(const NumberFieldElement& o) const;
  // self += a·b, through `scratch` (any element of the field, overwritten):
  // no allocation, for sums of many products.
  void add_product(const NumberFieldElement& a, const NumberFieldElement& b, NumberFieldElement& scratch);

  // The norm; for large elements of fields of degree 3 and more computed
  // as a resultant prime by prime, polling the budget (a refusal is
  // returned, never a partial value).
  std::expected<Rational, budget::BudgetError> norm() const;
  Rational trace() const;
  bool is_zero() const;
  bool is_one() const;
  // Equal fields and equal values; elements of different fields are unequal.
  bool equals(const NumberFieldElement& o) const;
  // Exactly degree() coordinates, ascending.
  std::vector<Rational> coefficients() const;
  // The monic minimal polynomial over Q, constant term first; the budget's
  // refusal when it stopped the work (polled per prime of the
  // characteristic polynomial).
  std::expected<std::vector<Rational>, budget::BudgetError> minimal_polynomial() const;
  // The coordinates written as a polynomial in the field's generator name.
  std::string fmt() const;
  // The largest, over the coordinates, of bits(|numerator|) + bits(denominator).
  uint64_t height() const;

  struct Box;

 private:
  friend class NumberField;
  explicit NumberFieldElement(NumberField field);
  void* raw() const noexcept;
  NumberField field_;        // declared first: destroyed after the element
  std::unique_ptr<Box> e_;
};

namespace detail {
// disc(f) of an integer polynomial of degree >= 2 (constant term first),
// always by the prime-by-prime resultant under the budget; the constructor
// takes this road from degree 64 on and for large discriminants.
std::expected<Integer, budget::BudgetError> discriminant_by_primes(std::span<const Integer> coeffs);
// Whether the factor degrees modulo small primes of a primitive integer
// polynomial (constant term first) leave no degree that a proper factor
// over Q could have: true proves it irreducible, false leaves the question
// open (it may be reducible; always false outside degrees 2..=kMaxDegree).
// The constructor asks this first from degree 8 on (binomials aside) and
// factors only when it answers false.
std::expected<bool, budget::BudgetError> irreducible_by_degree_patterns(std::span<const Integer> coeffs);
}  // namespace detail

// Trims surrounding white space and reads an optional sign, decimal digits
// and optionally "/" and a non-zero decimal denominator; nothing else (no
// inner blanks). A text that does not parse is MalformedCoefficient with the
// untrimmed text.
std::expected<Rational, NumberFieldError> parse_rational(std::string_view text);
// The polynomial with these coefficients (constant term first) written in
// `name`: "x^2 - 2", "-3*a + 1/2", "-a^2"; "0" when every coefficient is 0.
std::string format_rational_poly(std::span<const Rational> coeffs, std::string_view name);
std::string format_integer_poly(std::span<const Integer> coeffs, std::string_view name);

}  // namespace tessaryn::numfield
