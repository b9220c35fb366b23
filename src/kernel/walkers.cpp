// Walkers over the expression graph: the free-occurrence test and
// simultaneous capture-avoiding substitution. Both use explicit stacks, so
// any depth of expression is safe.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <memory>
#include <string>

#include "base/panic.h"
#include "kernel/pool.h"
#include "kernel/substitute.h"
#include "kernel/walk.h"

namespace tessaryn {

void ExprPool::push_children(ExprId id, std::vector<ExprId>& stack, ExprId target) const {
  const ExprData& n = node(id);
  auto ids = n.ids();
  switch (n.kind()) {
    case Kind::Symbol:
    case Kind::Integer:
    case Kind::Rational:
    case Kind::Float: return;
    case Kind::Forall:
    case Kind::Exists:
      if (n.var() != target) stack.push_back(n.body());
      return;
    case Kind::RootSum:
      stack.push_back(n.poly());
      if (n.var() != target) stack.push_back(n.body());
      return;
    default:
      // Add, Mul, Func, Predicate: the arguments; Pow: base then exp;
      // Piecewise: each condition then value, then the default; BigO: arg.
      for (ExprId c : ids) stack.push_back(c);
      return;
  }
}

bool ExprPool::contains_free(ExprId expr, ExprId target) const {
  std::vector<ExprId> stack{expr};
  absl::flat_hash_set<ExprId> visited;
  // Written out: the pool's own query answers completely whatever the budget (the shared walks poll it and may
  // stop), with the binder rule of push_children.
  while (!stack.empty()) {
    ExprId id = stack.back();
    stack.pop_back();
    if (id == target) return true;
    if (visited.insert(id).second) push_children(id, stack, target);
  }
  return false;
}

FreeSymbolSplit partition_by_free_symbol(std::span<const ExprId> ids, ExprId symbol, const ExprPool& pool) {
  FreeSymbolSplit out;
  for (ExprId id : ids) (pool.contains_free(id, symbol) ? out.with : out.without).push_back(id);
  return out;
}

bool ExprPool::is_arithmetic_free_of(ExprId expr, ExprId target) const {
  std::vector<ExprId> stack{expr};
  absl::flat_hash_set<ExprId> visited;
  // Written out: the pool's own query answers completely whatever the budget (the shared walks poll it and may
  // stop).
  while (!stack.empty()) {
    const ExprId id = stack.back();
    stack.pop_back();
    if (id == target) return false;
    if (!visited.insert(id).second) continue;
    const ExprData& n = node(id);
    switch (n.kind()) {
      case Kind::Symbol:
      case Kind::Integer:
      case Kind::Rational:
      case Kind::Float:
        break;
      case Kind::Add:
      case Kind::Mul:
      case Kind::Func:
        for (ExprId a : n.args()) stack.push_back(a);
        break;
      case Kind::Pow:
        stack.push_back(n.base());
        stack.push_back(n.exp());
        break;
      default:
        return false;
    }
  }
  return true;
}

namespace {

using Map = absl::flat_hash_map<ExprId, ExprId>;
using Memo = absl::flat_hash_map<ExprId, ExprId>;

// The substitution in force in one binder scope and the memo of results
// under it.
struct Scope {
  Map map;
  Memo memo;
};

bool is_binder(Kind k) { return k == Kind::Forall || k == Kind::Exists || k == Kind::RootSum; }

}  // namespace

namespace {

// The substitution of ExprPool::substitute; with `polled`, the budget is
// polled every walk::kPollNodes nodes and a stop answers nothing (the
// refusal stays in the thread's pending slot).
std::optional<ExprId> substitute_walk(ExprPool& pool, ExprId expr, const SubstMap& map, bool polled) {
  std::vector<std::unique_ptr<Scope>> scopes;
  scopes.push_back(std::make_unique<Scope>());
  scopes[0]->map.insert(map.begin(), map.end());

  struct Frame {
    ExprId id;
    Scope* scope;        // scope the node is substituted under
    Scope* inner;        // scope of its children (binders may open a new one)
    ExprId new_var;      // binders: the bound variable of the result
    uint32_t next;       // next child to visit
    uint32_t results_base;
    bool started;
  };
  std::vector<Frame> frames;
  std::vector<ExprId> results;
  frames.push_back({expr, scopes[0].get(), nullptr, 0, 0, 0, false});

  // The children a node is rebuilt from: all stored ids, except that a
  // binder's bound variable is handled by the binder itself.
  auto item_count = [](const ExprData& n) -> std::size_t {
    switch (n.kind()) {
      case Kind::Forall:
      case Kind::Exists: return 1;
      case Kind::RootSum: return 2;
      default: return n.ids().size();
    }
  };
  auto item_at = [](const ExprData& n, std::size_t i) -> ExprId {
    switch (n.kind()) {
      case Kind::Forall:
      case Kind::Exists: return n.body();
      case Kind::RootSum: return i == 0 ? n.poly() : n.body();
      default: return n.ids()[i];
    }
  };
  std::vector<ExprId> items;

  walk::detail::Poll poll;
  while (!frames.empty()) {
    std::size_t fi = frames.size() - 1;
    if (!frames[fi].started) {
      if (polled && poll.stop()) return std::nullopt;
      Frame& f = frames[fi];
      Scope* sc = f.scope;
      if (auto it = sc->map.find(f.id); it != sc->map.end()) {
        results.push_back(it->second);
        frames.pop_back();
        continue;
      }
      if (auto it = sc->memo.find(f.id); it != sc->memo.end()) {
        results.push_back(it->second);
        frames.pop_back();
        continue;
      }
      const ExprData& n = pool.node(f.id);
      Kind k = n.kind();
      if (k == Kind::Symbol || k == Kind::Integer || k == Kind::Rational || k == Kind::Float) {
        sc->memo.emplace(f.id, f.id);
        results.push_back(f.id);
        frames.pop_back();
        continue;
      }
      f.started = true;
      f.next = 0;
      f.results_base = static_cast<uint32_t>(results.size());
      f.inner = sc;
      if (is_binder(k)) {
        ExprId v = n.var();
        f.new_var = v;
        items.clear();
        for (std::size_t i = 0; i < item_count(n); ++i) items.push_back(item_at(n, i));
        // Entries keyed by the bound variable, or by anything it occurs
        // free in, are not applied inside the scope.
        Map kept;
        bool dropped = false;
        for (auto [key, rep] : sc->map) {
          if (key == v || pool.contains_free(key, v)) {
            dropped = true;
          } else {
            kept.emplace(key, rep);
          }
        }
        bool capture = false;
        for (auto [key, rep] : kept) {
          if (!pool.contains_free(rep, v)) continue;
          for (ExprId s : items) {
            if (pool.contains_free(s, key)) {
              capture = true;
              break;
            }
          }
          if (capture) break;
        }
        if (capture) {
          // Rename the bound variable to a fresh symbol that occurs nowhere
          // in the scope or the substitution.
          std::string base = "v";
          Domain dom = Domain::Complex;
          bool comm = true;
          if (pool.node(v).kind() == Kind::Symbol) {
            const ExprData& vn = pool.node(v);
            base = std::string(vn.name());
            dom = vn.domain();
            comm = vn.symbol_commutative();
          }
          absl::flat_hash_set<ExprId> symbols;
          {
            absl::flat_hash_set<ExprId> seen;
            std::vector<ExprId> walk(items.begin(), items.end());
            for (auto [key, rep] : kept) {
              walk.push_back(key);
              walk.push_back(rep);
            }
            while (!walk.empty()) {
              ExprId c = walk.back();
              walk.pop_back();
              if (!seen.insert(c).second) continue;
              const ExprData& cn = pool.node(c);
              if (cn.kind() == Kind::Symbol) symbols.insert(c);
              for (ExprId g : cn.ids()) walk.push_back(g);
            }
          }
          ExprId fresh = 0;
          for (uint64_t i = 1;; ++i) {
            std::string name = base + "_" + std::to_string(i);
            ExprId cand = pool.intern(ExprData::symbol(name, dom, comm));
            if (!symbols.contains(cand)) {
              fresh = cand;
              break;
            }
          }
          auto inner = std::make_unique<Scope>();
          inner->map = std::move(kept);
          inner->map[v] = fresh;
          frames[fi].inner = inner.get();
          frames[fi].new_var = fresh;
          scopes.push_back(std::move(inner));
        } else if (dropped) {
          auto inner = std::make_unique<Scope>();
          inner->map = std::move(kept);
          frames[fi].inner = inner.get();
          scopes.push_back(std::move(inner));
        }
      }
    }

    Frame& f = frames[fi];
    const ExprData& n = pool.node(f.id);
    std::size_t count = item_count(n);
    if (f.next < count) {
      ExprId child = item_at(n, f.next++);
      Scope* inner = f.inner;
      frames.push_back({child, inner, nullptr, 0, 0, 0, false});
      continue;
    }

    // All children done: rebuild.
    std::size_t base = f.results_base;
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) changed |= results[base + i] != item_at(n, i);
    ExprId result = f.id;
    Kind k = n.kind();
    if (is_binder(k)) {
      if (changed || f.new_var != n.var()) {
        if (k == Kind::RootSum) {
          result = pool.intern(ExprData::root_sum(results[base], f.new_var, results[base + 1]));
        } else if (k == Kind::Forall) {
          result = pool.intern(ExprData::forall(f.new_var, results[base]));
        } else {
          result = pool.intern(ExprData::exists(f.new_var, results[base]));
        }
      }
    } else if (changed) {
      std::vector<ExprId> fresh(results.begin() + static_cast<std::ptrdiff_t>(base), results.end());
      if (k == Kind::Add) {
        result = pool.add(std::move(fresh));
      } else if (k == Kind::Mul) {
        result = pool.mul(std::move(fresh));
      } else {
        result = pool.intern(n.with_ids(IdVec(fresh)));
      }
    }
    results.resize(base);
    f.scope->memo.emplace(f.id, result);
    results.push_back(result);
    frames.pop_back();
  }
  return results.back();
}

}  // namespace

ExprId ExprPool::substitute(ExprId expr, const SubstMap& map) { return *substitute_walk(*this, expr, map, false); }

std::optional<ExprId> substitute_polled(ExprPool& pool, ExprId expr, const SubstMap& map) {
  return substitute_walk(pool, expr, map, true);
}

}  // namespace tessaryn
