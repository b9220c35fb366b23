/*
 * Draws fresh symbols: prefix $, hint x and counter 0 give $x0.
 */
#include "ast/command.h"

#include <fmt/format.h>

namespace tessaryn::egraph {

Symbol NameGenerator::fresh(Symbol hint) {
  Symbol s(fmt::format("{}{}{}", prefix_, hint.str(), counter_));
  ++counter_;
  return s;
}

}  // namespace tessaryn::egraph
