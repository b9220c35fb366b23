// The conversion of binding values, and the evaluation results of evaluate().
#pragma once

#include <cstdint>
#include <expected>
#include <utility>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/numbers.h"
#include "kernel/pool.h"
#include "lib/convert.h"
#include "lib/ref.h"
#include "primitive/eval_error.h"

namespace tessaryn::lib {

// --- binding values -------------------------------------------------------------

// An exact binding value: a machine integer (int, bool, __index__), else an
// object with integer `numerator` and `denominator` (a Fraction, or an int
// beyond 64 bits): the reduced rational; otherwise TypeError "exact bindings
// must be int or fractions.Fraction, got <module>.<type>", or ValueError
// "exact binding denominator must be non-zero".
PyResult<Rational> exact_binding_value(PyObject* value);

// (real, imaginary) of a Python complex (or subclass) or of a 2-tuple whose
// items convert to floats; nothing for anything else, never an error.
std::optional<std::pair<double, double>> extract_numeric_binding_parts(PyObject* value);

// --- EvaluationResult ---------------------------------------------------------------

// The texts are static (literals and the E-EVAL codes), so a result holds
// no copies of them.
struct EvaluationRecord {
  std::string_view status;          // "ok" or "unsupported"
  std::string_view backend;         // "exact_rational", "interpreter_f64", ..., or "none"
  std::string_view requested_mode;  // the mode argument as given
  std::optional<std::string_view> reason;  // the E-EVAL code of a failure
  std::optional<uint32_t> requested_precision_bits;
  std::optional<uint32_t> achieved_precision_bits;
  Ref value;      // the value, or None (an empty Ref)
  Ref enclosure;  // the ball of a ball result, else empty
};

// A new EvaluationResult object.
PyObject* wrap_evaluation_result(EvaluationRecord record);

}  // namespace tessaryn::lib
