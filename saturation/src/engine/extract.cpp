// Extraction of cheapest terms.
//
// The table of best terms is the fixpoint of passes over the rows of every
// extractable function whose output is an e-class, in function-map order and
// row order: a row's cost is its function's cost plus its children's; an
// entry is set the first time its class gets a cost and replaced only by a
// strictly smaller one, so ties go to the first arrival in (pass, function,
// row) order. A pass re-evaluates only the rows whose children's entries
// changed since the row was last evaluated (rows with container inputs,
// whose children the table cannot name, in every pass): a row whose inputs
// did not change would compute the same cost and could not change its
// entry, so the result -- costs, terms and the terms added to the DAG -- is
// that of full passes, at the cost of the changes only.
#include "engine/extract.h"

#include <algorithm>
#include <functional>
#include <queue>

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/poll.h"
#include "util/internal_error.h"

namespace tessaryn::egraph::engine {

Extractor::Extractor(State& state, TermDag& dag) : state_(state) {
  ctors_ = state.extractable_functions();
  if (log_enabled(LogLevel::Debug, kLogExtract)) {
    std::string names = "[";
    for (std::size_t i = 0; i < ctors_.size(); ++i) {
      if (i) names += ", ";
      names += debug_string(state.function_at(ctors_[i]).name().str());
    }
    TSR_LOG(LogLevel::Debug, kLogExtract, "Extracting from ctors: {}]", names);
  }
  compute(dag);
}

void Extractor::compute(TermDag& dag) {
  UnionFind& uf = state_.unionfind;
  std::size_t n_ids = uf.size();
  cost_.assign(n_ids, 0);
  term_.assign(n_ids, 0);
  has_.assign(n_ids, 0);

  struct RowRef {
    std::uint32_t function;
    std::uint32_t offset;
    std::uint64_t leader;
  };
  std::vector<RowRef> rows;
  std::vector<std::uint32_t> always;  // rows with container inputs
  std::vector<std::uint32_t> parent_count(n_ids + 1, 0);
  for (std::uint32_t fi : ctors_) {
    const Function& f = state_.function_at(fi);
    if (!f.output_sort->is_eq_sort()) continue;
    bool container_input = false;
    for (const SortRef& s : f.input_sorts) container_input = container_input || s->is_container_sort();
    const Table& t = f.table;
    std::size_t n_in = std::min(f.input_sorts.size(), t.arity());
    for (std::size_t off = 0; off < t.offset_count(); ++off) {
      if (!t.is_live(off) || t.row(off).subsumed) continue;
      auto gp = static_cast<std::uint32_t>(rows.size());
      rows.push_back(RowRef{fi, static_cast<std::uint32_t>(off), uf.find_root(t.row(off).value.bits)});
      if (container_input) always.push_back(gp);
      std::span<const Value> key = t.key(off);
      for (std::size_t j = 0; j < n_in; ++j)
        if (f.input_sorts[j]->is_eq_sort()) ++parent_count[uf.find_root(key[j].bits)];
    }
  }
  // Parents of each class: the rows with an input in it (CSR layout).
  std::vector<std::uint32_t> parent_start(n_ids + 1, 0);
  for (std::size_t i = 0; i < n_ids; ++i) parent_start[i + 1] = parent_start[i] + parent_count[i];
  std::vector<std::uint32_t> parents(parent_start[n_ids]);
  {
    std::vector<std::uint32_t> fill(parent_start.begin(), parent_start.end() - 1);
    for (std::uint32_t gp = 0; gp < rows.size(); ++gp) {
      const Function& f = state_.function_at(rows[gp].function);
      std::span<const Value> key = f.table.key(rows[gp].offset);
      std::size_t n_in = std::min(f.input_sorts.size(), key.size());
      for (std::size_t j = 0; j < n_in; ++j)
        if (f.input_sorts[j]->is_eq_sort()) {
          std::uint64_t c = uf.find_root(key[j].bits);
          // A row with the same class twice needs one entry.
          if (fill[c] > parent_start[c] && parents[fill[c] - 1] == gp) continue;
          parents[fill[c]++] = gp;
        }
      (void)f;
    }
    for (std::size_t i = 0; i < n_ids; ++i) parent_count[i] = fill[i] - parent_start[i];
  }

  std::vector<TermId> children;
  // Evaluates one row; true when its class's entry changed.
  auto evaluate = [&](std::uint32_t gp) -> bool {
    ++evaluations_;
    const RowRef& r = rows[gp];
    const Function& f = state_.function_at(r.function);
    std::span<const Value> key = f.table.key(r.offset);
    Cost cost = f.decl.cost ? *f.decl.cost : 1;
    children.clear();
    std::size_t n_in = std::min(f.input_sorts.size(), key.size());
    for (std::size_t j = 0; j < n_in; ++j) {
      const SortRef& s = f.input_sorts[j];
      std::optional<ExtractedTerm> child;
      if (s->is_eq_sort()) {
        std::uint64_t c = uf.find_root(key[j].bits);
        if (!has_[c]) return false;
        child = ExtractedTerm{cost_[c], term_[c]};
      } else {
        child = s->extract_term(key[j], *this, dag);
        if (!child) return false;
      }
      children.push_back(child->term);
      cost = saturating_add(cost, child->cost);
    }
    std::uint64_t k = r.leader;
    if (has_[k] && cost_[k] <= cost) return false;
    has_[k] = 1;
    cost_[k] = cost;
    term_[k] = dag.app(f.name(), children);
    return true;
  };

  std::vector<std::uint32_t> queued_in(rows.size(), 0);  // pass + 1 in which a row is queued
  std::vector<std::uint32_t> next;                       // rows for the next pass
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> current;
  std::uint32_t pass = 0;
  auto mark_parents = [&](std::uint64_t cls, std::uint32_t at) {
    for (std::uint32_t i = parent_start[cls], e = parent_start[cls] + parent_count[cls]; i < e; ++i) {
      std::uint32_t q = parents[i];
      if (q > at) {
        if (queued_in[q] != pass + 1) {
          queued_in[q] = pass + 1;
          current.push(q);
        }
      } else if (queued_in[q] != pass + 2) {
        queued_in[q] = pass + 2;
        next.push_back(q);
      }
    }
  };
  // Polled once every kPollEvery row evaluations; true when refused.
  auto refused = [&] {
    if (evaluations_ % kPollEvery != 0) return false;
    if (auto p = poll_budget(); !p) refusal_ = std::move(p.error());
    return refusal_.has_value();
  };
  // The first pass visits every row.
  bool changed = false;
  for (std::uint32_t gp = 0; gp < rows.size(); ++gp) queued_in[gp] = 1;
  for (std::uint32_t gp = 0; gp < rows.size(); ++gp) {
    if (evaluate(gp)) {
      changed = true;
      mark_parents(rows[gp].leader, gp);
    }
    if (refused()) return;
  }
  passes_ = 1;
  while (changed) {
    ++pass;
    ++passes_;
    changed = false;
    for (std::uint32_t q : next) current.push(q);
    next.clear();
    for (std::uint32_t q : always)
      if (queued_in[q] != pass + 1) {
        queued_in[q] = pass + 1;
        current.push(q);
      }
    while (!current.empty()) {
      std::uint32_t gp = current.top();
      current.pop();
      if (evaluate(gp)) {
        changed = true;
        mark_parents(rows[gp].leader, gp);
      }
      if (refused()) return;
    }
  }
}

std::optional<ExtractedTerm> Extractor::best_term(Value v, TermDagAccess& dag, const SortRef& sort) {
  if (!sort->is_eq_sort()) return sort->extract_term(v, *this, dag);
  return entry(state_.unionfind.find_root(v.bits));
}

std::optional<ExtractedTerm> Extractor::entry(std::uint64_t leader) const {
  if (leader >= has_.size() || !has_[leader]) return std::nullopt;
  return ExtractedTerm{cost_[leader], term_[leader]};
}

std::optional<TermId> Extractor::term_from_node(const Function& f, std::span<const Value> inputs, TermDag& dag) {
  if (inputs.size() != f.input_sorts.size())
    internal_error("a row's inputs and its function's input sorts differ in number");
  std::vector<TermId> children;
  for (std::size_t j = 0; j < inputs.size(); ++j) {
    auto t = best_term(inputs[j], dag, f.input_sorts[j]);
    if (!t) return std::nullopt;
    children.push_back(t->term);
  }
  return dag.app(f.name(), children);
}

std::vector<std::uint32_t> State::extractable_functions() const {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < functions.size(); ++i)
    if (!function_at(static_cast<std::uint32_t>(i)).decl.unextractable) out.push_back(static_cast<std::uint32_t>(i));
  return out;
}

Result<ExtractedTerm> State::extract(Value value, TermDag& dag, const SortRef& sort) {
  Extractor ex(*this, dag);
  if (ex.refusal()) return std::unexpected(*ex.refusal());
  if (auto best = ex.best_term(value, dag, sort)) return *best;
  if (log_enabled(LogLevel::Error, kLogExtract)) {
    TSR_LOG(LogLevel::Error, kLogExtract, "No cost for {}", value_debug(value));
    for (const auto& [name, f] : functions) {
      const Table& t = f.table;
      for (std::size_t off = 0; off < t.offset_count(); ++off) {
        if (!t.is_live(off) || t.row(off).subsumed || t.row(off).value != value) continue;
        std::span<const Value> key = t.key(off);
        TSR_LOG(LogLevel::Error, kLogExtract, "Found unextractable function: {}", debug_string(name.str()));
        std::string inputs = "[";
        for (std::size_t j = 0; j < key.size(); ++j) inputs += (j ? ", " : "") + value_debug(key[j]);
        TSR_LOG(LogLevel::Error, kLogExtract, "Inputs: {}]", inputs);
        if (key.size() != f.input_sorts.size())
          internal_error("a row's inputs and its function's input sorts differ in number");
        std::string entries = "[";
        for (std::size_t j = 0; j < key.size(); ++j) {
          if (j) entries += ", ";
          std::optional<ExtractedTerm> e;
          if (f.input_sorts[j]->is_eq_sort()) e = ex.entry(unionfind.find_root(key[j].bits));
          entries += e ? fmt::format("Some(({}, {}))", e->cost, dag.to_string(e->term)) : std::string("None");
        }
        TSR_LOG(LogLevel::Error, kLogExtract, "{}]", entries);
      }
    }
  }
  return std::unexpected(EngineError(EngineError::ExtractError{value}));
}

Result<std::vector<TermId>> State::extract_variants(const SortRef& sort, Value value, std::size_t limit,
                                                    TermDag& dag) {
  Value target = unionfind.find_value(*sort, value);
  Extractor ex(*this, dag);
  if (ex.refusal()) return std::unexpected(*ex.refusal());
  std::vector<TermId> out;
  if (limit == 0) return out;
  for (std::uint32_t fi : ex.ctors()) {
    const Function& f = function_at(fi);
    if (!f.output_sort->is_eq_sort() || f.output_sort->name() != sort->name()) continue;
    const Table& t = f.table;
    for (std::size_t off = 0; off < t.offset_count(); ++off) {
      if (!t.is_live(off) || t.row(off).subsumed || t.row(off).value != target) continue;
      // A row whose inputs have no term yet gives no variant.
      if (auto term = ex.term_from_node(f, t.key(off), dag)) {
        out.push_back(*term);
        if (out.size() == limit) return out;
      }
    }
  }
  return out;
}

Result<TableListing> State::table_terms(Symbol name, std::size_t n) {
  std::uint32_t fi = function_index(name);
  if (fi == kNoFunction)
    return std::unexpected(EngineError(EngineError::TypeError{TypeError::UnboundFunction{name, Span::here()}}));
  const Function& f = function_at(fi);
  std::vector<std::uint32_t> offs;
  for (std::size_t off = 0; off < f.table.offset_count() && offs.size() < n; ++off)
    if (f.table.is_live(off)) offs.push_back(static_cast<std::uint32_t>(off));
  TableListing listing;
  if (offs.empty()) return listing;
  std::vector<SortRef> inputs = f.input_sorts;
  SortRef output = f.output_sort;
  std::vector<std::pair<std::vector<Value>, Value>> rows;
  for (std::uint32_t off : offs) {
    std::span<const Value> key = f.table.key(off);
    rows.emplace_back(std::vector<Value>(key.begin(), key.end()), f.table.row(off).value);
  }
  Extractor ex(*this, listing.dag);
  if (ex.refusal()) return std::unexpected(*ex.refusal());
  // A value without a term (an e-class whose only rows are subsumed or
  // unextractable) is reported as an extraction failure.
  auto term_of = [&](Value v, const SortRef& s) -> std::optional<TermId> {
    std::optional<ExtractedTerm> t =
        s->is_eq_sort() ? ex.best_term(v, listing.dag, s) : s->extract_term(v, ex, listing.dag);
    if (!t) return std::nullopt;
    return t->term;
  };
  for (auto& [key, out] : rows) {
    std::vector<TermId> children;
    std::size_t k = std::min(key.size(), inputs.size());
    for (std::size_t j = 0; j < k; ++j) {
      auto c = term_of(key[j], inputs[j]);
      if (!c) return std::unexpected(EngineError(EngineError::ExtractError{key[j]}));
      children.push_back(*c);
    }
    auto out_term = term_of(out, output);
    if (!out_term) return std::unexpected(EngineError(EngineError::ExtractError{out}));
    TermId call = listing.dag.app(name, children);
    listing.rows.emplace_back(call, *out_term);
  }
  return listing;
}

}  // namespace tessaryn::egraph::engine
