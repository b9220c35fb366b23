/*
 * Turns an evaluation failure into a coded DomainError with its remediation, taking the
 * interpreter lock itself; a given message replaces the standard text.
 */
#include "eval/eval_error.h"

#include "eval/error_text.h"
#include "lib/registry.h"

namespace tessaryn::lib {

PyErrSet eval_error_to_pyerr(const EvalError& error, const ExprPool& pool, std::optional<std::string_view> message) {
  GilGuard gil;
  const std::string text = message ? std::string(*message) : eval::error_message(error, pool);
  return raise_coded(Exc::DomainError, error.code(), text, eval::error_remediation(error));
}

}  // namespace tessaryn::lib
