// The container sorts (Vec, Set, Map, MultiSet), the function sort and the
// eq sort.
#include <gtest/gtest.h>

#include "fakes.h"
#include "base/panic.h"
#include "pipeline.h"
#include "sort/base.h"
#include "sort/function.h"
#include "sort/map.h"
#include "sort/multiset.h"
#include "sort/set.h"
#include "sort/vec.h"

namespace container_sorts_test {

using namespace tessaryn::egraph;
using tessaryn::egraph::testing::FakeDag;
using tessaryn::egraph::testing::FakeEngine;
using tessaryn::egraph::testing::FakeExtractor;
using tessaryn::egraph::testing::FakeUnionFind;
using tessaryn::egraph::testing::Pipeline;

namespace {

// Runs the container primitives directly and checks the values they return, outside a whole
// saturation run. The fixture first feeds a small program through the pipeline, so that every test
// finds the declared sorts in its registry. A test then looks up a sort, resolves a primitive by
// its argument sorts and output sort, and applies it to raw values. The resulting values go to the
// sort's own canonicalize, load and extract_term, with the fake union-find, extractor and dag in
// place of the engine's. Results are mostly compared as values, so equal contents must give an
// equal value however they were built.
class Containers : public ::testing::Test {
 protected:
  Pipeline p;
  SortRef I, U, S, E;

  void SetUp() override {
    // The order matters: element sorts come before the containers that name them, and EFn comes
    // before Bag, because a multiset sort gets its map primitive only from a function sort that is
    // already declared.
    p.run(
        "(datatype E (Leaf i64) (Add E E))"
        "(sort IVec (Vec i64)) (sort EVec (Vec E)) (sort ISet (Set i64)) (sort ESet (Set E))"
        "(sort IMap (Map i64 String)) (sort EMap (Map E E))"
        "(sort EFn (UnstableFn (E) E)) (sort Bag (MultiSet E)) (sort IBag (MultiSet i64))");
    // A fatal failure here makes the test framework skip the test body, so no test goes on with
    // sorts that were never declared.
    ASSERT_EQ(p.error, "");
    I = sort("i64");
    U = sort("Unit");
    S = sort("String");
    E = sort("E");
  }
  SortRef sort(const char* name) { return p.registry.lookup_sort(Symbol(name)); }
  // `sorts` holds the argument sorts followed by the output sort, while `vals` holds the arguments
  // alone: vec-push resolves from {V, I, V} and takes two values. The two lists are not checked
  // against each other here, so a test can pass a wrong number of values on purpose. A null engine
  // makes the call look like one inside a query.
  ApplyResult call(const char* name, std::vector<SortRef> sorts, std::vector<Value> vals,
                   EngineAccess* engine = nullptr) {
    ResolvedCall c = ResolvedCall::resolve(Symbol(name), sorts, p.registry);
    const SpecializedPrimitive& sp = c.as_primitive();
    return sp.primitive->apply(vals, sp.input, sp.output, engine);
  }
  // Separates two kinds of absence. An error from the primitive fails the test, while a successful
  // result that holds no value comes back as nullopt, meaning the primitive is undefined for these
  // inputs. Tests that expect an error must therefore use `call`.
  std::optional<Value> value(const char* name, std::vector<SortRef> sorts, std::vector<Value> vals,
                             EngineAccess* engine = nullptr) {
    ApplyResult r = call(name, std::move(sorts), std::move(vals), engine);
    EXPECT_TRUE(r) << name;
    return r ? *r : std::nullopt;
  }
  static Value n(std::int64_t i) { return i64_value(i); }
  std::vector<std::int64_t> ints(const VecSort& v, Value x) {
    std::vector<std::int64_t> out;
    for (Value w : v.load(x)->items) out.push_back(value_i64(w));
    return out;
  }
};

}  // namespace

TEST_F(Containers, Vectors) {
  SortRef V = sort("IVec");
  auto vec = sort_cast<VecSort>(V);
  Value v12 = *value("vec-of", {I, I, V}, {n(1), n(2)});
  EXPECT_EQ(*value("vec-push", {V, I, V}, {*value("vec-of", {I, V}, {n(1)}), n(2)}), v12);
  Value empty = *value("vec-empty", {V}, {});
  EXPECT_EQ(*value("vec-of", {V}, {}), empty);
  // Popping an empty vector yields the empty vector again and not a missing value.
  EXPECT_EQ(*value("vec-pop", {V, V}, {empty}), empty);
  Value v123 = *value("vec-of", {I, I, I, V}, {n(1), n(2), n(3)});
  // Valid indices for three elements are 0 to 2. Index 3 and index -1 both give no value, and
  // neither is reported as an error.
  EXPECT_FALSE(value("vec-get", {V, I, I}, {v123, n(3)}));
  EXPECT_FALSE(value("vec-get", {V, I, I}, {v123, n(-1)}));
  EXPECT_EQ(value_i64(*value("vec-get", {V, I, I}, {v123, n(0)})), 1);
  EXPECT_EQ(*value("vec-append", {V, V, V}, {v12, *value("vec-of", {I, V}, {n(3)})}), v123);
  // Append takes any number of vectors, so with no arguments it must still produce the empty one.
  EXPECT_EQ(*value("vec-append", {V}, {}), empty);
  // Predicates answer by presence: a Unit value when the fact holds and no value when it does not.
  // The tests check the optional itself and never read the Unit.
  EXPECT_TRUE(value("vec-contains", {V, I, U}, {v12, n(2)}));
  EXPECT_FALSE(value("vec-not-contains", {V, I, U}, {v12, n(2)}));
  EXPECT_EQ(value_i64(*value("vec-length", {V, I}, {v123})), 3);
  EXPECT_EQ(ints(*vec, *value("vec-set", {V, I, I, V}, {v123, n(1), n(9)})), (std::vector<std::int64_t>{1, 9, 3}));
  EXPECT_EQ(ints(*vec, *value("vec-remove", {V, I, V}, {v123, n(0)})), (std::vector<std::int64_t>{2, 3}));
  EXPECT_FALSE(value("vec-set", {V, I, I, V}, {v123, n(3), n(9)}));
  EXPECT_FALSE(value("vec-remove", {V, I, V}, {v123, n(-1)}));
  FakeUnionFind uf;
  FakeExtractor ex(uf);
  FakeDag dag;
  auto t = V->extract_term(empty, ex, dag);
  ASSERT_TRUE(t);
  EXPECT_EQ(dag.text(t->term), "(vec-empty)");
  // A vector adds no cost of its own; its cost is the sum of its elements' costs, which is 0 here.
  EXPECT_EQ(t->cost, 0u);
  EXPECT_EQ(dag.text(V->extract_term(v12, ex, dag)->term), "(vec-of 1 2)");
  EXPECT_FALSE(V->is_eq_container_sort());
}

// The empty-container primitives take no values; any value is a broken
// invariant with its own assertion text, while the other primitives report a
// wrong argument count.
TEST_F(Containers, EmptyConstructorsAssertNoValues) {
  // Returns the text of the internal failure. If the call does not throw, the marker text below
  // makes the comparison fail readably.
  auto message = [&](const char* name, std::vector<SortRef> sorts, std::vector<Value> vals) -> std::string {
    try {
      call(name, std::move(sorts), std::move(vals));
    } catch (const tessaryn::InternalFailure& f) {
      return f.what();
    }
    return "<no failure>";
  };
  for (const char* c : {"IVec", "ISet", "IMap"}) {
    SortRef C = sort(c);
    const char* empty = std::string(c) == "IVec" ? "vec-empty" : std::string(c) == "ISet" ? "set-empty" : "map-empty";
    // The sort list names only the output, so the call resolves as one without arguments and then
    // receives one value too many.
    EXPECT_EQ(message(empty, {C}, {n(1)}), "assertion failed: values.is_empty()") << empty;
  }
  SortRef V = sort("IVec");
  EXPECT_EQ(message("vec-push", {V, I, V}, {*value("vec-empty", {V}, {})}), "wrong number of arguments");
}

TEST_F(Containers, EqElementsCanonicalizeAndExtract) {
  SortRef V = sort("EVec");
  EXPECT_TRUE(V->is_eq_container_sort());
  FakeUnionFind uf;
  std::uint64_t a = uf.make(), b = uf.make();
  Value v = *value("vec-of", {E, E, V}, {Value{a}, Value{b}});
  // The first argument of unite becomes the leader, so canonicalizing [a, b] gives [a, a].
  uf.unite(a, b);
  Value c = v;
  // canonicalize rewrites the value it is given by reference and returns whether anything changed.
  // `v` keeps the old vector for the comparison below, and the second call returns false because
  // every element is already a leader.
  EXPECT_TRUE(V->canonicalize(c, uf));
  EXPECT_NE(c, v);
  EXPECT_FALSE(V->canonicalize(c, uf));
  std::vector<SortRef> visited;
  V->for_each_eq_value(c, [&](const SortRef& s, Value) { visited.push_back(s); });
  // The visitor runs once per element and not once per distinct class: both elements are now the
  // same leader, yet two visits are expected.
  EXPECT_EQ(visited.size(), 2u);
  FakeExtractor ex(uf);
  FakeDag dag;
  EXPECT_FALSE(V->extract_term(v, ex, dag));  // no term for the classes yet
  ex.define(a, 2, dag.add_literal(Literal::of_string(Symbol("a"))));
  std::uint64_t d = uf.make();
  ex.define(d, 3, dag.add_literal(Literal::of_string(Symbol("d"))));
  Value ad = *value("vec-of", {E, E, V}, {Value{a}, Value{d}});
  auto t = V->extract_term(ad, ex, dag);
  ASSERT_TRUE(t);
  // The sum of the elements' costs, 2 for a and 3 for d.
  EXPECT_EQ(t->cost, 5u);
  EXPECT_EQ(dag.text(t->term), "(vec-of \"a\" \"d\")");
  // "rebuild" needs the engine; inside a query it has no value.
  EXPECT_FALSE(value("rebuild", {V, V}, {v}));
  FakeEngine engine(p.registry);
  std::uint64_t x = engine.uf.make(), y = engine.uf.make(), z = engine.uf.make();
  (void)x;
  // Here z leads, so [y, z] must come back as [z, z]. These ids belong to the engine's own
  // union-find and have nothing to do with `uf` above.
  engine.uf.unite(z, y);
  Value w = *value("vec-of", {E, E, V}, {Value{y}, Value{z}});
  Value rebuilt = *value("rebuild", {V, V}, {w}, &engine);
  EXPECT_EQ(sort_cast<VecSort>(V)->load(rebuilt)->items, (std::vector<Value>{Value{z}, Value{z}}));
}

TEST_F(Containers, Sets) {
  SortRef St = sort("ISet");
  auto set = sort_cast<SetSort>(St);
  Value empty = *value("set-empty", {St}, {});
  EXPECT_EQ(*value("set-of", {St}, {}), empty);
  // Duplicates collapse and order is dropped: 3, 1, 3 becomes the set of 1 and 3, equal to the one
  // built by two inserts and of length 2.
  Value s13 = *value("set-of", {I, I, I, St}, {n(3), n(1), n(3)});
  Value built = *value("set-insert", {St, I, St}, {*value("set-insert", {St, I, St}, {empty, n(1)}), n(3)});
  EXPECT_EQ(s13, built);
  EXPECT_EQ(value_i64(*value("set-length", {St, I}, {s13})), 2);
  // Members order by unsigned word: 5 before -1.
  Value neg = *value("set-of", {I, I, St}, {n(-1), n(5)});
  EXPECT_EQ(value_i64(*value("set-get", {St, I, I}, {neg, n(0)})), 5);
  // As an unsigned 64-bit word -1 is 18446744073709551615, the largest there is, so it takes the
  // last index. The extracted term below follows the same order.
  EXPECT_EQ(value_i64(*value("set-get", {St, I, I}, {neg, n(1)})), -1);
  EXPECT_FALSE(value("set-get", {St, I, I}, {neg, n(-1)}));
  EXPECT_FALSE(value("set-get", {St, I, I}, {neg, n(2)}));
  // Removing an absent member is not a failure: the same set comes back. Removing an absent
  // element from a multiset, by contrast, gives no value.
  EXPECT_EQ(*value("set-remove", {St, I, St}, {s13, n(7)}), s13);
  EXPECT_EQ(*value("set-insert", {St, I, St}, {s13, n(1)}), s13);
  EXPECT_EQ(*value("set-union", {St, St, St}, {s13, s13}), s13);
  Value s1 = *value("set-of", {I, St}, {n(1)});
  EXPECT_EQ(*value("set-diff", {St, St, St}, {s13, *value("set-of", {I, St}, {n(3)})}), s1);
  EXPECT_EQ(*value("set-intersect", {St, St, St}, {s13, s1}), s1);
  EXPECT_TRUE(value("set-contains", {St, I, U}, {s13, n(3)}));
  EXPECT_FALSE(value("set-not-contains", {St, I, U}, {s13, n(3)}));
  FakeUnionFind uf;
  FakeExtractor ex(uf);
  FakeDag dag;
  auto t = St->extract_term(neg, ex, dag);
  EXPECT_EQ(dag.text(t->term), "(set-of 5 -1)");
  EXPECT_EQ(t->cost, 2u);
  Value copy = neg;
  // Integers have no classes, so a set of them is never rewritten, whatever the union-find holds.
  EXPECT_FALSE(St->canonicalize(copy, uf));
  EXPECT_EQ(copy, neg);
  (void)set;

  SortRef Es = sort("ESet");
  std::uint64_t a = uf.make(), b = uf.make();
  Value eab = *value("set-of", {E, E, Es}, {Value{a}, Value{b}});
  uf.unite(a, b);
  EXPECT_TRUE(Es->canonicalize(eab, uf));
  // Both members map to the leader a, and the set must be rebuilt without the duplicate, so its
  // size drops from 2 to 1.
  EXPECT_EQ(sort_cast<SetSort>(Es)->load(eab)->items.size(), 1u);
}

TEST_F(Containers, Maps) {
  SortRef M = sort("IMap");
  auto str = [](const char* s) { return string_value(Symbol(s)); };
  Value empty = *value("map-empty", {M}, {});
  Value m1 = *value("map-insert", {M, I, S, M}, {empty, n(1), str("one")});
  // Inserting under an existing key replaces the binding in the new map only; m1 still binds 1 to
  // "one", which the checks below rely on.
  Value m1b = *value("map-insert", {M, I, S, M}, {m1, n(1), str("uno")});
  EXPECT_EQ(value_string(*value("map-get", {M, I, S}, {m1b, n(1)})).str(), "uno");
  EXPECT_EQ(*value("map-insert", {M, I, S, M}, {m1, n(1), str("one")}), m1);
  EXPECT_FALSE(value("map-get", {M, I, S}, {m1, n(2)}));
  EXPECT_EQ(*value("map-remove", {M, I, M}, {m1, n(2)}), m1);
  EXPECT_EQ(*value("map-remove", {M, I, M}, {m1, n(1)}), empty);
  EXPECT_TRUE(value("map-contains", {M, I, U}, {m1, n(1)}));
  EXPECT_TRUE(value("map-not-contains", {M, I, U}, {m1, n(2)}));
  EXPECT_EQ(value_i64(*value("map-length", {M, I}, {m1})), 1);
  Value m12 = *value("map-insert", {M, I, S, M}, {m1, n(2), str("two")});
  FakeUnionFind uf;
  FakeExtractor ex(uf);
  FakeDag dag;
  auto t = M->extract_term(m12, ex, dag);
  // The smallest key ends up outermost, because the term inserts the bindings from the last key to
  // the first. The cost of 4 is one for each of the two keys and two values; map-insert and
  // map-empty add nothing.
  EXPECT_EQ(dag.text(t->term), "(map-insert (map-insert (map-empty) 2 \"two\") 1 \"one\")");
  EXPECT_EQ(t->cost, 4u);

  // Keys 3 and 7 become one: the binding of 7 survives.
  SortRef Em = sort("EMap");
  std::vector<std::uint64_t> ids;
  // Eight classes are made so that the ids 0, 1, 3 and 7, written as plain numbers below, exist in
  // the union-find.
  for (int i = 0; i < 8; ++i) ids.push_back(uf.make());
  Value em = *value("map-empty", {Em}, {});
  em = *value("map-insert", {Em, E, E, Em}, {em, Value{3}, Value{0}});
  em = *value("map-insert", {Em, E, E, Em}, {em, Value{7}, Value{1}});
  uf.unite(3, 7);
  EXPECT_TRUE(Em->canonicalize(em, uf));
  auto pairs = sort_cast<MapSort>(Em)->load(em)->items;
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, Value{3});
  // The values 0 and 1 were never united, so this tells which binding won: 7's value survives,
  // stored under the leader key 3.
  EXPECT_EQ(pairs[0].second, Value{1});
}

// A sort's type-erased handle is the same object, shares its ownership and
// carries the concrete type, so a SortRef casts back to a MapSort exactly when
// it is one.
TEST_F(Containers, TypeErasedHandlesCastBackToTheirConcreteSort) {
  struct Case {
    const char* name;
    std::type_index type;
    const char* key;    // a map sort's key and value sort names; nullptr otherwise
    const char* value;
  };
  const Case cases[] = {
      {"IMap", typeid(MapSort), "i64", "String"},
      {"EMap", typeid(MapSort), "E", "E"},
      {"ISet", typeid(SetSort), nullptr, nullptr},
      {"IVec", typeid(VecSort), nullptr, nullptr},
      {"Bag", typeid(MultiSetSort), nullptr, nullptr},
      {"EFn", typeid(FunctionSort), nullptr, nullptr},
      {"E", typeid(EqSort), nullptr, nullptr},
      {"i64", typeid(I64Sort), nullptr, nullptr},
      {"String", typeid(StringSort), nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SortRef s = sort(c.name);
    ASSERT_TRUE(s) << c.name;
    // The registry and other sorts may own the sort too, so only changes relative to this count
    // mean anything.
    const long owners = s.use_count();
    AnySort any = EngineSort::as_any(s);
    EXPECT_EQ(any.type, c.type) << c.name;
    // Casting to `const void*` dynamically yields the address of the complete object, so the
    // comparison does not depend on where the base class lies within it.
    EXPECT_EQ(any.object.get(), dynamic_cast<const void*>(s.get())) << c.name;
    EXPECT_EQ(s.use_count(), owners + 1) << c.name;  // shared, not copied
    auto map = sort_cast<MapSort>(any);
    // This must be fatal: a cast that wrongly succeeded would lead the block below to compare
    // against a null name.
    ASSERT_EQ(map != nullptr, c.key != nullptr) << c.name;
    EXPECT_EQ(sort_cast<MapSort>(s) != nullptr, c.key != nullptr) << c.name;
    if (map) {
      EXPECT_EQ(static_cast<const EngineSort*>(map.get()), s.get());
      EXPECT_EQ(map->name().str(), c.name);
      EXPECT_EQ(map->key()->name().str(), c.key);
      EXPECT_EQ(map->value()->name().str(), c.value);
    }
    // Both `any` and `map` hold a share of the sort, so both must let go before the count can
    // return to its start. `std::type_index` has no default constructor, so the emptied handle
    // needs some type.
    any = AnySort{nullptr, typeid(void)};
    map.reset();
    EXPECT_EQ(s.use_count(), owners) << c.name;
  }
  // The registry finds a built-in sort by its type through the same handle.
  EXPECT_EQ(get_sort_i64(p.registry), sort_cast<I64Sort>(I));
  EXPECT_EQ(static_cast<const EngineSort*>(get_sort_string(p.registry).get()), S.get());
  EXPECT_FALSE(sort_cast<MapSort>(SortRef{}));
}

TEST_F(Containers, MultiSets) {
  SortRef Bg = sort("IBag");
  Value a = n(1), b = n(2);
  Value empty = *value("multiset-of", {Bg}, {});
  EXPECT_EQ(value_i64(*value("multiset-length", {Bg, I}, {empty})), 0);
  Value aba = *value("multiset-of", {I, I, I, Bg}, {a, b, a});
  EXPECT_EQ(aba, *value("multiset-of", {I, I, I, Bg}, {b, a, a}));
  EXPECT_EQ(aba, *value("multiset-insert", {Bg, I, Bg}, {*value("multiset-of", {I, I, Bg}, {a, b}), a}));
  EXPECT_EQ(value_i64(*value("multiset-length", {Bg, I}, {aba})), 3);
  // Each removal takes away one occurrence: 1, 1, 2 becomes 1, 2 and then just 2.
  Value ab = *value("multiset-remove", {Bg, I, Bg}, {aba, a});
  EXPECT_EQ(value_i64(*value("multiset-length", {Bg, I}, {ab})), 2);
  Value just_b = *value("multiset-remove", {Bg, I, Bg}, {ab, a});
  EXPECT_FALSE(value("multiset-contains", {Bg, I, U}, {just_b, a}));
  EXPECT_TRUE(value("multiset-not-contains", {Bg, I, U}, {just_b, a}));
  EXPECT_FALSE(value("multiset-remove", {Bg, I, Bg}, {just_b, a}));
  // A sum adds the counts and does not merge like a set union, so 3 and 3 elements give 6.
  Value twice = *value("multiset-sum", {Bg, Bg, Bg}, {aba, aba});
  EXPECT_EQ(value_i64(*value("multiset-length", {Bg, I}, {twice})), 6);
  EXPECT_EQ(value_i64(*value("multiset-pick", {Bg, I}, {aba})), 1);
  // Picking from an empty multiset is an error and not merely a missing value, hence `call`.
  ApplyResult pick = call("multiset-pick", {Bg, I}, {empty});
  ASSERT_FALSE(pick);
  EXPECT_EQ(pick.error().message, "Cannot pick from an empty multiset");
  FakeUnionFind uf;
  FakeExtractor ex(uf);
  FakeDag dag;
  auto t = Bg->extract_term(empty, ex, dag);
  EXPECT_EQ(dag.text(t->term), "(multiset-of)");
  EXPECT_EQ(t->cost, 0u);
  EXPECT_EQ(dag.text(Bg->extract_term(aba, ex, dag)->term), "(multiset-of 1 1 2)");
  // Contained values repeat by count, so 1, 1, 2 gives three values and not two.
  EXPECT_EQ(Bg->contained_values(aba).size(), 3u);

  // Merged elements add their counts.
  SortRef Eb = sort("Bag");
  std::uint64_t x = uf.make(), y = uf.make();
  Value xy = *value("multiset-of", {E, E, Eb}, {Value{x}, Value{y}});
  uf.unite(x, y);
  Value c = xy;
  EXPECT_TRUE(Eb->canonicalize(c, uf));
  EXPECT_NE(c, xy);
  auto bag = sort_cast<MultiSetSort>(Eb)->load_multiset(c);
  ASSERT_EQ(bag->counts.size(), 1u);
  EXPECT_EQ(bag->counts[0].second, 2u);
  // `total` counts elements with their repeats, so merging x and y leaves it at 2 while the
  // distinct entries drop from two to one.
  EXPECT_EQ(bag->total, 2u);
}

TEST_F(Containers, MultisetMapNeedsAnEarlierFunctionSort) {
  // Bag was declared after EFn: it has the map primitive; IBag has none.
  EXPECT_EQ(p.registry.lookup_primitives(Symbol("unstable-multiset-map"))->size(), 1u);
  // The reverse declaration order, in a registry of its own. Declaring TFn later does not add the
  // primitive to TBag, and the lookup then gives a null pointer and not an empty list.
  Pipeline q;
  q.run("(datatype T (K)) (sort TBag (MultiSet T)) (sort TFn (UnstableFn (T) T))");
  ASSERT_EQ(q.error, "");
  EXPECT_EQ(q.registry.lookup_primitives(Symbol("unstable-multiset-map")), nullptr);
  SortRef F = sort("EFn"), Bg = sort("Bag");
  ApplyResult in_query = call("unstable-multiset-map", {F, Bg, Bg}, {Value{0}, Value{0}});
  // A function value and an empty bag are needed for a real call; without an
  // engine the call is refused before anything is read.
  ASSERT_FALSE(in_query);
  EXPECT_EQ(in_query.error().message, "`unstable-multiset-map` is not supported yet in facts.");
}

TEST_F(Containers, FunctionValues) {
  SortRef F = sort("EFn");
  auto fsort = sort_cast<FunctionSort>(F);
  EXPECT_TRUE(F->is_eq_container_sort());
  // Typing: "Add" with one captured argument fits (E) -> E.
  Pipeline& q = p;
  EXPECT_EQ(q.type_error("(let x (Leaf 1)) (let f1 (unstable-fn \"Add\" x))"), "");
  // The let above stays declared after the type check, and its inferred sort is the function sort
  // that matches what remains of Add once x is captured.
  EXPECT_EQ(q.registry.lookup_global(Symbol("f1"))->name().str(), "EFn");
  // The first 36 characters cover the position, the expression and the first word of the message;
  // the rest is not fixed here.
  EXPECT_EQ(q.type_error("(let f0 (unstable-fn \"Add\"))").substr(0, 36), "In 1:9-27: (unstable-fn \"Add\")\nArity");
  EXPECT_EQ(Pipeline().type_error("(datatype E (Add E E) (Leaf i64)) (sort G (UnstableFn (E) i64))"
                                  "(let x (Leaf 1)) (let g (unstable-fn \"Add\" x))"),
            "Function type mismatch: expected E => i64, actual E => E");

  // Values: equal records are one value; the name's string leads the term.
  Value x{3};
  Value add = *value("unstable-fn", {S, E, F}, {string_value(Symbol("Add")), x});
  EXPECT_EQ(*value("unstable-fn", {S, E, F}, {string_value(Symbol("Add")), x}), add);
  FakeUnionFind uf;
  // Makes the ids 0 to 3, since x is the plain id 3.
  for (int i = 0; i < 4; ++i) uf.make();
  FakeExtractor ex(uf);
  FakeDag dag;
  ex.define(3, 2, dag.add_literal(Literal::of_string(Symbol("x"))));
  auto t = F->extract_term(add, ex, dag);
  ASSERT_TRUE(t);
  EXPECT_EQ(dag.text(t->term), "(unstable-fn \"Add\" \"x\")");
  // The name costs 1 and the captured x costs 2; without captured arguments only the 1 remains, as
  // below.
  EXPECT_EQ(t->cost, 3u);
  Value bare = *value("unstable-fn", {S, F}, {string_value(Symbol("Leaf"))});
  t = F->extract_term(bare, ex, dag);
  EXPECT_EQ(dag.text(t->term), "(unstable-fn \"Leaf\")");
  EXPECT_EQ(t->cost, 1u);
  // Captured costs add up with saturation.
  FunctionSort::Accumulator acc;
  // One below the maximum, so adding the cost of 5 would overflow unless the sum saturates.
  acc.cost = std::numeric_limits<Cost>::max() - 1;
  ex.define(2, 5, dag.add_literal(Literal::unit()));
  auto sat = FunctionSort::extract_arguments({{E, Value{2}}}, acc, ex, dag);
  EXPECT_EQ(sat->cost, std::numeric_limits<Cost>::max());
  // Class 1 has no term defined, so the whole extraction gives nothing and not a partial argument
  // list.
  EXPECT_FALSE(FunctionSort::extract_arguments({{E, Value{1}}}, acc, ex, dag));
  // Canonicalisation rewrites the captured argument.
  uf.unite(0, 3);
  // The copy is canonicalized, so `add` itself still captures 3, which the application below
  // depends on.
  Value c = add;
  EXPECT_TRUE(F->canonicalize(c, uf));
  EXPECT_NE(c, add);

  // Application: without an engine it is refused; with one, the call of the
  // named function on the captured and given arguments is evaluated.
  ApplyResult in_query = call("unstable-app", {F, E, E}, {add, Value{1}});
  ASSERT_FALSE(in_query);
  EXPECT_EQ(in_query.error().message, "`unstable-app` is not supported yet in facts.");
  FakeEngine engine(p.registry);
  std::string seen;
  // Stands in for evaluation: it records the call that was built and checks that the captured
  // argument and the given one are both bound.
  engine.eval = [&](const ResolvedExpr& e, const std::vector<ResolvedVar>& binding, std::span<const Value> vals)
      -> std::expected<Value, RunError> {
    seen = text_of(e) + " " + (e.head.is_func() ? "func" : "prim");
    EXPECT_EQ(binding.size(), 2u);
    EXPECT_EQ(binding[0].name.str(), "__arg_0");
    // Encodes the argument order in the result: captured 3 and given 1 make 3 * 10 + 1 = 31, while
    // swapped arguments would make 13.
    return Value{vals[0].bits * 10 + vals[1].bits};
  };
  EXPECT_EQ(value("unstable-app", {F, E, E}, {add, Value{1}}, &engine)->bits, 31u);
  EXPECT_EQ(seen, "(Add __arg_0 __arg_1) func");
  EXPECT_TRUE(FunctionSort::argument_expressions({}).empty());
}

TEST_F(Containers, Declarations) {
  struct Case {
    const char* program;
    // An empty text means the declaration is accepted. The leading position counts columns from 1
    // and includes the last one, while the ranges inside a printed Call or Var count from 0 and
    // exclude the end: (Vec E) in the B3 case is 20-26 in the one and 19..26 in the other.
    const char* error;
  };
  // All cases run on the same pipeline, so an accepted sort stays declared and its name cannot be
  // accepted again. VV appears twice because the first declaration is refused, which leaves the
  // name free for the second.
  const Case cases[] = {
      {"(sort V (Vec Foo))", "In 1:14-16: Foo\nUndefined sort Foo"},
      {"(sort VV (Vec EVec))",
       "In 1:15-18: EVec\nSort VV definition is disallowed: Vectors nested with other EqSort containers are not allowed"},
      {"(sort VV (Vec IVec))", ""},
      {"(sort S2 (Set ESet))",
       "In 1:15-18: ESet\nSort S2 definition is disallowed: Sets nested with other EqSort containers are not allowed"},
      {"(sort S3 (Set ISet))", ""},
      {"(sort M2 (Map i64 ISet))",
       "In 1:19-22: ISet\nSort M2 definition is disallowed: Maps nested with other EqSort containers are not allowed"},
      {"(sort M3 (Map ISet i64))", ""},
      {"(sort M4 (Map A B))", "In 1:15-15: A\nUndefined sort A"},
      {"(sort B2 (MultiSet EVec))",
       "In 1:20-23: EVec\nSort B2 definition is disallowed: Multisets nested with other EqSort containers are not allowed"},
      {"(sort B3 (MultiSet (Vec E)))",
       "In 1:20-26: (Vec E)\nSort B3 definition is disallowed: MultiSet sort must have sort as argument. Got "
       "[Call(19..26, Vec, [Var(24..25, E)])]"},
      {"(sort B4 (MultiSet IBag))", ""},
      {"(sort F0 (UnstableFn () i64))", ""},
      {"(sort G1 (UnstableFn i64 i64))",
       "In 1:22-24: i64\nSort G1 definition is disallowed: function sort must be called with list of input sorts"},
      {"(sort G2 (UnstableFn (i64)))",
       "In 1:22-26: (i64)\nSort G2 definition is disallowed: function sort must be called with list of input args and "
       "output sort"},
      {"(sort G3 (UnstableFn (i64 Foo Bar) i64))", "In 1:22-34: (i64 Foo Bar)\nUndefined sort Foo"},
  };
  for (const Case& c : cases) EXPECT_EQ(p.type_error(c.program), c.error) << c.program;
}

TEST(EqSort, CanonicalizeAndExtract) {
  EqSort e(Symbol("Expr"));
  FakeUnionFind uf;
  std::uint64_t a = uf.make(), b = uf.make();
  Value v{a};
  EXPECT_FALSE(e.canonicalize(v, uf));
  // b is named first and so leads, which makes the value a change to b.
  uf.unite(b, a);
  EXPECT_TRUE(e.canonicalize(v, uf));
  EXPECT_EQ(v, Value{b});
  // A value of an eq sort is a class itself and not a container, so it contains nothing.
  EXPECT_TRUE(e.contained_values(v).empty());
  FakeExtractor ex(uf);
  FakeDag dag;
  try {
    // Terms for classes come from the extractor's table and not from the sort, so asking the sort
    // directly is an internal failure whose text names the sort.
    e.extract_term(v, ex, dag);
    ADD_FAILURE() << "extract_term of an eq sort must fail";
  } catch (const tessaryn::InternalFailure& f) {
    EXPECT_STREQ(f.what(), "not implemented: No extract_term for EqSort Expr");
  }
  EXPECT_EQ(e.debug(), "EqSort { name: Expr }");
}

}  // namespace container_sorts_test
