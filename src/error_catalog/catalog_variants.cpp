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
    // PuiseuxError: an invalid order and a stop on the work ceiling of the Puiseux expander.
    {"E-SERIES-002", "puiseux", "pass order >= 1 (exclusive truncation exponent in h)"},
    {"E-SERIES-003", "puiseux", "ask for a lower order, raise the budget, or rewrite the expression so its expansion closes"},
    // DiffError: a registered built-in function without a derivative rule, named.
    {"E-DIFF-001", "builtin", "write {} through functions that have derivative rules and differentiate that (abs(x) as sqrt(x**2), for instance), or differentiate each piece of its domain separately"},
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
