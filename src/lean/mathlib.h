// Every name of Lean's and Mathlib's libraries that the certificates use,
// in one place, so that they can be checked against one pinned Mathlib: the
// modules the headers import, the namespaces they open, the constants
// (lemmas, functions, types, filters) the statements and proofs name, the
// fields reached by dot notation on proof terms, and the tactic words.
// Nothing else of the libraries appears in a certificate; the local names
// a certificate binds itself (hypotheses such as hx, the let-bound G) and
// the symbols of the expressions are the only other identifiers.
#pragma once

#include <span>
#include <string_view>

namespace tessaryn::lean {

std::span<const std::string_view> mathlib_modules();
std::span<const std::string_view> opened_namespaces();
// Constants by full name as written (Real.sin, hasDerivAt_pow, Finset names
// unqualified under `open Finset`).
std::span<const std::string_view> mathlib_constants();
// Fields written after a dot on a proof term or hypothesis (mul_const, deriv,
// ne', 1, ...).
std::span<const std::string_view> mathlib_fields();
// Tactic names and keywords.
std::span<const std::string_view> tactic_words();
// The names certificates bind themselves.
std::span<const std::string_view> certificate_locals();

}  // namespace tessaryn::lean
