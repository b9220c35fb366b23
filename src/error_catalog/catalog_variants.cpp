// The remediation variants of the error catalogue.
#include "error_catalog/error_catalog.h"

namespace tessaryn::error_catalog {
namespace {

constexpr RemediationVariant kVariants[] = {
    {"", "", ""},  // keeps the table non-empty; no code is empty
    // ExprPool constructors: an argument from another pool
    {"E-POOL-001", "constructor", "build every argument from the pool the constructor is called on; an expression's id only has meaning inside the pool that interned it"},
    // dsolve_system: initial conditions that cannot be imposed
    {"E-ODE-033", "conditions", "give initial values only for state variables, as constants (free of the time and the states) that agree with each other and that the solution can take at time 0; a state without a condition keeps its constant free"},
};

}  // namespace

std::span<const RemediationVariant> variants() noexcept { return std::span(kVariants).subspan(1); }

std::optional<std::string_view> raised_variant(std::string_view code, std::string_view key) noexcept {
  for (const RemediationVariant& v : variants()) {
    if (v.code == code && v.key == key) return v.text;
  }
  return std::nullopt;
}

}  // namespace tessaryn::error_catalog
