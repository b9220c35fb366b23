/*
 * Decides whether a formula can be made true and, if so, gives a witness as strings keyed by
 * symbol name. A purely Boolean formula is folded into an arena of nodes, turned into clauses with
 * one extra variable per gate, and searched by DPLL; the assignment found is evaluated on the
 * folded formula before it is reported. When that encoding gives up, the formula is solved over
 * rational intervals instead, as a list of alternative boxes holding one interval per constrained
 * symbol. Both routes keep "undecided" apart from "unsatisfiable", so reaching a size limit, an
 * unsupported node or a budget stop does not turn into an Unsat answer.
 */
#include "logic/satisfiable.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/panic.h"
#include "budget/budget.h"
#include "poly/logic_formula.h"

namespace tessaryn::logic {

// Distance kept from a strict bound when the other side is unbounded: x > 3 gets the witness 3 +
// 1/10000 = 30001/10000.
Rational interval_witness_step() { return Rational(1, 10000); }

// Writes one "true" or "false" entry per name in the half-open range. An entry already in the map
// under the same name is overwritten, and an empty range writes nothing.
void model_to_strings(std::span<const std::string_view> names, std::span<const bool> values, IndexRange range,
                      Model& map) {
  // The range must fit both spans, because the loop indexes names and values with the same i.
  if (range.begin > range.end || range.end > names.size() || range.end > values.size())
    panic("model_to_strings: index range out of bounds");
  for (std::size_t i = range.begin; i < range.end; ++i)
    map.insert_or_assign(std::string(names[i]), std::string(values[i] ? "true" : "false"));
}

namespace {

// ---------------------------------------------------------------------------
// Propositional solver. Formulas, clauses and watch lists live in flat
// arrays: one call allocates a handful of vectors, not one per node.

// A folded formula node: constants are the nodes 0 (false) and 1 (true).
struct PNode {
  enum class K : uint8_t { Const, Var, Not, And, Or };
  K k = K::Const;
  uint32_t var = 0;        // Var: the 1-based index
  uint32_t first = 0;      // Not/And/Or: first child in kids
  uint32_t count = 0;
};

// Nodes refer to each other by index, and the children of a node are a contiguous run in kids.
// Indices 0 and 1 are taken by the constants from the start, so is_const needs only the number.
struct Arena {
  std::vector<PNode> nodes{PNode{}, PNode{}};  // false, true
  std::vector<uint32_t> kids;
  static constexpr uint32_t kFalse = 0, kTrue = 1;
  static bool is_const(uint32_t n) { return n <= 1; }
  uint32_t add(PNode n) {
    nodes.push_back(n);
    return static_cast<uint32_t>(nodes.size() - 1);
  }
};

// Encoding with the constant folding done as each node is built (the same
// result as folding afterwards: every node is still visited and counted).
struct Encoder {
  const ExprPool& pool;
  Arena& arena;
  // Counts visits, not distinct nodes: a shared subexpression counts again at each occurrence.
  uint32_t visited = 0;
  std::unordered_map<ExprId, uint32_t> index;
  std::vector<std::pair<ExprId, std::string_view>> symbols;  // by index - 1
  // A stack shared by nested And/Or calls; each call owns the part above the size it found on
  // entry and cuts back to it before returning.
  std::vector<uint32_t> scratch;

  // Returns the arena index of the folded node, or nothing when the formula is not purely Boolean
  // or exceeds a limit. Apart from a constant root, no constant remains in the result: Not flips
  // it, and And/Or drop or absorb it.
  std::optional<uint32_t> encode(ExprId id) {
    // This also bounds the recursion depth here and in the later walks of the arena, since each
    // level costs at least one visit.
    if (++visited > SAT_MAX_NODES) return std::nullopt;
    const ExprData& n = pool.node(id);
    if (n.kind() == Kind::Symbol) {
      auto it = index.find(id);
      if (it != index.end()) return arena.add(PNode{PNode::K::Var, it->second, 0, 0});
      // Two different symbols with one name are refused, because the witness is keyed by name and
      // could hold only one of their values.
      for (const auto& s : symbols)
        if (s.second == n.name()) return std::nullopt;
      if (symbols.size() >= SAT_MAX_SYMBOLS) return std::nullopt;
      symbols.emplace_back(id, n.name());
      // Indices start at 1 so that a variable and its negation are distinct literals +v and -v.
      const auto v = static_cast<uint32_t>(symbols.size());
      index.emplace(id, v);
      return arena.add(PNode{PNode::K::Var, v, 0, 0});
    }
    if (n.kind() != Kind::Predicate) return std::nullopt;
    const auto args = n.args();
    switch (n.predicate_kind()) {
      case PredicateKind::True: return Arena::kTrue;
      case PredicateKind::False: return Arena::kFalse;
      case PredicateKind::Not: {
        if (args.size() != 1) return std::nullopt;
        auto c = encode(args[0]);
        if (!c) return std::nullopt;
        if (Arena::is_const(*c)) return *c == Arena::kTrue ? Arena::kFalse : Arena::kTrue;
        arena.kids.push_back(*c);
        return arena.add(PNode{PNode::K::Not, 0, static_cast<uint32_t>(arena.kids.size() - 1), 1});
      }
      case PredicateKind::And:
      case PredicateKind::Or: {
        const bool is_or = n.predicate_kind() == PredicateKind::Or;
        // The operand that settles the result alone: true for Or, false for And.
        const uint32_t absorbing = is_or ? Arena::kTrue : Arena::kFalse;
        const std::size_t base = scratch.size();
        bool absorbed = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
          auto c = encode(pool.node(id).args()[i]);
          if (!c) {
            scratch.resize(base);
            return std::nullopt;
          }
          // There is no early exit on absorption: the remaining operands are still encoded, so
          // And(False, x < 1) is refused because of its second operand instead of folding to
          // false.
          if (*c == absorbing) absorbed = true;
          else if (!Arena::is_const(*c)) scratch.push_back(*c);
        }
        const std::size_t kept = scratch.size() - base;
        uint32_t out;
        // With nothing left, an And is true and an Or is false; a single remaining operand stands
        // for the whole node, so And(True, x) becomes the node of x.
        if (absorbed) out = absorbing;
        else if (kept == 0) out = is_or ? Arena::kFalse : Arena::kTrue;
        else if (kept == 1) out = scratch[base];
        else {
          // The children are copied only now because nested calls append their own runs to kids;
          // pushing them one by one would break this node's run apart.
          const auto first = static_cast<uint32_t>(arena.kids.size());
          arena.kids.insert(arena.kids.end(), scratch.begin() + static_cast<std::ptrdiff_t>(base), scratch.end());
          out = arena.add(PNode{is_or ? PNode::K::Or : PNode::K::And, 0, first, static_cast<uint32_t>(kept)});
        }
        scratch.resize(base);
        return out;
      }
      default: return std::nullopt;
    }
  }
};

// Evaluates the folded formula under the solver's values, where a positive entry means true. It
// reads the arena and not the clauses, which makes it an independent check of a Sat answer.
bool eval_node(const Arena& a, uint32_t n, const std::vector<int8_t>& value) {
  const PNode& p = a.nodes[n];
  switch (p.k) {
    case PNode::K::Const: return n == Arena::kTrue;
    case PNode::K::Var: return value[p.var] > 0;
    case PNode::K::Not: return !eval_node(a, a.kids[p.first], value);
    case PNode::K::And:
      for (uint32_t i = 0; i < p.count; ++i)
        if (!eval_node(a, a.kids[p.first + i], value)) return false;
      return true;
    case PNode::K::Or:
      for (uint32_t i = 0; i < p.count; ++i)
        if (eval_node(a, a.kids[p.first + i], value)) return true;
      return false;
  }
  return false;
}

// Clauses in one array: literal +v / -v, each clause a (start, size) range.
struct ClauseSet {
  std::vector<int32_t> lits;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // Opens a new clause; push extends the one opened last, so a clause has to be complete before
  // the next begin.
  void begin() { ranges.emplace_back(static_cast<uint32_t>(lits.size()), 0); }
  void push(int32_t l) {
    lits.push_back(l);
    ++ranges.back().second;
  }
};

// Turns the arena into clauses that are satisfiable exactly when the formula is, once the root's
// literal is added as a unit clause. The field next holds the highest variable in use and starts
// at the number of symbols, so gate variables follow the symbol variables.
struct Tseitin {
  const Arena& arena;
  uint32_t next;
  ClauseSet cs;
  std::vector<int32_t> scratch;

  // Returns the literal that stands for node n and appends the clauses defining it. A Not costs
  // neither a variable nor a clause; it only flips the sign of its child's literal.
  std::optional<int32_t> lit(uint32_t n) {
    const PNode& p = arena.nodes[n];
    switch (p.k) {
      case PNode::K::Const: return std::nullopt;
      case PNode::K::Var: return static_cast<int32_t>(p.var);
      case PNode::K::Not: {
        auto c = lit(arena.kids[p.first]);
        if (!c) return std::nullopt;
        return -*c;
      }
      case PNode::K::And:
      case PNode::K::Or: {
        const std::size_t base = scratch.size();
        // The operands' literals are all computed before this gate opens a clause, since the
        // recursive calls open clauses of their own.
        for (uint32_t i = 0; i < p.count; ++i) {
          auto l = lit(arena.kids[p.first + i]);
          if (!l) return std::nullopt;
          scratch.push_back(*l);
        }
        if (++next > SAT_MAX_VARIABLES) return std::nullopt;
        const auto g = static_cast<int32_t>(next);
        const bool is_and = p.k == PNode::K::And;
        // Two-literal clauses for one direction. For And(x1, x2) with gate 3 they are (-3, 1) and
        // (-3, 2): a true gate forces each operand. For Or, a true operand forces the gate.
        for (std::size_t i = base; i < scratch.size(); ++i) {
          cs.begin();
          cs.push(is_and ? -g : g);
          cs.push(is_and ? scratch[i] : -scratch[i]);
        }
        // One long clause for the other direction: (3, -1, -2) in the And example, so true
        // operands force the gate. An Or gets (-3, 1, 2).
        cs.begin();
        cs.push(is_and ? g : -g);
        for (std::size_t i = base; i < scratch.size(); ++i) cs.push(is_and ? -scratch[i] : scratch[i]);
        scratch.resize(base);
        return g;
      }
    }
    return std::nullopt;
  }
};

// Exhausted: the decision limit was reached; Stopped: the budget stopped
// the search (the refusal is Dpll::stop()).
enum class SearchResult : uint8_t { Sat, Unsat, Exhausted, Stopped };

// DPLL: chronological backtracking over the lowest unassigned variable,
// false first, with two watched literals per clause kept in intrusive
// linked lists (watch w = 2·clause + position, position 0 or 1).
class Dpll {
 public:
  // Takes over the literals and normalises each clause in place: duplicates are removed, clauses
  // containing both v and -v are dropped, and unit clauses are set aside. What is kept in clauses_
  // therefore has at least two distinct literals, as the two watches require.
  Dpll(uint32_t nvars, ClauseSet cs) : n_(nvars), value_(nvars + 1, 0), head_(2 * (nvars + 1), kNone) {
    lits_ = std::move(cs.lits);
    for (auto [start, size] : cs.ranges) {
      int32_t* b = lits_.data() + start;
      // Sorting brings equal literals together for unique: (2, -3, 2) becomes (-3, 2) with kept =
      // 2. The unused tail stays in lits_ outside the clause's range.
      std::sort(b, b + size);
      const auto kept = static_cast<uint32_t>(std::unique(b, b + size) - b);
      bool tautology = false;
      for (uint32_t i = 0; i + 1 < kept && !tautology; ++i)
        for (uint32_t j = i + 1; j < kept; ++j)
          if (b[i] == -b[j]) tautology = true;
      if (tautology) continue;
      if (kept == 0) {
        trivially_false_ = true;
        continue;
      }
      if (kept == 1) {
        units_.push_back(b[0]);
        continue;
      }
      const auto c = static_cast<uint32_t>(clauses_.size());
      clauses_.emplace_back(start, kept);
      next_.push_back(kNone);
      next_.push_back(kNone);
      // Positions 0 and 1 of a clause are its watched literals. propagate keeps this true by
      // swapping literals within the clause.
      link(2 * c, b[0]);
      link(2 * c + 1, b[1]);
    }
  }

  // Assigns the unit clauses, then alternates propagation with decisions until all variables have
  // a value or no decision is left to flip. The units lie below the first decision on the trail,
  // so backtracking does not undo them.
  SearchResult run() {
    if (trivially_false_) return SearchResult::Unsat;
    for (int32_t u : units_) {
      if (is_false(u)) return SearchResult::Unsat;
      if (!is_true(u)) assign(u);
    }
    uint32_t next_var = 1;
    uint64_t decisions = 0;
    // trail_size is the trail's length before the decision, the point to which undo returns.
    // tried_true marks a variable whose false branch has already failed.
    struct Decision {
      uint32_t var;
      std::size_t trail_size;
      bool tried_true;
    };
    std::vector<Decision> stack;
    for (;;) {
      if (!propagate()) {
        // Conflict: pop decisions until one has only been tried as false, and retry it as true. A
        // decision that failed both ways is dropped, and the search goes on with the one before
        // it.
        for (;;) {
          if (stack.empty()) return SearchResult::Unsat;
          Decision d = stack.back();
          stack.pop_back();
          undo(d.trail_size);
          if (!d.tried_true) {
            stack.push_back({d.var, d.trail_size, true});
            assign(static_cast<int32_t>(d.var));
            // The scan can restart here, because the variables below d.var were assigned before
            // this decision and undo left them in place.
            next_var = d.var;
            break;
          }
        }
        continue;
      }
      while (next_var <= n_ && value_[next_var] != 0) ++next_var;
      if (next_var > n_) return SearchResult::Sat;
      // Only the first try of a variable counts as a decision; the flip to true above does not.
      if (decisions >= SAT_MAX_DECISIONS) return SearchResult::Exhausted;
      ++decisions;
      if (auto s = budget::poll(); !s) {
        stop_ = std::move(s.error());
        return SearchResult::Stopped;
      }
      stack.push_back({next_var, trail_.size(), false});
      assign(-static_cast<int32_t>(next_var));
    }
  }

  const std::vector<int8_t>& values() const { return value_; }
  // The refusal of a Stopped run.
  const budget::BudgetError& stop() const { return *stop_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Index of a literal's watch list in head_: 3 maps to 6 and -3 to 7. Slots 0 and 1 stay unused
  // because variable 0 does not exist.
  static std::size_t slot(int32_t l) { return 2 * static_cast<std::size_t>(std::abs(l)) + (l < 0 ? 1 : 0); }
  // An unassigned variable has value 0, so is_true and is_false are both false for it.
  bool is_true(int32_t l) const { return value_[std::abs(l)] == (l > 0 ? 1 : -1); }
  bool is_false(int32_t l) const { return value_[std::abs(l)] == (l > 0 ? -1 : 1); }
  void link(uint32_t w, int32_t l) {
    next_[w] = head_[slot(l)];
    head_[slot(l)] = w;
  }
  // Sets the value and queues the literal on the trail; its consequences are drawn later by
  // propagate. The variable must be unassigned, or undo would clear it too early.
  void assign(int32_t l) {
    value_[std::abs(l)] = l > 0 ? 1 : -1;
    trail_.push_back(l);
  }
  void undo(std::size_t size) {
    while (trail_.size() > size) {
      value_[std::abs(trail_.back())] = 0;
      trail_.pop_back();
    }
    // Pulls the queue head back to the shortened trail, so that the next literal assigned is
    // propagated. This also repairs the jump to the end that propagate makes on a conflict.
    qhead_ = std::min(qhead_, size);
  }
  // Works through the trail from qhead_ and looks only at clauses watching a literal that has just
  // become false. Returns false when such a clause has no literal left that could be true.
  bool propagate() {
    while (qhead_ < trail_.size()) {
      const int32_t falsified = -trail_[qhead_++];
      // prev points at the link leading to w, which lets a watch be taken out of the singly linked
      // list in one step.
      uint32_t* prev = &head_[slot(falsified)];
      uint32_t w = *prev;
      while (w != kNone) {
        const uint32_t c = w >> 1, pos = w & 1;
        int32_t* b = lits_.data() + clauses_[c].first;
        const uint32_t size = clauses_[c].second;
        const int32_t other = b[1 - pos];
        // Read before link, which overwrites next_[w] when the watch moves to another list.
        const uint32_t after = next_[w];
        // The clause already holds through its other watch, so the false watch may stay where it
        // is.
        if (is_true(other)) {
          prev = &next_[w];
          w = after;
          continue;
        }
        // Look for a literal that is not false among the unwatched ones, which start at position
        // 2.
        uint32_t k = 2;
        while (k < size && is_false(b[k])) ++k;
        if (k < size) {
          // Move the watch to the replacement literal.
          std::swap(b[pos], b[k]);
          *prev = after;
          link(w, b[pos]);
          w = after;
          continue;
        }
        // Both watches and the rest of the clause are false. If the other watch is merely
        // unassigned, it is the clause's last chance and gets assigned below.
        if (is_false(other)) {
          qhead_ = trail_.size();
          return false;
        }
        if (!is_true(other)) assign(other);
        prev = &next_[w];
        w = after;
      }
    }
    return true;
  }

  uint32_t n_;
  std::vector<int8_t> value_;
  std::vector<uint32_t> head_;
  std::vector<uint32_t> next_;
  std::vector<int32_t> lits_;
  std::vector<std::pair<uint32_t, uint32_t>> clauses_;
  std::vector<int32_t> units_;
  // Assigned literals in order of assignment; the part from qhead_ on has not been propagated yet.
  std::vector<int32_t> trail_;
  std::size_t qhead_ = 0;
  bool trivially_false_ = false;
  std::optional<budget::BudgetError> stop_;
};

// nullopt: the propositional encoding is impossible (hand over).
std::optional<SatVerdict> propositional(const ExprPool& pool, ExprId id) {
  Arena arena;
  Encoder enc{pool, arena, 0, {}, {}, {}};
  auto root = enc.encode(id);
  if (!root) return std::nullopt;
  // Folding alone settled the formula, so there is no search. The witness is empty even if symbols
  // occurred, as in Or(x, True).
  if (Arena::is_const(*root)) {
    return SatVerdict{*root == Arena::kTrue ? SatVerdict::Kind::Sat : SatVerdict::Kind::Unsat, {}, {}};
  }
  Tseitin ts{arena, static_cast<uint32_t>(enc.symbols.size()), {}, {}};
  auto lit = ts.lit(*root);
  if (!lit) return std::nullopt;
  // The unit clause that demands the root be true; the gate clauses alone only define what each
  // gate means.
  ts.cs.begin();
  ts.cs.push(*lit);
  Dpll dpll(ts.next, std::move(ts.cs));
  const SearchResult r = dpll.run();
  if (r == SearchResult::Stopped) return SatVerdict::stopped(dpll.stop());
  if (r == SearchResult::Exhausted) return SatVerdict{};
  if (r == SearchResult::Unsat) return SatVerdict{SatVerdict::Kind::Unsat, {}, {}};
  if (!eval_node(arena, *root, dpll.values())) return SatVerdict{};
  // The solver's values are indexed from 1 (variable i + 1 is symbol i).
  const std::size_t count = enc.symbols.size();
  std::vector<std::string_view> names(count);
  // A plain bool array, because std::vector<bool> packs its elements and cannot be viewed as a
  // span of bool.
  auto values = std::make_unique<bool[]>(count);
  for (std::size_t i = 0; i < count; ++i) {
    names[i] = enc.symbols[i].second;
    values[i] = dpll.values()[i + 1] > 0;
  }
  SatVerdict v{SatVerdict::Kind::Sat, {}, {}};
  model_to_strings(names, std::span<const bool>(values.get(), count), IndexRange{0, count}, v.witness);
  return v;
}

// ---------------------------------------------------------------------------
// Interval solver

struct Bound {
  Rational value;
  bool strict = false;
};

// An absent bound means unbounded on that side.
struct Interval {
  std::optional<Bound> lo, hi;
  // Equal bounds leave a single point, which counts only if both are closed: [2, 2] is not empty,
  // (2, 2] is.
  bool empty() const {
    if (!lo || !hi) return false;
    if (lo->value > hi->value) return true;
    return lo->value == hi->value && (lo->strict || hi->strict);
  }
};

// Rounds towards minus infinity, also for negative values: -3/2 gives -2, while ceil_of gives -1.
Rational floor_of(const Rational& q) {
  Integer f;
  mpz_fdiv_q(f.get(), q.num_ptr(), q.den_ptr());
  return Rational(f);
}
Rational ceil_of(const Rational& q) {
  Integer c;
  mpz_cdiv_q(c.get(), q.num_ptr(), q.den_ptr());
  return Rational(c);
}

// The interval cut down to the symbol's domain: Positive and NonNegative
// bound it below by 0; an Integer symbol's bounds become the closed integer
// bounds of the same integers (x > 3/2 is x >= 2, x < 2 is x <= 1), which
// intersections keep. NonZero is not an interval: see empty_in.
Interval restrict_to(Interval iv, Domain d) {
  const Rational zero(0, 1);
  if (d == Domain::Positive || d == Domain::NonNegative) {
    const Bound b{zero, d == Domain::Positive};
    // A lower bound above 0 is stricter and stays. At 0 itself, only Positive replaces the bound,
    // turning x >= 0 into x > 0.
    if (!iv.lo || iv.lo->value < zero || (iv.lo->value == zero && b.strict)) iv.lo = b;
  }
  if (d == Domain::Integer) {
    const Rational one(1, 1);
    // A strict bound on an integer has to move by one: x > 2 gives floor(2) + 1 = 3, whereas x >=
    // 3/2 gives ceil(3/2) = 2.
    if (iv.lo) iv.lo = Bound{iv.lo->strict ? floor_of(iv.lo->value) + one : ceil_of(iv.lo->value), false};
    if (iv.hi) iv.hi = Bound{iv.hi->strict ? ceil_of(iv.hi->value) - one : floor_of(iv.hi->value), false};
  }
  return iv;
}

// Whether no value of the domain lies in the (restricted) interval.
bool empty_in(const Interval& iv, Domain d) {
  if (iv.empty()) return true;
  // A NonZero symbol confined to [0, 0] has no value left, although the interval itself is not
  // empty.
  return d == Domain::NonZero && iv.lo && iv.hi && iv.lo->value.is_zero() && iv.hi->value.is_zero();
}

// Takes the larger lower and the smaller upper bound. At equal values the result is strict if
// either side is: x >= 1 and x > 1 give x > 1.
Interval intersect(const Interval& a, const Interval& b) {
  Interval r;
  auto pick = [](const std::optional<Bound>& x, const std::optional<Bound>& y, bool lower) -> std::optional<Bound> {
    if (!x) return y;
    if (!y) return x;
    if (x->value == y->value) return Bound{x->value, x->strict || y->strict};
    const bool x_wins = lower ? x->value > y->value : x->value < y->value;
    return x_wins ? x : y;
  };
  r.lo = pick(a.lo, b.lo, true);
  r.hi = pick(a.hi, b.hi, false);
  return r;
}

// A key: a free symbol's id, or a fresh number above every id for a bound
// variable (each binder its own).
using Key = uint64_t;
using Box = std::map<Key, Interval>;

// The alternatives found (each a satisfiable box) and whether some branch
// was undecided; no alternative and no undecided branch: unsatisfiable.
struct Outcome {
  std::vector<Box> alternatives;
  bool undecided = false;
};

// Solves a formula recursively into an Outcome. Negation is handled only directly over a
// relational atom, so the input should be in negation normal form.
struct IntervalSolver {
  const ExprPool& pool;
  // For each symbol, the keys of the binders currently open around the walk, innermost last.
  std::unordered_map<ExprId, std::vector<Key>> scope;
  // Leads from a key back to its symbol, for the domain and the name; a bound variable's fresh key
  // is not itself an expression id.
  std::map<Key, ExprId> key_symbol;
  Key next_fresh = Key{1} << 32;
  // The refusal once the budget stopped the solver.
  std::optional<budget::BudgetError> stopped;

  Domain domain_of(Key k) const { return pool.node(key_symbol.at(k)).domain(); }

  // An occurrence belongs to the innermost open binder of its symbol, and is free if there is
  // none.
  Key key_of(ExprId sym) {
    auto it = scope.find(sym);
    if (it != scope.end() && !it->second.empty()) return it->second.back();
    key_symbol.emplace(sym, sym);
    return sym;
  }

  static Outcome single(Box b) { return Outcome{{std::move(b)}, false}; }
  static Outcome unknown() { return Outcome{{}, true}; }

  // Solves a comparison of a symbol with an Integer or Rational literal into one box. Other
  // shapes, Ne included, are undecided; an empty default Outcome means the atom is unsatisfiable.
  Outcome atom(PredicateKind k, const std::vector<ExprId>& args) {
    if (k == PredicateKind::True) return single({});
    if (k == PredicateKind::False) return {};
    if (!is_relational(k) || args.size() != 2 || k == PredicateKind::Ne) return unknown();
    auto literal = [&](ExprId e) -> std::optional<Rational> {
      const Kind nk = pool.kind(e);
      if (nk == Kind::Integer) return Rational(pool.node(e).integer());
      if (nk == Kind::Rational) return pool.node(e).rational();
      return std::nullopt;
    };
    ExprId sym = 0;
    std::optional<Rational> c;
    bool mirrored = false;
    if (pool.kind(args[0]) == Kind::Symbol && (c = literal(args[1]))) {
      sym = args[0];
    } else if (pool.kind(args[1]) == Kind::Symbol && (c = literal(args[0]))) {
      sym = args[1];
      mirrored = true;
      if (k == PredicateKind::Eq) return unknown();
    } else {
      return unknown();
    }
    // Puts the symbol on the left by turning the relation round: 3 < x is read as x > 3.
    if (mirrored) {
      switch (k) {
        case PredicateKind::Lt: k = PredicateKind::Gt; break;
        case PredicateKind::Le: k = PredicateKind::Ge; break;
        case PredicateKind::Gt: k = PredicateKind::Lt; break;
        case PredicateKind::Ge: k = PredicateKind::Le; break;
        default: break;
      }
    }
    Interval iv;
    switch (k) {
      case PredicateKind::Lt: iv.hi = Bound{*c, true}; break;
      case PredicateKind::Le: iv.hi = Bound{*c, false}; break;
      case PredicateKind::Gt: iv.lo = Bound{*c, true}; break;
      case PredicateKind::Ge: iv.lo = Bound{*c, false}; break;
      default: iv.lo = Bound{*c, false}, iv.hi = Bound{*c, false}; break;
    }
    // An order between complex numbers is no interval question.
    const Domain d = pool.node(sym).domain();
    if (d == Domain::Complex) return unknown();
    iv = restrict_to(std::move(iv), d);
    // An atom can fail on its domain alone, as x < 0 does for a Positive symbol.
    if (empty_in(iv, d)) return {};
    Box b;
    b.emplace(key_of(sym), std::move(iv));
    return single(std::move(b));
  }

  // Intersects each box of a with each box of b and keeps the combinations that are not empty.
  // Integer bounds show why rounding comes first: x > 1 and x < 2 arrive as x >= 2 and x <= 1,
  // which is visibly empty.
  Outcome conj(Outcome a, Outcome b) {
    Outcome r;
    // An undecided branch matters only if the other side may still hold. If b is proved
    // unsatisfiable, the conjunction is too, however undecided a was.
    r.undecided = (a.undecided && (b.undecided || !b.alternatives.empty())) || (b.undecided && !a.alternatives.empty());
    for (const Box& x : a.alternatives) {
      for (const Box& y : b.alternatives) {
        if (auto s = budget::poll(); !s) {
          stopped = std::move(s.error());
          return unknown();
        }
        Box m = x;
        bool empty = false;
        for (const auto& [key, iv] : y) {
          auto it = m.find(key);
          if (it == m.end()) {
            m.emplace(key, iv);
            continue;
          }
          it->second = intersect(it->second, iv);
          if (empty_in(it->second, domain_of(key))) {
            empty = true;
            break;
          }
        }
        if (empty) continue;
        // The combinations not tried are recorded as undecided. Without that, a later conjunct
        // that rules out the kept boxes would yield a false Unsat.
        if (r.alternatives.size() >= SAT_MAX_ALTERNATIVES) {
          r.undecided = true;
          return r;
        }
        r.alternatives.push_back(std::move(m));
      }
    }
    return r;
  }

  Outcome solve(const Formula& f) {
    if (stopped) return unknown();
    if (const auto* a = std::get_if<Formula::Atom>(&f.node)) return atom(a->kind, a->args);
    if (std::holds_alternative<Formula::True>(f.node)) return single({});
    if (std::holds_alternative<Formula::False>(f.node)) return {};
    if (std::holds_alternative<Formula::Forall>(f.node)) return unknown();
    if (const auto* e = std::get_if<Formula::Exists>(&f.node)) {
      if (pool.kind(e->var) != Kind::Symbol) return unknown();
      // A fresh key per binder keeps a bound x apart from a free x and from other binders of x,
      // even after their boxes are merged.
      const Key k = next_fresh++;
      key_symbol.emplace(k, e->var);
      scope[e->var].push_back(k);
      Outcome r = solve(*e->body);
      // The binder closes here, but key_symbol keeps its entry, because the key lives on in the
      // returned boxes.
      scope[e->var].pop_back();
      return r;
    }
    if (const auto* n = std::get_if<Formula::Not>(&f.node)) {
      if (const auto* a = std::get_if<Formula::Atom>(&n->inner->node); a && is_relational(a->kind)) {
        // Not(x < 3) is solved as x >= 3. Not(x = 3) becomes Ne, which atom leaves undecided.
        return atom(complement(a->kind), a->args);
      }
      return unknown();
    }
    // A chain of one connective is solved operand by operand, left to
    // right, without recursion along the chain.
    const bool is_and = std::holds_alternative<Formula::And>(f.node);
    std::vector<const Formula*> operands;
    std::vector<const Formula*> stack{&f};
    // A walk of Formula trees, not of expressions.
    while (!stack.empty()) {
      const Formula* g = stack.back();
      stack.pop_back();
      if (is_and ? std::holds_alternative<Formula::And>(g->node) : std::holds_alternative<Formula::Or>(g->node)) {
        const Formula& l = is_and ? *std::get<Formula::And>(g->node).left : *std::get<Formula::Or>(g->node).left;
        const Formula& r = is_and ? *std::get<Formula::And>(g->node).right : *std::get<Formula::Or>(g->node).right;
        // The right side is pushed first so that the left one is popped first, which keeps the
        // operands in order.
        stack.push_back(&r);
        stack.push_back(&l);
        continue;
      }
      operands.push_back(g);
    }
    Outcome acc = solve(*operands[0]);
    for (std::size_t i = 1; i < operands.size(); ++i) {
      if (stopped) return unknown();
      if (is_and) {
        // Stop only on a proved contradiction. With no boxes but an undecided part, the loop goes
        // on, since a later operand that is unsatisfiable still settles the conjunction.
        if (acc.alternatives.empty() && !acc.undecided) return acc;  // unsatisfiable
        acc = conj(std::move(acc), solve(*operands[i]));
        continue;
      }
      Outcome r = solve(*operands[i]);
      for (Box& b : r.alternatives) {
        // For a disjunction the surplus boxes are dropped, and the flag records that the list is
        // incomplete.
        if (acc.alternatives.size() >= SAT_MAX_ALTERNATIVES) {
          acc.undecided = true;
          break;
        }
        acc.alternatives.push_back(std::move(b));
      }
      acc.undecided = acc.undecided || r.undecided;
    }
    return acc;
  }
};

// A point of a non-empty interval, ignoring the domain: 0 if unbounded, the bound itself or one
// step inside it if one-sided, otherwise the midpoint. When the bounds are equal both are closed,
// so the bound itself is valid.
Rational plain_witness(const Interval& iv) {
  if (!iv.lo && !iv.hi) return Rational(0, 1);
  if (!iv.lo) return iv.hi->strict ? iv.hi->value - interval_witness_step() : iv.hi->value;
  if (!iv.hi) return iv.lo->strict ? iv.lo->value + interval_witness_step() : iv.lo->value;
  if (iv.lo->value < iv.hi->value) return (iv.lo->value + iv.hi->value) * Rational(1, 2);
  return iv.lo->value;
}

// A value of the domain in the interval (restricted and not empty_in): an
// Integer symbol's bounds are integers, so the midpoint rounded down lies
// between them; a NonZero symbol whose plain witness is 0 takes a point on
// the side where the interval goes on.
Rational witness_value(const Interval& iv, Domain d) {
  Rational w = plain_witness(iv);
  // For the bounds 1 and 2 the midpoint 3/2 rounds down to 1, which is still inside.
  if (d == Domain::Integer) return floor_of(w);
  if (d != Domain::NonZero || !w.is_zero()) return w;
  // Zero lies in the interval and nothing limits it above, so 1 does as well.
  if (!iv.hi) return Rational(1, 1);
  // Half the upper bound is positive and inside: [-2, 2] has midpoint 0 and gives 1 instead.
  if (iv.hi->value.sign() > 0) return iv.hi->value * Rational(1, 2);
  if (!iv.lo) return Rational(-1, 1);
  return iv.lo->value * Rational(1, 2);
}

SatVerdict interval(const ExprPool& pool, ExprId id) {
  auto f = Formula::from_expr(pool, id);
  if (!f) return SatVerdict{};
  const Formula normal = f->simplify_constants().to_nnf();
  IntervalSolver solver{pool, {}, {}, Key{1} << 32, {}};
  Outcome out = solver.solve(normal);
  // Checked before the outcome is read, because a stopped solver returns an undecided one and the
  // budget's refusal would be lost.
  if (solver.stopped) return SatVerdict::stopped(std::move(*solver.stopped));
  // Any box proves Sat, even if other branches were undecided; the flag counts only when no box
  // was found.
  if (out.alternatives.empty()) {
    return SatVerdict{out.undecided ? SatVerdict::Kind::Undecided : SatVerdict::Kind::Unsat, {}, {}};
  }
  // Free symbols first; a bound variable's value is reported only under a
  // name no other entry uses.
  SatVerdict v{SatVerdict::Kind::Sat, {}, {}};
  const Box& box = out.alternatives.front();
  std::vector<std::pair<Key, const Interval*>> order;
  for (const auto& [key, iv] : box) order.emplace_back(key, &iv);
  std::stable_partition(order.begin(), order.end(), [](const auto& e) { return e.first < (Key{1} << 32); });
  for (const auto& [key, iv] : order) {
    std::string name(pool.node(solver.key_symbol.at(key)).name());
    // The first entry under a name stays, so a bound variable cannot replace the value of a free
    // symbol of the same name.
    if (v.witness.contains(name)) continue;
    v.witness.emplace(std::move(name), witness_value(*iv, solver.domain_of(key)).to_string());
  }
  return v;
}

}  // namespace

// The interval solver runs only when the propositional encoding was impossible. A verdict from the
// Boolean search is final, including one cut short by the decision limit or the budget.
SatVerdict satisfiable(const ExprPool& pool, ExprId id) {
  if (auto p = propositional(pool, id)) return std::move(*p);
  return interval(pool, id);
}

}  // namespace tessaryn::logic
