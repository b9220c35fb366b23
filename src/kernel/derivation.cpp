// The text form of derivation logs.
#include "kernel/derivation.h"

#include <string>

#include "kernel/display.h"

namespace tessaryn {

// Renders the log in one pass, with the printers appending to a shared string instead of returning
// pieces to join.
std::string DerivationLog::fmt(const ExprPool& pool) const {
  if (steps.empty()) return "(no steps)";
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const RewriteStep& s = steps[i];
    // Written before each step except the first, so no newline ends the text.
    if (i > 0) out += '\n';
    out += "step ";
    // Index 0 prints as "step 1".
    out += std::to_string(i + 1);
    out += ": ";
    out += s.rule;
    out += " applied to ";
    display::fmt_plain(pool, s.before, out);
    out += " \xE2\x86\x92 ";  // " → "
    display::fmt_plain(pool, s.after, out);
    for (const AssumptionFact& f : s.side_conditions) {
      out += "  [";
      f.fmt(pool, out);
      out += ']';
    }
  }
  return out;
}

}  // namespace tessaryn
