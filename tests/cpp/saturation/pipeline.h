// Helpers for running program text through the front end in tests.
#pragma once

#include <string>
#include <vector>

#include "ast/desugar.h"
#include "ast/lowering.h"
#include "ast/parser.h"
#include "ast/remove_globals.h"
#include "ast/typecheck.h"
#include "sort/builtin.h"

namespace tessaryn::egraph::testing {

// Parses, desugars, type-checks and removes globals command by command, as
// the e-graph does. `error` receives the first error's text.
struct Pipeline {
  Parser parser;
  TypeRegistry registry = new_type_registry();
  std::string error;

  std::vector<ResolvedCommand> run(const std::string& text) {
    error.clear();
    std::vector<ResolvedCommand> out;
    auto cmds = parse::parse_program_text(parser, std::nullopt, text);
    if (!cmds) {
      error = cmds.error().render();
      return out;
    }
    for (Command& c : *cmds) {
      auto normalized = desugar_command(std::move(c), parser);
      if (!normalized) {
        error = render_desugar_error(normalized.error());
        return out;
      }
      auto typed = typecheck::typecheck_command(registry, parser.symbol_gen, *normalized);
      if (!typed) {
        error = typed.error().message();
        return out;
      }
      for (ResolvedCommand& r : remove_globals(std::move(*typed), parser.symbol_gen)) out.push_back(std::move(r));
    }
    return out;
  }

  // The first type error of the text (empty when there is none).
  std::string type_error(const std::string& text) {
    run(text);
    return error;
  }

  static std::string text(const std::vector<ResolvedCommand>& cmds) {
    std::string out;
    for (const ResolvedCommand& c : cmds) {
      print_normalized_command(out, c);
      out += '\n';
    }
    return out;
  }
};

}  // namespace tessaryn::egraph::testing
