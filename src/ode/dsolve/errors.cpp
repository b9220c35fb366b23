/*
 * Sorts errors into kinds by message prefix and restores that prefix when the text is read back.
 */
#include "ode/dsolve/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::dsolve {

DsolveError DsolveError::unsupported(std::string message) {
  // The prefix is cut off because detail() prepends it again; keeping it would print it twice.
  if (message.starts_with(kQuadraturePrefix)) return quadrature_open(message.substr(kQuadraturePrefix.size()));
  if (message.starts_with(kNoParticularPrefix)) return no_particular(message.substr(kNoParticularPrefix.size()));
  return Unsupported{std::move(message)};
}

DsolveError DsolveError::stopped(const budget::BudgetError& refusal) {
  // Recorded here so that each stop built this way also leaves its refusal pending.
  budget::record_refusal(refusal);
  return refusal;
}

std::string DsolveError::detail() const {
  if (const auto* q = get_if<QuadratureOpen>()) return std::string(kQuadraturePrefix) + q->text;
  if (const auto* p = get_if<NoParticular>()) return std::string(kNoParticularPrefix) + p->text;
  return std::visit(
      []<class A>(const A& a) -> std::string {
        // A payload without a text member yields an empty string instead of failing to compile.
        if constexpr (requires { a.text; }) {
          return a.text;
        } else {
          return {};
        }
      },
      payload());
}

}  // namespace tessaryn::dsolve
