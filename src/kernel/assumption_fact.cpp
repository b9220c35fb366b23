/*
 * Renders a fact as text by appending to the caller's string: to_string calls fmt, which writes
 * the subject and leaves the rest to fmt_relation.
 */
#include "kernel/assumption_fact.h"

#include "kernel/display.h"

namespace tessaryn {

void AssumptionFact::fmt(const ExprPool& pool, std::string& sink) const {
  display::fmt_plain(pool, subject, sink);
  fmt_relation(sink);
}

void AssumptionFact::fmt_relation(std::string& sink) const {
  switch (kind) {
    case NonZero:
      sink += " \xE2\x89\xA0 0";  // " ≠ 0"
      break;
    case Positive:
      sink += " > 0";
      break;
    // Every kind above 1 lands here, as in operator==.
    default:
      sink += " \xE2\x88\x88 ";  // " ∈ "
      sink += domain_name(domain);
      break;
  }
}

std::string AssumptionFact::to_string(const ExprPool& pool) const {
  std::string s;
  fmt(pool, s);
  return s;
}

}  // namespace tessaryn
