/*
 * Turns refusals into catalogue codes and sentences; an ArithmeticError words only its own work
 * cap and forwards to the error it carries otherwise.
 */
#include "nt/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::nt {

std::string_view NumberTheoryError::code() const noexcept {
  return error_catalog::code_of(kind_);
}

std::string NumberTheoryError::message() const {
  switch (kind_) {
    case Kind::InvalidInput:
    // One code covers several sentences, told apart by the form: moebius_mu of zero arrives with
    // "positive", of a negative number with "nonnegative".
    case Kind::InvalidArgument: return error_catalog::format_message_form(code(), form_);
    case Kind::NoSolution:
    case Kind::NotPrime:
    case Kind::UnsupportedRoot: return error_catalog::format_message(code());
  }
  return {};
}

std::string_view ArithmeticError::code() const noexcept {
  if (work_cap() != nullptr) return "E-NT-006";
  if (const NumberTheoryError* e = number_theory()) return e->code();
  // With the other two kinds ruled out, the payload is the budget refusal.
  return budget()->code();
}

std::string ArithmeticError::message() const {
  if (const WorkCap* w = work_cap()) return error_catalog::format_message(code(), {w->function, w->limit});
  if (const NumberTheoryError* e = number_theory()) return e->message();
  return budget()->message();
}

}  // namespace tessaryn::nt
