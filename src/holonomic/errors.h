// The errors of the hypergeometric term model and of the searches built on
// it, and the small refusal values the term parsers share.
//
// HolonomicError has one variant per code (the code is the variant's
// position): a term outside the proper hypergeometric class (E-HOLO-001), a
// search or size limit that was reached (E-HOLO-002), a result that failed
// its own exact re-check (E-HOLO-003), invalid arguments (E-HOLO-004). Each
// carries a message that follows the variant's fixed prefix. The last kind
// is a budget stop of the computation, carried with its own code
// (E-BUDGET-00n) and message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"

namespace tessaryn::holonomic {

// In code order E-HOLO-001 .. E-HOLO-004, then the budget's stop.
enum class HolonomicErrorKind : uint8_t {
  NotProperHypergeometric,
  SearchExhausted,
  CertificateFailed,
  InvalidInput,
  Stopped
};

}  // namespace tessaryn::holonomic

template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::holonomic::HolonomicErrorKind> {
  static constexpr std::string_view codes[] = {"E-HOLO-001", "E-HOLO-002", "E-HOLO-003", "E-HOLO-004", ""};
};

namespace tessaryn::holonomic {

// "holonomic: not a proper hypergeometric term: " (and the other three
// prefixes) followed by the detail, the text after the variant's prefix.
class HolonomicError : public error_catalog::StopCodedError<HolonomicErrorKind, budget::BudgetError> {
 public:
  using StopCodedError::StopCodedError;

  static HolonomicError not_proper(std::string message) {
    return HolonomicError(Kind::NotProperHypergeometric, std::move(message));
  }
  static HolonomicError search_exhausted(std::string message) {
    return HolonomicError(Kind::SearchExhausted, std::move(message));
  }
  static HolonomicError certificate_failed(std::string message) {
    return HolonomicError(Kind::CertificateFailed, std::move(message));
  }
  static HolonomicError invalid_input(std::string message) {
    return HolonomicError(Kind::InvalidInput, std::move(message));
  }
  // The budget stopped the computation: the refusal's own code and message.
  static HolonomicError stopped(budget::BudgetError stop) { return HolonomicError(std::move(stop)); }
  // The budget stop of Stopped; nullptr for the other kinds.
  const budget::BudgetError* budget_refusal() const noexcept { return carried_stop(); }

  friend bool operator==(const HolonomicError&, const HolonomicError&) = default;
};

// SearchExhausted "gamma shift overflow": a shift a*s of a gamma argument
// that does not fit 64 bits.
HolonomicError gamma_shift_overflow();

// The refusal value of a term parser: variant 0 is the family's
// not-in-the-class refusal, variant 1 its search-exhausted refusal; the
// text follows that variant's prefix. The hypergeometric parser maps it to
// HolonomicError; the q- and multi-index parsers to their own families.
struct ParserRefusal {
  uint8_t variant;
  std::string text;
  friend bool operator==(const ParserRefusal&, const ParserRefusal&) = default;
};

// The HolonomicError of a parser refusal (variant 0 NotProperHypergeometric,
// any other SearchExhausted).
HolonomicError to_holonomic(ParserRefusal refusal);

// The refusal text of an integer-affine form whose integer coefficient of
// an index does not fit a machine word: the shifts it makes are not formed.
inline constexpr std::string_view kSlopeBeyondWord =
    "has an integer coefficient of an index of magnitude 2^63 or more, past the shifts the operators are built for";

namespace refusal {

// Variant 1, "exponent too large".
ParserRefusal exponent_too_large();
// Variant 0, "qpochhammer(u, d, v): v must be integer-affine in n and k".
ParserRefusal qpochhammer_v_not_affine();
// Variant 0, "exponential base overflow".
ParserRefusal exponential_base_overflow();

}  // namespace refusal

// The value of an integral rational in the signed 64-bit range; nothing for
// a non-integer or a value outside it.
std::optional<int64_t> rational_to_i64(const Rational& r);

}  // namespace tessaryn::holonomic
