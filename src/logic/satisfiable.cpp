#include "logic/satisfiable.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "budget/budget.h"
#include "poly/logic_formula.h"

namespace tessaryn::logic {

Rational interval_witness_step() { return Rational(1, 10000); }

namespace {

// ---------------------------------------------------------------------------
// Propositional solver

struct Prop {
  enum class K : uint8_t { Var, Const, And, Or, Not };
  K k = K::Const;
  uint32_t var = 0;
  bool value = false;
  std::vector<Prop> kids;
};

struct Encoder {
  const ExprPool& pool;
  uint32_t visited = 0;
  std::unordered_map<ExprId, uint32_t> index;
  std::vector<std::pair<ExprId, std::string>> symbols;  // by index - 1

  std::optional<Prop> encode(ExprId id) {
    if (++visited > SAT_MAX_NODES) return std::nullopt;
    const ExprData& n = pool.node(id);
    if (n.kind() == Kind::Symbol) {
      auto it = index.find(id);
      if (it != index.end()) return Prop{Prop::K::Var, it->second, false, {}};
      for (const auto& s : symbols)
        if (s.second == n.name()) return std::nullopt;
      if (symbols.size() >= SAT_MAX_SYMBOLS) return std::nullopt;
      symbols.emplace_back(id, std::string(n.name()));
      const auto v = static_cast<uint32_t>(symbols.size());
      index.emplace(id, v);
      return Prop{Prop::K::Var, v, false, {}};
    }
    if (n.kind() != Kind::Predicate) return std::nullopt;
    const std::vector<ExprId> args(n.args().begin(), n.args().end());
    switch (n.predicate_kind()) {
      case PredicateKind::True: return Prop{Prop::K::Const, 0, true, {}};
      case PredicateKind::False: return Prop{Prop::K::Const, 0, false, {}};
      case PredicateKind::Not: {
        if (args.size() != 1) return std::nullopt;
        auto c = encode(args[0]);
        if (!c) return std::nullopt;
        Prop p{Prop::K::Not, 0, false, {}};
        p.kids.push_back(std::move(*c));
        return p;
      }
      case PredicateKind::And:
      case PredicateKind::Or: {
        Prop p{n.predicate_kind() == PredicateKind::And ? Prop::K::And : Prop::K::Or, 0, false, {}};
        for (ExprId a : args) {
          auto c = encode(a);
          if (!c) return std::nullopt;
          p.kids.push_back(std::move(*c));
        }
        return p;
      }
      default: return std::nullopt;
    }
  }
};

Prop fold(Prop p) {
  if (p.k == Prop::K::Not) {
    Prop c = fold(std::move(p.kids[0]));
    if (c.k == Prop::K::Const) return Prop{Prop::K::Const, 0, !c.value, {}};
    p.kids[0] = std::move(c);
    return p;
  }
  if (p.k != Prop::K::And && p.k != Prop::K::Or) return p;
  const bool absorbing = p.k == Prop::K::Or;  // Or: a true child decides
  std::vector<Prop> kept;
  for (Prop& c : p.kids) {
    Prop f = fold(std::move(c));
    if (f.k == Prop::K::Const) {
      if (f.value == absorbing) return Prop{Prop::K::Const, 0, absorbing, {}};
      continue;
    }
    kept.push_back(std::move(f));
  }
  if (kept.empty()) return Prop{Prop::K::Const, 0, !absorbing, {}};
  if (kept.size() == 1) return std::move(kept[0]);
  p.kids = std::move(kept);
  return p;
}

bool eval_prop(const Prop& p, const std::vector<int8_t>& value) {
  switch (p.k) {
    case Prop::K::Var: return value[p.var] > 0;
    case Prop::K::Const: return p.value;
    case Prop::K::Not: return !eval_prop(p.kids[0], value);
    case Prop::K::And:
      for (const Prop& c : p.kids)
        if (!eval_prop(c, value)) return false;
      return true;
    case Prop::K::Or:
      for (const Prop& c : p.kids)
        if (eval_prop(c, value)) return true;
      return false;
  }
  return false;
}

// Literals: +v / -v as int32.
using Clause = std::vector<int32_t>;

struct Tseitin {
  uint32_t next;
  std::vector<Clause> clauses;
  bool failed = false;

  std::optional<int32_t> lit(const Prop& p) {
    switch (p.k) {
      case Prop::K::Var: return static_cast<int32_t>(p.var);
      case Prop::K::Const: return std::nullopt;
      case Prop::K::Not: {
        auto c = lit(p.kids[0]);
        if (!c) return std::nullopt;
        return -*c;
      }
      case Prop::K::And:
      case Prop::K::Or: {
        std::vector<int32_t> ls;
        for (const Prop& c : p.kids) {
          auto l = lit(c);
          if (!l) return std::nullopt;
          ls.push_back(*l);
        }
        if (++next > SAT_MAX_VARIABLES) return std::nullopt;
        const auto g = static_cast<int32_t>(next);
        const bool is_and = p.k == Prop::K::And;
        Clause last{is_and ? g : -g};
        for (int32_t l : ls) {
          clauses.push_back(is_and ? Clause{-g, l} : Clause{g, -l});
          last.push_back(is_and ? -l : l);
        }
        clauses.push_back(std::move(last));
        return g;
      }
    }
    return std::nullopt;
  }
};

enum class SearchResult : uint8_t { Sat, Unsat, Exhausted };

// DPLL: chronological backtracking over the lowest unassigned variable,
// false first, with two watched literals per clause.
class Dpll {
 public:
  Dpll(uint32_t nvars, std::vector<Clause> clauses) : n_(nvars), value_(nvars + 1, 0), watches_(2 * (nvars + 1)) {
    for (Clause& c : clauses) {
      std::sort(c.begin(), c.end());
      c.erase(std::unique(c.begin(), c.end()), c.end());
      bool tautology = false;
      for (int32_t l : c)
        if (std::binary_search(c.begin(), c.end(), -l)) tautology = true;
      if (tautology) continue;
      if (c.empty()) {
        trivially_false_ = true;
        continue;
      }
      if (c.size() == 1) {
        units_.push_back(c[0]);
        continue;
      }
      const auto id = static_cast<uint32_t>(clauses_.size());
      watches_[slot(c[0])].push_back(id);
      watches_[slot(c[1])].push_back(id);
      clauses_.push_back(std::move(c));
    }
  }

  SearchResult run() {
    if (trivially_false_) return SearchResult::Unsat;
    for (int32_t u : units_) {
      if (is_false(u)) return SearchResult::Unsat;
      if (!is_true(u)) assign(u);
    }
    uint32_t next_var = 1;
    uint64_t decisions = 0;
    struct Decision {
      uint32_t var;
      std::size_t trail_size;
      bool tried_true;
    };
    std::vector<Decision> stack;
    for (;;) {
      if (!propagate()) {
        // Backtrack to the latest decision still to be tried true.
        for (;;) {
          if (stack.empty()) return SearchResult::Unsat;
          Decision d = stack.back();
          stack.pop_back();
          undo(d.trail_size);
          if (!d.tried_true) {
            stack.push_back({d.var, d.trail_size, true});
            assign(static_cast<int32_t>(d.var));
            next_var = d.var;
            break;
          }
        }
        continue;
      }
      while (next_var <= n_ && value_[next_var] != 0) ++next_var;
      if (next_var > n_) return SearchResult::Sat;
      if (decisions >= SAT_MAX_DECISIONS) return SearchResult::Exhausted;
      ++decisions;
      if (budget::stop_requested()) return SearchResult::Exhausted;
      stack.push_back({next_var, trail_.size(), false});
      assign(-static_cast<int32_t>(next_var));
    }
  }

  const std::vector<int8_t>& values() const { return value_; }

 private:
  static std::size_t slot(int32_t l) { return 2 * static_cast<std::size_t>(std::abs(l)) + (l < 0 ? 1 : 0); }
  bool is_true(int32_t l) const { return value_[std::abs(l)] == (l > 0 ? 1 : -1); }
  bool is_false(int32_t l) const { return value_[std::abs(l)] == (l > 0 ? -1 : 1); }
  void assign(int32_t l) {
    value_[std::abs(l)] = l > 0 ? 1 : -1;
    trail_.push_back(l);
  }
  void undo(std::size_t size) {
    while (trail_.size() > size) {
      value_[std::abs(trail_.back())] = 0;
      trail_.pop_back();
    }
    qhead_ = std::min(qhead_, size);
  }
  // Unit propagation from the queue head; false on a conflict.
  bool propagate() {
    while (qhead_ < trail_.size()) {
      const int32_t falsified = -trail_[qhead_++];
      std::vector<uint32_t>& ws = watches_[slot(falsified)];
      std::size_t keep = 0;
      for (std::size_t i = 0; i < ws.size(); ++i) {
        const uint32_t cid = ws[i];
        Clause& c = clauses_[cid];
        if (c[0] == falsified) std::swap(c[0], c[1]);
        if (is_true(c[0])) {
          ws[keep++] = cid;
          continue;
        }
        bool moved = false;
        for (std::size_t k = 2; k < c.size(); ++k) {
          if (!is_false(c[k])) {
            std::swap(c[1], c[k]);
            watches_[slot(c[1])].push_back(cid);
            moved = true;
            break;
          }
        }
        if (moved) continue;
        ws[keep++] = cid;
        if (is_false(c[0])) {
          for (std::size_t j = i + 1; j < ws.size(); ++j) ws[keep++] = ws[j];
          ws.resize(keep);
          qhead_ = trail_.size();
          return false;
        }
        if (!is_true(c[0])) assign(c[0]);
      }
      ws.resize(keep);
    }
    return true;
  }

  uint32_t n_;
  std::vector<int8_t> value_;
  std::vector<std::vector<uint32_t>> watches_;
  std::vector<Clause> clauses_;
  std::vector<int32_t> units_;
  std::vector<int32_t> trail_;
  std::size_t qhead_ = 0;
  bool trivially_false_ = false;
};

// nullopt: the propositional encoding is impossible (hand over).
std::optional<SatVerdict> propositional(const ExprPool& pool, ExprId id) {
  Encoder enc{pool, 0, {}, {}};
  auto encoded = enc.encode(id);
  if (!encoded) return std::nullopt;
  Prop folded = fold(std::move(*encoded));
  if (folded.k == Prop::K::Const) {
    return SatVerdict{folded.value ? SatVerdict::Kind::Sat : SatVerdict::Kind::Unsat, {}};
  }
  Tseitin ts{static_cast<uint32_t>(enc.symbols.size()), {}};
  auto root = ts.lit(folded);
  if (!root) return std::nullopt;
  ts.clauses.push_back(Clause{*root});
  Dpll dpll(ts.next, std::move(ts.clauses));
  const SearchResult r = dpll.run();
  if (r == SearchResult::Exhausted) return SatVerdict{};
  if (r == SearchResult::Unsat) return SatVerdict{SatVerdict::Kind::Unsat, {}};
  if (!eval_prop(folded, dpll.values())) return SatVerdict{};
  SatVerdict v{SatVerdict::Kind::Sat, {}};
  for (std::size_t i = 0; i < enc.symbols.size(); ++i) {
    v.witness.emplace_back(enc.symbols[i].second, dpll.values()[i + 1] > 0 ? "true" : "false");
  }
  return v;
}

// ---------------------------------------------------------------------------
// Interval solver

struct Bound {
  Rational value;
  bool strict = false;
};

struct Interval {
  std::optional<Bound> lo, hi;
  bool empty() const {
    if (!lo || !hi) return false;
    if (lo->value > hi->value) return true;
    return lo->value == hi->value && (lo->strict || hi->strict);
  }
};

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

struct IntervalSolver {
  const ExprPool& pool;
  std::unordered_map<ExprId, std::vector<Key>> scope;
  std::map<Key, ExprId> key_symbol;
  Key next_fresh = Key{1} << 32;
  bool stopped = false;

  Key key_of(ExprId sym) {
    auto it = scope.find(sym);
    if (it != scope.end() && !it->second.empty()) return it->second.back();
    key_symbol.emplace(sym, sym);
    return sym;
  }

  static Outcome single(Box b) { return Outcome{{std::move(b)}, false}; }
  static Outcome unknown() { return Outcome{{}, true}; }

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
    if (iv.empty()) return {};
    Box b;
    b.emplace(key_of(sym), std::move(iv));
    return single(std::move(b));
  }

  Outcome conj(Outcome a, Outcome b) {
    Outcome r;
    r.undecided = (a.undecided && (b.undecided || !b.alternatives.empty())) || (b.undecided && !a.alternatives.empty());
    for (const Box& x : a.alternatives) {
      for (const Box& y : b.alternatives) {
        if (budget::stop_requested()) {
          stopped = true;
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
          if (it->second.empty()) {
            empty = true;
            break;
          }
        }
        if (empty) continue;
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
      const Key k = next_fresh++;
      key_symbol.emplace(k, e->var);
      scope[e->var].push_back(k);
      Outcome r = solve(*e->body);
      scope[e->var].pop_back();
      return r;
    }
    if (const auto* n = std::get_if<Formula::Not>(&f.node)) {
      if (const auto* a = std::get_if<Formula::Atom>(&n->inner->node); a && is_relational(a->kind)) {
        return atom(complement(a->kind), a->args);
      }
      return unknown();
    }
    if (const auto* a = std::get_if<Formula::And>(&f.node)) {
      Outcome l = solve(*a->left);
      if (l.alternatives.empty() && !l.undecided) return l;  // unsatisfiable
      return conj(std::move(l), solve(*a->right));
    }
    const auto& o = std::get<Formula::Or>(f.node);
    Outcome l = solve(*o.left);
    Outcome r = solve(*o.right);
    for (Box& b : r.alternatives) {
      if (l.alternatives.size() >= SAT_MAX_ALTERNATIVES) {
        l.undecided = true;
        break;
      }
      l.alternatives.push_back(std::move(b));
    }
    l.undecided = l.undecided || r.undecided;
    return l;
  }
};

Rational witness_value(const Interval& iv) {
  if (!iv.lo && !iv.hi) return Rational(0, 1);
  if (!iv.lo) return iv.hi->strict ? iv.hi->value - interval_witness_step() : iv.hi->value;
  if (!iv.hi) return iv.lo->strict ? iv.lo->value + interval_witness_step() : iv.lo->value;
  if (iv.lo->value < iv.hi->value) return (iv.lo->value + iv.hi->value) * Rational(1, 2);
  return iv.lo->value;
}

SatVerdict interval(const ExprPool& pool, ExprId id) {
  auto f = Formula::from_expr(pool, id);
  if (!f) return SatVerdict{};
  const Formula normal = f->simplify_constants().to_nnf();
  IntervalSolver solver{pool, {}, {}};
  Outcome out = solver.solve(normal);
  if (solver.stopped || out.alternatives.empty()) {
    return SatVerdict{!solver.stopped && !out.undecided ? SatVerdict::Kind::Unsat : SatVerdict::Kind::Undecided, {}};
  }
  // Free symbols first; a bound variable's value is reported only under a
  // name no other entry uses.
  SatVerdict v{SatVerdict::Kind::Sat, {}};
  const Box& box = out.alternatives.front();
  std::vector<std::pair<Key, const Interval*>> order;
  for (const auto& [key, iv] : box) order.emplace_back(key, &iv);
  std::stable_partition(order.begin(), order.end(), [](const auto& e) { return e.first < (Key{1} << 32); });
  for (const auto& [key, iv] : order) {
    const std::string name(pool.node(solver.key_symbol.at(key)).name());
    bool taken = false;
    for (const auto& w : v.witness) taken = taken || w.first == name;
    if (taken) continue;
    v.witness.emplace_back(name, witness_value(*iv).to_string());
  }
  return v;
}

}  // namespace

SatVerdict satisfiable(const ExprPool& pool, ExprId id) {
  if (auto p = propositional(pool, id)) return std::move(*p);
  return interval(pool, id);
}

}  // namespace tessaryn::logic
