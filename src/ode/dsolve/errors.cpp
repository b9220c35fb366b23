#include "ode/dsolve/errors.h"

#include "base/panic.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::dsolve {

DsolveError DsolveError::unsupported(std::string message) {
  if (message.starts_with(kQuadraturePrefix)) return quadrature_open(message.substr(kQuadraturePrefix.size()));
  if (message.starts_with(kNoParticularPrefix)) return no_particular(message.substr(kNoParticularPrefix.size()));
  return {Kind::Unsupported, std::move(message)};
}

DsolveError DsolveError::stopped(const budget::BudgetError& refusal) {
  budget::record_refusal(refusal);
  DsolveError e{Kind::Stopped, {}};
  e.refusal_ = *budget::refusal_slot();
  return e;
}

DsolveError DsolveError::stopped_pending() {
  const std::optional<budget::BudgetError>& slot = budget::refusal_slot();
  if (!slot) panic("dsolve: a stop was reported with no pending budget refusal");
  DsolveError e{Kind::Stopped, {}};
  e.refusal_ = *slot;
  return e;
}

std::string DsolveError::detail() const {
  switch (kind_) {
    case Kind::QuadratureOpen: return std::string(kQuadraturePrefix) + message_;
    case Kind::NoParticular: return std::string(kNoParticularPrefix) + message_;
    default: return message_;
  }
}

std::string_view DsolveError::code() const noexcept {
  return refusal_ ? refusal_->code() : error_catalog::code_of(kind_);
}

std::string DsolveError::message() const {
  if (kind_ == Kind::Stopped) return refusal_ ? refusal_->message() : std::string{};
  return error_catalog::format_message(code(), {message_});
}

}  // namespace tessaryn::dsolve
