// The runtime's data structures on their own: union-find, function tables,
// the term DAG and run reports.
#include <gtest/gtest.h>

#include <limits>

#include "engine/report.h"
#include "engine/table.h"
#include "engine/termdag.h"
#include "engine/unionfind.h"
#include "base/panic.h"

namespace engine_structures_test {

using namespace tessaryn::egraph;
using namespace tessaryn::egraph::engine;

namespace {

// Each word becomes one Value of the key, so the number of words has to match the arity the Table
// was made with.
std::vector<Value> key(std::initializer_list<std::uint64_t> ws) {
  std::vector<Value> out;
  for (std::uint64_t w : ws) out.push_back(Value{w});
  return out;
}

}  // namespace

TEST(UnionFind, FindShortensToTheGreatGrandparent) {
  UnionFind uf;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(uf.make_set(), static_cast<std::uint64_t>(i));
  // Equal classes unite under the first argument: pairs, then fours, eights
  // and sixteen, which leaves the path 15 -> 14 -> 12 -> 8 -> 0.
  for (std::uint64_t step = 1; step < 16; step *= 2)
    for (std::uint64_t i = 0; i < 16; i += 2 * step) uf.unite(i, i + step);
  // These reads happen before any find, so they also rely on parent reporting the stored link
  // without shortening the path.
  ASSERT_EQ(uf.parent(15), 14u);
  ASSERT_EQ(uf.parent(14), 12u);
  ASSERT_EQ(uf.parent(12), 8u);
  ASSERT_EQ(uf.parent(8), 0u);
  EXPECT_EQ(uf.find(15), 0u);
  // Every node walked is pointed at its great-grandparent (or the root).
  EXPECT_EQ(uf.parent(15), 8u);
  // One find does not flatten the whole path. 15 now jumps to 8 and 12 to 0, but 14 keeps its old
  // link, so the walk from 15 shrinks from four links to two.
  EXPECT_EQ(uf.parent(14), 12u);
  EXPECT_EQ(uf.parent(12), 0u);
  EXPECT_EQ(uf.parent(8), 0u);
  EXPECT_EQ(uf.class_size(0), 16u);
  // Ids run from 0 to 15, so 16 is the first one that was never made. Asking for it throws and
  // does not create a set.
  EXPECT_THROW(uf.find(16), tessaryn::InternalFailure);
}

TEST(UnionFind, TheLargerClassKeepsItsRoot) {
  UnionFind uf;
  for (int i = 0; i < 4; ++i) uf.make_set();
  // The two classes are the same size here, so the first argument wins and 2 becomes the root of
  // {2, 3}.
  uf.unite(2, 3);
  // A singleton united into a pair: the pair's root stays, whatever the
  // argument order, so a hub class is never re-parented by small ones.
  EXPECT_EQ(uf.union_and_stage(0, 2, Symbol("S")), 2u);
  EXPECT_EQ(uf.parent(0), 2u);
  uf.promote_staged_ids();
  // The staged id is the root that lost, 0, filed under the symbol passed to the union. It can be
  // read as recent because promote_staged_ids ran first.
  EXPECT_EQ(uf.recent_ids(Symbol("S")), std::vector<std::uint64_t>{0});
  EXPECT_EQ(uf.class_size(2), 3u);
}

// Follows a union through both stages: ids that lose their root are staged under a symbol, become
// recent at the next promotion and are dropped by the one after.
TEST(UnionFind, UnionKeepsTheFirstRootAndStagesTheOther) {
  UnionFind uf;
  for (int i = 0; i < 6; ++i) uf.make_set();
  Symbol s("S"), t("T");
  EXPECT_EQ(uf.union_and_stage(5, 3, s), 5u);  // the larger id may be the root
  EXPECT_EQ(uf.parent(3), 5u);
  EXPECT_EQ(uf.union_and_stage(1, 2, t), 1u);
  EXPECT_EQ(uf.n_unions(), 2u);
  // Already one class: nothing re-parented, nothing staged.
  EXPECT_EQ(uf.union_and_stage(3, 5, s), 5u);
  // An id united with itself returns its own root and takes the same early way out as two ids
  // already in one class.
  EXPECT_EQ(uf.union_and_stage(4, 4, s), 4u);
  EXPECT_EQ(uf.n_unions(), 2u);
  // The union of 5 and 3 has been staged by now, but staged ids stay out of the recent lists until
  // they are promoted.
  EXPECT_TRUE(uf.recent_ids(s).empty());
  uf.promote_staged_ids();
  EXPECT_EQ(uf.recent_ids(s), std::vector<std::uint64_t>{3});
  EXPECT_EQ(uf.recent_ids(t), std::vector<std::uint64_t>{2});
  EXPECT_TRUE(uf.recent_ids(Symbol("U")).empty());
  // Promotion empties the staged lists, so an id is not handed out again by the second promotion
  // below.
  for (const auto& [name, ids] : uf.staged()) EXPECT_TRUE(ids.empty());
  uf.promote_staged_ids();
  EXPECT_FALSE(uf.has_recent());
  // The names move to the staged side with empty lists.
  EXPECT_EQ(uf.staged().size(), 2u);
  EXPECT_TRUE(uf.recent_ids(s).empty());
}

// Walks one key through its life. Rows are appended and marked stale, not overwritten, so
// offset_count grows while len counts the live rows.
TEST(Table, InsertReplaceRemove) {
  Table t(1);
  t.insert(key({1}), Value{10}, 1);
  EXPECT_EQ(t.offset_count(), 1u);
  // The same output for a live, unsubsumed row changes nothing.
  t.insert(key({1}), Value{10}, 2);
  EXPECT_EQ(t.offset_count(), 1u);
  EXPECT_EQ(t.row(0).timestamp, 1u);
  // A new output retires the row and appends one.
  t.insert(key({1}), Value{11}, 2);
  EXPECT_EQ(t.offset_count(), 2u);
  // The retired row keeps its place and records the timestamp of the insert that replaced it.
  EXPECT_EQ(t.row(0).stale_at, 2u);
  EXPECT_EQ(t.get(key({1}))->value, Value{11});
  // The same output on a subsumed row appends a fresh subsumed row.
  t.get(key({1}))->subsumed = true;
  t.insert(key({1}), Value{11}, 3);
  EXPECT_EQ(t.offset_count(), 3u);
  EXPECT_TRUE(t.row(2).subsumed);
  EXPECT_EQ(t.row(2).timestamp, 3u);
  // Three rows are stored by now, for the outputs 10, 11 and the subsumed 11, but just the last is
  // live.
  EXPECT_EQ(t.len(), 1u);
  EXPECT_TRUE(t.remove(key({1}), 4));
  // The second remove finds no live row for the key and reports that by returning false.
  EXPECT_FALSE(t.remove(key({1}), 4));
  EXPECT_EQ(t.len(), 0u);
  EXPECT_EQ(t.get(key({1})), nullptr);
  // A remove does not raise max_ts (3); an insert below it is refused.
  EXPECT_THROW(t.insert(key({2}), Value{1}, 2), tessaryn::InternalFailure);
}

// With no key columns, the empty key equals itself on each insert, so the second one replaces the
// output of the first.
TEST(Table, ArityZeroHasOneKey) {
  Table t(0);
  t.insert({}, Value{1}, 0);
  t.insert({}, Value{2}, 1);
  EXPECT_EQ(t.len(), 1u);
  EXPECT_EQ(t.get({})->value, Value{2});
}

TEST(Table, RehashKeepsLiveRowsInOrder) {
  Table t(1);
  for (std::uint64_t i = 0; i < 10; ++i) t.insert(key({i}), Value{i}, static_cast<std::uint32_t>(i));
  // For i from 0 to 4 the formula gives 0, 2, 4, 6, 8. For i = 5 it gives 10 % 10 + 1 = 1, so an
  // odd key goes too and the survivors are not simply every second row.
  for (std::uint64_t i = 0; i < 6; ++i) t.remove(key({2 * i % 10 + (i >= 5)}), 10);
  // Removed 0, 2, 4, 6, 8 and 1; the rest close up in their order.
  t.rehash();
  ASSERT_EQ(t.offset_count(), 4u);
  std::vector<std::uint64_t> keys, stamps;
  for (std::size_t off = 0; off < 4; ++off) {
    keys.push_back(t.key(off)[0].bits);
    stamps.push_back(t.row(off).timestamp);
  }
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{3, 5, 7, 9}));
  // The surviving rows keep their own timestamps. These must stay in ascending order, since
  // searching by timestamp depends on it.
  EXPECT_EQ(stamps, (std::vector<std::uint64_t>{3, 5, 7, 9}));
  // Key 7 moved from offset 7 to offset 2, so this lookup fails if the index still holds offsets
  // from before the rehash.
  EXPECT_EQ(t.get(key({7}))->value, Value{7});
  EXPECT_EQ(t.n_stale(), 0u);
}

// The rows at offsets 0 to 3 carry the timestamps 2, 4, 4, 6. The search returns an optional
// offset, so offset 0 is a hit and differs from no row at all.
TEST(Table, TimestampSearch) {
  Table t(1);
  EXPECT_FALSE(t.first_row_at_or_after(0));
  t.insert(key({1}), Value{0}, 2);
  t.insert(key({2}), Value{0}, 4);
  t.insert(key({3}), Value{0}, 4);
  t.insert(key({4}), Value{0}, 6);
  EXPECT_EQ(t.first_row_at_or_after(0), 0u);
  EXPECT_EQ(t.first_row_at_or_after(2), 0u);
  EXPECT_EQ(t.first_row_at_or_after(3), 1u);
  EXPECT_EQ(t.first_row_at_or_after(4), 1u);  // the first of the rows sharing it
  EXPECT_FALSE(t.first_row_at_or_after(7));    // above max_ts
  EXPECT_EQ(t.timestamp_range(4, 100), (std::pair<std::size_t, std::size_t>{1, 4}));
  // The upper timestamp is exclusive: [3, 6) takes both rows stamped 4 and leaves out the one
  // stamped 6, giving offsets [1, 3).
  EXPECT_EQ(t.timestamp_range(3, 6), (std::pair<std::size_t, std::size_t>{1, 3}));
  EXPECT_EQ(t.timestamp_range(7, 9), (std::pair<std::size_t, std::size_t>{0, 0}));
  // The window [0, 5) holds the stamps 2, 4 and 4.
  EXPECT_EQ(t.window_size(0, 5), 3u);
  EXPECT_EQ(t.window_size(5, 5), 0u);
}

TEST(OffsetList, GrowsPastItsInlineRoomAndCopies) {
  OffsetList l;
  for (std::uint32_t i = 0; i < 20; ++i) l.push_back(i * 3);
  // The copy has to be taken before the move, because l may no longer hold its entries afterwards.
  OffsetList c = l;
  OffsetList m = std::move(l);
  ASSERT_EQ(c.size(), 20u);
  ASSERT_EQ(m.size(), 20u);
  for (std::uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(c[i], i * 3);
    EXPECT_EQ(m[i], i * 3);
  }
}

TEST(TermDag, HashConsingAndText) {
  TermDag dag;
  TermId a = dag.add_var(Symbol("a"));
  TermId ga = dag.app(Symbol("g"), std::vector<TermId>{a});
  TermId ga2 = dag.app(Symbol("g"), std::vector<TermId>{a});
  EXPECT_EQ(ga, ga2);
  TermId f = dag.app(Symbol("f"), std::vector<TermId>{ga, ga});
  EXPECT_EQ(dag.to_string(f), "(f (g a) (g a))");
  // The kind of a literal is part of its identity, so the integer 1 and the float 1.0 are two
  // terms.
  EXPECT_NE(dag.add_literal(Literal::of_int(1)), dag.add_literal(Literal::of_float(1.0)));
  TermId nullary = dag.app(Symbol("h"), std::vector<TermId>{});
  EXPECT_EQ(dag.to_string(nullary), "(h)");
  EXPECT_EQ(dag.to_string(dag.add_literal(Literal::of_string(Symbol("x\"y")))), "\"x\\\"y\"");
  struct Case {
    double v;
    const char* text;
  } floats[] = {{3.0, "3.0"}, {2.5, "2.5"}, {-0.0, "-0.0"}, {1e20, "100000000000000000000"},
                {std::numeric_limits<double>::infinity(), "inf"}};
  for (const Case& c : floats) {
    TermDag d;
    EXPECT_EQ(d.to_string(d.add_literal(Literal::of_float(c.v))), c.text);
  }
  // Looking up a term that was not added throws; it does not insert the term.
  EXPECT_THROW(dag.lookup(Term::var(Symbol("never"))), tessaryn::InternalFailure);
  EXPECT_THROW(dag.get(dag.size()), tessaryn::InternalFailure);
  // Children come before parents.
  for (TermId id = 0; id < dag.size(); ++id)
    for (TermId c : dag.get(id).children) EXPECT_LT(c, id);
}

TEST(TermDag, DeepTermsPrintWithoutRecursion) {
  TermDag dag;
  TermId t = dag.add_literal(Literal::of_int(0));
  for (int i = 0; i < 200000; ++i) t = dag.app(Symbol("s"), std::vector<TermId>{t});
  std::string text = dag.to_string(t);
  // Each application adds "(s " and ")", four characters, around the single "0": 200000 * 4 + 1 =
  // 800001.
  EXPECT_EQ(text.size(), 200000 * 4 + 1);
  EXPECT_EQ(text.substr(0, 8), "(s (s (s");
}

TEST(RunReport, MergeAndText) {
  RunReport a, b;
  Symbol slow("slow"), fast("fast"), multi("line one\nline two"), rs("rs");
  RunReport::add(a.rule_search_times, slow, Duration{0, 900000000});
  RunReport::add(b.rule_search_times, slow, Duration{0, 200000000});
  RunReport::add(b.rule_apply_times, fast, Duration{0, 1000000});
  RunReport::add(b.rule_apply_times, multi, Duration{0, 2000000});
  a.rule_match_counts.get_or_insert(slow, 0) += 3;
  b.rule_match_counts.get_or_insert(slow, 0) += 4;
  RunReport::add(b.ruleset_rebuild_times, rs, Duration{1, 0});
  b.updated = true;
  RunReport m = RunReport::merge(a, b);
  EXPECT_TRUE(m.updated);
  EXPECT_EQ(m.rule_search_times.find(slow)->secs, 1u);
  // 0.9 s and 0.2 s add up to 1100000000 ns, so a whole second has to be carried into secs.
  EXPECT_EQ(m.rule_search_times.find(slow)->nanos, 100000000u);
  EXPECT_EQ(*m.rule_match_counts.find(slow), 7u);
  // Rules are printed in name order, a line break in a name becomes a space so that each rule
  // keeps to one line, and a rule with no entry in one of the maps shows zero there.
  EXPECT_EQ(m.fmt(),
            "Rule fast: search 0.000s, apply 0.001s, num matches 0\n"
            "Rule line one line two: search 0.000s, apply 0.002s, num matches 0\n"
            "Rule slow: search 1.100s, apply 0.000s, num matches 7\n"
            "Ruleset rs: search 0.000s, apply 0.000s, rebuild 1.000s\n");
  RunReport c;
  RunReport::add(c.rule_search_times, Symbol(std::string(100, 'r')), Duration{});
  // The name has 100 characters and is cut to 80 before the dots. The zero duration still makes an
  // entry, which is why the rule is listed.
  EXPECT_EQ(c.fmt(), "Rule " + std::string(80, 'r') + "...: search 0.000s, apply 0.000s, num matches 0\n");
}

}  // namespace engine_structures_test
