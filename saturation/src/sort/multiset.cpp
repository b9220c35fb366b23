/*
 * Implements multisets as interned bags of (element, count) pairs in ascending order, plus a
 * total. Operations that change a bag load it, rebuild it through an ordered std::map that sums
 * the counts of equal elements, and store the result under its own position. The same merging step
 * serves canonicalizing and mapping, where different elements can become one. Mapping also depends
 * on a function sort, which is looked up once, while the primitives are registered, so that sort
 * has to be declared first.
 */
#include "sort/multiset.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "sort/engine_access.h"
#include "sort/function.h"

namespace tessaryn::egraph {

using Vals = std::span<const Value>;
using Bag = MultiSetSort::Bag;

// Order matters here, and the ascending counts make it the same for equal bags. The total is mixed
// in last; an empty bag hashes to 0.
std::uint64_t Bag::hash() const {
  std::uint64_t h = 0;
  for (auto [v, c] : counts) {
    h = (((h << 5) | (h >> 59)) ^ v.bits) * 0x517cc1b727220a95ull;
    h = (((h << 5) | (h >> 59)) ^ c) * 0x517cc1b727220a95ull;
  }
  return (((h << 5) | (h >> 59)) ^ total) * 0x517cc1b727220a95ull;
}

std::span<const char* const> MultiSetSort::reserved_primitive_names() {
  static const char* const names[] = {"multiset-of",     "multiset-insert", "multiset-contains",
                                      "multiset-not-contains", "multiset-remove", "multiset-length",
                                      "multiset-sum",    "unstable-multiset-map"};
  return names;
}

std::expected<SortRef, TypeError> MultiSetSort::make_sort(TypeRegistry& reg, Symbol name,
                                                          const std::vector<ProgramExpr>& args) {
  auto element =
      declared_element_sort(reg, name, args, "MultiSet sort must have sort as argument. Got ",
                            "Multisets nested with other EqSort containers are not allowed");
  if (!element) return std::unexpected(std::move(element.error()));
  return std::make_shared<MultiSetSort>(name, std::move(*element));
}

namespace {

// Adds `count` occurrences of `v` to a bag being built in a map.
void add(std::map<Value, std::uint64_t>& m, Value v, std::uint64_t count) { m[v] += count; }

// The map iterates in ascending key order, which gives counts the order that binary search needs.
// The caller must pass the exact sum of the counts as total: it takes part in equality and hash,
// so a wrong one would split equal bags.
Bag from_map(const std::map<Value, std::uint64_t>& m, std::uint64_t total) {
  Bag b;
  b.counts.assign(m.begin(), m.end());
  b.total = total;
  return b;
}

}  // namespace

// The order of the words is lost: 5, 2, 5 gives counts (2,1),(5,2) and total 3.
Bag MultiSetSort::bag_of(std::vector<Value> words) {
  std::map<Value, std::uint64_t> m;
  for (Value w : words) add(m, w, 1);
  return from_map(m, words.size());
}

Value MultiSetSort::store_multiset(Bag b) const {
  return Value{multisets_.store(std::make_shared<const Bag>(std::move(b)))};
}

std::shared_ptr<const Bag> MultiSetSort::load_multiset(Value v) const { return multisets_.load(v.bits); }

// Elements that become equal have their counts added: when 5 becomes 2, (2,1),(5,2) turns into
// (2,3). The total stays 3, as merging loses no occurrence.
bool MultiSetSort::canonicalize(Value& v, UnionFindAccess& uf) const {
  auto bag = load_multiset(v);
  std::map<Value, std::uint64_t> m;
  bool changed = false;
  std::uint64_t total = 0;
  for (auto [x, c] : bag->counts) {
    Value y = x;
    // Called before the || so that each element is canonicalized even after one has changed.
    changed = element_->canonicalize(y, uf) || changed;
    total += c;
    add(m, y, c);
  }
  v = store_multiset(from_map(m, total));
  return changed;
}

std::vector<std::pair<SortRef, Value>> MultiSetSort::contained_values(Value v) const {
  std::vector<std::pair<SortRef, Value>> out;
  for (auto [x, c] : load_multiset(v)->counts)
    for (std::uint64_t i = 0; i < c; ++i) out.emplace_back(element_, x);
  return out;
}

// Emits one flat multiset-of call with a child per occurrence, so an element counted three times
// appears three times. If adding any child fails, the bag has no term.
std::optional<ExtractedTerm> MultiSetSort::extract_term(Value v, ExtractorAccess& ex, TermDagAccess& dag) const {
  auto bag = load_multiset(v);
  ExtractedChildren acc;
  for (auto [x, c] : bag->counts)
    for (std::uint64_t i = 0; i < c; ++i)
      if (!acc.add(x, element_, ex, dag)) return std::nullopt;
  return ExtractedTerm{acc.cost, dag.app(Symbol("multiset-of"), acc.children)};
}

std::string MultiSetSort::debug() const {
  return fmt::format("MultiSetSort {{ name: {}, element: {}, multisets: [{} multisets] }}", name_, element_->debug(),
                     multisets_.size());
}

void MultiSetSort::register_primitives(const SortRef& self, TypeRegistry& reg) const {
  auto ms = std::static_pointer_cast<const MultiSetSort>(self);
  SortRef e = element_;
  SortRef unit = reg.literal_sort(Literal::Kind::Unit);
  SortRef i64 = reg.literal_sort(Literal::Kind::Int);
  auto load = [ms](Value v) { return ms->load_multiset(v); };
  auto result = [ms](Bag b) { return some(ms->store_multiset(std::move(b))); };
  // Binary search that relies on the ascending order of counts; an absent element gives 0, which a
  // stored entry never has.
  auto count_of = [](const Bag& b, Value x) -> std::uint64_t {
    auto it = std::lower_bound(b.counts.begin(), b.counts.end(), x,
                               [](const auto& p, Value w) { return p.first < w; });
    return it != b.counts.end() && it->first == x ? it->second : 0;
  };
  auto to_map = [](const Bag& b) { return std::map<Value, std::uint64_t>(b.counts.begin(), b.counts.end()); };

  // No exact length is given, so UniformPrimitive::apply skips its count check and the call takes
  // a varying number of elements.
  reg.add_primitive(std::make_shared<UniformPrimitive>(Symbol("multiset-of"), std::nullopt, e, self,
                                                       [result](Vals v, EngineAccess*) {
                                                         return result(bag_of(std::vector<Value>(v.begin(), v.end())));
                                                       }));
  add_fixed(reg, Symbol("multiset-insert"), {self, e, self}, [load, result, to_map](Vals v, EngineAccess*) {
    auto b = load(v[0]);
    auto m = to_map(*b);
    add(m, v[1], 1);
    return result(from_map(m, b->total + 1));
  });
  add_fixed(reg, Symbol("multiset-contains"), {self, e, unit}, [load, count_of](Vals v, EngineAccess*) {
    return count_of(*load(v[0]), v[1]) > 0 ? some(unit_value()) : none();
  });
  add_fixed(reg, Symbol("multiset-not-contains"), {self, e, unit}, [load, count_of](Vals v, EngineAccess*) {
    return count_of(*load(v[0]), v[1]) == 0 ? some(unit_value()) : none();
  });
  // Takes away a single occurrence and has no result if the element is absent, so the total is at
  // least 1 when it is decremented.
  add_fixed(reg, Symbol("multiset-remove"), {self, e, self}, [load, result, to_map](Vals v, EngineAccess*) {
    auto b = load(v[0]);
    auto m = to_map(*b);
    auto it = m.find(v[1]);
    if (it == m.end()) return none();
    // An entry that reaches 0 must go: left in, it would make this bag differ from an equal one
    // built without the element.
    if (--it->second == 0) m.erase(it);
    return result(from_map(m, b->total - 1));
  });
  add_fixed(reg, Symbol("multiset-length"), {self, i64}, [load](Vals v, EngineAccess*) {
    return some(i64_value(static_cast<std::int64_t>(load(v[0])->total)));
  });
  // Picks the element with the smallest word, so the choice is the same each time for a given bag.
  // An empty bag is a run error, not a missing result.
  add_fixed(reg, Symbol("multiset-pick"), {self, e}, [load](Vals v, EngineAccess*) -> ApplyResult {
    auto b = load(v[0]);
    if (b->counts.empty()) return std::unexpected(RunError{"Cannot pick from an empty multiset"});
    return some(b->counts.front().first);
  });
  add_fixed(reg, Symbol("multiset-sum"), {self, self, self}, [load, result, to_map](Vals v, EngineAccess*) {
    auto a = load(v[0]), b = load(v[1]);
    // Copies the bag with more distinct elements and adds the other, which means fewer insertions.
    // Both lines test the same condition, so a tie still selects two different operands. (2,1)
    // plus (2,2),(7,1) gives (2,3),(7,1) with total 4.
    const Bag& small = a->counts.size() <= b->counts.size() ? *a : *b;
    const Bag& large = a->counts.size() <= b->counts.size() ? *b : *a;
    auto m = to_map(large);
    for (auto [x, c] : small.counts) add(m, x, c);
    return result(from_map(m, a->total + b->total));
  });

  // The map primitive needs a function sort from the element sort to itself,
  // declared before this multiset sort.
  std::shared_ptr<const FunctionSort> fsort;
  // Sorts are matched by name, and the first function sort that fits is used. Without one, the
  // function returns early and the map primitive is not added.
  for (const auto& [sort_name, sort] : reg.sorts) {
    auto f = sort_cast<FunctionSort>(sort);
    if (f && f->inputs().size() == 1 && f->inputs()[0]->name() == e->name() && f->output()->name() == e->name()) {
      fsort = f;
      break;
    }
  }
  if (!fsort) return;
  SortRef fref = std::static_pointer_cast<const EngineSort>(fsort);
  add_fixed(reg, Symbol("unstable-multiset-map"), {fref, self, self},
            [fsort, load, result](Vals v, EngineAccess* engine) -> ApplyResult {
              // apply_function evaluates the call on the engine, so without an engine this reports
              // an error.
              if (engine == nullptr)
                return std::unexpected(RunError{"`unstable-multiset-map` is not supported yet in facts."});
              auto b = load(v[1]);
              std::map<Value, std::uint64_t> m;
              for (auto [x, c] : b->counts) {
                // Called once per distinct element, not per occurrence; the count carries over to
                // the result. If 2 and 5 both map to 9, (2,1),(5,2) becomes (9,3), so the old
                // total still holds. The first failing call ends the mapping with its error.
                auto r = fsort->apply_function(*engine, v[0], std::span<const Value>(&x, 1));
                if (!r) return std::unexpected(std::move(r.error()));
                add(m, *r, c);
              }
              return result(from_map(m, b->total));
            });
}

}  // namespace tessaryn::egraph
