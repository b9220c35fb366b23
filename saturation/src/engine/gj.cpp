// Queries: compilation, planning of generic-join runs, the join machine,
// seminaive query runs and fact checks.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "ast/lowering.h"
#include "ast/printer.h"
#include "engine/log.h"
#include "engine/poll.h"
#include "engine/state.h"
#include "util/internal_error.h"

namespace tessaryn::egraph::engine {

// ---------------------------------------------------------------------------
// Compilation

CompiledQuery State::compile_query(Query query, const std::vector<ResolvedVar>& ordering) const {
  // A variable's tuple slot is its position in `vars`, so insertion order matters: the variables
  // of `ordering` come first, and a caller that passes an ordering can read matches by it. With
  // ordering [x, y], x is slot 0 and y slot 1; variables met later are appended behind them.
  CompiledQuery cq;
  for (const ResolvedVar& v : ordering) cq.vars.get_or_insert(v.name);
  for (const ResolvedAtom& a : query.atoms) {
    QueryAtom qa;
    qa.is_function = a.head.is_func();
    qa.name = a.head.name();
    if (qa.is_function) {
      qa.function = function_index(qa.name);
      if (qa.function == kNoFunction) internal_error(fmt::format("no function named {}", qa.name));
    } else {
      qa.primitive = std::make_shared<const SpecializedPrimitive>(a.head.as_primitive());
    }
    for (const ResolvedAtomArg& t : a.args) {
      QueryTerm qt;
      switch (t.kind) {
        case ResolvedAtomArg::Kind::Var:
          qt.kind = QueryTerm::Kind::Var;
          qt.var = t.var.name;
          break;
        case ResolvedAtomArg::Kind::Literal:
          qt.kind = QueryTerm::Kind::Literal;
          qt.lit = t.lit;
          qt.value = literal_value(t.lit);
          break;
        case ResolvedAtomArg::Kind::Global:
          qt.kind = QueryTerm::Kind::Global;
          qt.var = t.var.name;
          break;
      }
      qa.args.push_back(std::move(qt));
    }
    cq.atoms.push_back(std::move(qa));
  }
  // p counts function atoms only, while i counts all atoms. For atoms [f, prim, g], function_atoms
  // becomes [0, 2] and g is position 1. Occurrences, windows and JoinPlan::atoms all use p, so
  // mixing the two would address the wrong table.
  for (std::uint32_t i = 0; i < cq.atoms.size(); ++i) {
    if (!cq.atoms[i].is_function) continue;
    auto p = static_cast<std::uint32_t>(cq.function_atoms.size());
    cq.function_atoms.push_back(i);
    for (const QueryTerm& t : cq.atoms[i].args)
      if (t.kind == QueryTerm::Kind::Var) cq.vars.get_or_insert(t.var).occurences.push_back(p);
  }
  // Primitive atoms come second, so a variable seen only in them gets a slot with no occurrences.
  // plan_join needs that slot when a call binds its result.
  for (const QueryAtom& a : cq.atoms) {
    if (a.is_function) continue;
    for (const QueryTerm& t : a.args)
      if (t.kind == QueryTerm::Kind::Var) cq.vars.get_or_insert(t.var);
  }
  cq.query = std::move(query);
  return cq;
}

std::string CompiledQuery::debug() const {
  std::string out = "CompiledQuery {\n    query: ";
  out += query_text(query);
  out += ",\n    vars: {\n";
  for (const auto& [name, info] : vars) {
    out += fmt::format("        {}: VarInfo {{\n            occurences: [", debug_string(name.str()));
    for (std::size_t i = 0; i < info.occurences.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", info.occurences[i]);
    out += "],\n        },\n";
  }
  return out + "    },\n}";
}

// ---------------------------------------------------------------------------
// Planning

namespace {

std::string access_text(const JoinPlan& plan, std::uint32_t atom, std::uint32_t column) {
  return fmt::format("{}.{}", plan.atoms[atom].function->name(), column);
}

std::string call_arg_debug(const QueryTerm& t) {
  switch (t.kind) {
    case QueryTerm::Kind::Var: return fmt::format("Var({})", t.var);
    case QueryTerm::Kind::Literal: return fmt::format("Literal({})", literal_debug(t.lit));
    case QueryTerm::Kind::Global: return fmt::format("Global({})", t.var);
  }
  return "";
}

std::string instr_text(const JoinPlan& plan, const JoinInstr& ins) {
  switch (ins.kind) {
    case JoinInstr::Kind::Intersect: {
      std::string out = fmt::format(" Intersect @ {} sg={:6} {:15}", ins.value_idx, ins.info.size_estimate,
                                    ins.variable.str());
      for (const auto& [atom, column] : ins.accesses) out += fmt::format("  {}: {}", atom, access_text(plan, atom, column));
      return out + "\n";
    }
    case JoinInstr::Kind::ConstrainConstant:
      return fmt::format(" ConstrainConstant {} {} = {}\n", ins.atom, access_text(plan, ins.atom, ins.column),
                         value_debug(ins.value));
    case JoinInstr::Kind::Call: {
      std::string args = "[";
      for (std::size_t i = 0; i < ins.call->args.size(); ++i) args += (i ? ", " : "") + call_arg_debug(ins.call->args[i]);
      return fmt::format(" Call {} {}] {}\n", ins.call->primitive->debug(), args, ins.check);
    }
  }
  return "";
}

}  // namespace

std::string program_text(const JoinPlan& plan) {
  std::string out;
  // The number printed is the index into the program, the same one join_pass logs as "stage", so
  // the two outputs can be read together.
  for (std::size_t i = 0; i < plan.program.size(); ++i) out += fmt::format("{:2}. {}", i, instr_text(plan, plan.program[i]));
  return out;
}

std::optional<JoinPlan> State::plan_join(const CompiledQuery& compiled,
                                         std::span<const std::pair<std::uint32_t, std::uint32_t>> windows,
                                         bool with_subsumed) const {
  // The program is built in three groups: constants narrow the atoms, intersections bind the
  // variables of function atoms, then primitive calls filter or bind the rest. The plan points
  // into `compiled` and into the functions, so neither may move or die while it is used.
  const std::size_t n_atoms = compiled.function_atoms.size();
  if (windows.size() != n_atoms) internal_error("a query run needs one window per function atom");
  // 3-4. Window sizes first: an empty window means no match in this run,
  //      and most seminaive passes end here.
  std::vector<std::uint64_t> sizes(n_atoms);
  for (std::uint32_t p = 0; p < n_atoms; ++p) {
    const Function& f = function_at(compiled.atoms[compiled.function_atoms[p]].function);
    sizes[p] = f.table.window_size(windows[p].first, windows[p].second);
    if (sizes[p] == 0) return std::nullopt;
  }
  // 1-2. Variables of the function atoms (in order of first sight) and the
  //      atoms' literals.
  struct JVar {
    Symbol name;
    JoinVarInfo info;
  };
  std::vector<JVar> jvars;
  ValueMap jvar_index;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> atom_vars;  // (atom, jvar) per Var argument
  for (std::uint32_t p = 0; p < n_atoms; ++p) {
    const QueryAtom& a = compiled.atoms[compiled.function_atoms[p]];
    for (std::uint32_t c = 0; c < a.args.size(); ++c) {
      const QueryTerm& t = a.args[c];
      switch (t.kind) {
        case QueryTerm::Kind::Var: {
          std::uint32_t v = jvar_index.insert(t.var.id(), static_cast<std::uint32_t>(jvars.size()));
          if (v == jvars.size()) jvars.push_back(JVar{t.var, {}});
          jvars[v].info.occurences.push_back(p);
          atom_vars.emplace_back(p, v);
          break;
        }
        case QueryTerm::Kind::Literal: break;
        case QueryTerm::Kind::Global: internal_error("Globals should have been desugared");
      }
    }
  }
  for (JVar& jv : jvars) {
    auto& occ = jv.info.occurences;
    // An atom such as f(x, x) records its position twice. Without removing duplicates, x would
    // count as shared by two atoms and the intersection would visit the atom twice. The sorted
    // order is also what binary_search relies on when links are counted.
    std::sort(occ.begin(), occ.end());
    occ.erase(std::unique(occ.begin(), occ.end()), occ.end());
  }
  JoinPlan plan;
  plan.atoms.resize(n_atoms);
  // 5. Size estimates.
  for (JVar& jv : jvars) {
    JoinVarInfo& info = jv.info;
    if (info.occurences.empty()) internal_error("assertion failed: !info.occurences.is_empty()");
    std::uint64_t m = sizes[info.occurences[0]];
    for (std::uint32_t p : info.occurences) m = std::min(m, sizes[p]);
    info.size_estimate = m;
  }
  // 6. Variable order: most atoms, then most links to placed variables, then
  //    the smallest estimate, then the larger symbol number.
  std::vector<std::uint32_t> remaining(jvars.size());
  for (std::uint32_t i = 0; i < remaining.size(); ++i) remaining[i] = i;
  std::vector<bool> placed(jvars.size(), false);
  std::vector<std::uint32_t> order;
  // Orders from worst to best, for max_element. A variable in two atoms beats one in a single atom
  // whatever their links; after equal counts and links, estimates 7 and 100 compare as -7 and
  // -100, so 7 wins. The symbol number settles full ties, since jvars holds distinct symbols, and
  // so makes the choice independent of the order in `remaining`.
  auto key_less = [&](std::uint32_t x, std::uint32_t y) {
    const JoinVarInfo& a = jvars[x].info;
    const JoinVarInfo& b = jvars[y].info;
    if (a.occurences.size() != b.occurences.size()) return a.occurences.size() < b.occurences.size();
    if (a.links != b.links) return a.links < b.links;
    auto sa = -static_cast<std::int64_t>(a.size_estimate), sb = -static_cast<std::int64_t>(b.size_estimate);
    if (sa != sb) return sa < sb;
    return jvars[x].name.id() < jvars[y].name.id();
  };
  while (!remaining.empty()) {
    if (log_enabled(LogLevel::Debug, kLogJoin)) {
      std::vector<std::uint32_t> sorted = remaining;
      std::sort(sorted.begin(), sorted.end(), key_less);
      std::reverse(sorted.begin(), sorted.end());
      std::string text = "Variable costs: ";
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Symbol name = jvars[sorted[i]].name;
        const JoinVarInfo& info = jvars[sorted[i]].info;
        if (i) text += '\n';
        text += fmt::format("(({}, {}, {}), {})", info.occurences.size(), info.links,
                            -static_cast<std::int64_t>(info.size_estimate), debug_string(name.str()));
      }
      TSR_LOG(LogLevel::Debug, kLogJoin, "{}", text);
    }
    auto best = std::max_element(remaining.begin(), remaining.end(), key_less);
    std::uint32_t chosen = *best;
    remaining.erase(best);
    placed[chosen] = true;
    const std::vector<std::uint32_t>& occ = jvars[chosen].info.occurences;
    // An unplaced variable gains a link for each argument place it has in an atom that also holds
    // the chosen one. With f(x, y) and g(y, z), placing y gives x and z one link each, which pulls
    // connected variables forward and puts off cross products.
    for (const auto& [p, v] : atom_vars)
      if (!placed[v] && std::binary_search(occ.begin(), occ.end(), p)) ++jvars[v].info.links;
    order.push_back(chosen);
  }
  // Accesses of the atoms: table, window, own row checks.
  for (std::uint32_t p = 0; p < n_atoms; ++p) {
    const QueryAtom& a = compiled.atoms[compiled.function_atoms[p]];
    AtomAccess& acc = plan.atoms[p];
    acc.function = &function_at(a.function);
    acc.lo = windows[p].first;
    acc.hi = windows[p].second;
    acc.with_subsumed = with_subsumed;
    for (std::uint32_t j = 0; j < a.args.size(); ++j) {
      const QueryTerm& t = a.args[j];
      if (t.kind == QueryTerm::Kind::Var) {
        // A trie is keyed on the first column of a variable only, so equality with the later ones
        // has to be a row check. For f(x, x, x) the inner loop stops at the first match and yields
        // the pairs (0, 1) and (0, 2).
        for (std::uint32_t i = 0; i < j; ++i)
          if (a.args[i].kind == QueryTerm::Kind::Var && a.args[i].var == t.var) {
            acc.checks.push_back(RowCheck{true, i, j, Value{}});
            break;
          }
      } else if (t.kind == QueryTerm::Kind::Literal) {
        acc.checks.push_back(RowCheck{false, j, 0, t.value});
      } else {
        internal_error("Globals should have been desugared");
      }
    }
  }
  plan.first_columns.assign(n_atoms, std::nullopt);
  // 7. Constants, atom by atom in column order.
  for (std::uint32_t p = 0; p < n_atoms; ++p) {
    const QueryAtom& a = compiled.atoms[compiled.function_atoms[p]];
    for (std::uint32_t c = 0; c < a.args.size(); ++c) {
      if (a.args[c].kind != QueryTerm::Kind::Literal) continue;
      JoinInstr ins;
      ins.kind = JoinInstr::Kind::ConstrainConstant;
      ins.atom = p;
      ins.column = c;
      ins.value = a.args[c].value;
      // first_columns remembers the column by which the atom is first keyed; join_pass considers
      // the index of that column for the atom's root. Constants are emitted before intersections,
      // so a literal column wins over a variable column. An atom without arguments keeps nullopt.
      if (!plan.first_columns[p]) plan.first_columns[p] = c;
      plan.program.push_back(std::move(ins));
    }
  }
  // 8. Intersections, in the chosen order. Bound variables by tuple slot.
  std::vector<char> bound_slot(compiled.vars.size(), 0);
  auto slot_of = [&](Symbol v) {
    std::size_t s = compiled.vars.position(v);
    if (s == compiled.vars.npos) internal_error(fmt::format("variable {} not found in query", v));
    return static_cast<std::uint32_t>(s);
  };
  for (std::uint32_t vi : order) {
    const Symbol name = jvars[vi].name;
    const JoinVarInfo& info = jvars[vi].info;
    std::size_t slot = compiled.vars.position(name);
    if (slot == compiled.vars.npos) internal_error(fmt::format("variable {} not found in query", name));
    JoinInstr ins;
    ins.kind = JoinInstr::Kind::Intersect;
    ins.value_idx = static_cast<std::uint32_t>(slot);
    ins.variable = name;
    ins.info = info;
    for (std::uint32_t p : info.occurences) {
      const QueryAtom& a = compiled.atoms[compiled.function_atoms[p]];
      std::uint32_t c = 0;
      while (c < a.args.size() && !(a.args[c].kind == QueryTerm::Kind::Var && a.args[c].var == name)) ++c;
      ins.accesses.emplace_back(p, c);
      if (!plan.first_columns[p]) plan.first_columns[p] = c;
    }
    bound_slot[slot] = 1;
    plan.join_order.push_back(name);
    plan.program.push_back(std::move(ins));
  }
  // 9. Primitive calls, each once its inputs are bound.
  std::vector<std::uint32_t> pending;
  for (std::uint32_t i = 0; i < compiled.atoms.size(); ++i)
    if (!compiled.atoms[i].is_function) pending.push_back(i);
  auto call_arg = [&](const QueryTerm& t) {
    CallArg a;
    if (t.kind == QueryTerm::Kind::Global) internal_error("Globals should have been desugared");
    a.is_var = t.kind == QueryTerm::Kind::Var;
    if (a.is_var)
      a.slot = slot_of(t.var);
    else
      a.value = t.value;
    return a;
  };
  // Each round emits the first pending call whose inputs are bound. The last argument is the
  // result and is not tested. If a call needing y stands before the one that produces y, it is
  // passed over and picked up in a later round.
  while (!pending.empty()) {
    std::size_t ready = pending.size();
    for (std::size_t k = 0; k < pending.size() && ready == pending.size(); ++k) {
      const QueryAtom& a = compiled.atoms[pending[k]];
      if (a.args.empty()) internal_error("assertion failed: !p.args.is_empty()");
      bool ok = true;
      for (std::size_t i = 0; i + 1 < a.args.size() && ok; ++i)
        ok = a.args[i].kind != QueryTerm::Kind::Var || bound_slot[slot_of(a.args[i].var)];
      if (ok) ready = k;
    }
    // A full scan without a ready call means that the remaining ones wait for variables nothing
    // will bind; going on would loop forever.
    if (ready == pending.size()) internal_error("cycle " + compiled.debug());
    const QueryAtom& a = compiled.atoms[pending[ready]];
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(ready));
    JoinInstr ins;
    ins.kind = JoinInstr::Kind::Call;
    ins.call = &a;
    for (std::size_t i = 0; i + 1 < a.args.size(); ++i) ins.args.push_back(call_arg(a.args[i]));
    const QueryTerm& last = a.args.back();
    ins.result = call_arg(last);
    // A literal or an already bound result is compared with what the call returns; an unbound
    // variable is filled by it. For a sum with result y, check is true if an atom or an earlier
    // call bound y. Otherwise it is false, and y enters the join order here.
    ins.check = !(last.kind == QueryTerm::Kind::Var && !bound_slot[ins.result.slot]);
    if (!ins.check) {
      bound_slot[ins.result.slot] = 1;
      plan.join_order.push_back(last.var);
    }
    plan.program.push_back(std::move(ins));
  }
  // 11. Sanity pass over the tuple slots.
  std::vector<bool> valid(compiled.vars.size(), false);
  for (const JoinInstr& ins : plan.program) {
    switch (ins.kind) {
      case JoinInstr::Kind::Intersect:
        if (valid[ins.value_idx]) internal_error("assertion failed: !tuple_valid[*value_idx]");
        valid[ins.value_idx] = true;
        break;
      case JoinInstr::Kind::ConstrainConstant: break;
      case JoinInstr::Kind::Call:
        for (const CallArg& a : ins.args)
          if (a.is_var && !valid[a.slot]) internal_error("assertion failed: tuple_valid[i]");
        if (ins.result.is_var) {
          if (ins.check != valid[ins.result.slot])
            internal_error("a call's check flag disagrees with its bound result:" + instr_text(plan, ins));
          valid[ins.result.slot] = true;
        } else if (!ins.check) {
          internal_error("assertion failed: *check");
        }
        break;
    }
  }
  return plan;
}

// ---------------------------------------------------------------------------
// The join machine

namespace {

// Marks a slot that has not been bound in the run. Slots are not reset on backtracking, only
// overwritten, so they are meaningful only for variables bound at or above the current frame.
constexpr Value kPlaceholder{1234567890};
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// A node of an atom's trie, stored in nodes_ and named by its index there. A Pending node is just
// a set of row offsets and becomes Keyed in place when first enumerated or probed, so columns that
// the join does not reach are not grouped. An Indexed node reads a column index and becomes Keyed
// only if enumerated. The children of a Keyed node are consecutive, hence first child and count
// suffice.
struct Node {
  enum class Kind : std::uint8_t { Pending, Indexed, Keyed };
  Kind kind = Kind::Pending;
  bool whole = false;        // a root standing for all rows of its window
  std::uint32_t begin = 0;   // Pending: slice of the offset pool; Keyed: first child
  std::uint32_t len = 0;
  std::uint32_t map = kNone; // Keyed: lookup map; Indexed: memo
  Value key;                 // the value under which the node is a child
  const ColumnIndex* index = nullptr;
};

// Executes a JoinPlan by depth-first backtracking. Callers add one root per atom, in atom order,
// then call eval. A working array holds, per atom, the trie node matching the values bound so far;
// each Frame steps one instruction and hands an array to the next. Nodes, pool slices and maps
// only accumulate, so ids stay valid and work done in one branch is reused in others. The plan,
// query and callback are held by reference and must outlive the object.
class JoinRun {
 public:
  JoinRun(const JoinPlan& plan, const CompiledQuery& query, const MatchCallback& cb)
      : plan_(plan), query_(query), cb_(cb), tuple_(query.vars.size(), kPlaceholder) {
    stage_sums_.assign(plan.program.size(), 0);
    stage_seen_.assign(plan.program.size(), false);
  }

  std::uint32_t add_root_whole() {
    Node n;
    n.whole = true;
    nodes_.push_back(n);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  std::uint32_t add_root_indexed(const ColumnIndex* index) {
    Node n;
    n.kind = Node::Kind::Indexed;
    n.index = index;
    nodes_.push_back(n);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  // Runs the program over the roots; false when the callback stopped it or
  // an error ended it.
  bool eval(std::vector<std::uint32_t> roots);

  std::uint64_t matches() const noexcept { return matches_; }
  std::optional<EngineError>& error() noexcept { return error_; }
  const std::vector<std::uint64_t>& stage_sums() const noexcept { return stage_sums_; }
  const std::vector<bool>& stage_seen() const noexcept { return stage_seen_; }

 private:
  struct Frame {
    std::vector<std::uint32_t>* in = nullptr;  // the trie array this frame reads
    std::vector<std::uint32_t>* out = nullptr; // the one the frames below read
    std::vector<std::uint32_t> copy;           // three or more accesses
    std::uint32_t child_begin = 0, child_count = 0, pos = 0;
    std::uint32_t saved0 = kNone, saved1 = kNone;
    std::uint32_t enum_access = 0;  // which access is enumerated
    bool done = false;
  };

  std::uint64_t size(std::uint32_t id) const {
    const Node& n = nodes_[id];
    switch (n.kind) {
      // A whole root reports 0 because its rows have not been counted. In an intersection it
      // therefore ranks as smallest and is enumerated, while the other atoms are probed.
      case Node::Kind::Pending: return n.whole ? 0 : n.len;
      case Node::Kind::Indexed: return n.index->size();
      case Node::Kind::Keyed: return n.len;
    }
    return 0;
  }

  bool passes(const AtomAccess& acc, std::uint32_t off) const {
    const Table& t = acc.function->table;
    // Offsets can come from a column index, which keeps entries of dead rows and knows nothing of
    // windows, so the whole test is made here. The window is half open: lo 3 and hi 5 accept
    // timestamps 3 and 4.
    if (off >= t.offset_count() || !t.is_live(off)) return false;
    const RowOutput& r = t.row(off);
    if (r.subsumed && !acc.with_subsumed) return false;
    if (r.timestamp < acc.lo || r.timestamp >= acc.hi) return false;
    for (const RowCheck& c : acc.checks) {
      if (c.same_columns) {
        if (t.column(off, c.i) != t.column(off, c.j)) return false;
      } else if (t.column(off, c.i) != c.value) {
        return false;
      }
    }
    return true;
  }

  // Keys a Pending node on a column (in place).
  void key_rows(std::uint32_t id, std::uint32_t atom, std::uint32_t column) {
    const AtomAccess& acc = plan_.atoms[atom];
    const Table& t = acc.function->table;
    if (column > t.arity()) internal_error("a column beyond the table's arity");
    keys_.clear();
    offs_.clear();
    auto keep = [&](std::uint32_t off) {
      keys_.push_back(t.column(off, column));
      offs_.push_back(off);
    };
    Node n = nodes_[id];
    if (n.kind != Node::Kind::Pending) internal_error("internal error: entered unreachable code");
    if (n.whole) {
      auto [s, e] = t.timestamp_range(acc.lo, acc.hi);
      for (std::size_t off = s; off < e; ++off)
        if (passes(acc, static_cast<std::uint32_t>(off))) keep(static_cast<std::uint32_t>(off));
    } else {
      for (std::uint32_t i = 0; i < n.len; ++i) {
        std::uint32_t off = pool_[n.begin + i];
        if (passes(acc, off)) keep(off);
      }
    }
    // Group by key, keys in order of first occurrence, offsets in visiting order.
    group_.resize(keys_.size());
    group_keys_.clear();
    group_counts_.clear();
    if (keys_.size() <= 16) {
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        std::uint32_t g = 0;
        while (g < group_keys_.size() && group_keys_[g] != keys_[i]) ++g;
        if (g == group_keys_.size()) {
          group_keys_.push_back(keys_[i]);
          group_counts_.push_back(0);
        }
        ++group_counts_[g];
        group_[i] = g;
      }
    } else {
      ValueMap m;
      m.reserve(keys_.size());
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        std::uint32_t g = m.insert(keys_[i].bits, static_cast<std::uint32_t>(group_keys_.size()));
        if (g == group_keys_.size()) {
          group_keys_.push_back(keys_[i]);
          group_counts_.push_back(0);
        }
        ++group_counts_[g];
        group_[i] = g;
      }
    }
    // A counting sort into the pool. Keys [7, 5, 7] at offsets [2, 3, 4] give groups 7 and 5 with
    // counts 2 and 1. With base 100, the child for 7 owns pool places 100 and 101 and the child
    // for 5 owns 102; the offsets land as 2, 4, 3. fill_ holds the next free place of each group.
    auto first_child = static_cast<std::uint32_t>(nodes_.size());
    auto base = static_cast<std::uint32_t>(pool_.size());
    pool_.resize(pool_.size() + keys_.size());
    fill_.resize(group_keys_.size());
    std::uint32_t at = base;
    for (std::size_t g = 0; g < group_keys_.size(); ++g) {
      Node c;
      c.begin = at;
      c.len = group_counts_[g];
      c.key = group_keys_[g];
      fill_[g] = at;
      at += group_counts_[g];
      nodes_.push_back(c);
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) pool_[fill_[group_[i]]++] = offs_[i];
    // Taken only after the children are pushed, since growing nodes_ may move its elements and
    // leave an earlier reference dangling.
    Node& keyed = nodes_[id];
    keyed.kind = Node::Kind::Keyed;
    keyed.whole = false;
    keyed.begin = first_child;
    keyed.len = static_cast<std::uint32_t>(group_keys_.size());
    keyed.map = kNone;
  }

  // A Pending node with the offsets of an index entry that pass the access.
  std::uint32_t filtered_child(const OffsetList& list, const AtomAccess& acc, Value key) {
    auto base = static_cast<std::uint32_t>(pool_.size());
    for (std::uint32_t off : list)
      if (passes(acc, off)) pool_.push_back(off);
    auto n = static_cast<std::uint32_t>(pool_.size()) - base;
    if (n == 0) return kNone;
    Node c;
    c.begin = base;
    c.len = n;
    c.key = key;
    nodes_.push_back(c);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  // Finds the child of a node for one value, or kNone. A Keyed node is searched linearly up to 8
  // children and through a map beyond that; an Indexed node filters the index entry for the value
  // and remembers the resulting node. The call may add nodes, so references into nodes_ must not
  // be held across it.
  std::uint32_t get(std::uint32_t id, std::uint32_t atom, std::uint32_t column, Value value) {
    if (nodes_[id].kind == Node::Kind::Pending) key_rows(id, atom, column);
    Node& n = nodes_[id];
    if (n.kind == Node::Kind::Keyed) {
      if (n.len <= 8) {
        for (std::uint32_t i = 0; i < n.len; ++i)
          if (nodes_[n.begin + i].key == value) return n.begin + i;
        return kNone;
      }
      if (n.map == kNone) {
        ValueMap m;
        m.reserve(n.len);
        // The map stores child numbers counted from n.begin, which the lookup adds back. The map
        // of an Indexed node holds complete node ids instead, because its children are made one at
        // a time and need not be consecutive.
        for (std::uint32_t i = 0; i < n.len; ++i) m.insert(nodes_[n.begin + i].key.bits, i);
        maps_.push_back(std::move(m));
        nodes_[id].map = static_cast<std::uint32_t>(maps_.size() - 1);
      }
      const Node& k = nodes_[id];
      std::uint32_t i = maps_[k.map].find(value.bits);
      return i == ValueMap::npos ? kNone : k.begin + i;
    }
    // Indexed: the index entry, filtered on demand and remembered.
    const OffsetList* list = n.index->get(value);
    if (!list) return kNone;
    if (n.map != kNone) {
      std::uint32_t c = maps_[n.map].find(value.bits);
      if (c != ValueMap::npos) return c;
    }
    std::uint32_t child = filtered_child(*list, plan_.atoms[atom], value);
    if (child == kNone) return kNone;
    // n may dangle here because filtered_child pushed a node, so the node is fetched again by id.
    // Empty results are not remembered; a later probe for the same value filters the list again.
    if (nodes_[id].map == kNone) {
      maps_.emplace_back();
      nodes_[id].map = static_cast<std::uint32_t>(maps_.size() - 1);
    }
    maps_[nodes_[id].map].insert(value.bits, child);
    return child;
  }

  // The children of a node (keying it first); (first child, count).
  std::pair<std::uint32_t, std::uint32_t> for_each(std::uint32_t id, std::uint32_t atom, std::uint32_t column) {
    Node n = nodes_[id];
    if (n.kind == Node::Kind::Pending) {
      key_rows(id, atom, column);
    } else if (n.kind == Node::Kind::Indexed) {
      const AtomAccess& acc = plan_.atoms[atom];
      const ColumnIndex& index = *n.index;
      // Children must be contiguous: filter every entry first, then make
      // the nodes.
      struct Pend {
        Value key;
        std::uint32_t begin, len;
      };
      std::vector<Pend> kids;
      for (std::size_t i = 0; i < index.size(); ++i) {
        auto base = static_cast<std::uint32_t>(pool_.size());
        for (std::uint32_t off : index.list_at(i))
          if (passes(acc, off)) pool_.push_back(off);
        auto len = static_cast<std::uint32_t>(pool_.size()) - base;
        if (len) kids.push_back(Pend{index.value_at(i), base, len});
      }
      auto first = static_cast<std::uint32_t>(nodes_.size());
      for (const Pend& k : kids) {
        Node c;
        c.begin = k.begin;
        c.len = k.len;
        c.key = k.key;
        nodes_.push_back(c);
      }
      Node& keyed = nodes_[id];
      keyed.kind = Node::Kind::Keyed;
      keyed.begin = first;
      keyed.len = static_cast<std::uint32_t>(kids.size());
      keyed.map = kNone;
      keyed.index = nullptr;
    }
    return {nodes_[id].begin, nodes_[id].len};
  }

  void enter(std::size_t k, std::vector<std::uint32_t>* in);
  bool advance(std::size_t k);

  const JoinPlan& plan_;
  const CompiledQuery& query_;
  const MatchCallback& cb_;
  std::vector<Value> tuple_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> pool_;
  std::vector<ValueMap> maps_;
  std::vector<Frame> frames_;
  std::vector<std::uint64_t> stage_sums_;
  std::vector<bool> stage_seen_;
  std::uint64_t matches_ = 0;
  std::optional<EngineError> error_;
  // Scratch of key_rows.
  std::vector<Value> keys_;
  std::vector<std::uint32_t> offs_;
  std::vector<std::uint32_t> group_;
  std::vector<Value> group_keys_;
  std::vector<std::uint32_t> group_counts_;
  std::vector<std::uint32_t> fill_;
  std::vector<Value> args_;
};

// Prepares frame k to read the trie array `in`. Only an intersection needs more than a reset: it
// picks the access with the smallest size to enumerate, the others being probed. With one or two
// accesses, advance writes into `in` and the replaced nodes are saved for restoring; with more, it
// writes into a copy.
void JoinRun::enter(std::size_t k, std::vector<std::uint32_t>* in) {
  Frame& f = frames_[k];
  f.in = in;
  f.out = in;
  f.done = false;
  f.pos = 0;
  const JoinInstr& ins = plan_.program[k];
  if (ins.kind != JoinInstr::Kind::Intersect) return;
  std::vector<std::uint32_t>& arr = *in;
  std::uint64_t largest = 0;
  for (const auto& [a, c] : ins.accesses) largest = std::max(largest, size(arr[a]));
  stage_sums_[k] += largest;
  stage_seen_[k] = true;
  const auto& acc = ins.accesses;
  if (acc.size() == 1) {
    f.saved0 = arr[acc[0].first];
    f.enum_access = 0;
  } else if (acc.size() == 2) {
    f.saved0 = arr[acc[0].first];
    f.saved1 = arr[acc[1].first];
    f.enum_access = size(f.saved1) < size(f.saved0) ? 1 : 0;
  } else {
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < acc.size(); ++i)
      if (size(arr[acc[i].first]) < size(arr[acc[best].first])) best = i;
    f.enum_access = best;
    f.copy = arr;
    // The frame below holds this pointer, which stays valid because eval sizes frames_ once and
    // does not grow it while running.
    f.out = &f.copy;
  }
  auto [a, c] = acc[f.enum_access];
  auto [b, n] = for_each(arr[a], a, c);
  f.child_begin = b;
  f.child_count = n;
}

// Moves frame k to its next candidate and returns true, or returns false when it has none left. On
// an ordinary false the trie array reads as it did at enter, which the frame above depends on.
// ConstrainConstant and Call yield at most once per enter, tracked by `done`.
bool JoinRun::advance(std::size_t k) {
  Frame& f = frames_[k];
  const JoinInstr& ins = plan_.program[k];
  std::vector<std::uint32_t>& arr = *f.in;
  switch (ins.kind) {
    case JoinInstr::Kind::ConstrainConstant: {
      if (f.done) {
        arr[ins.atom] = f.saved0;
        return false;
      }
      f.done = true;
      std::uint32_t child = get(arr[ins.atom], ins.atom, ins.column, ins.value);
      if (child == kNone) return false;
      f.saved0 = arr[ins.atom];
      arr[ins.atom] = child;
      return true;
    }
    case JoinInstr::Kind::Call: {
      if (f.done) return false;
      f.done = true;
      args_.clear();
      for (const CallArg& a : ins.args) args_.push_back(a.is_var ? tuple_[a.slot] : a.value);
      const SpecializedPrimitive& p = *ins.call->primitive;
      // The result has two levels: an error ends the run as Stopped, while success without a value
      // only rejects the current tuple.
      ApplyResult r = p.primitive->apply(args_, p.input, p.output, nullptr);
      if (!r) {
        error_ = EngineError::stopped(std::move(r.error().message));
        return false;
      }
      if (!*r) return false;
      Value v = **r;
      if (ins.result.is_var) {
        Value& slot = tuple_[ins.result.slot];
        if (ins.check) {
          if (slot == kPlaceholder) internal_error("a checked call's result is unbound");
          if (v != slot) return false;
        }
        slot = v;
        return true;
      }
      if (!ins.check) internal_error("assertion failed: check");
      return v == ins.result.value;
    }
    case JoinInstr::Kind::Intersect: break;
  }
  const auto& acc = ins.accesses;
  if (acc.size() == 1) {
    std::uint32_t a = acc[0].first;
    if (f.pos < f.child_count) {
      std::uint32_t child = f.child_begin + f.pos++;
      arr[a] = child;
      tuple_[ins.value_idx] = nodes_[child].key;
      return true;
    }
    arr[a] = f.saved0;
    return false;
  }
  if (acc.size() == 2) {
    std::uint32_t e = f.enum_access, o = 1 - e;
    auto [ea, ec] = acc[e];
    auto [oa, oc] = acc[o];
    // Probes start from the saved node, since arr[oa] was replaced by a child at the previous
    // match. With enumerated keys 1, 4, 6 and the other side holding 4 and 9, only 4 is yielded;
    // the next call tries 6, fails and restores both entries.
    std::uint32_t other_root = o == 0 ? f.saved0 : f.saved1;
    while (f.pos < f.child_count) {
      std::uint32_t child = f.child_begin + f.pos++;
      Value v = nodes_[child].key;
      std::uint32_t other = get(other_root, oa, oc, v);
      if (other == kNone) continue;
      arr[ea] = child;
      arr[oa] = other;
      tuple_[ins.value_idx] = v;
      (void)ec;
      return true;
    }
    arr[acc[0].first] = f.saved0;
    arr[acc[1].first] = f.saved1;
    return false;
  }
  // Three or more: enumerate the smallest, probe the others in the frame's
  // input array, descend on the copy.
  std::vector<std::uint32_t>& copy = f.copy;
  auto [ca, cc] = acc[f.enum_access];
  while (f.pos < f.child_count) {
    std::uint32_t child = f.child_begin + f.pos++;
    Value v = nodes_[child].key;
    copy[ca] = child;
    bool ok = true;
    for (std::uint32_t i = 0; i < acc.size() && ok; ++i) {
      if (i == f.enum_access) continue;
      auto [a, c] = acc[i];
      std::uint32_t probe = get(arr[a], a, c, v);
      if (probe == kNone)
        ok = false;
      else
        copy[a] = probe;
    }
    // copy may now hold nodes from a rejected value. That does not leak out: a success rewrites
    // the entry of each access, and the probes read arr, which this case does not write and so
    // need not restore.
    if (!ok) continue;
    tuple_[ins.value_idx] = v;
    (void)cc;
    return true;
  }
  return false;
}

// One loop replaces recursion, k being the depth. A successful advance goes one frame deeper or,
// at the last instruction, reports the tuple and stays to look for the next; a failed one goes
// back a frame. When frame 0 fails, the search is exhausted and the result is true.
bool JoinRun::eval(std::vector<std::uint32_t> roots) {
  const std::size_t n = plan_.program.size();
  // An empty program has nothing to reject, so it counts as one match.
  if (n == 0) {
    ++matches_;
    return cb_(tuple_);
  }
  frames_.assign(n, Frame{});
  std::vector<std::uint32_t> base = std::move(roots);
  std::size_t k = 0;
  enter(0, &base);
  // A query can enumerate far more partial tuples than it matches (a cross
  // product filtered by a primitive), so the machine polls by its own steps.
  std::size_t steps = 0;
  while (true) {
    if (++steps % kPollEvery == 0) {
      if (auto p = poll_budget(); !p) {
        error_ = std::move(p.error());
        return false;
      }
    }
    bool ok = advance(k);
    // Tested before ok, because advance returns false for an error as well as for a plain dead
    // end.
    if (error_) return false;
    if (!ok) {
      if (k == 0) return true;
      --k;
      continue;
    }
    if (k + 1 == n) {
      ++matches_;
      if (!cb_(tuple_)) return false;
      continue;
    }
    std::vector<std::uint32_t>* out = frames_[k].out;
    ++k;
    enter(k, out);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Query runs

Result<void> State::join_pass(std::optional<std::uint32_t> seminaive_atom,
                              std::span<const std::pair<std::uint32_t, std::uint32_t>> windows,
                              const CompiledQuery& compiled, bool with_subsumed, const MatchCallback& cb) {
  std::optional<JoinPlan> plan = plan_join(compiled, windows, with_subsumed);
  if (!plan) return {};
  auto start = std::chrono::steady_clock::now();
  if (log_enabled(LogLevel::Debug, kLogJoin)) {
    std::string note = seminaive_atom
                           ? "New atom: " + atom_text(compiled.query.atoms[compiled.function_atoms[*seminaive_atom]])
                           : std::string("Seminaive disabled");
    std::string tuple;
    for (std::size_t i = 0; i < compiled.vars.size(); ++i)
      tuple += (i ? " " : "") + compiled.vars.at_position(i).first.string();
    std::string order;
    for (std::size_t i = 0; i < plan->join_order.size(); ++i) order += (i ? " " : "") + plan->join_order[i].string();
    TSR_LOG(LogLevel::Debug, kLogJoin, "Query:\n{}\n{}\nTuple: {}\nJoin order: {}\nProgram\n{}",
            query_text(compiled.query), note, tuple, order, program_text(*plan));
  }
  JoinRun run(*plan, compiled, cb);
  std::vector<std::uint32_t> roots;
  for (std::uint32_t p = 0; p < plan->atoms.size(); ++p) {
    const AtomAccess& acc = plan->atoms[p];
    const Function& f = *acc.function;
    bool indexed = false;
    if (plan->first_columns[p]) {
      std::uint32_t c = *plan->first_columns[p];
      if (c >= f.indexes.size()) internal_error("a first column beyond the function's indexes");
      std::size_t count = f.table.offset_count();
      std::size_t s = 0, e = 0;
      // [s, e) are the offsets of the window. If no row is as new as lo, both stay 0; if none is
      // as new as hi, e is the end of the table.
      if (auto lo = f.table.first_row_at_or_after(acc.lo)) {
        s = *lo;
        auto hi = f.table.first_row_at_or_after(acc.hi);
        e = hi ? *hi : count;
      }
      std::size_t covered = e >= s ? e - s : 0;
      // The index must reach to e or rows would be missed. It also lists rows outside the window,
      // which have to be filtered one by one, so those may be at most an eighth of the rows
      // inside: of 90 offsets, 80 covered leave 10 <= 10 and use the index, while 79 leave 11 > 9
      // and do not. The run keeps a bare pointer, so the index must stay in place until eval
      // returns.
      if (e <= f.index_updated_through && count - covered <= covered / 8) {
        roots.push_back(run.add_root_indexed(f.indexes[c].get()));
        indexed = true;
      }
    }
    if (!indexed) roots.push_back(run.add_root_whole());
  }
  // The returned flag is ignored: a callback stopping early is no failure, and only a recorded
  // error is passed on.
  run.eval(std::move(roots));
  if (run.error()) return std::unexpected(std::move(*run.error()));
  if (log_enabled(LogLevel::Debug, kLogJoin)) {
    for (std::size_t s = 0; s < run.stage_sums().size(); ++s)
      if (run.stage_seen()[s]) TSR_LOG(LogLevel::Debug, kLogJoin, "stage {} total cost {}", s, run.stage_sums()[s]);
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  TSR_LOG(LogLevel::Debug, kLogJoin, "Matched {} times (took {})", run.matches(), budget::format_duration(elapsed));
  if (Duration::from(elapsed).millis() > 1000)
    TSR_LOG(LogLevel::Warn, kLogJoin, "Query took a long time: {}", budget::format_duration(elapsed));
  return {};
}

Result<void> State::run_join(const CompiledQuery& compiled, std::uint32_t t, bool with_subsumed,
                             const MatchCallback& cb) {
  std::size_t n = compiled.function_atoms.size();
  // Without function atoms there are no timestamps to split by, so t is not used and the primitive
  // calls run once, over no roots.
  if (n == 0) {
    std::optional<JoinPlan> plan = plan_join(compiled, {}, with_subsumed);
    if (!plan) return {};
    JoinRun run(*plan, compiled, cb);
    run.eval({});
    if (run.error()) return std::unexpected(std::move(*run.error()));
    return {};
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> windows(n, {0u, kMaxTimestamp});
  if (seminaive) {
    // Pass i takes atom i from rows at or after t, earlier atoms from rows before t, and later
    // atoms from all rows. For two atoms that is new with any, then old with new, so a match with
    // at least one new row is found in exactly one pass and a match of old rows in none.
    for (std::uint32_t i = 0; i < n; ++i) {
      windows[i] = {t, kMaxTimestamp};
      auto r = join_pass(i, windows, compiled, with_subsumed, cb);
      if (!r) return r;
      // With t = 0 the first pass sees whole tables, and the windows set here become the empty [0,
      // 0), so later passes end in plan_join.
      windows[i] = {0u, t};
    }
    return {};
  }
  return join_pass(std::nullopt, windows, compiled, with_subsumed, cb);
}

Result<void> State::verify_facts(const Span& span, const std::vector<ResolvedFact>& facts) {
  // The facts become the body of a rule with no actions, so the ordinary rule lowering can be used
  // on them.
  ResolvedRule rule{span, {}, facts};
  auto core = lower_rule(rule, registry, parser.symbol_gen);
  if (!core) return std::unexpected(EngineError(EngineError::TypeError{std::move(core.error())}));
  std::vector<ResolvedVar> ordering = query_variables(core->body);
  CompiledQuery compiled = compile_query(std::move(core->body), ordering);
  bool matched = false;
  std::size_t n_vars = compiled.vars.size();
  // The bound 0 makes every row count as new, and `true` admits subsumed rows. Returning false
  // after the first match ends the pass, as one match proves the facts.
  auto r = run_join(compiled, 0, true, [&](std::span<const Value> tuple) {
    if (tuple.size() != n_vars) internal_error("a match's length differs from the number of query variables");
    matched = true;
    return false;
  });
  if (!r) return r;
  if (matched) return {};
  std::vector<Fact> written;
  for (const ResolvedFact& f : facts) written.push_back(unresolve(f));
  return std::unexpected(EngineError(EngineError::CheckError{std::move(written), span}));
}

}  // namespace tessaryn::egraph::engine
