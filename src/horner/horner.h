// Horner forms of univariate integer polynomials and C source for
// expressions.
//
// horner_form rewrites a polynomial with integer coefficients into the nested
// expression a0 + x*(a1 + x*(a2 + ...)) inside the pool. The emitters write a
// complete C function (needing only <math.h>, every value a double): the
// Horner form of a polynomial (emit_c), one expression (emit_c_functions) or
// several expressions written into an output array (emit_c_vector).
//
// The expression printer shares work: a node reached twice is printed once,
// and a long text that is not already parenthesised is hoisted into a
// temporary "_t<n>" so that a shared sub-expression is computed once.
//
// Every name that goes into the C text (the function name, the parameter
// names) must be a C identifier that cannot collide with the emitted code:
// not a keyword, not a <math.h> name the emitter writes, not a temporary's
// name, not "out" in the vector function, and distinct between different
// variables. Anything else is refused with InvalidName, so caller text never
// reaches the C source unchecked.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "kernel/pool.h"
#include "poly/errors.h"

namespace tessaryn::horner {

class CEmitError {
 public:
  enum class Kind : uint8_t { UnsupportedFunction, UnsupportedNode, UnlistedSymbol, InvalidName, Stopped };
  static CEmitError unsupported_function(std::string name) { return {Kind::UnsupportedFunction, std::move(name)}; }
  static CEmitError unsupported_node(std::string text) { return {Kind::UnsupportedNode, std::move(text)}; }
  static CEmitError unlisted_symbol(std::string name) { return {Kind::UnlistedSymbol, std::move(name)}; }
  // `text` is the whole message.
  static CEmitError invalid_name(std::string text) { return {Kind::InvalidName, std::move(text)}; }
  // A budget stop (a step, wall, cancel or memory refusal) of the emission.
  static CEmitError stopped(const budget::BudgetError& refusal) {
    CEmitError e{Kind::Stopped, {}};
    e.stop_ = refusal;
    return e;
  }

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }
  // "function 'asinh' has no C math.h equivalent", ...; a stop's own message.
  std::string message() const;
  // The budget refusal of a Stopped emission, else null.
  const budget::BudgetError* budget_refusal() const noexcept { return stop_ ? &*stop_ : nullptr; }

 private:
  CEmitError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
  std::optional<budget::BudgetError> stop_;
};

// The failure of emit_c: the polynomial conversion's, a refused name, or
// the budget's (the admission of the polynomial, or a stop).
using HornerEmitError = std::variant<poly::ConversionError, CEmitError, budget::BudgetError>;
std::string message_of(const HornerEmitError& e);

// The failure of horner_form: the polynomial conversion's, or the budget's.
using HornerFormError = std::variant<poly::ConversionError, budget::BudgetError>;

// Admission of the dense polynomial of `expr` in `var`, before it is built:
// bounds on its degree and on the bits of its coefficients are computed on
// the DAG (each node once, saturating: a sum's degree is at most the largest
// of its terms', a product's the sum of its factors', a power's the base's
// times the exponent; the bits of the coefficients' absolute sum grow by one
// in a sum and add up in a product), and budget::check_bit_alloc admits
// (degree + 1) coefficients of that many bits: a product of shared factors
// of degree 2^40 is refused as ResultTooLarge at once. A budget stop of the
// walk is answered as well.
budget::CheckResult admit_polynomial(ExprId expr, ExprId var, const ExprPool& pool);

// The Horner form of `expr` as a polynomial in `var`; zero coefficients are
// kept, the zero polynomial gives 0. admit_polynomial first; the building
// polls the budget.
std::expected<ExprId, HornerFormError> horner_form(ExprId expr, ExprId var, ExprPool& pool);

// "double <fn_name>(double <var_name>) {\n    return <horner text>;\n}\n".
std::expected<std::string, HornerEmitError> emit_c(ExprId expr, ExprId var, std::string_view var_name,
                                                   std::string_view fn_name, const ExprPool& pool);

// "double <fn_name>(double <v0>, ...) {\n<temporaries>    return <text>;\n}\n".
// vars and var_names have equal lengths (checked by the caller; a mismatch is
// a broken invariant). The printing polls the budget and admits its large
// texts against the byte limit; a stop or refusal answers CEmitError::stopped.
std::expected<std::string, CEmitError> emit_c_functions(ExprId expr, std::span<const ExprId> vars,
                                                        std::span<const std::string> var_names,
                                                        std::string_view fn_name, const ExprPool& pool);

// "void <fn_name>(double <v0>, ..., double *out) {\n<temporaries>\n    out[0] = ...;\n...}\n".
std::expected<std::string, CEmitError> emit_c_vector(std::span<const ExprId> exprs, std::span<const ExprId> vars,
                                                     std::span<const std::string> var_names,
                                                     std::string_view fn_name, const ExprPool& pool);

// The C text of a double constant: NAN, INFINITY, -INFINITY, or the shortest
// decimal that reads back to the same double (plain notation with a digit
// after the point for 1e-4 <= |x| < 1e16 and zero, else scientific).
std::string c_double_literal(double x);

// Whether `name` may be used as a C name by the emitters (see above).
bool is_safe_c_identifier(std::string_view name);

}  // namespace tessaryn::horner
