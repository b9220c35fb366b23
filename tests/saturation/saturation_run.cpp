// Test driver of the equality-saturation engine.
//
//   saturation_run --parse FILE    prints each command through the printer
//   saturation_run --desugar FILE  prints the desugared commands
//   saturation_run --check FILE    type-checks the program (prints nothing)
//   saturation_run FILE            runs the program and prints its messages,
//                                  each on its own line
//
// Errors are printed as the engine's own text on standard error, with exit
// status 1; the messages of a failed run collected before its error are
// printed first.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ast/desugar.h"
#include "ast/parser.h"
#include "ast/printer.h"
#include "ast/remove_globals.h"
#include "ast/typecheck.h"
#include "engine/egraph.h"
#include "sort/builtin.h"

using namespace tessaryn::egraph;

namespace {

int fail(const std::string& message) {
  std::cerr << message << '\n';
  return 1;
}

// Type-checks one program the way the e-graph does, command by command:
// desugar, type-check, remove globals. Push and pop save and restore the
// checker's state (registry and fresh-name counter), as they do for the
// whole e-graph at run time; nothing is run.
int check(std::vector<Command> commands, Parser& parser) {
  TypeRegistry registry = new_type_registry();
  std::vector<std::pair<TypeRegistry, NameGenerator>> saved;
  for (Command& c : commands) {
    auto normalized = desugar_command(std::move(c), parser);
    if (!normalized) return fail(render_desugar_error(normalized.error()));
    auto typed = typecheck::typecheck_command(registry, parser.symbol_gen, *normalized);
    if (!typed) return fail(typed.error().message());
    std::vector<ResolvedCommand> ready = remove_globals(std::move(*typed), parser.symbol_gen);
    for (const ResolvedCommand& r : ready) {
      if (const auto* p = std::get_if<ResolvedCommand::Push>(&r.node)) {
        for (std::uint64_t i = 0; i < p->count; ++i) saved.emplace_back(registry, parser.symbol_gen);
      } else if (const auto* p = std::get_if<ResolvedCommand::Pop>(&r.node)) {
        for (std::uint64_t i = 0; i < p->count && !saved.empty(); ++i) {
          registry = std::move(saved.back().first);
          parser.symbol_gen = saved.back().second;
          saved.pop_back();
        }
      }
    }
  }
  return 0;
}

void print_messages(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) {
    std::cout << m;
    if (m.empty() || m.back() != '\n') std::cout << '\n';
  }
  std::cout.flush();
}

int run(const std::string& path, std::string text) {
  EGraph egraph;
  auto messages = egraph.run_program_text(path, std::move(text));
  if (!messages) {
    // The messages collected before the error come back with the next run.
    if (auto pending = egraph.run_program_text(std::nullopt, "")) print_messages(*pending);
    return fail(messages.error().message());
  }
  print_messages(*messages);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode;
  std::string path;
  if (argc == 3) {
    mode = argv[1];
    path = argv[2];
  } else if (argc == 2) {
    path = argv[1];
  } else {
    return fail("usage: saturation_run [--parse|--desugar|--check] FILE");
  }
  if (!mode.empty() && mode != "--parse" && mode != "--desugar" && mode != "--check")
    return fail("unknown mode " + mode + "; expected --parse, --desugar or --check");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  try {
    if (mode.empty()) return run(path, std::move(text));
    Parser parser;
    auto commands = parse::parse_program_text(parser, path, std::move(text));
    if (!commands) return fail(commands.error().render());
    if (mode == "--parse") {
      for (const Command& c : *commands) std::cout << command_text(c) << '\n';
      return 0;
    }
    if (mode == "--desugar") {
      std::string out;
      for (Command& c : *commands) {
        auto normalized = desugar_command(std::move(c), parser);
        if (!normalized) {
          std::cout << out;
          return fail(render_desugar_error(normalized.error()));
        }
        for (const NormalizedCommand& n : *normalized) {
          print_normalized_command(out, n);
          out += '\n';
        }
      }
      std::cout << out;
      return 0;
    }
    return check(std::move(*commands), parser);
  } catch (const std::exception& e) {
    return fail(std::string("internal failure: ") + e.what());
  }
}
