// Assumed facts about expressions, and the side conditions of rewrite steps.
//
// A fact says that one expression (its subject) is non-zero, positive, or a
// member of a symbol domain. The same record serves as an assumption handed
// to the simplifier and as a side condition that a derivation step relied
// on.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/pool.h"

namespace tessaryn {

struct AssumptionFact {
  enum Kind : uint8_t { NonZero = 0, Positive = 1, InDomain = 2 };

  uint8_t kind = NonZero;       // any value other than 0 and 1 reads as InDomain
  Domain domain = Domain::Real;  // meaningful for InDomain only
  ExprId subject = 0;

  static AssumptionFact non_zero(ExprId subject) { return {NonZero, Domain::Real, subject}; }
  static AssumptionFact positive(ExprId subject) { return {Positive, Domain::Real, subject}; }
  static AssumptionFact in_domain(ExprId subject, Domain d) { return {InDomain, d, subject}; }

  // Appends the fact's text: the subject's plain text followed by " ≠ 0",
  // " > 0", or " ∈ " and the domain's name.
  void fmt(const ExprPool& pool, std::string& sink) const;
  // Appends what follows the subject: " ≠ 0", " > 0" or " ∈ <Domain>".
  void fmt_relation(std::string& sink) const;
  std::string to_string(const ExprPool& pool) const;

  friend bool operator==(const AssumptionFact& a, const AssumptionFact& b) noexcept {
    const bool a_dom = a.kind > 1, b_dom = b.kind > 1;
    if (a_dom != b_dom || a.subject != b.subject) return false;
    return a_dom ? a.domain == b.domain : a.kind == b.kind;
  }
};

}  // namespace tessaryn
