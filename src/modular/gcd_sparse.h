// The gcd of two multivariate integer polynomials by Zippel's sparse modular
// method.
//
// For a run of word-size primes the gcd's image modulo p is built by sparse
// interpolation of its coefficients in the first variable (each a polynomial
// in the others), the images are lifted by the Chinese remainder theorem,
// and the lift is checked by trial division before it is returned.
//
// Leading coefficients: both polynomials are first made primitive in the
// first variable (their contents, polynomials in the other variables, have
// their own gcd), and each image is scaled by the image of
// gamma = gcd(lc(f), lc(g)), so that the images lift to an integer
// polynomial even when the gcd's leading coefficient is not +-1. The lift's
// content in the first variable is removed again, the gcd of the contents
// multiplied back, and the integer content divided out. A candidate whose
// degree in the first variable differs from the images', or that does not
// divide both inputs (an unlucky prime or anchor, or bounds too small), is
// never returned: the computation starts over with further primes and
// another seed, up to four times.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "error_catalog/error_catalog.h"
#include "modular/images.h"
#include "modular/interp.h"
#include "poly/multipoly.h"

namespace tessaryn::interp {

// The kinds of a SparseGcdError and their payloads, in code order:
// "polynomials have incompatible variable lists" (E-INTERP-010),
// "interpolation step failed: <inner>" (E-INTERP-011), "CRT lifting failed:
// <cause>" (E-INTERP-012); Stopped, the budget stop, with its own code and
// message.
struct SparseGcdErrorFields {
  enum class Kind : uint8_t { IncompatibleVariables, Interpolation, Crt, Stopped };
  struct IncompatibleVariables {};
  struct Interpolation {
    SparseInterpError inner;
    auto fields() const { return std::tuple(inner.message()); }
  };
  using Crt = error_catalog::TextField<struct CrtTag>;
  using Payload = std::variant<IncompatibleVariables, Interpolation, Crt, budget::BudgetError>;
};

class SparseGcdError : public error_catalog::FieldedError<SparseGcdErrorFields> {
 public:
  using FieldedError::FieldedError;
  // The budget stop, for Kind::Stopped; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::interp

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::interp::SparseGcdError::Kind> {
  static constexpr std::string_view codes[] = {"E-INTERP-010", "E-INTERP-011", "E-INTERP-012", ""};
};

namespace tessaryn::interp {

// The primitive gcd (lex-leading coefficient positive) of f and g over the
// same variable list; term_bound bounds the terms of each coefficient in the
// first variable, degree_bound the degree in each later variable. A zero
// operand gives the other one unchanged; total degrees above 2^20 go to
// FLINT's gcd. A budget stop is Stopped carrying the refusal.
std::expected<poly::MultiPoly, SparseGcdError> gcd_sparse(const poly::MultiPoly& f, const poly::MultiPoly& g,
                                                          uint64_t term_bound, uint32_t degree_bound, uint64_t seed);

// The dense polynomial in variable 0 of q with variables 1, 2, ... set to
// `values` (a variable without a value counts as 0), trimmed.
FpPoly eval_first_var(const modular::MultiPolyFp& q, std::span<const uint64_t> values);

}  // namespace tessaryn::interp
