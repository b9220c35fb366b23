#include "ode/dsolve/errors.h"

#include "base/panic.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::dsolve {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

}  // namespace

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

std::string_view DsolveError::code() const noexcept {
  switch (kind_) {
    case Kind::Unsupported:
      if (starts_with(message_, kQuadraturePrefix)) return "E-ODE-013";
      if (starts_with(message_, kNoParticularPrefix)) return "E-ODE-014";
      return "E-ODE-010";
    case Kind::VerificationFailed:
      return "E-ODE-011";
    case Kind::Differentiation:
      return "E-ODE-012";
    case Kind::Stopped:
      return refusal_ ? refusal_->code() : std::string_view{};
  }
  return "E-ODE-010";
}

std::string DsolveError::message() const {
  using error_catalog::format_message;
  switch (kind_) {
    case Kind::Unsupported:
      // The forms of E-ODE-013 and E-ODE-014 say their prefix themselves.
      if (starts_with(message_, kQuadraturePrefix))
        return format_message(code(), {std::string_view(message_).substr(kQuadraturePrefix.size())});
      if (starts_with(message_, kNoParticularPrefix))
        return format_message(code(), {std::string_view(message_).substr(kNoParticularPrefix.size())});
      return format_message(code(), {message_});
    case Kind::VerificationFailed:
    case Kind::Differentiation:
      return format_message(code(), {message_});
    case Kind::Stopped:
      return refusal_ ? refusal_->message() : std::string{};
  }
  return message_;
}

}  // namespace tessaryn::dsolve
