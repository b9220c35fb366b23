// GbPoly: the polynomial over ℚ of the Gröbner-basis code, the three
// monomial orders, the small arithmetic the basis code and the solvers build
// on, and the conversions between expressions of a pool and GbPoly.
//
// A GbPoly lives in a fixed number n of ring variables. Its terms are kept
// ascending in the natural order of exponent vectors (the first slot where
// two vectors differ decides, the larger entry being the larger vector), the
// same storage order for every monomial order; leading terms are found by
// scanning under the order asked for. Every stored exponent vector has
// exactly n entries (unsigned 32-bit), no stored coefficient is zero, and
// the zero polynomial has no terms. Copies are deep.
//
// Multi-index telescoping keeps its own polynomials (MdPoly,
// holonomic/md_poly.h) on purpose. GbPoly is a flat vector sorted once,
// whose exponent vectors have exactly n entries, so that the reducer can
// pack them into words and the drivers can index terms by position, and its
// products and powers answer exponent overflow and budget refusals as
// values for the errors of the Python surface. MdPoly keeps inline exponent
// keys in an ordered map, which its many small products and its lookups by
// exponent vector need for speed (its products are 1.5 to 2 times as fast at
// the telescoping's sizes) and which the packing of the reducer cannot use.
// Nothing converts between the two.
//
// The whole Gröbner interface lives in namespace tessaryn::groebner:
//   gbpoly.h   this file: GbPoly, MonomialOrder, conversions;
//   reduce.h   order keys, normal forms and S-polynomials (Reducer);
//   pairs.h    critical pairs (Gebauer–Möller) and the heaps of the drivers;
//   basis.h    GroebnerBasis: Buchberger, the lex road through FGLM, F5,
//              reduce / contains / eliminate;
//   fglm.h     the change of order grevlex -> lex;
//   f5.h       the signature-based driver.
// Long computations poll the calling thread's budget (budget::check and the
// cancel flag) and on a stop answer the refusal as their error (a
// budget::BudgetError, or the ArithFailure that carries it), never a partial
// result; the refusal is recorded on the thread as budget::poll records it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "poly/errors.h"

namespace tessaryn::groebner {

using Exponents = std::vector<uint32_t>;

// The three monomial orders; a greater monomial ranks first.
//   Lex      the first differing slot decides, the larger exponent wins
//            (x_1 > x_2 > ... > x_n); a proper prefix is smaller.
//   GrLex    total degree (summed in 64 bits), then Lex.
//   GrevLex  total degree, then the last slot where the vectors differ, the
//            smaller exponent winning; vectors compare equal when one runs out.
class MonomialOrder {
 public:
  enum Value : uint8_t { Lex = 0, GrLex = 1, GrevLex = 2 };

  constexpr MonomialOrder() noexcept = default;
  constexpr MonomialOrder(Value v) noexcept : v_(v) {}  // NOLINT(implicit)
  constexpr operator Value() const noexcept { return v_; }  // NOLINT(implicit)

  // "lex" -> Lex, "grlex" -> GrLex, "grevlex" or "degrevlex" -> GrevLex,
  // after ASCII capitals are lowered; nothing for any other text.
  static std::optional<MonomialOrder> from_name(std::string_view name) noexcept;
  // "lex", "grlex", "grevlex".
  std::string_view name() const noexcept;

  // a against b: greater means a ranks first. Never allocates.
  std::strong_ordering compare(std::span<const uint32_t> a, std::span<const uint32_t> b) const noexcept;
  bool graded() const noexcept { return v_ != Lex; }

 private:
  Value v_ = Lex;
};

struct GbTerm {
  Exponents exp;
  Rational coeff;
  friend bool operator==(const GbTerm&, const GbTerm&) = default;
};

// A product or a power that could not be formed: an exponent or a total
// degree above 4294967295 (`message` is the E-POLY-004 text), or, for
// powers, a refusal of the size admission (`refusal` holds it and `message`
// its text). The parametric conversion answers it too: its refusal texts
// without a refusal, a budget stop with `refusal` set.
struct ArithFailure {
  std::string message;
  std::optional<budget::BudgetError> refusal;
  // The budget's refusal (a stop or a size admission), else null.
  const budget::BudgetError* budget_refusal() const noexcept { return refusal ? &*refusal : nullptr; }
};

// The E-POLY-004 message of a product or conversion whose exponent or total
// degree exceeds 4294967295, followed by " (E-POLY-004)".
std::string exponent_too_large_message();

class GbPoly {
 public:
  GbPoly() = default;
  // The zero polynomial in n variables.
  explicit GbPoly(std::size_t n_vars) noexcept : n_vars_(n_vars) {}

  // The polynomial of `terms` in any order: equal vectors are summed, zero
  // sums dropped. A vector whose length is not n_vars is a broken invariant.
  static GbPoly from_terms(std::size_t n_vars, std::vector<GbTerm> terms);
  // The constant c in n variables (no term when c is 0).
  static GbPoly constant(const Rational& c, std::size_t n_vars);
  // c·x^e over as many variables as e has entries (zero for c = 0).
  static GbPoly monomial(Exponents e, const Rational& c);

  std::size_t n_vars() const noexcept { return n_vars_; }
  std::size_t n_terms() const noexcept { return terms_.size(); }
  bool is_zero() const noexcept { return terms_.empty(); }
  // Ascending exponent vectors.
  const std::vector<GbTerm>& terms() const noexcept { return terms_; }

  // The greatest term under `order`, nothing for zero.
  const GbTerm* leading_term(MonomialOrder order) const noexcept;

  // a + b (a's variable count; b must have the same one).
  static GbPoly add(const GbPoly& a, const GbPoly& b);
  static GbPoly neg(const GbPoly& p);
  // a·b, or the E-POLY-004 message when a product exponent or total degree
  // would exceed 4294967295. From 4096 term pairs on the product goes
  // through FLINT's integer polynomials after an admission of its size (at
  // most the pairs and the box of the degrees); products poll the budget,
  // and a refusal is reported in ArithFailure::refusal.
  static std::expected<GbPoly, ArithFailure> mul(const GbPoly& a, const GbPoly& b);
  // p^e (p^0 = 1, also for p = 0): from the fourth power of two terms on
  // through FLINT's integer polynomials (P/L)^e = P^e / L^e, whose large
  // powers run in a child process that a budget stop ends; otherwise by
  // binary powering. Before anything is expanded, the size of the result
  // (power_bytes_estimate) is admitted against the single-result ceiling
  // and the budget's byte limit; a refusal stops with the budget error
  // (E-BUDGET-006 or E-BUDGET-004), an exponent overflow with E-POLY-004.
  static std::expected<GbPoly, ArithFailure> pow(const GbPoly& p, uint32_t e);
  // The bytes of p^e that pow admits: the terms (at most the multinomial
  // count and the box of the degrees) times the bytes of a term whose
  // coefficient has at most e times the bits of the l1 norm of p over the
  // lcm of its denominators, and of that lcm.
  static double power_bytes_estimate(const GbPoly& p, uint32_t e);
  // Every coefficient divided by the leading coefficient under `order`
  // (zero stays zero).
  static GbPoly make_monic(const GbPoly& p, MonomialOrder order);
  // The factorisation over ℚ: the distinct irreducible factors of positive
  // degree, each monic under `order`, with their multiplicities (FLINT's
  // multivariate factorisation over ℤ of the primitive integer multiple).
  // An empty list for a non-zero constant; nothing for zero or when FLINT
  // fails; a budget stop as its refusal.
  static std::expected<std::optional<std::vector<std::pair<GbPoly, uint32_t>>>, budget::BudgetError> factor_or_stop(
      const GbPoly& p, MonomialOrder order);
  // The largest exponent at slot k (0 for zero and for k >= n_vars).
  static uint32_t degree_in(const GbPoly& p, std::size_t k) noexcept;
  // The largest total degree of a term (0 for zero); above 4294967295 the
  // exponent-overflow stop.
  static uint32_t total_degree(const GbPoly& p);

  // --- conversions between expressions and GbPoly -------------------------------
  //
  // `expr` over the variable list `vars` (slot i is vars[i]; a sub-expression
  // is a variable when its id is one of them, the first match naming the
  // slot), with n_vars slots. Failures are ConversionError::NotPolynomial
  // with the details
  //   "free symbol '<name>' not in variable list"
  //   "function '<name>' is not a polynomial"
  //   "symbolic or non-integer exponent"
  //   "negative exponent <e> in polynomial"
  //   "non-finite float <text> has no exact rational value"
  //   "unsupported expression node"
  //   the E-POLY-004 message (an exponent above 4294967295, or a product
  //   whose exponents overflow).
  // A finite float converts to its exact binary value (0.25 -> 1/4). The
  // conversion walks the expression with an explicit stack. A product or
  // power whose expansion the budget refuses or stops fails with
  // ConversionError::Stopped carrying the refusal (also recorded on the
  // thread).
  static std::expected<GbPoly, poly::ConversionError> from_expr(ExprId expr, std::span<const ExprId> vars,
                                                              std::size_t n_vars, const ExprPool& pool);
  static std::expected<GbPoly, poly::ConversionError> from_expr_over_vars(ExprId expr, std::span<const ExprId> vars,
                                                                        const ExprPool& pool) {
    return from_expr(expr, vars, vars.size(), pool);
  }
  // Every expression in order; the first failure's display text.
  static std::expected<std::vector<GbPoly>, std::string> from_expr_list(std::span<const ExprId> exprs,
                                                                        std::span<const ExprId> vars,
                                                                        const ExprPool& pool);
  // The expression of p: terms in storage order, coefficient first (left
  // out when it is 1 and the term has a variable), x^e as Pow(x, e); 0 for
  // zero. Nothing when a term has a non-zero exponent at a slot k >=
  // vars.size().
  static std::optional<ExprId> to_expr(const GbPoly& p, std::span<const ExprId> vars, ExprPool& pool);

  friend bool operator==(const GbPoly&, const GbPoly&) = default;

 private:
  std::size_t n_vars_ = 0;
  std::vector<GbTerm> terms_;

  friend struct GbPolyAccess;
};

// Raw access for code of this folder that builds terms already sorted and
// free of zeros (no checks).
struct GbPolyAccess {
  static std::vector<GbTerm>& terms(GbPoly& p) noexcept { return p.terms_; }
  static GbPoly adopt(std::size_t n_vars, std::vector<GbTerm> sorted_terms) {
    GbPoly p(n_vars);
    p.terms_ = std::move(sorted_terms);
    return p;
  }
};

// The Integer node for a denominator of 1, else the Rational node.
ExprId rational_to_expr(const Rational& q, ExprPool& pool);

namespace exponent {
// The larger of `start` and the largest total degree of the terms; a total
// degree above 4294967295 stops through the exponent-overflow panic.
uint32_t max_total_degree(std::span<const GbTerm> terms, uint32_t start);
// The entry-wise sum over the common length of a and b; an entry above
// 4294967295 stops through the exponent-overflow panic.
Exponents mul_monomials(std::span<const uint32_t> a, std::span<const uint32_t> b);
// Whether a divides b over their common length.
bool divides(std::span<const uint32_t> a, std::span<const uint32_t> b) noexcept;
// The entry-wise maximum over the common length.
Exponents lcm(std::span<const uint32_t> a, std::span<const uint32_t> b);
}  // namespace exponent

}  // namespace tessaryn::groebner
