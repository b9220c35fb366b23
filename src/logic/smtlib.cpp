/*
 * Turns a predicate formula into the text of an SMT-LIB 2 script, or into an `SmtError` saying why
 * it cannot be written. A first walk records the symbols with their domains, the conversion flag
 * is settled from that table, and the body is then printed by functions that recurse through
 * formulas and terms. Printing also finds out which names are bound or free, which sorts are used
 * and whether the formula is nonlinear, so the logic is chosen and the script put together only
 * afterwards. Failures travel back as values, and budget stops take the same route as refusals.
 * Symbol names pass through one quoting and renaming step wherever they are written, so
 * declarations, guards and body agree.
 */
#include "logic/smtlib.h"

#include <fmt/format.h>

#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/stack_guard.h"
#include "kernel/walk.h"
#include "logic/smtlib_literals.h"

namespace tessaryn::logic::smtlib {

namespace {

// Runs `f` inside `stack::rewrite_guarded` and hands its result out through an optional, so `R`
// needs no default value. The dereference at the end relies on the callback having run by the time
// the guard returns. The bool passed to the callback is not used.
template <class R, class F>
R guarded(F&& f) {
  std::optional<R> out;
  stack::rewrite_guarded([&](bool) { out.emplace(f()); });
  return std::move(*out);
}

// The position of a name matters: `logic_capabilities` uses the index found here to pick the row
// of `kCaps`. A name added or moved here needs the same change there.
constexpr std::array<std::string_view, 15> kLogics = {"QF_LIA", "QF_NIA", "QF_LRA",  "QF_NRA",  "QF_LIRA",
                                                      "QF_NIRA", "LIA",   "NIA",     "LRA",     "NRA",
                                                      "LIRA",   "NIRA",   "AUFLIRA", "AUFNIRA", "ALL"};
// The columns are quantifiers, nonlinear, Int sort, Real sort. QF_LIA, first in `kLogics`, has
// only the Int sort set, while QF_NIRA, sixth, has all but quantifiers. The array takes its length
// from its rows, so the compiler does not notice a missing one.
constexpr LogicCapabilities kCaps[] = {
    {false, false, true, false}, {false, true, true, false}, {false, false, false, true},
    {false, true, false, true},  {false, false, true, true}, {false, true, true, true},
    {true, false, true, false},  {true, true, true, false},  {true, false, false, true},
    {true, true, false, true},   {true, false, true, true},  {true, true, true, true},
    {true, false, true, true},   {true, true, true, true},   {true, true, true, true},
};

// Words a symbol must not be written as bare: the reserved words, the
// command names and the sort names. Written between vertical bars they are
// ordinary symbols.
constexpr std::string_view kQuoted[] = {
    "!", "_", "as", "let", "exists", "forall", "match", "par", "BINARY", "DECIMAL", "HEXADECIMAL", "NUMERAL",
    "STRING", "assert", "check-sat", "check-sat-assuming", "declare-const", "declare-datatype", "declare-datatypes",
    "declare-fun", "declare-sort", "define-fun", "define-fun-rec", "define-funs-rec", "define-sort", "echo", "exit",
    "get-assertions", "get-assignment", "get-info", "get-model", "get-option", "get-proof", "get-unsat-assumptions",
    "get-unsat-core", "get-value", "pop", "push", "reset", "reset-assertions", "set-info", "set-logic", "set-option",
    "Bool", "Int", "Real", "Array"};

// The function symbols the standard theories predefine. Quoting does not
// help here (|true| is the symbol true), so a tessaryn symbol of one of
// these names is renamed (kManglePrefix).
constexpr std::string_view kTheorySymbols[] = {
    // Core
    "true", "false", "not", "=>", "and", "or", "xor", "=", "distinct", "ite",
    // Ints, Reals, Reals_Ints
    "-", "+", "*", "/", "div", "mod", "abs", "<=", "<", ">=", ">", "to_real", "to_int", "is_int", "divisible",
    // ArraysEx
    "select", "store",
    // FixedSizeBitVectors and the QF_BV extensions
    "concat", "bvnot", "bvand", "bvor", "bvneg", "bvadd", "bvmul", "bvudiv", "bvurem", "bvshl", "bvlshr", "bvult",
    "bvnand", "bvnor", "bvxor", "bvxnor", "bvcomp", "bvsub", "bvsdiv", "bvsrem", "bvsmod", "bvashr", "bvule",
    "bvugt", "bvuge", "bvslt", "bvsle", "bvsgt", "bvsge",
    // FloatingPoint (the rest begin with "fp.")
    "fp", "RNE", "RNA", "RTP", "RTN", "RTZ", "roundNearestTiesToEven", "roundNearestTiesToAway",
    "roundTowardPositive", "roundTowardNegative", "roundTowardZero"};

// Name prefixes that are renamed as well: those SMT-LIB reserves for
// solver-generated symbols ("@", "."), those of the theory symbols of
// strings, regular expressions and floating point, and the renaming
// prefix itself (which keeps the renaming one-to-one).
constexpr std::string_view kManglePrefix = "ts~";
constexpr std::string_view kMangledPrefixes[] = {"@", ".", "str.", "re.", "fp.", kManglePrefix};

// Theory symbols must match in full, the reserved prefixes only at the start: `select` is renamed
// and `selected` is not, while any name beginning with `str.` is.
bool needs_mangling(std::string_view name) {
  for (std::string_view t : kTheorySymbols)
    if (name == t) return true;
  for (std::string_view p : kMangledPrefixes)
    if (name.starts_with(p)) return true;
  return false;
}

// Supplies the noun phrase, article included, for error messages that name an unexpected node. The
// final return serves a kind value outside the enumerators.
std::string_view node_description(Kind k) {
  switch (k) {
    case Kind::Symbol: return "a symbol";
    case Kind::Integer: return "an integer";
    case Kind::Rational: return "a rational";
    case Kind::Float: return "a float";
    case Kind::Add: return "a sum";
    case Kind::Mul: return "a product";
    case Kind::Pow: return "a power";
    case Kind::Func: return "a function application";
    case Kind::Piecewise: return "a piecewise expression";
    case Kind::Predicate: return "a predicate";
    case Kind::Forall: return "a universally quantified formula";
    case Kind::Exists: return "an existentially quantified formula";
    case Kind::BigO: return "a big-O remainder";
    case Kind::RootSum: return "a root sum";
  }
  return "a node";
}

// Every domain but Integer becomes Real, Complex included, so a caller has to refuse Complex
// itself before it relies on the sort.
Sort sort_of(Domain d) { return d == Domain::Integer ? Sort::Int : Sort::Real; }

// The exact decimal text of a finite binary float.
std::string float_text(const Float& f) {
  // NaN and the infinities have no rational value, so they must be answered before the conversion
  // by `mpfr_get_q`.
  if (f.is_nan()) return "NaN";
  if (mpfr_inf_p(f.get())) return mpfr_signbit(f.get()) ? "-inf" : "inf";
  Rational q;
  mpfr_get_q(q.get(), f.get());
  if (q.is_integer()) return q.num().to_string();
  // The denominator is 2^k: q = num * 5^k / 10^k.
  const unsigned long k = mpz_sizeinbase(q.den_ptr(), 2) - 1;
  // Multiplying by 5^k turns the power of two below the line into a power of ten, so the digits
  // are exact. For 0.375 = 3/8, k is 3 and 3 * 125 gives 375.
  Integer scaled;
  mpz_ui_pow_ui(scaled.get(), 5, k);
  mpz_mul(scaled.get(), scaled.get(), q.num_ptr());
  const bool negative = scaled.sign() < 0;
  std::string digits = scaled.abs().to_string();
  // Pads with zeros so that at least one digit stands before the point. With k = 4, the value 1/16
  // gives the digits 625, padded to 00625 and then written 0.0625.
  if (digits.size() <= k) digits.insert(0, k + 1 - digits.size(), '0');
  digits.insert(digits.size() - k, ".");
  return negative ? "-" + digits : digits;
}

// What is known of one name. The sort alone cannot express a domain such as Positive, so the
// domain is kept as well and becomes a separate guard.
struct SymbolInfo {
  Sort sort;
  Domain domain;
};

// Holds the state of one export. The table, name sets and flags only grow and are never reset, so
// an instance serves a single `run`. It keeps references to the pool and the options, which must
// outlive it.
class Writer {
 public:
  Writer(const ExprPool& pool, const SmtOptions& options) : pool_(pool), options_(options) {}

  // The order of the steps is fixed by what they depend on: printing needs the table and the
  // conversion flag, and the name check and the logic need what printing recorded. The first
  // failure ends the run, and no partial script is returned.
  std::expected<SmtScript, SmtError> run(const Formula& f) {
    // 1. The symbol table.
    if (auto r = collect(f); !r) return std::unexpected(r.error());
    // 2. The coercion flag.
    bool any_int = false;
    // The flag has to be final before the first literal is printed, because the spelling of a
    // literal depends on it. Changing it midway would mix two spellings in one script.
    for (const auto& [name, info] : table_) any_int = any_int || info.sort == Sort::Int;
    state_.allow_conversions = any_int;
    // Even without an Int symbol, a requested logic with both sorts reads a plain numeral as Int,
    // so conversions are needed there too. An unknown logic name leaves the flag off here and is
    // refused later by `choose_logic`.
    if (!any_int && options_.logic) {
      if (auto caps = logic_capabilities(*options_.logic)) state_.allow_conversions = caps->int_sort && caps->real_sort;
    }
    // 3. The formula.
    auto body = print_formula(f);
    if (!body) return std::unexpected(body.error());
    // 4. Bound and free names.
    SmtScript script;
    std::vector<std::pair<std::string, SymbolInfo>> declared;
    // Names are compared over the whole formula. In `x > 0 and exists x. x < 1` the name x is both
    // free and bound, and the export is refused. A name that is only bound gets no declaration,
    // since its quantifier states the sort. The map is ordered, so declarations come out sorted by
    // name.
    for (const auto& [name, info] : table_) {
      const bool bound = bound_.contains(name);
      if (bound && free_.contains(name)) {
        return std::unexpected(SmtError(SmtError::Kind::SymbolConflict,
                                        fmt::format("symbol {} occurs both quantifier-bound and free", debug_text(name))));
      }
      if (!bound) declared.emplace_back(name, info);
    }
    // 5. The logic.
    auto logic = choose_logic();
    if (!logic) return std::unexpected(logic.error());
    // 6. The script.
    std::string& t = script.text;
    t += "; tessaryn SMT-LIB 2 export\n";
    t += fmt::format("(set-logic {})\n", *logic);
    if (options_.get_model) t += "(set-option :produce-models true)\n";
    for (const auto& [name, info] : declared) {
      auto q = quote_symbol(name);
      if (!q) return std::unexpected(q.error());
      t += fmt::format("(declare-fun {} () {})\n", *q, info.sort == Sort::Int ? "Int" : "Real");
    }
    // A declaration gives only the sort, so the domain of a free symbol is asserted separately;
    // otherwise a solver could give a Positive symbol a negative value. Domains without a guard
    // yield an empty text and no assertion. Bound symbols get their guard inside the quantifier
    // instead.
    for (const auto& [name, info] : declared) {
      auto guard = domain_guard(name, info);
      if (!guard) return std::unexpected(guard.error());
      if (!guard->empty()) t += fmt::format("(assert {})\n", *guard);
    }
    t += fmt::format("(assert {})\n", *body);
    if (options_.check_sat) t += "(check-sat)\n";
    if (options_.get_model) t += "(get-model)\n";
    script.logic = *logic;
    for (const auto& [name, info] : declared) script.declared.push_back({name, info.sort, info.domain});
    script.uses_int = int_used_;
    script.uses_real = real_used_;
    script.nonlinear = state_.nonlinear;
    script.quantified = quantified_;
    return script;
  }

 private:
  using TermResult = std::expected<Term, SmtError>;
  using TextResult = std::expected<std::string, SmtError>;

  static SmtError error(SmtError::Kind k, std::string detail) { return SmtError(k, std::move(detail)); }

  // Records a symbol at its first occurrence and requires later ones of the same name to carry the
  // same domain, because one name can have only one declaration. An x that is Positive in one
  // place and Integer in another is a conflict, also when one of the two is a quantifier variable.
  std::expected<void, SmtError> note_symbol(ExprId id) {
    const ExprData& n = pool_.node(id);
    const std::string name(n.name());
    if (n.domain() == Domain::Complex) {
      return std::unexpected(error(SmtError::Kind::UnsupportedDomain,
                                   fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered and real",
                                               debug_text(name))));
    }
    // `emplace` leaves an existing entry as it is, so `it` then points at the domain seen first,
    // which is the one compared and named in the message.
    auto [it, inserted] = table_.emplace(name, SymbolInfo{sort_of(n.domain()), n.domain()});
    if (!inserted && it->second.domain != n.domain()) {
      return std::unexpected(error(SmtError::Kind::SymbolConflict,
                                   fmt::format("symbol {} occurs with domains {} and {}", debug_text(name),
                                               domain_name(it->second.domain), domain_name(n.domain()))));
    }
    return {};
  }

  // Every symbol node, in walk order (quantifier variable, then body; left
  // then right; atom arguments; every child of every term).
  std::expected<void, SmtError> collect(const Formula& root) {
    // The formulas still to visit are kept in an explicit stack, so a deeply nested formula uses
    // heap memory here instead of call depth.
    std::vector<const Formula*> formulas{&root};
    // A node seen from an earlier start is not entered again; a budget stop
    // leaves the table partial, and the printer reports the stop.
    std::set<ExprId> seen;
    // `noted` carries the error out of the callback: a refused symbol ends the walk, and the
    // caller then returns that error. A walk without a refusal returns success.
    auto walk_terms = [&](ExprId start) -> std::expected<void, SmtError> {
      std::expected<void, SmtError> noted;
      walk::for_each_occurrence(start, pool_, walk::kNoOccurrenceCap, [&](ExprId e, const ExprData& n) {
        if (!seen.insert(e).second) return walk::Step::kSkip;
        if (n.kind() != Kind::Symbol) return walk::Step::kDescend;
        noted = note_symbol(e);
        return noted ? walk::Step::kSkip : walk::Step::kEnd;
      });
      return noted;
    };
    while (!formulas.empty()) {
      const Formula* f = formulas.back();
      formulas.pop_back();
      if (const auto* a = std::get_if<Formula::Atom>(&f->node)) {
        for (ExprId arg : a->args)
          if (auto r = walk_terms(arg); !r) return r;
      } else if (const auto* a = std::get_if<Formula::And>(&f->node)) {
        // The right operand is pushed first so that the left one is popped first. The order
        // decides which domain is recorded first and which conflict gets reported.
        formulas.push_back(a->right.get());
        formulas.push_back(a->left.get());
      } else if (const auto* o = std::get_if<Formula::Or>(&f->node)) {
        formulas.push_back(o->right.get());
        formulas.push_back(o->left.get());
      } else if (const auto* n = std::get_if<Formula::Not>(&f->node)) {
        formulas.push_back(n->inner.get());
      } else if (const auto* q = std::get_if<Formula::Forall>(&f->node)) {
        // The variable is recorded even if the body never mentions it, so it takes part in the
        // domain check and in the conversion flag.
        if (auto r = walk_terms(q->var); !r) return r;
        formulas.push_back(q->body.get());
      } else if (const auto* q = std::get_if<Formula::Exists>(&f->node)) {
        if (auto r = walk_terms(q->var); !r) return r;
        formulas.push_back(q->body.get());
      }
    }
    return {};
  }

  // Brings a printed term to the sort its context needs, passing the shared writer state on to
  // `coerce_to_real`.
  std::string coerce(std::string text, Sort s, bool want_real) const {
    return coerce_to_real(state_, std::move(text), s == Sort::Real, want_real);
  }

  // Builds the condition that restricts a symbol to its domain, or an empty text when no condition
  // is written. It serves both declared symbols and quantifier variables, and may be called only
  // after the conversion flag is settled, since the zero depends on it.
  TextResult domain_guard(const std::string& name, const SymbolInfo& info) const {
    auto q = quote_symbol(name);
    if (!q) return q;
    // The argument is true only for a Real symbol while conversions are on, the case where a plain
    // numeral would be an Int and the comparison would mix sorts.
    const std::string zero = zero_literal(info.sort == Sort::Real && state_.allow_conversions);
    switch (info.domain) {
      case Domain::Positive: return fmt::format("(> {} {})", *q, zero);
      case Domain::NonNegative: return fmt::format("(>= {} {})", *q, zero);
      case Domain::NonZero: return fmt::format("(not (= {} {}))", *q, zero);
      default: return std::string();
    }
  }

  // A length equal to the limit still passes. Callers hand in either the length of finished text
  // or a length computed in advance, so that repetition is refused before the memory is spent.
  static std::expected<void, SmtError> check_size(std::size_t n) {
    if (n > MAX_SCRIPT_BYTES) {
      return std::unexpected(error(
          SmtError::Kind::UnsupportedExpression,
          fmt::format("the printed text would exceed MAX_SCRIPT_BYTES ({} bytes); abs and powers repeat their "
                      "argument, so bind repeated subterms to symbols before exporting",
                      MAX_SCRIPT_BYTES)));
    }
    return {};
  }

  // Formula recursion goes through here, so nested formulas are run under the stack guard, polled
  // against the budget and measured. The size check happens on the way up, before the enclosing
  // formula copies the text into its own.
  TextResult print_formula(const Formula& f) {
    return guarded<TextResult>([&]() -> TextResult {
      if (auto s = budget::poll(); !s) return std::unexpected(SmtError(s.error()));
      TextResult r = print_formula_inner(f);
      if (r) {
        if (auto s = check_size(r->size()); !s) return std::unexpected(s.error());
      }
      return r;
    });
  }

  // Atom is what remains once the other alternatives have been tested. A new alternative in
  // `Formula` needs its own line above, or `std::get` throws.
  TextResult print_formula_inner(const Formula& f) {
    if (const auto* a = std::get_if<Formula::And>(&f.node)) return binary("and", *a->left, *a->right);
    if (const auto* o = std::get_if<Formula::Or>(&f.node)) return binary("or", *o->left, *o->right);
    if (const auto* n = std::get_if<Formula::Not>(&f.node)) {
      auto inner = print_formula(*n->inner);
      if (!inner) return inner;
      return "(not " + *inner + ")";
    }
    if (std::holds_alternative<Formula::True>(f.node)) return std::string("true");
    if (std::holds_alternative<Formula::False>(f.node)) return std::string("false");
    if (const auto* q = std::get_if<Formula::Forall>(&f.node)) return quantifier("forall", q->var, *q->body);
    if (const auto* q = std::get_if<Formula::Exists>(&f.node)) return quantifier("exists", q->var, *q->body);
    return print_atom(std::get<Formula::Atom>(f.node));
  }

  // "(op l r)". A long conjunction or disjunction is a chain of binary
  // nodes; its spine (the operand that is the same connective again, on the
  // right or on the left) is followed in a loop and the text written once,
  // so the cost is linear in the length of the chain, not quadratic.
  TextResult binary(std::string_view op, const Formula& l, const Formula& r) {
    // The operands of g when g is the same connective.
    using Operands = std::pair<const Formula*, const Formula*>;
    // Any `op` other than "and" is compared with Or, so callers must pass exactly "and" or "or".
    const auto same = [&](const Formula& g) -> std::optional<Operands> {
      if (op == "and") {
        if (const auto* a = std::get_if<Formula::And>(&g.node)) return Operands{a->left.get(), a->right.get()};
      } else if (const auto* o = std::get_if<Formula::Or>(&g.node)) {
        return Operands{o->left.get(), o->right.get()};
      }
      return std::nullopt;
    };
    std::string out;
    // The right spine is taken when the right operand repeats the connective, and also when
    // neither does; the loop then runs once and gives a plain `(op l r)`. If both operands repeat
    // it, the right one is looped over and the left one is printed by recursion.
    if (same(r) || !same(l)) {
      // Right spine: (op a1 (op a2 ... (op an last)...)).
      std::size_t depth = 0;
      const Formula* left = &l;
      const Formula* right = &r;
      // Each round writes one opening and one left operand, and `depth` counts the brackets owed.
      // For a and (b and c) the rounds write `(and a ` and `(and b `, then c follows with two
      // closing brackets: `(and a (and b c))`.
      for (;;) {
        if (auto s = budget::poll(); !s) return std::unexpected(SmtError(s.error()));
        auto a = print_formula(*left);
        if (!a) return a;
        out += '(';
        out += op;
        out += ' ';
        out += *a;
        out += ' ';
        ++depth;
        // Checked while the text grows, so a long chain stops at the first operand that passes the
        // limit. The last operand and the closing brackets are covered by the check in
        // `print_formula`.
        if (auto s = check_size(out.size()); !s) return std::unexpected(s.error());
        const std::optional<Operands> next = same(*right);
        if (!next) break;
        left = next->first;
        right = next->second;
      }
      auto b = print_formula(*right);
      if (!b) return b;
      out += *b;
      out.append(depth, ')');
      return out;
    }
    // Left spine: (op (op ... (op first a1) ...) an).
    std::vector<const Formula*> rights{&r};
    const Formula* first = &l;
    // Descends to the innermost left operand and collects the right operands from the outside in.
    // For (a and b) and c this leaves `first` at a and `rights` as c, b.
    while (const std::optional<Operands> next = same(*first)) {
      if (auto s = budget::poll(); !s) return std::unexpected(SmtError(s.error()));
      rights.push_back(next->second);
      first = next->first;
    }
    // There is one right operand per connective, so this writes one opening for each connective of
    // the spine.
    for (std::size_t i = 0; i < rights.size(); ++i) {
      out += '(';
      out += op;
      out += ' ';
    }
    auto a = print_formula(*first);
    if (!a) return a;
    out += *a;
    // Reading the list backwards restores the source order, and each operand closes one bracket.
    // The example above becomes `(and (and a b) c)`.
    for (auto it = rights.rbegin(); it != rights.rend(); ++it) {
      if (auto s = budget::poll(); !s) return std::unexpected(SmtError(s.error()));
      auto b = print_formula(**it);
      if (!b) return b;
      out += ' ';
      out += *b;
      out += ')';
      if (auto s = check_size(out.size()); !s) return std::unexpected(s.error());
    }
    return out;
  }

  // Prints a quantifier with its single variable. The variable's sort counts as used even when the
  // body ignores it, because the binder itself names that sort and the logic must have it.
  TextResult quantifier(std::string_view word, ExprId var, const Formula& body) {
    const ExprData& v = pool_.node(var);
    if (v.kind() != Kind::Symbol) {
      return std::unexpected(error(SmtError::Kind::NotAFormula,
                                   fmt::format("{} must bind a symbol, got {}", word, node_description(v.kind()))));
    }
    const std::string name(v.name());
    if (v.domain() == Domain::Complex) {
      return std::unexpected(error(SmtError::Kind::UnsupportedDomain,
                                   fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered and real",
                                               debug_text(name))));
    }
    const Sort s = sort_of(v.domain());
    (s == Sort::Int ? int_used_ : real_used_) = true;
    quantified_ = true;
    auto q = quote_symbol(name);
    if (!q) return q;
    // `bound_` keeps the name for the final check against `free_`, while `scope_` holds it only
    // during the body. The pop comes before the error test, so the stack is balanced on either
    // path.
    bound_.insert(name);
    scope_.push_back(name);
    auto b = print_formula(body);
    scope_.pop_back();
    if (!b) return b;
    std::string text = *b;
    // The domain narrows the range of the variable, and the connective must match the quantifier.
    // Under forall the guard implies the body, so values outside the domain cannot refute it;
    // under exists it is joined with `and`, so such values cannot serve as witness. Swapping the
    // two would change the meaning.
    auto guard = domain_guard(name, SymbolInfo{s, v.domain()});
    if (!guard) return guard;
    if (!guard->empty()) text = fmt::format("({} {} {})", word == "forall" ? "=>" : "and", *guard, text);
    return fmt::format("({} (({} {})) {})", word, *q, s == Sort::Int ? "Int" : "Real", text);
  }

  // Prints relations between two terms, and also logical connectives whose operands are still
  // expressions in the pool; those operands are turned into formulas and go back through
  // `print_formula`.
  TextResult print_atom(const Formula::Atom& a) {
    const PredicateKind k = a.kind;
    if (is_relational(k)) {
      std::string_view op;
      switch (k) {
        case PredicateKind::Lt: op = "<"; break;
        case PredicateKind::Le: op = "<="; break;
        case PredicateKind::Gt: op = ">"; break;
        case PredicateKind::Ge: op = ">="; break;
        // Ne shares the equality sign here and is wrapped in `not` when the text is built.
        default: op = "="; break;
      }
      if (a.args.size() != 2) {
        return std::unexpected(error(SmtError::Kind::NotAFormula,
                                     fmt::format("relation {} needs exactly 2 operands, got {}", debug_text(op),
                                                 a.args.size())));
      }
      auto l = print_term(a.args[0]);
      if (!l) return std::unexpected(l.error());
      auto r = print_term(a.args[1]);
      if (!r) return std::unexpected(r.error());
      // The operands of a relation must have one sort. If either side is Real, the other is
      // converted, as when an Integer symbol is compared with a fraction; two Int sides stay Int.
      const bool real = l->is_real || r->is_real;
      std::string lt = coerce(std::move(l->text), l->is_real ? Sort::Real : Sort::Int, real);
      std::string rt = coerce(std::move(r->text), r->is_real ? Sort::Real : Sort::Int, real);
      if (k == PredicateKind::Ne) return fmt::format("(not (= {} {}))", lt, rt);
      return fmt::format("({} {} {})", op, lt, rt);
    }
    switch (k) {
      case PredicateKind::True: return std::string("true");
      case PredicateKind::False: return std::string("false");
      case PredicateKind::Not: {
        if (a.args.size() != 1) {
          return std::unexpected(
              error(SmtError::Kind::NotAFormula, fmt::format("Not needs exactly 1 operand, got {}", a.args.size())));
        }
        auto t = print_expr_formula(a.args[0]);
        if (!t) return t;
        return "(not " + *t + ")";
      }
      default: break;
    }
    // From here on, a kind other than And is printed as Or.
    const bool is_and = k == PredicateKind::And;
    // Without operands the result is the neutral element: an empty conjunction holds and an empty
    // disjunction does not.
    if (a.args.empty()) return std::string(is_and ? "true" : "false");
    std::vector<std::string> texts;
    for (ExprId arg : a.args) {
      auto t = print_expr_formula(arg);
      if (!t) return t;
      texts.push_back(std::move(*t));
    }
    // `and` and `or` take at least two arguments in SMT-LIB, so a single operand is written
    // without the connective.
    if (texts.size() == 1) return texts[0];
    return fmt::format("({} {})", is_and ? "and" : "or", fmt::join(texts, " "));
  }

  // Leads from an expression in the pool back to the formula printer, for operands of connectives
  // and for piecewise conditions. An expression that is no formula is reported as NotAFormula with
  // the converter's message.
  TextResult print_expr_formula(ExprId id) {
    auto f = Formula::from_expr(pool_, id);
    if (!f) return std::unexpected(error(SmtError::Kind::NotAFormula, std::string(f.error().message())));
    return print_formula(*f);
  }

  // The counterpart of `print_formula` for terms, with the same guard, poll and size check. The
  // returned `is_real` tells the enclosing term or relation whether it has to convert.
  TermResult print_term(ExprId id) {
    return guarded<TermResult>([&]() -> TermResult {
      if (auto s = budget::poll(); !s) return std::unexpected(SmtError(s.error()));
      TermResult r = print_term_inner(id);
      if (r) {
        if (auto s = check_size(r->text.size()); !s) return std::unexpected(s.error());
      }
      return r;
    });
  }

  // Prints a sum or product through the shared `nary_application`, which reports errors as
  // `WriteError`. That type does not carry the kind of an `SmtError`, so the callback stores the
  // original in `failure`.
  TermResult nary(std::string_view op, std::span<const ExprId> operands, bool track_nonlinear) {
    std::optional<SmtError> failure;
    TermPrinter printer = [&](ExprId e) -> std::expected<Term, WriteError> {
      auto t = print_term(e);
      if (!t) {
        failure = t.error();
        return std::unexpected(WriteError{t.error().message(), std::nullopt});
      }
      return Term{std::move(t->text), t->is_real};
    };
    auto r = nary_application(state_, op, operands, track_nonlinear, pool_, printer);
    if (!r) {
      // The stored error comes first because it keeps its exact kind, a nested budget stop
      // included. Next comes a stop raised by the helper itself, and anything else becomes
      // UnsupportedExpression.
      if (failure) return std::unexpected(*failure);
      if (r.error().stop) return std::unexpected(SmtError(*r.error().stop));
      return std::unexpected(error(SmtError::Kind::UnsupportedExpression, r.error().message));
    }
    return Term{std::move(r->text), r->is_real};
  }

  // Chooses the SMT-LIB form of one node and notes sorts, free names and nonlinearity along the
  // way. Nodes without an exact arithmetic meaning in SMT-LIB are refused, not approximated.
  TermResult print_term_inner(ExprId id) {
    const ExprData& n = pool_.node(id);
    using EK = SmtError::Kind;
    switch (n.kind()) {
      case Kind::Symbol: {
        const std::string name(n.name());
        if (n.domain() == Domain::Complex) {
          return std::unexpected(error(EK::UnsupportedDomain,
                                       fmt::format("symbol {} is Complex; SMT-LIB arithmetic is ordered and real",
                                                   debug_text(name))));
        }
        if (name == kInfinityName) {
          return std::unexpected(error(EK::UnsupportedExpression,
                                       "infinity is not a real number; SMT-LIB 2 has no such value, and declaring "
                                       "it as a free Real symbol would change what is being asked"));
        }
        if (name == kPiName) {
          return std::unexpected(error(EK::UnsupportedExpression,
                                       "pi is a transcendental constant; SMT-LIB 2 has no such value, and declaring "
                                       "it as a free Real symbol would change what is being asked"));
        }
        // A name is free at this point if no enclosing quantifier binds it. The same name may be
        // bound elsewhere, and `run` refuses that mixture at the end.
        bool in_scope = false;
        for (const std::string& s : scope_) in_scope = in_scope || s == name;
        if (!in_scope) free_.insert(name);
        const Sort s = sort_of(n.domain());
        (s == Sort::Int ? int_used_ : real_used_) = true;
        auto q = quote_symbol(name);
        if (!q) return std::unexpected(q.error());
        return Term{*q, s == Sort::Real};
      }
      // An integer literal does not set `int_used_`. A formula such as x > 2 with a Real x can
      // therefore stay in a purely real logic.
      case Kind::Integer: return Term{integer_literal(n.integer()), false};
      case Kind::Rational: {
        // A fraction needs Real division even when the symbols are Int, so comparing an Integer
        // symbol with 1/2 selects a mixed logic such as QF_LIRA.
        real_used_ = true;
        const Rational& q = n.rational();
        std::string num = integer_literal(q.num()), den = integer_literal(q.den());
        // With conversions on, plain numerals are Int while `/` takes Real arguments, so both
        // parts are wrapped.
        if (state_.allow_conversions) num = "(to_real " + num + ")", den = "(to_real " + den + ")";
        return Term{fmt::format("(/ {} {})", num, den), true};
      }
      case Kind::Float:
        return std::unexpected(error(EK::UnsupportedExpression,
                                     fmt::format("float literal {}; a float is not an exact rational question, so "
                                                 "exporting it would change what is being asked",
                                                 float_text(n.flt()))));
      case Kind::Add:
        // An empty sum is 0 and a sum of one term is that term, because `+` needs two arguments;
        // products below do the same with 1. Only products ask for nonlinearity to be tracked.
        if (n.args().empty()) return Term{zero_literal(false), false};
        if (n.args().size() == 1) return print_term(n.args()[0]);
        return nary("+", n.args(), false);
      case Kind::Mul:
        if (n.args().empty()) return Term{one_literal(false), false};
        if (n.args().size() == 1) return print_term(n.args()[0]);
        return nary("*", n.args(), true);
      case Kind::Pow: return print_pow(n.base(), n.exp());
      case Kind::Func: {
        const std::string name(n.name());
        if (name != "abs" || n.args().size() != 1) {
          return std::unexpected(error(EK::UnsupportedFunction, fmt::format("{}/{}", name, n.args().size())));
        }
        auto t = print_term(n.args()[0]);
        if (!t) return t;
        // SMT-LIB defines `abs` for Int only, so a Real argument is spelled out with `ite`.
        if (!t->is_real) return Term{"(abs " + t->text + ")", false};
        // The `ite` form repeats the argument three times, so nested calls grow as powers of
        // three: ten levels hold 59049 copies. The size is tested before the text is built.
        if (auto s = check_size(3 * t->text.size()); !s) return std::unexpected(s.error());
        const std::string zero = zero_literal(state_.allow_conversions);
        return Term{fmt::format("(ite (>= {0} {1}) {0} (- {0}))", t->text, zero), true};
      }
      case Kind::Piecewise: {
        // All branches are printed before any is joined, since one Real value, even in the
        // default, makes the whole `ite` Real and the Int values must then be converted.
        std::vector<std::pair<std::string, Term>> branches;
        bool real = false;
        for (std::size_t i = 0; i < n.branch_count(); ++i) {
          auto c = print_expr_formula(n.condition(i));
          if (!c) return std::unexpected(c.error());
          auto v = print_term(n.value(i));
          if (!v) return v;
          real = real || v->is_real;
          branches.emplace_back(std::move(*c), std::move(*v));
        }
        auto d = print_term(n.default_value());
        if (!d) return d;
        real = real || d->is_real;
        std::string text = coerce(std::move(d->text), d->is_real ? Sort::Real : Sort::Int, real);
        // Builds from the last branch outwards so that the first condition is tested first. Two
        // branches and a default d give `(ite c1 v1 (ite c2 v2 d))`. With no branches the loop
        // does not run and the default stands alone.
        for (std::size_t i = branches.size(); i-- > 0;) {
          Term& v = branches[i].second;
          text = fmt::format("(ite {} {} {})", branches[i].first,
                             coerce(std::move(v.text), v.is_real ? Sort::Real : Sort::Int, real), text);
          if (auto s = check_size(text.size()); !s) return std::unexpected(s.error());
        }
        return Term{std::move(text), real};
      }
      case Kind::Predicate:
        return std::unexpected(error(EK::UnsupportedExpression,
                                     "a Bool-valued predicate used where an arithmetic term is required; SMT-LIB 2 "
                                     "does not coerce Bool to Int/Real"));
      case Kind::Forall:
      case Kind::Exists:
        return std::unexpected(
            error(EK::UnsupportedExpression, "a quantified formula used where an arithmetic term is required"));
      case Kind::BigO:
        return std::unexpected(error(
            EK::UnsupportedExpression, "O(...) is an asymptotic order bound, not a value an SMT solver can reason about"));
      case Kind::RootSum:
        return std::unexpected(
            error(EK::UnsupportedExpression, "RootSum binds an algebraic-number placeholder; SMT-LIB 2 has no such term"));
    }
    return std::unexpected(error(EK::UnsupportedExpression, "unknown node"));
  }

  // Writes an integer power as a repeated product, and a negative one as the reciprocal of that
  // product.
  TermResult print_pow(ExprId base, ExprId exp) {
    using EK = SmtError::Kind;
    const ExprData& e = pool_.node(exp);
    if (e.kind() != Kind::Integer) {
      return std::unexpected(
          error(EK::UnsupportedPower, fmt::format("exponent must be an integer literal, got {}", node_description(e.kind()))));
    }
    const Integer& ev = e.integer();
    // Must come before `mpz_get_si`, which would silently cut a larger exponent down to its low
    // bits.
    if (!mpz_fits_slong_p(ev.get())) {
      return std::unexpected(error(EK::UnsupportedPower, fmt::format("exponent {} does not fit in i64", ev.to_string())));
    }
    const int64_t k = mpz_get_si(ev.get());
    // Bounds the number of copies, and also keeps `-k` below from overflowing, since the smallest
    // 64-bit value is refused here.
    if (k > MAX_POW_EXPANSION || k < -MAX_POW_EXPANSION) {
      return std::unexpected(error(
          EK::UnsupportedPower,
          fmt::format("|{}| exceeds MAX_POW_EXPANSION ({}); SMT-LIB 2 has no portable `^`, so powers are expanded "
                      "into products",
                      k, MAX_POW_EXPANSION)));
    }
    if (k == 0) return Term{one_literal(false), false};
    auto b = print_term(base);
    if (!b) return b;
    // Tells x^3, which is nonlinear, from 2^3, which is a constant product. A budget stop leaves
    // the question open, so it is tested before the outcome is read as found or not found.
    const walk::SearchOutcome mentions = mentions_symbol(base, pool_);
    if (const budget::BudgetError* stop = mentions.stop()) return std::unexpected(SmtError(*stop));
    const bool has_symbol = mentions == walk::Search::kFound;
    const uint64_t m = static_cast<uint64_t>(k < 0 ? -k : k);
    Term p;
    if (m == 1) {
      p = *b;
    } else {
      // The product is exactly this many characters of " base" copies plus three for `(*` and the
      // closing bracket, so an excessive power is refused before the loop builds it.
      if (auto s = check_size(m * (b->text.size() + 1)); !s) return std::unexpected(s.error());
      std::string text = "(*";
      for (uint64_t i = 0; i < m; ++i) text += " " + b->text;
      p = Term{text + ")", b->is_real};
      if (has_symbol) state_.nonlinear = true;
    }
    if (k > 0) return p;
    // A reciprocal is Real even over an Int base, so the product is converted and the Real sort is
    // marked as used. Dividing by a symbol is nonlinear already at exponent -1, where the branch
    // above sets no flag. For x^-2 the result is one divided by `(* x x)`.
    real_used_ = true;
    if (has_symbol) state_.nonlinear = true;
    const std::string one = one_literal(state_.allow_conversions);
    return Term{fmt::format("(/ {} {})", one, coerce(std::move(p.text), p.is_real ? Sort::Real : Sort::Int, true)),
                true};
  }

  // Reads flags that are complete only after the body has been printed. Without a requested logic
  // it picks a family by the sorts used; with one, it checks that the logic offers what the
  // formula uses. A logic that offers more than needed is accepted.
  std::expected<std::string, SmtError> choose_logic() const {
    const bool nonlinear = state_.nonlinear;
    if (!options_.logic) {
      std::string_view family[4];
      // A formula without symbols lands here too, so a comparison of two integers gets QF_LRA.
      if (!int_used_) {
        family[0] = "QF_LRA", family[1] = "LRA", family[2] = "QF_NRA", family[3] = "NRA";
      } else if (!real_used_) {
        family[0] = "QF_LIA", family[1] = "LIA", family[2] = "QF_NIA", family[3] = "NIA";
      } else {
        family[0] = "QF_LIRA", family[1] = "LIRA", family[2] = "QF_NIRA", family[3] = "NIRA";
      }
      // The families are ordered so that nonlinear adds 2 and quantified adds 1. With both sorts,
      // a nonlinear formula without quantifiers takes index 2, QF_NIRA, and with quantifiers index
      // 3, NIRA.
      return std::string(family[(nonlinear ? 2 : 0) + (quantified_ ? 1 : 0)]);
    }
    const std::string& name = *options_.logic;
    auto caps = logic_capabilities(name);
    using EK = SmtError::Kind;
    if (!caps) {
      std::vector<std::string> quoted;
      for (std::string_view l : kLogics) quoted.push_back(debug_text(l));
      return std::unexpected(error(EK::UnusableLogic, fmt::format("{} is not one of [{}]", debug_text(name),
                                                                  fmt::join(quoted, ", "))));
    }
    if (quantified_ && !caps->quantifiers) {
      return std::unexpected(
          error(EK::UnusableLogic, fmt::format("formula has quantifiers but {} is quantifier-free", debug_text(name))));
    }
    if (nonlinear && !caps->nonlinear) {
      return std::unexpected(
          error(EK::UnusableLogic, fmt::format("formula is nonlinear but {} is a linear logic", debug_text(name))));
    }
    if (int_used_ && !caps->int_sort) {
      return std::unexpected(
          error(EK::UnusableLogic, fmt::format("formula has Int-sorted symbols but {} has no Int sort", debug_text(name))));
    }
    if (real_used_ && !caps->real_sort) {
      return std::unexpected(error(
          EK::UnusableLogic, fmt::format("formula needs Real arithmetic but {} has no Real sort", debug_text(name))));
    }
    return name;
  }

  const ExprPool& pool_;
  const SmtOptions& options_;
  // Holds each name with the domain of its first occurrence. `collect` fills it, and printing does
  // not change it.
  std::map<std::string, SymbolInfo> table_;
  // Shared with the literal and application helpers. `allow_conversions` is fixed before printing
  // starts, whereas `nonlinear` is raised during printing and never lowered.
  WriterState state_;
  bool int_used_ = false, real_used_ = false, quantified_ = false;
  // Names bound or free anywhere in the formula; `scope_` below lists only the quantifiers around
  // the node being printed.
  std::set<std::string> bound_, free_;
  std::vector<std::string> scope_;
};

}  // namespace

// Selects the variant of the catalog message for a kind. Stopped has none, because `message`
// answers from the budget refusal before it looks for one.
std::string_view SmtError::form_key(Kind k) noexcept {
  switch (k) {
    case Kind::UnsupportedExpression: return "expression";
    case Kind::UnsupportedDomain: return "domain";
    case Kind::UnsupportedFunction: return "function";
    case Kind::UnsupportedPower: return "power";
    case Kind::UnusableLogic: return "logic";
    case Kind::SymbolConflict: return "symbols";
    case Kind::NotAFormula: return "formula";
    case Kind::Stopped: return "";
  }
  return "";
}

std::string SmtError::message() const {
  if (stop_) return std::string(stop_->message());
  return error_catalog::format_message_form(code(), form_key(kind_), {detail_});
}

const std::array<std::string_view, 15>& logic_names() noexcept { return kLogics; }

// The match is exact and case-sensitive. An unknown name gives nullopt and leaves the reaction to
// the caller.
std::optional<LogicCapabilities> logic_capabilities(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kLogics.size(); ++i)
    if (kLogics[i] == name) return kCaps[i];
  return std::nullopt;
}

std::string debug_text(std::string_view s) {
  std::string out = "\"";
  // Read as unsigned so that bytes of 0x80 and above do not count as negative and fall under the
  // control-character test; UTF-8 text passes through unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Gives the spelling of a name in the script. Names that cannot be quoted are refused first, then
// clashes are renamed, and only then is it decided whether bars are needed. `select` becomes
// `ts~select`, `ts~a` becomes `ts~ts~a`, and `let` becomes `|let|`.
std::expected<std::string, SmtError> quote_symbol(std::string_view name) {
  // A bar would end the quoted symbol early, and SMT-LIB has no escape for it or for the backslash
  // inside one.
  if (name.find('|') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return std::unexpected(SmtError(
        SmtError::Kind::SymbolConflict,
        fmt::format("symbol name {} contains '|' or '\\', which SMT-LIB 2 cannot quote", debug_text(name))));
  }
  // A quoted symbol holds printable characters and white space only: a NUL
  // or another control character would reach the solver raw.
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
      return std::unexpected(SmtError(
          SmtError::Kind::SymbolConflict,
          fmt::format("symbol name {} contains a control character, which SMT-LIB 2 cannot quote", debug_text(name))));
    }
  }
  // The renaming is one-to-one: a renamed name begins with the prefix, and
  // every name that already begins with it is renamed too, so two names
  // never meet in one output. No theory symbol or renamed prefix begins
  // with the prefix, so an output is never renamed back into one.
  std::string text = needs_mangling(name) ? std::string(kManglePrefix) + std::string(name) : std::string(name);
  // The punctuation SMT-LIB allows in an unquoted symbol besides letters and digits. Other
  // characters, spaces and non-ASCII bytes included, lead to bars.
  constexpr std::string_view kExtra = "~!@$%^&*_-+=<>.?/";
  // The emptiness test must come before the first character is read. An empty name or one starting
  // with a digit, such as `2x`, is put between bars.
  bool bare = !text.empty() && !(text[0] >= '0' && text[0] <= '9');
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    kExtra.find(c) != std::string_view::npos;
    bare = bare && ok;
  }
  for (std::string_view r : kQuoted) bare = bare && text != r;
  if (bare) return text;
  return "|" + text + "|";
}

// Uses a new `Writer` per call, so no names or flags carry over from one export to the next.
std::expected<SmtScript, SmtError> write_script(const Formula& f, const ExprPool& pool, const SmtOptions& options) {
  Writer w(pool, options);
  return w.run(f);
}

// Converts the expression to a formula and returns just the script text; callers that need the
// declared symbols or the chosen logic use `write_script`.
std::expected<std::string, SmtError> to_smtlib(const ExprPool& pool, ExprId id, const SmtOptions& options) {
  auto f = Formula::from_expr(pool, id);
  if (!f) return std::unexpected(SmtError(SmtError::Kind::NotAFormula, std::string(f.error().message())));
  auto s = write_script(*f, pool, options);
  if (!s) return std::unexpected(s.error());
  return std::move(s->text);
}

}  // namespace tessaryn::logic::smtlib
