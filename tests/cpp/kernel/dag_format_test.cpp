// The expression-DAG byte format: the writer's layout and float texts, round
// trips, the reader's checks and error texts, the older versions, and the
// reader's bounds on hostile sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/dag_format.h"
#include "base/panic.h"
#include "persist_test_util.h"
#include "../support/cpu_time.h"

namespace tessaryn::dag_format_test {
namespace {

using pool_persist::dag_to_bytes;
using pool_persist::IoError;
using pool_persist::read_dag_bytes;
using persist_test::Bytes;

// The message of the error of reading `bytes` into a fresh pool ("" when the
// read succeeds).
std::string read_error(std::string_view bytes) {
  ExprPool p;
  auto r = read_dag_bytes(p, bytes);
  return r ? std::string() : r.error().message();
}

// ---------------------------------------------------------------------------
// IoError

TEST(DagIoError, CodesTextsAndRemediations) {
  struct Case {
    IoError error;
    std::string_view code, message, debug;
    std::optional<std::string_view> remediation;
  };
  const Case cases[] = {
      {IoError::os(ENOENT), "E-IO-001", "io error: No such file or directory",
       "Io(os error 2: No such file or directory)", std::nullopt},
      {IoError::invalid_data("expression DAG root 2 is not one of its 2 nodes"), "E-IO-001",
       "io error: expression DAG root 2 is not one of its 2 nodes",
       "Io(invalid data: expression DAG root 2 is not one of its 2 nodes)", std::nullopt},
      {IoError::bad_magic(), "E-IO-002", "not an tessaryn pool file (bad magic)", "BadMagic",
       "file is not an tessaryn pool; check the path or regenerate it with ExprPool.save_to(path)"},
      {IoError::unsupported_version(6), "E-IO-003", "unsupported pool file version 6; this build reads versions 1 to 5",
       "UnsupportedVersion(6)",
       "the file comes from a newer tessaryn or is damaged: read it with the version that wrote it, or regenerate it "
       "from source and write it again with ExprPool.save_to(path)"},
      {IoError::truncated(), "E-IO-004", "pool file truncated or incomplete", "Truncated",
       "file was truncated (likely a crash during checkpoint); rerun from source and checkpoint again"},
      {IoError::bad_utf8(), "E-IO-005", "pool file contains invalid UTF-8", "BadUtf8", std::nullopt},
      {IoError::bad_domain(6), "E-IO-006", "pool file has unknown domain tag 6", "BadDomain(6)", std::nullopt},
      {IoError::bad_tag(14), "E-IO-007", "pool file has unknown node tag 14", "BadTag(14)", std::nullopt},
      {IoError::bad_predicate_kind(11), "E-IO-008", "pool file has unknown predicate kind 11",
       "BadPredicateKind(11)", std::nullopt},
      {IoError::bad_numeric("rational 1/0"), "E-IO-009", "pool file has invalid numeric: rational 1/0",
       "BadNumeric(rational 1/0)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(error_catalog::remediation_for(c.error.code()), c.remediation);
  }
  EXPECT_EQ(IoError::os(ENOENT).os_error(), ENOENT);
  EXPECT_FALSE(IoError::os(ENOENT).is_invalid_data());
  EXPECT_TRUE(IoError::invalid_data("x").is_invalid_data());
}

TEST(DagIoError, AStopCarriesItsRefusal) {
  budget::BudgetError refusal(budget::BudgetError::Memory{100, 200});
  IoError e = IoError::stopped(refusal);
  EXPECT_EQ(e.kind(), IoError::Kind::Stopped);
  EXPECT_FALSE(e.is_invalid_data());
  EXPECT_EQ(e.get_if<IoError::Io>(), nullptr);
  EXPECT_EQ(e.code(), refusal.code());
  EXPECT_EQ(e.category(), static_cast<int>(error_catalog::find(refusal.code())->category));
  ASSERT_NE(e.budget_refusal(), nullptr);
  EXPECT_EQ(*e.budget_refusal(), refusal);
  // The display text is the E-IO-001 form around the refusal under its code.
  const std::string shown = std::string("[[budget]][") + std::string(refusal.code()) + "] " + refusal.message();
  EXPECT_EQ(e.message(), error_catalog::format_message("E-IO-001", {shown}));
  EXPECT_EQ(e.debug(), "Io(invalid data: " + shown + ")");
  // A data error whose text reads like a stop is a data error.
  IoError lookalike = IoError::invalid_data(shown);
  EXPECT_EQ(lookalike.code(), "E-IO-001");
  EXPECT_EQ(lookalike.budget_refusal(), nullptr);
}

// ---------------------------------------------------------------------------
// Writer

TEST(DagWriter, LayoutOfASmallDag) {
  ExprPool p;
  EXPECT_EQ(dag_to_bytes(p, {}), Bytes().header("TSRD", 5, 0).u32(0).str());

  ExprId x = p.symbol("x", Domain::Positive);
  ExprId A = p.intern(ExprData::symbol("A", Domain::Complex, false));
  ExprId two = p.integer_i32(-2);
  ExprId half = p.rational_i32(1, 2);
  ExprId s = p.add({x, two});
  ExprId pw = p.pow(s, half);
  ExprId f = p.func("sin", {pw, A});
  ExprId lt = p.lt(x, two);
  ExprId pc = p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{lt, x}}, two);
  ExprId t = p.pred_true();
  ExprId fa = p.forall(x, lt);
  ExprId ex = p.exists(x, t);
  ExprId bo = p.big_o(x);
  ExprId rs = p.root_sum(x, A, x);
  ExprId m = p.mul({A, x});
  std::vector<ExprId> roots{f, pc, fa, ex, bo, rs, m, f};
  // Depth-first post-order from the first root, every node once (15); the
  // root given twice is stored twice.
  Bytes fixed = Bytes()
                    .header("TSRD", 5, 15)
                    .symbol(5, 3, 1, "x")                    // 0
                    .integer("-2")                           // 1
                    .list(4, {0, 1})                         // 2: x + -2
                    .u8(2).text("1").text("2")               // 3: 1/2
                    .refs(6, {2, 3})                         // 4: pow
                    .symbol(5, 1, 0, "A")                    // 5
                    .u8(7).text("sin").u32(2).u32(4).u32(5)  // 6: sin(pow, A)
                    .u8(9).u8(2).u32(2).u32(0).u32(1)        // 7: x < -2 (file code 2 is Lt)
                    .u8(8).u32(1).u32(7).u32(0).u32(1)       // 8: piecewise
                    .refs(10, {0, 7})                        // 9: forall
                    .u8(9).u8(9).u32(0)                      // 10: True
                    .refs(11, {0, 10})                       // 11: exists
                    .refs(12, {0})                           // 12: BigO
                    .refs(13, {0, 5, 0})                     // 13: RootSum
                    .list(5, {5, 0})                         // 14: A*x, order kept (A non-commutative)
                    .u32(8).u32(6).u32(8).u32(9).u32(11).u32(12).u32(13).u32(14).u32(6);
  EXPECT_EQ(dag_to_bytes(p, roots), fixed.str());
}

// The base-16 text of a float record written for a lone float.
std::string float_text(uint32_t prec, const Float& value) {
  ExprPool p;
  ExprId id = p.intern(ExprData::floating(value, prec));
  std::string b = dag_to_bytes(p, std::vector<ExprId>{id});
  // header 20, tag 1, precision 4, length 4.
  uint32_t len = static_cast<uint8_t>(b[25]) | static_cast<uint8_t>(b[26]) << 8;
  return b.substr(29, len);
}

TEST(DagWriter, FloatTexts) {
  auto f = [](mpfr_prec_t prec, double v) { return Float(prec, v); };
  Float big(53);
  mpfr_set_ui_2exp(big.get(), 1, 100, MPFR_RNDN);
  Float third(200);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  struct Case {
    uint32_t prec;
    Float value;
    std::string text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {53, f(53, 1.5), "1.8000000000000"},
      {53, f(53, -1.5), "-1.8000000000000"},
      {53, f(53, 0.25), "4.0000000000000@-1"},
      {53, big, "1.0000000000000@25"},
      {53, f(53, 255.0), "ff.000000000000"},
      {53, f(53, 0.0), "0"},
      {53, f(53, inf), "@inf@"},
      {53, f(53, -inf), "-@inf@"},
      {53, f(53, std::nan("")), "@NaN@"},
      {1, f(1, 1.0), "1"},
      {1, f(1, 0.5), "8@-1"},
      {1, f(1, 512.0), "2@2"},
      {200, third, "5." + std::string(49, '5') + "8@-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(float_text(c.prec, c.value), c.text);
  }
}

TEST(DagWriter, SharedNodesOnceRepeatedRootsTwice) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId s = p.func("g", {x});
  ExprId e = p.add({p.pow(s, s), s});
  std::string b = dag_to_bytes(p, std::vector<ExprId>{e, e});
  // x, g(x), pow, add: 4 records; 2 roots.
  EXPECT_EQ(static_cast<uint8_t>(b[12]), 4);
  ExprPool q;
  auto roots = read_dag_bytes(q, b);
  ASSERT_TRUE(roots) << roots.error().message();
  ASSERT_EQ(roots->size(), 2u);
  EXPECT_EQ((*roots)[0], (*roots)[1]);
  EXPECT_EQ(q.len(), 4u);
}

// ---------------------------------------------------------------------------
// Round trips

TEST(DagRoundTrip, RandomPoolsKeepStructureAndIds) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    ExprPool p;
    std::vector<ExprId> ids = persist_test::random_pool(p, 3000, seed);
    std::vector<ExprId> roots(ids.end() - 200, ids.end());
    roots.push_back(ids[0]);
    std::string bytes = dag_to_bytes(p, roots);
    std::size_t before = p.len();
    // Into the pool that wrote them: the same ids, nothing new.
    auto same = read_dag_bytes(p, bytes);
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_EQ(*same, roots);
    EXPECT_EQ(p.len(), before);
    // Into a fresh pool and back again: the same structure, so reading the
    // fresh pool's bytes into the first pool gives the original ids.
    ExprPool q;
    auto fresh = read_dag_bytes(q, bytes);
    ASSERT_TRUE(fresh) << fresh.error().message();
    auto back = read_dag_bytes(p, dag_to_bytes(q, *fresh));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, roots);
    EXPECT_EQ(p.len(), before);
  }
}

TEST(DagRoundTrip, FloatsKeepValueAndPrecision) {
  ExprPool p;
  std::vector<ExprId> roots;
  for (uint32_t prec : {1u, 2u, 7u, 53u, 64u, 65u, 113u, 1000u, 65536u, 16777216u}) {
    for (int k = 0; k < 6; ++k) {
      if (prec == 16777216u && k >= 4) continue;  // keep the test quick
      Float f(prec);
      switch (k) {
        case 0: mpfr_set_zero(f.get(), 1); break;
        case 1: mpfr_set_inf(f.get(), 1); break;
        case 2: mpfr_set_inf(f.get(), -1); break;
        case 3: mpfr_set_nan(f.get()); break;
        case 4: mpfr_const_pi(f.get(), MPFR_RNDN); break;
        case 5:
          mpfr_const_log2(f.get(), MPFR_RNDN);
          mpfr_mul_2si(f.get(), f.get(), -100000, MPFR_RNDN);
          mpfr_neg(f.get(), f.get(), MPFR_RNDN);
          break;
      }
      roots.push_back(p.intern(ExprData::floating(std::move(f), prec)));
    }
  }
  std::string bytes = dag_to_bytes(p, roots);
  ExprPool q;
  auto got = read_dag_bytes(q, bytes);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const ExprData& a = p.node(roots[i]);
    const ExprData& b = q.node((*got)[i]);
    EXPECT_EQ(b.prec(), a.prec());
    EXPECT_EQ(b.flt().precision(), a.flt().precision());
    EXPECT_TRUE(a == b) << i;
    EXPECT_EQ(b.flt().is_nan(), a.flt().is_nan());
  }
}

TEST(DagRoundTrip, DeepChainsNeedNoRecursion) {
  ExprPool p;
  ExprId e = p.symbol("x", Domain::Real);
  for (int i = 0; i < 200000; ++i) e = (i % 2) ? p.big_o(e) : p.func("f", {e});
  std::string bytes = dag_to_bytes(p, std::vector<ExprId>{e});
  ExprPool q;
  auto got = read_dag_bytes(q, bytes);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(q.len(), 200001u);
  EXPECT_EQ(q.depth((*got)[0]), 200001u);
}

TEST(DagRoundTrip, NonCanonicalRecordsAreCanonicalisedOnTheWayIn) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  // A nested, unsorted sum and a one-operand product, as hand-written input.
  std::string b = Bytes()
                      .header("TSRD", 5, 6)
                      .symbol(5, 0, 1, "z")
                      .symbol(5, 0, 1, "y")
                      .symbol(5, 0, 1, "x")
                      .list(4, {0, 1})     // z + y
                      .list(4, {3, 2})     // (z + y) + x
                      .list(5, {4})        // a product of one factor
                      .u32(2).u32(4).u32(5)
                      .str();
  auto got = read_dag_bytes(p, b);
  ASSERT_TRUE(got) << got.error().message();
  ExprId sum = p.add({x, y, z});
  EXPECT_EQ((*got)[0], sum);
  EXPECT_EQ((*got)[1], sum);
  EXPECT_EQ(p.node(sum).args().size(), 3u);
  // A rational stored out of lowest terms is written in lowest terms.
  ExprId raw = p.intern(ExprData::rational(Rational::raw(Integer(2), Integer(-4))));
  ExprPool q;
  auto r = read_dag_bytes(q, dag_to_bytes(p, std::vector<ExprId>{raw}));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], q.rational_i32(-1, 2));
}

// ---------------------------------------------------------------------------
// Reader checks

TEST(DagReader, ContainerChecksInOrder) {
  auto hdr = [](uint32_t v, uint64_t n) { return Bytes().header("TSRD", v, n); };
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "pool file truncated or incomplete"},
      {"3 bytes", "TSR", "pool file truncated or incomplete"},
      {"bad magic", "TSRPxxxx", "not an tessaryn pool file (bad magic)"},
      {"bad magic beats length", "ABCD", "not an tessaryn pool file (bad magic)"},
      {"no version", "TSRD\x05", "pool file truncated or incomplete"},
      {"version 0", Bytes().raw("TSRD").u32(0).str(), "unsupported pool file version 0; this build reads versions 1 to 5"},
      {"version 6", Bytes().raw("TSRD").u32(6).str(), "unsupported pool file version 6; this build reads versions 1 to 5"},
      {"short header", Bytes().raw("TSRD").u32(5).u32(0).u32(0).str(), "pool file truncated or incomplete"},
      {"no root count", hdr(5, 0).str(), "pool file truncated or incomplete"},
      {"roots beyond the bytes", hdr(5, 1).integer("7").u32(2).u32(0).str(), "pool file truncated or incomplete"},
      {"root index out of range", Bytes().header("TSRD", 5, 2).integer("1").integer("2").u32(1).u32(2).str(),
       "io error: expression DAG root 2 is not one of its 2 nodes"},
      {"N*5 overflows", hdr(5, 0x3333333333333334ull).u32(0).str(), "pool file truncated or incomplete"},
      {"N > 2^32 but short", hdr(5, uint64_t{1} << 32).u32(0).str(), "pool file truncated or incomplete"},
      {"cut in the second record", hdr(5, 2).integer("1").u32(0).str(), "pool file truncated or incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.bytes), c.message);
  }
  // Bytes after the last root are ignored.
  EXPECT_EQ(read_error(hdr(5, 1).integer("7").u32(1).u32(0).raw("trailing junk").str()), "");
}

TEST(DagReader, NodeCountIsCheckedBeforeAnyRecord) {
  // Five records announced (at least 25 bytes), 22 bytes after the header.
  std::string b = Bytes().header("TSRD", 5, 5).integer("12345").u32(0).u32(0).u32(0).str();
  ASSERT_LT(b.size() - 20, 25u);
  ExprPool p;
  auto r = read_dag_bytes(p, b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoError::Kind::Truncated);
  EXPECT_EQ(p.len(), 0u);  // the integer record was never read
}

TEST(DagReader, RecordChecks) {
  // One record (plus filler records to make N * 5 fit) then one root.
  auto one = [](uint32_t version, Bytes record) {
    return Bytes().header("TSRD", version, 1).raw(record.str()).u32(1).u32(0).str();
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"tag 14", one(5, Bytes().u8(14).u32(0)), "pool file has unknown node tag 14"},
      {"tag 255", one(5, Bytes().u8(255).u32(0)), "pool file has unknown node tag 255"},
      {"RootSum in v4", one(4, Bytes().refs(13, {0, 0, 0})), "pool file has unknown node tag 13"},
      {"BigO in v2", one(2, Bytes().refs(12, {0})), "pool file has unknown node tag 12"},
      {"Forall in v1", one(1, Bytes().refs(10, {0, 0})), "pool file has unknown node tag 10"},
      {"Exists in v1", one(1, Bytes().refs(11, {0, 0})), "pool file has unknown node tag 11"},
      {"domain 6", one(5, Bytes().u8(0).u8(6).u8(1).text("x")), "pool file has unknown domain tag 6"},
      {"domain before commutative", one(5, Bytes().u8(0).u8(200).u32(0)), "pool file has unknown domain tag 200"},
      {"predicate 11", one(5, Bytes().u8(9).u8(11).u32(0)), "pool file has unknown predicate kind 11"},
      {"bad utf8", one(5, Bytes().u8(0).u8(0).u8(1).text("x\xff")), "pool file contains invalid UTF-8"},
      {"overlong utf8", one(5, Bytes().u8(7).text("\xC0\x80").u32(0)), "pool file contains invalid UTF-8"},
      {"surrogate", one(5, Bytes().u8(0).u8(0).u8(1).text("\xED\xA0\x80")), "pool file contains invalid UTF-8"},
      {"above U+10FFFF", one(5, Bytes().u8(0).u8(0).u8(1).text("\xF4\x90\x80\x80")),
       "pool file contains invalid UTF-8"},
      {"cut utf8", one(5, Bytes().u8(0).u8(0).u8(1).text("\xE2\x88")), "pool file contains invalid UTF-8"},
      {"integer empty", one(5, Bytes().integer("")), "pool file has invalid numeric: integer: "},
      {"integer letters", one(5, Bytes().integer("12a")), "pool file has invalid numeric: integer: 12a"},
      {"integer leading _", one(5, Bytes().integer("_1")), "pool file has invalid numeric: integer: _1"},
      {"integer two signs", one(5, Bytes().integer("--1")), "pool file has invalid numeric: integer: --1"},
      {"integer sign after digit", one(5, Bytes().integer("1-")), "pool file has invalid numeric: integer: 1-"},
      {"integer bad utf8 first", one(5, Bytes().integer("\xff")), "pool file contains invalid UTF-8"},
      {"rational 1/0", one(5, Bytes().u8(2).text("1").text("0")), "pool file has invalid numeric: rational 1/0"},
      {"rational -0 denominator", one(5, Bytes().u8(2).text(" 7").text("-0")),
       "pool file has invalid numeric: rational  7/0"},
      {"bad numerator", one(5, Bytes().u8(2).text("x").text("y")), "pool file has invalid numeric: numer: x"},
      {"bad denominator", one(5, Bytes().u8(2).text("1").text("y")), "pool file has invalid numeric: denom: y"},
      {"precision 0", one(5, Bytes().u8(3).u32(0).text("1")),
       "pool file has invalid numeric: float precision 0 bits is outside 1..=16777216"},
      {"precision 2^24+1", one(5, Bytes().u8(3).u32(16777217).text("1")),
       "pool file has invalid numeric: float precision 16777217 bits is outside 1..=16777216"},
      {"precision before text", one(5, Bytes().u8(3).u32(0).u32(1000)),
       "pool file has invalid numeric: float precision 0 bits is outside 1..=16777216"},
      {"float text", one(5, Bytes().u8(3).u32(53).text("zz")), "pool file has invalid numeric: float: zz"},
      {"float trailing junk", one(5, Bytes().u8(3).u32(53).text("1.8 x")),
       "pool file has invalid numeric: float: 1.8 x"},
      {"float empty", one(5, Bytes().u8(3).u32(53).text("")), "pool file has invalid numeric: float: "},
      {"float embedded NUL", one(5, Bytes().u8(3).u32(53).text(std::string_view("1\0", 2))),
       "pool file has invalid numeric: float: " + std::string("1\0", 2)},
      {"self reference", one(5, Bytes().refs(12, {0})), "io error: pool file node 0 refers to node 0, which is not an earlier node"},
      {"text longer than input", one(5, Bytes().u8(7).u32(0xFFFFFFFFu).u32(0)), "pool file truncated or incomplete"},
      {"list longer than input", one(5, Bytes().u8(4).u32(0x40000000u).u32(0)), "pool file truncated or incomplete"},
      {"piecewise pairs longer than input", one(5, Bytes().u8(8).u32(3).u32(0).u32(0)),
       "pool file truncated or incomplete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.bytes), c.message);
  }
}

TEST(DagReader, ReferencesMustBeEarlier) {
  // A Pow at position 3 whose base refers to position 3.
  std::string b = Bytes()
                      .header("TSRD", 5, 4)
                      .symbol(5, 0, 1, "x")
                      .integer("1")
                      .integer("2")
                      .refs(6, {3, 0})
                      .u32(1).u32(3)
                      .str();
  EXPECT_EQ(read_error(b), "io error: pool file node 3 refers to node 3, which is not an earlier node");
  // The first bad reference in field order is reported: Piecewise pairs
  // before the default.
  std::string pw = Bytes()
                       .header("TSRD", 5, 2)
                       .integer("1")
                       .u8(8).u32(1).u32(0).u32(7).u32(9)
                       .u32(1).u32(1)
                       .str();
  EXPECT_EQ(read_error(pw), "io error: pool file node 1 refers to node 7, which is not an earlier node");
  // Nodes read before the error stay in the pool.
  ExprPool p;
  ASSERT_FALSE(read_dag_bytes(p, b));
  EXPECT_EQ(p.len(), 3u);
}

TEST(DagReader, AcceptedForms) {
  ExprPool p;
  auto root = [&](uint32_t version, Bytes record) -> ExprId {
    auto r = read_dag_bytes(p, Bytes().header("TSRD", version, 1).raw(record.str()).u32(1).u32(0).str());
    EXPECT_TRUE(r) << r.error().message();
    return r ? (*r)[0] : 0;
  };
  // Decimal texts: sign, white space anywhere, underscores after a digit.
  EXPECT_EQ(root(5, Bytes().integer(" -1_000 ")), p.integer_i32(-1000));
  EXPECT_EQ(root(5, Bytes().integer("+5")), p.integer_i32(5));
  EXPECT_EQ(root(5, Bytes().integer("007")), p.integer_i32(7));
  EXPECT_EQ(root(5, Bytes().integer("-0")), p.integer_i32(0));
  EXPECT_EQ(root(5, Bytes().integer("123456789012345678901234567890")),
            p.integer(*Integer::from_string("123456789012345678901234567890")));
  // Rationals are reduced; a denominator of 1 gives an integer.
  EXPECT_EQ(root(5, Bytes().u8(2).text("2").text("4")), p.rational_i32(1, 2));
  EXPECT_EQ(root(5, Bytes().u8(2).text("3").text("1")), p.integer_i32(3));
  EXPECT_EQ(root(5, Bytes().u8(2).text("3").text("-6")), p.rational_i32(-1, 2));
  // Base-16 floats: surrounding white space, '+', special forms in any case.
  EXPECT_EQ(root(5, Bytes().u8(3).u32(53).text(" +1.8 ")), p.float_f64(53, 1.5));
  EXPECT_EQ(root(5, Bytes().u8(3).u32(53).text("4@-1")), p.float_f64(53, 0.25));
  EXPECT_EQ(root(5, Bytes().u8(3).u32(53).text("@NAN@")), p.float_f64(53, std::nan("")));
  EXPECT_EQ(root(5, Bytes().u8(3).u32(53).text("-@Inf@")),
            p.float_f64(53, -std::numeric_limits<double>::infinity()));
  EXPECT_EQ(root(5, Bytes().u8(3).u32(53).text("-0")), p.float_f64(53, 0.0));
  // Rounded to nearest at the record's precision: 0x1.c at 1 bit is 2.
  EXPECT_EQ(root(5, Bytes().u8(3).u32(1).text("1.c")), p.float_f64(1, 2.0));
  // Commutative byte: any non-zero byte counts.
  ExprId c2 = root(5, Bytes().u8(0).u8(1).u8(2).text("q"));
  EXPECT_EQ(c2, p.symbol("q", Domain::Complex));
  ExprId c0 = root(5, Bytes().u8(0).u8(1).u8(0).text("q"));
  EXPECT_FALSE(p.node(c0).symbol_commutative());
  // Versions 1 to 3 have no commutative byte.
  EXPECT_EQ(root(3, Bytes().u8(0).u8(2).text("n")), p.symbol("n", Domain::Integer));
  EXPECT_EQ(root(5, Bytes().u8(9).u8(9).u32(0)), p.pred_true());
}

// Hand-written byte strings of versions 1 to 4, each with the kinds its
// version allows, read as the nodes the constructors build.
TEST(DagReader, OlderVersions) {
  for (uint32_t v = 1; v <= 4; ++v) {
    SCOPED_TRACE(v);
    ExprPool p;
    Bytes b;
    uint32_t n = 11 + (v >= 2 ? 2 : 0) + (v >= 3 ? 1 : 0);
    b.header("TSRD", v, n)
        .symbol(v, 0, 0, "x")                 // 0 (commutative byte 0 only read from v4)
        .integer("3")                          // 1
        .u8(2).text("-1").text("2")            // 2
        .u8(3).u32(24).text("1.8")             // 3
        .list(4, {0, 1})                       // 4
        .list(5, {1, 0})                       // 5
        .refs(6, {0, 2})                       // 6
        .u8(7).text("cos").u32(1).u32(0)       // 7
        .u8(9).u8(5).u32(2).u32(0).u32(1)      // 8: x >= 3 (code 5 = Ge)
        .u8(8).u32(1).u32(8).u32(6).u32(3)     // 9
        .u8(9).u8(8).u32(1).u32(8);            // 10: Not
    if (v >= 2) b.refs(10, {0, 8}).refs(11, {0, 10});  // 11, 12
    if (v >= 3) b.refs(12, {5});                      // 13
    b.u32(n);
    for (uint32_t i = 0; i < n; ++i) b.u32(i);
    auto got = read_dag_bytes(p, b.str());
    ASSERT_TRUE(got) << got.error().message();
    const auto& r = *got;
    ExprId x = p.intern(ExprData::symbol("x", Domain::Real, v < 4));
    ExprId three = p.integer_i32(3);
    EXPECT_EQ(r[0], x);
    EXPECT_EQ(r[1], three);
    EXPECT_EQ(r[2], p.rational_i32(-1, 2));
    EXPECT_EQ(r[3], p.float_f64(24, 1.5));
    EXPECT_EQ(r[4], p.add({x, three}));
    EXPECT_EQ(r[5], p.mul({three, x}));
    EXPECT_EQ(r[6], p.pow(x, r[2]));
    EXPECT_EQ(r[7], p.func("cos", {x}));
    EXPECT_EQ(r[8], p.ge(x, three));
    EXPECT_EQ(r[9], p.piecewise(std::vector<std::pair<ExprId, ExprId>>{{r[8], r[6]}}, r[3]));
    EXPECT_EQ(r[10], p.pred_not(r[8]));
    if (v >= 2) {
      EXPECT_EQ(r[11], p.forall(x, r[8]));
      EXPECT_EQ(r[12], p.exists(x, r[10]));
    }
    if (v >= 3) {
      EXPECT_EQ(r[13], p.big_o(r[5]));
    }
    EXPECT_EQ(p.len(), std::size_t{n});
  }
}

// ---------------------------------------------------------------------------
// Hostile sizes

TEST(DagReaderBounds, FloatPrecisionsAreChargedAgainstTheInput) {
  // One zero at the largest precision in a tiny input is fine ...
  {
    ExprPool p;
    auto r = read_dag_bytes(p, Bytes().header("TSRD", 5, 1).u8(3).u32(16777216).text("0").u32(1).u32(0).str());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(p.node((*r)[0]).prec(), 16777216u);
  }
  // ... but four kilobytes declaring 400 such floats (800 MB of
  // significands) are refused after eight of them.
  Bytes b;
  b.header("TSRD", 5, 400);
  for (uint32_t i = 0; i < 400; ++i) b.u8(3).u32(16777216 - i).text("0");
  b.u32(0);
  ExprPool p;
  // CPU time: what the refused read spent, which a busy machine does not stretch.
  const double start = testing_cpu::thread_cpu_seconds();
  auto r = read_dag_bytes(p, b.str());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_invalid_data());
  EXPECT_NE(r.error().message().find("needs 2097152 bytes more than its input accounts for"), std::string::npos)
      << r.error().message();
  EXPECT_LE(p.len(), 9u);
  EXPECT_LT(testing_cpu::thread_cpu_seconds() - start, 5.0);
}

TEST(DagReaderBounds, SplicedSumsAreChargedAgainstTheInput) {
  // x, y, x + y, then each record the sum of the previous one with itself:
  // spliced, record k would hold 2^(k-1) operands.
  Bytes b;
  const uint32_t n = 60;
  b.header("TSRD", 5, n).symbol(5, 0, 1, "x").symbol(5, 0, 1, "y").list(4, {0, 1});
  for (uint32_t i = 3; i < n; ++i) b.list(4, {i - 1, i - 1});
  b.u32(1).u32(n - 1);
  ExprPool p;
  // CPU time: what the refused read spent, which a busy machine does not stretch.
  const double start = testing_cpu::thread_cpu_seconds();
  auto r = read_dag_bytes(p, b.str());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_invalid_data());
  EXPECT_NE(r.error().message().find("more than its input accounts for"), std::string::npos) << r.error().message();
  EXPECT_LT(testing_cpu::thread_cpu_seconds() - start, 5.0);
  // Products are bounded the same way.
  Bytes m;
  m.header("TSRD", 5, n).symbol(5, 0, 1, "x").symbol(5, 0, 1, "y").list(5, {0, 1});
  for (uint32_t i = 3; i < n; ++i) m.list(5, {i - 1, i - 1});
  m.u32(1).u32(n - 1);
  ExprPool q;
  auto rm = read_dag_bytes(q, m.str());
  ASSERT_FALSE(rm);
  EXPECT_TRUE(rm.error().is_invalid_data());
}

// The whole texts of the data errors that only a large or budgeted read
// reaches; the numbers follow from the allowance (16 MiB plus 8 bytes per
// input byte) and from the byte limit of the frame.
TEST(DagReaderBounds, RefusalTextsNameThePositionAndTheAmounts) {
  // Nine floats of 2^24 bits (2 MiB of significand each) in 114 bytes: the
  // first eight use up the fixed part, the ninth (node 8) finds 8 * 114
  // bytes left.
  Bytes floats;
  floats.header("TSRD", 5, 9);
  for (int i = 0; i < 9; ++i) floats.u8(3).u32(16777216).text("0");
  floats.u32(0);
  const std::string fb = floats.str();
  ASSERT_EQ(fb.size(), 114u);
  EXPECT_EQ(read_error(fb),
            "io error: pool file node 8 needs 2097152 bytes more than its input accounts for (912 of 16778128 bytes "
            "left for 114 bytes of input)");

  // 40000 symbols, their sum, then that sum added to itself: splicing gives
  // 80000 operands, more than a 400000-byte frame admits (8 bytes each).
  constexpr uint32_t n = 40000;
  Bytes sums;
  sums.header("TSRD", 5, n + 2);
  for (uint32_t i = 0; i < n; ++i) sums.symbol(5, 0, 1, "x" + std::to_string(i));
  sums.u8(4).u32(n);
  for (uint32_t i = 0; i < n; ++i) sums.u32(i);
  sums.list(4, {n, n}).u32(1).u32(n + 1);
  budget::push_budget(budget::Budget{.max_bytes = 400000});
  const std::string refused = read_error(sums.str());
  budget::pop_budget();
  EXPECT_EQ(refused, "io error: pool file node 40001 would splice 80000 operands into one node, more than can be "
                     "admitted");
  EXPECT_EQ(read_error(sums.str()), "");
}

TEST(DagReaderBounds, BudgetByteLimitRefusesLargeAllocations) {
  budget::push_budget(budget::Budget{.max_bytes = 1u << 20});
  ExprPool p;
  // A 2 MiB significand under a 1 MiB limit.
  auto r = read_dag_bytes(p, Bytes().header("TSRD", 5, 1).u8(3).u32(16777216).text("0").u32(1).u32(0).str());
  // A 1.5 MiB text under the same limit.
  std::string name(1536 * 1024, 'a');
  auto t = read_dag_bytes(p, Bytes().header("TSRD", 5, 1).symbol(5, 0, 1, name).u32(1).u32(0).str());
  budget::pop_budget();
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(r.error().budget_refusal()->kind(), budget::BudgetError::Kind::Memory);
  EXPECT_EQ(r.error().code(), "E-BUDGET-004");
  EXPECT_EQ(r.error().kind(), IoError::Kind::Stopped);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code(), "E-BUDGET-004");
  // Without the frame both read.
  EXPECT_TRUE(read_dag_bytes(p, Bytes().header("TSRD", 5, 1).symbol(5, 0, 1, name).u32(1).u32(0).str()));
}

}  // namespace
}  // namespace tessaryn::dag_format_test
