/*
 * Turns program text into a list of commands by recursive descent over S-expressions.
 * parse_program_text reads the whole text into S-expressions and passes each top-level one to
 * parse_command, which picks a form by its head word; heads it does not know go on to parse_action
 * and from there to parse_expr as plain calls. Checks cover shape, argument counts and option
 * words, while names are kept as written and not looked up. Errors travel back as values carrying
 * a source span, and the first one ends the parse. Schedules and fail chains recurse or nest under
 * the parser's one depth counter; expressions use an explicit stack instead.
 */
#include "ast/parser.h"

#include <fmt/format.h>

#include "util/stop.h"
#include "util/try.h"

namespace tessaryn::egraph {
namespace {

// The bare std::unexpected converts to std::expected<T, ParseError> for whatever T the caller
// returns, so one helper serves every parse function here.
std::unexpected<ParseError> fail(const Span& span, std::string message) {
  return std::unexpected(ParseError{span, std::move(message)});
}

// The atom test comes first, so a string literal such as ":x" is a value and not a key.
bool is_key(const SExpr& s) { return s.is_atom() && s.atom.str().starts_with(":"); }

// Tells a count from a name without raising an error, which lets the run command choose between
// its two forms before it commits to either.
bool is_uint_literal(const SExpr& s) {
  return s.is_literal() && s.lit.kind == Literal::Kind::Int && s.lit.i >= 0;
}

// Raises the parser's nesting depth for the guard's lifetime.
class DepthGuard {
 public:
  // The level being entered is counted at once, so too_deep() includes it: exactly
  // kMaxCommandNesting levels pass and the next one fails. The guard must be a named local, since
  // a temporary would lower the depth again at the end of its statement.
  explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  bool too_deep() const { return depth_ > kMaxCommandNesting; }

 private:
  // A reference to the parser's own counter, so the destructor restores it on every return path,
  // including early error returns. The guard must not outlive the parser.
  std::size_t& depth_;
};

// Stops at the first element that is not an atom; `what` names the expected thing in that error.
// With n == 0 nothing is read from `a` and the result is empty.
std::expected<std::vector<Symbol>, ParseError> atoms_of(const SExpr* a, std::size_t n, std::string_view what) {
  std::vector<Symbol> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    TSR_TRY(Symbol s, a[i].expect_atom(what));
    out.push_back(s);
  }
  return out;
}

const char* kConstructorUsage =
    "usages:\n(constructor <name> (<input sort>*) <output sort>)\n"
    "(constructor <name> (<input sort>*) <output sort> :cost <cost>)\n"
    "(constructor <name> (<input sort>*) <output sort> :unextractable)";
const char* kFunctionUsage =
    "usages:\n(function <name> (<input sort>*) <output sort> :merge <expr>)\n"
    "(function <name> (<input sort>*) <output sort> :no-merge)";

}  // namespace

// Groups a flat argument list into keys, each with the values that follow it up to the next key.
// For example `:cost 3 :unextractable` gives (":cost", [3]) and (":unextractable", []). Keys keep
// their colon, order and duplicates are preserved, and whether a key is known or has the right
// number of values is left to the caller. The values are pointers into `args`, so the
// S-expressions must outlive the result.
std::expected<ParsedOptions, ParseError> parse_options(const SExpr* args, std::size_t n) {
  ParsedOptions out;
  std::size_t i = 0;
  while (i < n) {
    // This can fail for the first element alone: the inner loop below stops either at the end or
    // at the next key.
    if (!is_key(args[i])) return fail(args[i].span, "option key must start with ':'");
    std::string key = args[i].atom.string();
    ++i;
    std::vector<const SExpr*> values;
    while (i < n && !is_key(args[i])) values.push_back(&args[i++]);
    out.emplace_back(std::move(key), std::move(values));
  }
  return out;
}

std::expected<Signature, ParseError> parse_signature(const SExpr& inputs, const SExpr& output) {
  TSR_TRY(const std::vector<SExpr>* list, inputs.expect_list("input sorts"));
  TSR_TRY(std::vector<Symbol> in, atoms_of(list->data(), list->size(), "input sort"));
  TSR_TRY(Symbol out, output.expect_atom("output sort"));
  return Signature{std::move(in), out};
}

// Builds the tree with an explicit stack, so nesting depth in the source does not consume call
// stack. For `(Add (Mul x 2) y)` a frame for Add opens, then one for Mul collects x and 2; Mul is
// finished, popped and appended to Add's arguments, y follows, and Add is returned once the stack
// is empty.
std::expected<ProgramExpr, ParseError> Parser::parse_expr(const SExpr& root) {
  auto leaf = [](const SExpr& s) -> std::optional<ProgramExpr> {
    if (s.is_literal()) return ProgramExpr::make_lit(s.span, s.lit);
    if (s.is_atom()) return ProgramExpr::make_var(s.span, s.atom);
    // An empty list is the unit literal, so it counts as a leaf and never gets a frame. That also
    // keeps open() from reading items[0] of an empty list.
    if (s.items.empty()) return ProgramExpr::make_lit(s.span, Literal::unit());
    return std::nullopt;
  };
  // Dereferencing the optional is valid because leaf() yields nothing only for a non-empty list,
  // which this condition excludes; the child case below relies on the same split.
  if (!root.is_list() || root.items.empty()) return *leaf(root);
  struct Frame {
    const SExpr* s;
    std::size_t next;
    std::vector<ProgramExpr> args;
  };
  std::vector<Frame> stack;
  auto open = [&](const SExpr& s) -> std::expected<void, ParseError> {
    if (!s.items[0].is_atom()) return fail(s.span, "expected call expression");
    // The frame starts at index 1 because item 0 is the head, which is read again when the call is
    // built.
    stack.push_back(Frame{&s, 1, {}});
    stack.back().args.reserve(s.items.size() - 1);
    return {};
  };
  TSR_CHECK(open(root));
  while (true) {
    // Fetched afresh in each round, because open() pushes onto the vector and may reallocate it.
    // After open() or pop_back() this reference must not be used.
    Frame& f = stack.back();
    if (f.next < f.s->items.size()) {
      const SExpr& child = f.s->items[f.next++];
      if (child.is_list() && !child.items.empty()) {
        TSR_CHECK(open(child));
        continue;
      }
      f.args.push_back(*leaf(child));
      continue;
    }
    // Everything needed from the frame is taken before pop_back() destroys it; the finished call
    // then becomes the next argument of the frame below, which keeps arguments in source order.
    ProgramExpr e = ProgramExpr::make_call(f.s->span, f.s->items[0].atom, std::move(f.args));
    stack.pop_back();
    if (stack.empty()) return e;
    stack.back().args.push_back(std::move(e));
  }
}

std::expected<Fact, ParseError> Parser::parse_fact(const SExpr& s) {
  TSR_TRY(auto call, s.expect_call("fact"));
  // `=` is special only as the head of the fact itself. Inside an argument, as in `(f (= a b))`,
  // it reaches parse_expr and becomes an ordinary call. Exactly two sides are accepted, so `(= a b
  // c)` is an error.
  if (call.head.str() == "=") {
    if (call.n_args != 2) return fail(call.span, "usage: (= <expr> <expr>)");
    TSR_TRY(ProgramExpr lhs, parse_expr(call.arg(0)));
    TSR_TRY(ProgramExpr rhs, parse_expr(call.arg(1)));
    return Fact::make_eq(call.span, std::move(lhs), std::move(rhs));
  }
  // The whole form is parsed again from `s`, not from the split call, because parse_expr needs the
  // head as well.
  TSR_TRY(ProgramExpr e, parse_expr(s));
  return Fact::make_fact(std::move(e));
}

std::expected<Action, ParseError> Parser::parse_action(const SExpr& s) {
  TSR_TRY(auto call, s.expect_call("action"));
  std::string_view h = call.head.str();
  const Span& span = call.span;
  std::size_t n = call.n_args;
  // Splits `(f x y)` into the table name f and the parsed arguments [x, y] instead of building a
  // call expression, since set, delete and subsume store the two separately. The target must
  // therefore be written as a call, even for a table without inputs: `(set (f) 1)`.
  auto table_lookup = [&](const SExpr& lookup) -> std::expected<std::pair<Symbol, std::vector<ProgramExpr>>, ParseError> {
    TSR_TRY(auto lc, lookup.expect_call("table lookup"));
    std::vector<ProgramExpr> args;
    for (std::size_t i = 0; i < lc.n_args; ++i) {
      TSR_TRY(ProgramExpr e, parse_expr(lc.arg(i)));
      args.push_back(std::move(e));
    }
    return std::make_pair(lc.head, std::move(args));
  };
  if (h == "let") {
    if (n != 2) return fail(span, "usage: (let <name> <expr>)");
    TSR_TRY(Symbol name, call.arg(0).expect_atom("binding name"));
    TSR_TRY(ProgramExpr e, parse_expr(call.arg(1)));
    return Action::make_let(span, name, std::move(e));
  }
  if (h == "set") {
    if (n != 2) return fail(span, "usage: (set (<table name> <expr>*) <expr>)");
    TSR_TRY(auto lookup, table_lookup(call.arg(0)));
    TSR_TRY(ProgramExpr value, parse_expr(call.arg(1)));
    return Action::make_set(span, lookup.first, std::move(lookup.second), std::move(value));
  }
  if (h == "delete" || h == "subsume") {
    bool del = h == "delete";
    if (n != 1) return fail(span, del ? "usage: (delete (<table name> <expr>*))" : "usage: (subsume (<table name> <expr>*))");
    TSR_TRY(auto lookup, table_lookup(call.arg(0)));
    return Action::make_change(span, del ? ChangeKind::Delete : ChangeKind::Subsume, lookup.first,
                               std::move(lookup.second));
  }
  if (h == "union") {
    if (n != 2) return fail(span, "usage: (union <expr> <expr>)");
    TSR_TRY(ProgramExpr lhs, parse_expr(call.arg(0)));
    TSR_TRY(ProgramExpr rhs, parse_expr(call.arg(1)));
    return Action::make_union(span, std::move(lhs), std::move(rhs));
  }
  if (h == "panic") {
    if (n != 1) return fail(span, "usage: (panic <string>)");
    TSR_TRY(std::string msg, call.arg(0).expect_string("error message"));
    return Action::make_panic(span, std::move(msg));
  }
  if (h == "extract") {
    if (n == 1) {
      TSR_TRY(ProgramExpr e, parse_expr(call.arg(0)));
      // Without a count the literal 0 is stored, so later stages see the same node shape as for
      // `(extract e 0)`. The literal borrows the action's span because it has no source text of
      // its own.
      return Action::make_extract(span, std::move(e), ProgramExpr::make_lit(span, Literal::of_int(0)));
    }
    if (n == 2) {
      TSR_TRY(ProgramExpr e, parse_expr(call.arg(0)));
      TSR_TRY(ProgramExpr v, parse_expr(call.arg(1)));
      return Action::make_extract(span, std::move(e), std::move(v));
    }
    return fail(span, "usage: (extract <expr> <number of variants>?)");
  }
  // An unknown head is not an error here: the form becomes an expression action, so a misspelt
  // action name surfaces as a call of that name.
  TSR_TRY(ProgramExpr e, parse_expr(s));
  return Action::make_expr(span, std::move(e));
}

namespace {

// Options of a run form: none, or exactly one ":until" whose values are facts.
std::expected<std::optional<std::vector<Fact>>, ParseError> parse_until(Parser& p, const Span& span, const SExpr* a,
                                                                        std::size_t n) {
  TSR_TRY(ParsedOptions opts, parse_options(a, n));
  // No options gives an empty optional, while a bare `:until` gives an optional holding an empty
  // list, so callers can tell the two apart.
  if (opts.empty()) return std::optional<std::vector<Fact>>();
  if (opts.size() != 1 || opts[0].first != ":until") return fail(span, "could not parse run options");
  std::vector<Fact> facts;
  for (const SExpr* v : opts[0].second) {
    TSR_TRY(Fact f, p.parse_fact(*v));
    facts.push_back(std::move(f));
  }
  return std::optional<std::vector<Fact>>(std::move(facts));
}

}  // namespace

std::expected<Schedule, ParseError> Parser::parse_schedule(const SExpr& s) {
  // A bare atom `r` is shorthand for `(run r)` without a stop condition. It returns before the
  // depth guard, so it adds no nesting level.
  if (s.is_atom()) return Schedule::make_run(s.span, RunStep{s.atom, std::nullopt});
  TSR_TRY(auto call, s.expect_call("schedule"));
  // Must come before any call of `schedules`, which recurses into this function; the limit is what
  // bounds the call stack here. Enclosing fail commands have already raised the same counter, so
  // both kinds of nesting share one limit.
  DepthGuard guard(depth_);
  if (guard.too_deep())
    return fail(call.span, fmt::format("schedule nested more than {} levels deep", kMaxCommandNesting));
  std::string_view h = call.head.str();
  const Span& span = call.span;
  auto schedules = [&](std::size_t from) -> std::expected<std::vector<Schedule>, ParseError> {
    std::vector<Schedule> out;
    for (std::size_t i = from; i < call.n_args; ++i) {
      TSR_TRY(Schedule sc, parse_schedule(call.arg(i)));
      out.push_back(std::move(sc));
    }
    return out;
  };
  if (h == "seq") {
    TSR_TRY(auto items, schedules(0));
    return Schedule::make_sequence(span, std::move(items));
  }
  if (h == "run") {
    Symbol ruleset;
    std::size_t from = 0;
    // The ruleset may be left out, so a leading `:until` must not be taken for its name. `(run r
    // :until f)` starts its options at 1, `(run :until f)` at 0; in the second case, and for
    // `(run)`, the ruleset stays a default Symbol.
    if (call.n_args > 0 && !(call.arg(0).is_atom() && call.arg(0).atom.str() == ":until")) {
      TSR_TRY(Symbol r, call.arg(0).expect_atom("ruleset name"));
      ruleset = r;
      from = 1;
    }
    TSR_TRY(auto until, parse_until(*this, span, call.args + from, call.n_args - from));
    return Schedule::make_run(span, RunStep{ruleset, std::move(until)});
  }
  if (h == "repeat") {
    if (call.n_args == 0) return fail(span, "usage: (repeat <number of iterations> <schedule>*)");
    TSR_TRY(std::uint64_t count, call.arg(0).expect_uint("number of iterations"));
    TSR_TRY(auto items, schedules(1));
    // A repeat holds a single schedule, so its items are wrapped in a sequence, even when there is
    // one or none. Saturate does the same.
    return Schedule::make_repeat(span, count, Schedule::make_sequence(span, std::move(items)));
  }
  if (h == "saturate") {
    TSR_TRY(auto items, schedules(0));
    return Schedule::make_saturate(span, Schedule::make_sequence(span, std::move(items)));
  }
  return fail(span, "expected either saturate, seq, repeat, or run");
}

std::expected<Variant, ParseError> Parser::parse_variant(const SExpr& s) {
  TSR_TRY(auto call, s.expect_call("datatype variant"));
  std::size_t n = call.n_args;
  // The cost is recognised by position, as the last two arguments. `(Add Math Math :cost 2)` has n
  // = 4, so argument 2 is the key, the first 2 are sorts and argument 3 is the cost. Testing n >=
  // 2 first keeps the unsigned n - 2 from wrapping.
  bool has_cost = n >= 2 && call.arg(n - 2).is_atom() && call.arg(n - 2).atom.str() == ":cost";
  std::size_t n_sorts = has_cost ? n - 2 : n;
  TSR_TRY(std::vector<Symbol> sorts, atoms_of(call.args, n_sorts, "variant argument type"));
  std::optional<std::uint64_t> cost;
  if (has_cost) {
    TSR_TRY(std::uint64_t c, call.arg(n - 1).expect_uint("cost"));
    cost = c;
  }
  return Variant{call.span, call.head, std::move(sorts), cost};
}

std::expected<DatatypeEntry, ParseError> Parser::parse_datatype_entry(const SExpr& s) {
  TSR_TRY(auto call, s.expect_call("datatype"));
  DatatypeEntry entry;
  entry.span = call.span;
  // A head of `sort` selects a container declaration, such as `(sort V (Vec Math))`, so in this
  // form that word cannot be used as a datatype name. Other heads are the datatype's own name,
  // followed by its variants.
  if (call.head.str() == "sort") {
    if (call.n_args != 2) return fail(call.span, "usage: (sort <name> (<container sort> <argument sort>*))");
    TSR_TRY(Symbol name, call.arg(0).expect_atom("sort name"));
    TSR_TRY(auto decl, call.arg(1).expect_call("container sort declaration"));
    entry.name = name;
    entry.is_container = true;
    entry.container.container = decl.head;
    for (std::size_t i = 0; i < decl.n_args; ++i) {
      TSR_TRY(ProgramExpr e, parse_expr(decl.arg(i)));
      entry.container.args.push_back(std::move(e));
    }
    return entry;
  }
  entry.name = call.head;
  for (std::size_t i = 0; i < call.n_args; ++i) {
    TSR_TRY(Variant v, parse_variant(call.arg(i)));
    entry.variants.push_back(std::move(v));
  }
  return entry;
}

// Tests the head word against each command in turn. Every branch checks n before it indexes `a` or
// subtracts from n, because n is unsigned and `a` has no bounds check; keep that order when adding
// a form.
std::expected<Command, ParseError> Parser::parse_command(const SExpr& s) {
  TSR_TRY(auto call, s.expect_call("command"));
  std::string_view h = call.head.str();
  const Span& span = call.span;
  const SExpr* a = call.args;
  std::size_t n = call.n_args;
  auto exprs = [&](std::size_t from) -> std::expected<std::vector<ProgramExpr>, ParseError> {
    std::vector<ProgramExpr> out;
    for (std::size_t i = from; i < n; ++i) {
      TSR_TRY(ProgramExpr e, parse_expr(a[i]));
      out.push_back(std::move(e));
    }
    return out;
  };
  auto facts = [&](const SExpr* items, std::size_t count) -> std::expected<std::vector<Fact>, ParseError> {
    std::vector<Fact> out;
    for (std::size_t i = 0; i < count; ++i) {
      TSR_TRY(Fact f, parse_fact(items[i]));
      out.push_back(std::move(f));
    }
    return out;
  };
  auto cmd = [](auto node) { return Command{std::move(node)}; };

  if (h == "set-option") {
    if (n != 2) return fail(span, "usage: (set-option <name> <value>)");
    TSR_TRY(Symbol name, a[0].expect_atom("option name"));
    TSR_TRY(ProgramExpr value, parse_expr(a[1]));
    return cmd(Command::SetOption{name, std::move(value)});
  }
  if (h == "sort") {
    if (n == 1) {
      TSR_TRY(Symbol name, a[0].expect_atom("sort name"));
      return cmd(Command::Sort{span, name, std::nullopt});
    }
    if (n == 2) {
      TSR_TRY(auto decl, a[1].expect_call("container sort declaration"));
      TSR_TRY(Symbol name, a[0].expect_atom("sort name"));
      ContainerDecl c{decl.head, {}};
      for (std::size_t i = 0; i < decl.n_args; ++i) {
        // Container arguments are parsed as expressions and not as plain sort names, so literals
        // and nested calls are accepted too.
        TSR_TRY(ProgramExpr e, parse_expr(decl.arg(i)));
        c.args.push_back(std::move(e));
      }
      return cmd(Command::Sort{span, name, std::move(c)});
    }
    return fail(span, "usages:\n(sort <name>)\n(sort <name> (<container sort> <argument sort>*))");
  }
  if (h == "datatype") {
    if (n < 1) return fail(span, "usage: (datatype <name> <variant>*)");
    TSR_TRY(Symbol name, a[0].expect_atom("sort name"));
    std::vector<Variant> variants;
    for (std::size_t i = 1; i < n; ++i) {
      TSR_TRY(Variant v, parse_variant(a[i]));
      variants.push_back(std::move(v));
    }
    return cmd(Command::Datatype{span, name, std::move(variants)});
  }
  if (h == "datatype*") {
    std::vector<DatatypeEntry> entries;
    for (std::size_t i = 0; i < n; ++i) {
      TSR_TRY(DatatypeEntry e, parse_datatype_entry(a[i]));
      entries.push_back(std::move(e));
    }
    return cmd(Command::Datatypes{span, std::move(entries)});
  }
  if (h == "constructor") {
    if (n < 3) return fail(span, kConstructorUsage);
    TSR_TRY(ParsedOptions opts, parse_options(a + 3, n - 3));
    std::optional<std::uint64_t> cost;
    bool unextractable = false;
    // At most one option is allowed, which makes `:cost` and `:unextractable` mutually exclusive.
    // With neither, the cost stays empty and the constructor is extractable.
    if (opts.size() > 1) return fail(span, "could not parse constructor options");
    if (opts.size() == 1) {
      const auto& [key, vals] = opts[0];
      if (key == ":cost" && vals.size() == 1) {
        TSR_TRY(std::uint64_t c, vals[0]->expect_uint("cost"));
        cost = c;
      } else if (key == ":unextractable" && vals.empty()) {
        unextractable = true;
      } else {
        return fail(span, "could not parse constructor options");
      }
    }
    TSR_TRY(Symbol name, a[0].expect_atom("constructor name"));
    TSR_TRY(Signature sig, parse_signature(a[1], a[2]));
    return cmd(Command::Constructor{span, name, std::move(sig), cost, unextractable});
  }
  if (h == "relation") {
    if (n != 2) return fail(span, "usage: (relation <name> (<input sort>*))");
    TSR_TRY(Symbol name, a[0].expect_atom("relation name"));
    TSR_TRY(const std::vector<SExpr>* list, a[1].expect_list("input sorts"));
    TSR_TRY(std::vector<Symbol> inputs, atoms_of(list->data(), list->size(), "input sort"));
    return cmd(Command::Relation{span, name, std::move(inputs)});
  }
  if (h == "function") {
    if (n < 3) return fail(span, kFunctionUsage);
    TSR_TRY(Symbol name, a[0].expect_atom("function name"));
    TSR_TRY(Signature sig, parse_signature(a[1], a[2]));
    TSR_TRY(ParsedOptions opts, parse_options(a + 3, n - 3));
    // A function must state one of `:merge <expr>` or `:no-merge`; there is no default. The choice
    // is stored as the optional `merge`, left empty for `:no-merge`.
    if (opts.empty()) return fail(span, "functions are required to specify merge behaviour");
    if (opts.size() > 1) return fail(span, "could not parse function options");
    const auto& [key, vals] = opts[0];
    std::optional<ProgramExpr> merge;
    if (key == ":merge" && vals.size() == 1) {
      TSR_TRY(ProgramExpr m, parse_expr(*vals[0]));
      merge = std::move(m);
    } else if (!(key == ":no-merge" && vals.empty())) {
      return fail(span, "could not parse function options");
    }
    return cmd(Command::Function{span, name, std::move(sig), std::move(merge)});
  }
  if (h == "ruleset") {
    if (n != 1) return fail(span, "usage: (ruleset <name>)");
    TSR_TRY(Symbol name, a[0].expect_atom("ruleset name"));
    return cmd(Command::Ruleset{name});
  }
  if (h == "unstable-combined-ruleset") {
    if (n < 1) return fail(span, "usage: (unstable-combined-ruleset <name> <child ruleset>*)");
    TSR_TRY(Symbol name, a[0].expect_atom("combined ruleset name"));
    TSR_TRY(std::vector<Symbol> subs, atoms_of(a + 1, n - 1, "subruleset name"));
    return cmd(Command::UnstableCombinedRuleset{name, std::move(subs)});
  }
  if (h == "rule") {
    if (n < 2) return fail(span, "usage: (rule (<fact>*) (<action>*) <option>*)");
    TSR_TRY(const std::vector<SExpr>* query, a[0].expect_list("rule query"));
    TSR_TRY(std::vector<Fact> body, facts(query->data(), query->size()));
    TSR_TRY(const std::vector<SExpr>* acts, a[1].expect_list("rule actions"));
    std::vector<Action> head;
    for (const SExpr& x : *acts) {
      TSR_TRY(Action act, parse_action(x));
      head.push_back(std::move(act));
    }
    TSR_TRY(ParsedOptions opts, parse_options(a + 2, n - 2));
    Symbol ruleset, name;
    // Options may come in either order and both may be absent, leaving default Symbols. A repeated
    // key overwrites the earlier value.
    for (const auto& [key, vals] : opts) {
      if (key == ":ruleset" && vals.size() == 1) {
        TSR_TRY(Symbol r, vals[0]->expect_atom("ruleset name"));
        ruleset = r;
      } else if (key == ":name" && vals.size() == 1) {
        TSR_TRY(std::string text, vals[0]->expect_string("rule name"));
        name = Symbol(text);
      } else {
        return fail(span, "could not parse rule option");
      }
    }
    return cmd(Command::Rule{name, ruleset, egraph::Rule{span, std::move(head), std::move(body)}});
  }
  if (h == "rewrite" || h == "birewrite") {
    bool bi = h == "birewrite";
    if (n < 2) return fail(span, bi ? "usage: (birewrite <expr> <expr> <option>*)" : "usage: (rewrite <expr> <expr> <option>*)");
    TSR_TRY(ProgramExpr lhs, parse_expr(a[0]));
    TSR_TRY(ProgramExpr rhs, parse_expr(a[1]));
    TSR_TRY(ParsedOptions opts, parse_options(a + 2, n - 2));
    Symbol ruleset;
    bool subsume = false;
    std::vector<Fact> conditions;
    const char* bad = bi ? "could not parse birewrite options" : "could not parse rewrite options";
    for (const auto& [key, vals] : opts) {
      if (key == ":when" && vals.size() == 1) {
        TSR_TRY(const std::vector<SExpr>* list, vals[0]->expect_list("rewrite conditions"));
        TSR_TRY(std::vector<Fact> cs, facts(list->data(), list->size()));
        conditions = std::move(cs);
      } else if (key == ":ruleset" && vals.size() == 1) {
        TSR_TRY(Symbol r, vals[0]->expect_atom("ruleset name"));
        // As in rules, a repeated key replaces the previous one, so two `:when` lists are not
        // joined; several conditions belong in one list.
        ruleset = r;
      } else if (!bi && key == ":subsume" && vals.empty()) {
        // Accepted for rewrite alone: with `bi` set, `:subsume` falls through to the error below.
        subsume = true;
      } else {
        return fail(span, bad);
      }
    }
    egraph::Rewrite rw{span, std::move(lhs), std::move(rhs), std::move(conditions)};
    if (bi) return cmd(Command::BiRewrite{ruleset, std::move(rw)});
    return cmd(Command::Rewrite{ruleset, std::move(rw), subsume});
  }
  if (h == "run") {
    if (n == 0) return fail(span, "usage: (run <ruleset>? <uint> <:until (<fact>*)>?)");
    Symbol ruleset;
    std::uint64_t count = 0;
    std::size_t from = 1;
    // The second argument decides the form. In `(run r 5)` it is a count, so the first is the
    // ruleset and options start at 2; in `(run 5 :until f)` it is a key, so the first must be the
    // count and options start at 1.
    if (n >= 2 && is_uint_literal(a[1])) {
      TSR_TRY(Symbol r, a[0].expect_atom("ruleset name"));
      ruleset = r;
      TSR_TRY(std::uint64_t c, a[1].expect_uint("number of iterations"));
      count = c;
      from = 2;
    } else {
      TSR_TRY(std::uint64_t c, a[0].expect_uint("number of iterations"));
      count = c;
    }
    TSR_TRY(auto until, parse_until(*this, span, a + from, n - from));
    // The command has no node of its own: `(run r 5 :until f)` becomes a repeat of 5 around one
    // run step. The stop condition sits on that inner step, not on the repeat.
    return cmd(Command::RunSchedule{
        Schedule::make_repeat(span, count, Schedule::make_run(span, RunStep{ruleset, std::move(until)}))});
  }
  if (h == "run-schedule") {
    std::vector<Schedule> items;
    for (std::size_t i = 0; i < n; ++i) {
      TSR_TRY(Schedule sc, parse_schedule(a[i]));
      items.push_back(std::move(sc));
    }
    return cmd(Command::RunSchedule{Schedule::make_sequence(span, std::move(items))});
  }
  if (h == "print-stats") {
    if (n != 0) return fail(span, "usage: (print-stats)");
    return cmd(Command::PrintStats{});
  }
  if (h == "simplify") {
    if (n != 2) return fail(span, "usage: (simplify <schedule> <expr>)");
    TSR_TRY(Schedule sc, parse_schedule(a[0]));
    TSR_TRY(ProgramExpr e, parse_expr(a[1]));
    return cmd(Command::Simplify{span, std::move(sc), std::move(e)});
  }
  if (h == "query-extract") {
    if (n < 1) return fail(span, "usage: (query-extract <:variants <uint>>? <expr>)");
    // The last argument is the expression and is held back from the option parser, which would
    // otherwise collect it as a second value of `:variants`. In `(query-extract :variants 3 e)` n
    // is 3, so the options are the first two arguments. Without the option the count is 0.
    TSR_TRY(ParsedOptions opts, parse_options(a, n - 1));
    std::uint64_t variants = 0;
    if (opts.size() > 1) return fail(span, "could not parse query-extract options");
    if (opts.size() == 1) {
      if (opts[0].first != ":variants" || opts[0].second.size() != 1)
        return fail(span, "could not parse query-extract options");
      TSR_TRY(std::uint64_t v, opts[0].second[0]->expect_uint("number of variants"));
      variants = v;
    }
    TSR_TRY(ProgramExpr e, parse_expr(a[n - 1]));
    return cmd(Command::QueryExtract{span, variants, std::move(e)});
  }
  if (h == "check") {
    TSR_TRY(std::vector<Fact> fs, facts(a, n));
    return cmd(Command::Check{span, std::move(fs)});
  }
  if (h == "print-function") {
    if (n != 2) return fail(span, "usage: (print-function <table name> <number of rows>)");
    TSR_TRY(Symbol table, a[0].expect_atom("table name"));
    TSR_TRY(std::uint64_t rows, a[1].expect_uint("number of rows to print"));
    return cmd(Command::PrintFunction{span, table, rows});
  }
  if (h == "print-size") {
    if (n == 0) return cmd(Command::PrintSize{span, std::nullopt});
    if (n != 1) return fail(span, "usage: (print-size <table name>?)");
    TSR_TRY(Symbol table, a[0].expect_atom("table name"));
    return cmd(Command::PrintSize{span, table});
  }
  if (h == "input") {
    if (n != 2) return fail(span, "usage: (input <table name> \"<file name>\")");
    TSR_TRY(Symbol table, a[0].expect_atom("table name"));
    TSR_TRY(std::string file, a[1].expect_string("file name"));
    return cmd(Command::Input{span, table, std::move(file)});
  }
  if (h == "output") {
    if (n < 1) return fail(span, "usage: (output <file name> <expr>+)");
    TSR_TRY(std::string file, a[0].expect_string("file name"));
    TSR_TRY(std::vector<ProgramExpr> es, exprs(1));
    return cmd(Command::Output{span, std::move(file), std::move(es)});
  }
  if (h == "push" || h == "pop") {
    bool push = h == "push";
    std::uint64_t count = 1;
    if (n == 1) {
      TSR_TRY(std::uint64_t c, a[0].expect_uint(push ? "number of times to push" : "number of times to pop"));
      count = c;
    } else if (n != 0) {
      return fail(span, push ? "usage: (push <uint>?)" : "usage: (pop <uint>?)");
    }
    if (push) return cmd(Command::Push{count});
    return cmd(Command::Pop{span, count});
  }
  if (h == "fail") {
    // A chain of nested fail commands is unwrapped in a loop and the
    // innermost command parsed once: this function's frame is large, so it
    // must not recurse once per level.
    std::vector<Span> spans;
    const SExpr* inner = &s;
    for (;;) {
      if (!inner->is_list()) break;
      // A form that is not a proper call ends the loop instead of failing here; parse_command
      // below then reports it with its own error.
      auto level = inner->expect_call("command");
      if (!level || level->head.str() != "fail") break;
      if (level->n_args != 1) return fail(level->span, "usage: (fail <command>)");
      spans.push_back(level->span);
      // Checked while unwrapping, so an overlong chain stops at the first level past the limit.
      // depth_ is not raised yet, hence the sum.
      if (depth_ + spans.size() > kMaxCommandNesting)
        return fail(level->span, fmt::format("fail commands nested more than {} levels deep", kMaxCommandNesting));
      inner = &level->args[0];
    }
    // The levels are charged while the inner command is parsed, so schedules inside it have that
    // much less depth left. The count is taken back before the result is tested, so a parse error
    // does not leave the parser's depth raised.
    depth_ += spans.size();
    auto parsed = parse_command(*inner);
    depth_ -= spans.size();
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    Command c = std::move(*parsed);
    // Wraps from the inside out, so each level keeps its own span. For `(fail (fail c))` the spans
    // are [outer, inner]: c is wrapped with the inner span first, then the outer. The countdown
    // tests before decrementing, which is how an unsigned index can reach 0 and stop.
    for (std::size_t i = spans.size(); i-- > 0;) c = Command{Command::Fail{spans[i], NodePtr<Command>(std::move(c))}};
    return c;
  }
  if (h == "include") {
    if (n != 1) return fail(span, "usage: (include <file name>)");
    TSR_TRY(std::string file, a[0].expect_string("file name"));
    return cmd(Command::Include{span, std::move(file)});
  }
  // The last resort for unknown heads, which includes let, set, union and other actions at top
  // level. Since parse_action itself falls back to expressions, an unknown command such as `(foo
  // x)` parses as a call of foo.
  TSR_TRY(Action act, parse_action(s));
  return cmd(Command::Action{std::move(act)});
}

namespace parse {

std::expected<std::vector<Command>, ParseError> parse_program_text(Parser& parser,
                                                                   std::optional<std::string> file_name,
                                                                   std::string text) {
  auto file = std::make_shared<const SourceFile>(SourceFile{std::move(file_name), std::move(text)});
  // The whole text is read before any command is parsed, so a reading error anywhere means no
  // command is returned. The S-expressions stay alive for the loop, which the option value
  // pointers depend on.
  TSR_TRY(std::vector<SExpr> sexprs, read_all_sexprs(file));
  std::vector<Command> out;
  out.reserve(sexprs.size());
  // Parsing costs about 16 operations per byte of the command (as reading
  // it): the stop check is asked after a command once 2^10 bytes have been
  // parsed since the last time, a step per 2^10 bytes.
  std::size_t bytes = 0;
  for (const SExpr& s : sexprs) {
    TSR_TRY(Command c, parser.parse_command(s));
    out.push_back(std::move(c));
    bytes += s.span.end() - s.span.start();
    if (bytes >= (std::size_t{1} << 10)) {
      // Whole steps are reported and the remainder dropped: 2500 bytes count as 2 steps and the
      // other 452 are forgotten. Since the test follows a command, one long command is parsed to
      // its end before a stop takes effect.
      const std::uint64_t steps = bytes >> 10;
      bytes = 0;
      // A stop is reported through the ordinary error path with the span of the last command
      // parsed, and the commands collected so far are discarded.
      if (stop_requested(steps)) return std::unexpected(ParseError{s.span, "stopped"});
    }
  }
  return out;
}

}  // namespace parse
}  // namespace tessaryn::egraph
