// The exact simplex, linear codes, weight enumeration, Krawtchouk values and
// the code bounds. Weight distributions and Krawtchouk values are checked
// against coding_reference.json (GUAVA, and an independent brute force for
// the seeded codes; see coding_reference_make.py).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "coding/code.h"
#include "coding/krawtchouk.h"
#include "error_catalog/error_catalog.h"
#include "ffield/field.h"
#include "ffield/matrix.h"
#include "lp/simplex.h"
#include "../support/budget_stops.h"

namespace tessaryn {
namespace {

using coding::CodingError;
using testing_support::unstopped;
using coding::LinearCode;
using coding::WeightEnumerator;
using ffield::FiniteField;
using ffield::GfMatrix;
using lp::LpOutcome;
using lp::LpRelation;

Rational R(long a, long b = 1) { return Rational(a, b); }

lp::LpRow row(std::vector<long> c, LpRelation rel, long rhs) {
  lp::LpRow r;
  for (long v : c) r.coefficients.push_back(R(v));
  r.relation = rel;
  r.rhs = R(rhs);
  return r;
}

// The objective is written by index into the vector that new_problem sized, so it must not have
// more than n entries.
lp::LinearProgram program(uint64_t n, std::vector<long> objective, std::vector<lp::LpRow> rows) {
  lp::LinearProgram p = lp::new_problem(n);
  for (std::size_t i = 0; i < objective.size(); ++i) p.objective[i] = R(objective[i]);
  p.rows = std::move(rows);
  return p;
}

// The cases fix the solver's conventions: it minimises the objective, and the variables cannot be
// negative. With no rows, the cost (1, -1) is therefore unbounded, since x2 may grow without
// limit, while the cost (1, 0) is optimal at the origin.
TEST(ExactSimplex, OutcomesAndVertices) {
  struct Case {
    const char* name;
    lp::LinearProgram p;
    LpOutcome::Kind kind;
    std::vector<Rational> x;
  };
  std::vector<Case> cases;
  cases.push_back({"no rows, negative cost", program(2, {1, -1}, {}), LpOutcome::Kind::Unbounded, {}});
  cases.push_back({"no rows", program(2, {1, 0}, {}), LpOutcome::Kind::Optimal, {R(0), R(0)}});
  // With equal costs the whole segment from (1, 0) to (0, 1) is optimal, so this case pins down
  // which vertex is returned. A change of the pivot order may break it without making the optimum
  // wrong.
  cases.push_back({"x1+x2=1, (1,1)", program(2, {1, 1}, {row({1, 1}, LpRelation::Eq, 1)}), LpOutcome::Kind::Optimal,
                   {R(1), R(0)}});
  cases.push_back({"x1+x2=1, (1,2)", program(2, {1, 2}, {row({1, 1}, LpRelation::Eq, 1)}), LpOutcome::Kind::Optimal,
                   {R(1), R(0)}});
  cases.push_back({"x1+x2=1, (2,1)", program(2, {2, 1}, {row({1, 1}, LpRelation::Eq, 1)}), LpOutcome::Kind::Optimal,
                   {R(0), R(1)}});
  // The rows ask for x >= 2 and x <= 1 at once.
  cases.push_back({"infeasible",
                   program(1, {0}, {row({1}, LpRelation::Ge, 2), row({1}, LpRelation::Le, 1)}),
                   LpOutcome::Kind::Infeasible,
                   {}});
  // The row allows x1 = 1 + x2, so x1 can grow together with x2 and the cost -x1 has no lower
  // limit.
  cases.push_back({"unbounded", program(2, {-1, 0}, {row({1, -1}, LpRelation::Le, 1)}), LpOutcome::Kind::Unbounded,
                   {}});
  // The row -x >= -3 means x <= 3, so minimising -x ends at 3. A negative right-hand side must
  // have its sign handled before the origin can be judged as a starting point.
  cases.push_back({"negative rhs", program(1, {-1}, {row({-1}, LpRelation::Ge, -3)}), LpOutcome::Kind::Optimal,
                   {R(3)}});
  // The second row repeats the first and adds no condition, so the rows are linearly dependent.
  // The solver must still finish and pick (0, 1), which costs 1 against 2 for (1, 0).
  cases.push_back({"redundant equalities",
                   program(2, {2, 1}, {row({1, 1}, LpRelation::Eq, 1), row({1, 1}, LpRelation::Eq, 1)}),
                   LpOutcome::Kind::Optimal,
                   {R(0), R(1)}});
  // Degenerate: several rows with rhs 0 around a fractional optimum.
  cases.push_back({"degenerate",
                   program(2, {-1, -1},
                           {row({1, -1}, LpRelation::Le, 0), row({-1, 1}, LpRelation::Le, 0),
                            row({2, 1}, LpRelation::Le, 1), row({1, 2}, LpRelation::Le, 1)}),
                   LpOutcome::Kind::Optimal,
                   {R(1, 3), R(1, 3)}});
  for (const Case& c : cases)
    for (bool guided : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (guided ? " (guided)" : " (exact)"));
      LpOutcome o = lp::solve(c.p, guided);
      ASSERT_EQ(o.kind, c.kind) << o.debug_text();
      // Only an optimal outcome has a point to compare; the other cases leave x empty in the
      // table.
      if (c.kind == LpOutcome::Kind::Optimal) {
        EXPECT_EQ(o.x, c.x);
      }
    }
}

// The Delsarte programmes solved by both paths: the same optimum (the
// vertices may differ where the optimum is not unique).
TEST(ExactSimplex, GuidedAndExactPathsAgree) {
  for (auto [n, d] : {std::pair<int, int>{10, 4}, {16, 5}, {21, 6}}) {
    // There is one variable for each weight from d to n, the weights a non-zero word may have. For
    // n = 10 and d = 4 that makes 7 variables.
    lp::LinearProgram p = lp::new_problem(static_cast<uint64_t>(n - d + 1));
    // The solver minimises, so costs of -1 maximise the sum of the variables.
    for (Rational& c : p.objective) c = R(-1);
    for (int k = 1; k <= n; ++k) {
      lp::LpRow r;
      for (int i = d; i <= n; ++i) r.coefficients.push_back(Rational(unstopped(coding::krawtchouk::value(k, i, n, 2))));
      r.relation = LpRelation::Ge;
      // The zero word contributes K_k(0) to the transform. It is a constant, so it moves to the
      // right-hand side with its sign changed.
      r.rhs = -Rational(unstopped(coding::krawtchouk::value(k, 0, n, 2)));
      p.rows.push_back(std::move(r));
    }
    const LpOutcome a = lp::solve(p, true), b = lp::solve(p, false);
    ASSERT_EQ(a.kind, LpOutcome::Kind::Optimal);
    ASSERT_EQ(b.kind, LpOutcome::Kind::Optimal);
    Rational sa, sb;
    for (const Rational& x : a.x) sa += x;
    for (const Rational& x : b.x) sb += x;
    EXPECT_EQ(sa, sb) << n << "," << d;
  }
}

TEST(ExactSimplex, BudgetStopIsTheBoundsStopCarryingTheRefusal) {
  budget::refusal_slot().reset();
  budget::Budget b;
  b.max_steps = 1;
  budget::push_budget(b);
  auto r = coding::delsarte::lp_bound(24, 8, 2);
  // The frame is popped before the first assertion, because an early return would leave the
  // one-step limit in force for the tests that follow.
  budget::pop_budget();
  ASSERT_FALSE(r.has_value());
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  ASSERT_NE(r.error().budget_refusal(), nullptr) << r.error().message();
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  EXPECT_EQ(r.error().kind(), CodingError::Kind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  // The stop keeps the refusal's own text, with nothing about the bound put in front of it.
  EXPECT_EQ(r.error().message(), pending->message());
}

// --- reference file (a tiny JSON reader for the fixture's shape) ---

struct Json {
  // Numbers are kept as text, so a large weight count loses no digits and can be compared as a
  // string.
  enum class T { Null, Num, Str, Arr, Obj } t = T::Null;
  std::string s;  // number text or string
  std::vector<Json> a;
  std::vector<std::pair<std::string, Json>> o;
  // Looks a key up by linear search. A missing key, or a value that is not an object, answers a
  // shared null value, so lookups can be chained; passing that null to num() makes std::stoull
  // throw, because its text is empty.
  const Json& operator[](const std::string& k) const {
    for (const auto& [key, v] : o)
      if (key == k) return v;
    static Json none;
    return none;
  }
};

// A recursive-descent reader for well-formed text only: it reports no syntax errors. It keeps a
// reference, so the text must outlive the parser, and the nested calls of parse() share the
// position i.
struct Parser {
  const std::string& t;
  std::size_t i = 0;
  void ws() {
    while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  }
  // Reads one value and leaves i just after it, which is what lets the array and object branches
  // go straight on to the separator.
  Json parse() {
    ws();
    Json j;
    if (t[i] == '[') {
      j.t = Json::T::Arr;
      ++i;
      ws();
      // An empty array is handled here, because the loop below expects a value first. The comma
      // expression steps over the bracket and then returns j.
      if (t[i] == ']') return ++i, j;
      while (true) {
        j.a.push_back(parse());
        ws();
        // Consumes the character after the element in either case: a closing bracket ends the
        // array, and a comma leads to the next element.
        if (t[i++] == ']') return j;
      }
    }
    if (t[i] == '{') {
      j.t = Json::T::Obj;
      ++i;
      ws();
      if (t[i] == '}') return ++i, j;
      while (true) {
        ws();
        // The key is read as an ordinary string value, and its text becomes the member name.
        Json k = parse();
        ws();
        ++i;  // ':'
        j.o.emplace_back(k.s, parse());
        ws();
        if (t[i++] == '}') return j;
      }
    }
    if (t[i] == '"') {
      j.t = Json::T::Str;
      // Characters are copied up to the next quote with no handling of escapes, so the fixture's
      // strings must not contain any.
      ++i;
      while (t[i] != '"') j.s += t[i++];
      ++i;
      return j;
    }
    // The type already defaults to Null, so only the position has to move.
    if (t.compare(i, 4, "null") == 0) return i += 4, j;
    // What remains is taken as an integer made of digits and a minus sign. Fractions therefore
    // have to be stored as strings in the fixture.
    j.t = Json::T::Num;
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '-')) j.s += t[i++];
    return j;
  }
};

const Json& reference() {
  // The file is read and parsed on the first call only, and the tests share the result. The local
  // text may go away afterwards, since the parsed values hold their own copies of the strings.
  static const Json j = [] {
    std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/coding/coding_reference.json");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    Parser p{text};
    return p.parse();
  }();
  return j;
}

uint64_t num(const Json& j) { return std::stoull(j.s); }

// Uses the prime-field constructor for k = 1 and builds the extension field with p^k elements
// otherwise.
FiniteField field_of(uint64_t p, uint32_t k) {
  auto f = k == 1 ? FiniteField::prime(p) : FiniteField::create(p, k);
  EXPECT_TRUE(f.has_value());
  return *f;
}

std::vector<std::string> texts(const std::vector<Integer>& v) {
  std::vector<std::string> out;
  for (const Integer& x : v) out.push_back(x.to_string());
  return out;
}
// Takes the stored text of the elements, so it works alike for fixture arrays of numbers and of
// strings.
std::vector<std::string> texts(const Json& arr) {
  std::vector<std::string> out;
  for (const Json& x : arr.a) out.push_back(x.s);
  return out;
}

// Builds the code an entry describes: a named family where the kind is known, otherwise a
// generator matrix given entry by entry. The rows of such a matrix may be dependent, which is why
// the dimension is compared with its own field and not with the number of rows.
LinearCode code_of(const Json& c) {
  const FiniteField f = field_of(num(c["p"]), static_cast<uint32_t>(num(c["k"])));
  const std::string kind = c["kind"].s;
  if (kind == "hamming") return *LinearCode::hamming(f, static_cast<uint32_t>(num(c["r"])));
  if (kind == "golay") return *LinearCode::golay_binary();
  if (kind == "golay24") return *LinearCode::golay_binary()->extend();
  // A generator matrix with entries given by element numbers.
  std::vector<ffield::GfElement> entries;
  for (const Json& e : c["entries"].a) entries.push_back(ffield::element_of_number(f, num(e)));
  auto g = GfMatrix::from_flat(f, num(c["rows"]), num(c["cols"]), entries);
  EXPECT_TRUE(g.has_value());
  return *LinearCode::from_generator(*g);
}

TEST(LinearCode, WeightDistributionsMatchTheReference) {
  for (const Json& c : reference()["codes"].a) {
    SCOPED_TRACE(c["name"].s);
    const LinearCode code = code_of(c);
    EXPECT_EQ(code.dimension(), num(c["dim"]));
    auto w = code.weight_distribution();
    ASSERT_TRUE(w.has_value()) << w.error().message();
    EXPECT_EQ(texts(*w), texts(c["weights"]));
    auto dual = code.dual().weight_distribution();
    ASSERT_TRUE(dual.has_value());
    EXPECT_EQ(texts(*dual), texts(c["dual_weights"]));
    auto md = code.minimum_distance();
    ASSERT_TRUE(md.has_value());
    // A null distance in the fixture stands for a code without a non-zero word. The call still
    // succeeds, but the value inside is empty.
    if (c["min_dist"].t == Json::T::Null) {
      EXPECT_FALSE(md->has_value());
    } else {
      // An empty distance becomes 0 here, which no real distance equals, so it shows up as a
      // mismatch.
      EXPECT_EQ(md->value_or(0), num(c["min_dist"]));
    }
    // MacWilliams of the distribution is the dual's distribution.
    auto we = code.weight_enumerator();
    ASSERT_TRUE(we.has_value());
    auto mw = we->macwilliams();
    ASSERT_TRUE(mw.has_value()) << mw.error().message();
    EXPECT_EQ(texts(mw->coefficients()), texts(c["dual_weights"]));
    EXPECT_TRUE(unstopped(we->is_dual_feasible()));
    // Canonical form: rebuilding from either matrix reproduces the record.
    auto again = LinearCode::from_generator(code.generator());
    auto again_h = LinearCode::from_parity_check(code.parity_check());
    ASSERT_TRUE(again && again_h);
    EXPECT_EQ(again->generator(), code.generator());
    EXPECT_EQ(again->parity_check(), code.parity_check());
    EXPECT_EQ(again_h->generator(), code.generator());
    EXPECT_EQ(again_h->parity_check(), code.parity_check());
    // The product of the generator with the transposed check matrix must vanish: it holds the
    // inner product of each generator row with each check row.
    auto orth = code.generator().mul(code.parity_check().transpose());
    ASSERT_TRUE(orth.has_value());
    EXPECT_TRUE(orth->is_zero());
  }
}

TEST(LinearCode, NamedCodesAndTheirMatrices) {
  const FiniteField f2 = field_of(2, 1);
  auto h = LinearCode::hamming(f2, 3);
  ASSERT_TRUE(h.has_value());
  // Compares a matrix with a flat list of its entries, row after row.
  auto expect_rows = [&](const GfMatrix& m, std::vector<uint64_t> flat) {
    EXPECT_EQ(*m.to_prime_entries(), flat);
  };
  // Column j holds the binary digits of j with the lowest bit in the first row: column 3 is 1, 1,
  // 0 and column 4 is 0, 0, 1. The order of the columns is part of what is checked, not just the
  // code up to a permutation.
  expect_rows(h->parity_check(), {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1});
  expect_rows(h->generator(), {1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1});
  auto ext = h->extend();
  ASSERT_TRUE(ext.has_value());
  // Each row gains one digit that makes its weight even. The first row 1000011 has weight 3 and
  // gets a 1; the last row 0001111 has weight 4 and gets a 0.
  expect_rows(ext->generator(), {1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1,
                                 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0});
  EXPECT_TRUE(*ext->is_self_dual());
  // A self-dual code has dimension n/2, which is impossible for the odd length 7.
  EXPECT_FALSE(*h->is_self_dual());

  auto h3 = LinearCode::hamming(field_of(3, 1), 2);
  ASSERT_TRUE(h3.has_value());
  // The length is (3^2 - 1)/(3 - 1) = 4, one coordinate for each point of the projective line over
  // GF(3), and the dimension is 4 - 2 = 2.
  EXPECT_EQ(h3->length(), 4u);
  EXPECT_EQ(h3->dimension(), 2u);

  auto g = LinearCode::golay_binary();
  ASSERT_TRUE(g.has_value());
  // The dimension is 12, and 2^12 = 4096.
  EXPECT_EQ(g->size(), Integer(4096));
  const std::vector<uint64_t> g0 = *g->generator().to_prime_entries();
  // Only the first 46 entries are compared, which are the first two rows of length 23.
  EXPECT_EQ(std::vector<uint64_t>(g0.begin(), g0.begin() + 46),
            (std::vector<uint64_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1,
                                   0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1}));
  auto g24 = g->extend();
  ASSERT_TRUE(g24.has_value());
  EXPECT_EQ(g24->length(), 24u);
  EXPECT_TRUE(*g24->is_self_dual());

  auto rep = LinearCode::repetition(field_of(5, 1), 4);
  ASSERT_TRUE(rep.has_value());
  expect_rows(rep->generator(), {1, 1, 1, 1});
  // The dual of a code with length 4 and dimension 1 has dimension 4 - 1 = 3.
  EXPECT_EQ(rep->dual().dimension(), 3u);
}

TEST(LinearCode, ConstructionEdgesAndRefusals) {
  const FiniteField f2 = field_of(2, 1);
  // Three rows spanning a plane.
  auto g = GfMatrix::from_flat_u64(f2, 3, 7, std::vector<uint64_t>{1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0,
                                                                   1, 1, 0, 1});
  ASSERT_TRUE(g.has_value());
  // The third row is the sum of the first two, so the rank and with it the dimension is 2.
  EXPECT_EQ(LinearCode::from_generator(*g)->dimension(), 2u);
  // Zero code.
  auto z = LinearCode::from_generator(*GfMatrix::zeros(f2, 2, 5));
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->dimension(), 0u);
  // With no words but zero, the dual is the whole space, so the check matrix is the full identity.
  EXPECT_EQ(z->parity_check(), *GfMatrix::identity(f2, 5));
  EXPECT_EQ(texts(*z->weight_distribution()), (std::vector<std::string>{"1", "0", "0", "0", "0", "0"}));
  // The outer result is a success and the inner value is empty: a code without a non-zero word has
  // no minimum distance, and that is not an error.
  EXPECT_FALSE(z->minimum_distance()->has_value());
  EXPECT_TRUE(*z->contains(*GfMatrix::zeros(f2, 1, 5)));
  EXPECT_FALSE(*z->contains(*GfMatrix::from_flat_u64(f2, 1, 5, std::vector<uint64_t>{0, 1, 0, 0, 0})));
  EXPECT_TRUE(*z->is_self_orthogonal());
  // The whole space contains every word.
  auto all = LinearCode::from_generator(*GfMatrix::identity(f2, 3));
  EXPECT_TRUE(*all->contains(*GfMatrix::from_flat_u64(f2, 1, 3, std::vector<uint64_t>{1, 1, 0})));

  // A null message means that only the code is compared for that entry.
  struct Refusal {
    const char* name;
    std::expected<LinearCode, CodingError> r;
    const char* code;
    const char* message;
  };
  // For r = 1 the binary Hamming code would have length 1, so the distance 3 falls outside 1..=1.
  // For r = 23 there would be 2^23 = 8388608 vectors to sieve, twice the cap of 4194304.
  const Refusal refusals[] = {
      {"no columns", LinearCode::from_generator(*GfMatrix::zeros(f2, 2, 0)), "E-CODE-001",
       "a linear code needs a positive length; got n = 0, which leaves no coordinate for a weight to count"},
      {"hamming r = 1", LinearCode::hamming(f2, 1), "E-CODE-002", "the minimum distance must lie in 1..=1; got d = 3"},
      {"hamming r = 23", LinearCode::hamming(f2, 23), "E-CODE-004",
       "exhaustive enumeration of 8388608 codewords of length 0 is past the cap (at most 4194304 vectors to sieve "
       "for projective points); there is no partial answer, because a minimum distance from a truncated search is "
       "an upper bound on the distance wearing the distance's name"},
      {"repetition n = 0", LinearCode::repetition(f2, 0), "E-CODE-001", nullptr},
      {"repetition too long", LinearCode::repetition(f2, uint64_t{1} << 40), "E-CODE-003", nullptr},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.r.has_value());
    EXPECT_EQ(r.r.error().code(), r.code);
    if (r.message != nullptr) {
      EXPECT_EQ(r.r.error().message(), r.message);
    }
    EXPECT_TRUE(error_catalog::remediation_for(r.r.error().code()).has_value());
  }
  // Clears a refusal that one of the constructions above may have left pending, so that it cannot
  // end the calls below.
  budget::refusal_slot().reset();

  // A word of the wrong shape is a shape refusal of the GF(q) layer.
  auto h = LinearCode::hamming(f2, 3);
  auto bad = h->contains(*GfMatrix::zeros(f2, 1, 5));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().code(), "E-CODE-003");
  EXPECT_NE(bad.error().message().find("E-GFQ-007: "), std::string::npos) << bad.error().message();
  // This word has the right length 7 but lies over GF(3), so the refusal is about the field and
  // carries a different inner code.
  auto other = h->contains(*GfMatrix::zeros(field_of(3, 1), 1, 7));
  ASSERT_FALSE(other.has_value());
  EXPECT_NE(other.error().message().find("E-GFQ-006: "), std::string::npos);

  // Field-backend wrapping of an index refusal.
  const CodingError idx = CodingError::from_field_error("read", ffield::FiniteFieldError::IndexOutOfBounds{3, 0, 2, 2});
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // message begins with the given text.
  EXPECT_EQ(idx.message().rfind("the GF(q) backend refused `read`: E-GFQ-011: ", 0), 0u) << idx.message();
}

// The repetition code [n, 1, n] and its dual, the zero-sum code, whose
// distribution is A_w = C(n, w)·((q − 1)^w + (−1)^w (q − 1))/q: over fields
// that take each enumeration path (bit planes, bytes, words; extension
// fields; the dual route).
TEST(WeightEnumeration, EveryWalkAgreesWithTheZeroSumFormula) {
  struct Field {
    uint64_t p;
    uint32_t k;
    uint64_t n;
  };
  for (const Field& f : {Field{2, 1, 9}, Field{2, 2, 6}, Field{3, 1, 7}, Field{3, 2, 4}, Field{131, 1, 3},
                         Field{5, 1, 8}, Field{2, 3, 5}}) {
    const FiniteField F = field_of(f.p, f.k);
    const uint64_t q = static_cast<uint64_t>(*F.order());
    SCOPED_TRACE(F.text());
    auto rep = LinearCode::repetition(F, f.n);
    ASSERT_TRUE(rep.has_value());
    // The words are the q multiples of the all-ones word: zero with weight 0, and q - 1 others
    // that have weight n.
    std::vector<std::string> want_rep(f.n + 1, "0");
    want_rep[0] = "1";
    want_rep[f.n] = std::to_string(q - 1);
    EXPECT_EQ(texts(*rep->weight_distribution()), want_rep);
    std::vector<std::string> want_dual;
    // For q = 3, n = 7 and w = 2 the formula gives 21·(4 + 2)/3 = 42. For w = 1 the two terms
    // cancel and the count is 0, as a single non-zero digit cannot sum to zero.
    for (uint64_t w = 0; w <= f.n; ++w) {
      Integer c, pw;
      mpz_bin_uiui(c.get(), f.n, w);
      mpz_ui_pow_ui(pw.get(), q - 1, w);
      Integer t = pw + ((w % 2 == 0) ? Integer(q - 1) : -Integer(q - 1));
      Integer v = c * t;
      // mpz_divexact_ui gives a correct result only when the division has no remainder. That holds
      // here: modulo q, q - 1 is -1, so the bracket becomes (-1)^w - (-1)^w = 0.
      mpz_divexact_ui(v.get(), v.get(), q);
      want_dual.push_back(v.to_string());
    }
    EXPECT_EQ(texts(*rep->dual().weight_distribution()), want_dual);
  }
}

TEST(WeightEnumeration, CapsAreCheckedBeforeAnyWork) {
  const FiniteField f2 = field_of(2, 1);
  // Dimension 23: 2^23 codewords.
  auto big = LinearCode::from_generator(*GfMatrix::identity(f2, 23));
  auto w = big->weight_distribution();
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().code(), "E-CODE-004");
  EXPECT_NE(w.error().message().find("of 8388608 codewords of length 23 is past the cap (at most 4194304 codewords)"),
            std::string::npos);
  // The size comes from the dimension and is still answered for a code whose words are too many to
  // enumerate.
  EXPECT_EQ(big->size(), Integer(8388608));
  // 2^20 codewords of length 100: 2^20·100 updates.
  auto wide = GfMatrix::zeros(f2, 20, 100);
  // Twenty unit vectors in 100 columns give 2^20 = 1048576 words. That is below the cap on
  // codewords, so it is the second cap, on coordinate updates, that refuses: 1048576·100 =
  // 104857600.
  for (uint64_t i = 0; i < 20; ++i) ASSERT_TRUE(wide->set_entry(i, i, {1}));
  auto many = LinearCode::from_generator(*wide)->minimum_distance();
  ASSERT_FALSE(many.has_value());
  EXPECT_NE(many.error().message().find("at most 67108864 coordinate updates; this needs 104857600"),
            std::string::npos);
  // A zero cap refuses even the zero code.
  auto zero = LinearCode::from_generator(*GfMatrix::zeros(f2, 1, 3));
  auto none = coding::code::weight_distribution_capped(*zero, 0);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().message().find("of 1 codewords"), std::string::npos);
}

// The entry a[w] counts the words of weight w, so a list of n + 1 counts describes length n.
std::expected<WeightEnumerator, CodingError> we(uint64_t q, std::vector<long> a) {
  std::vector<Integer> c;
  for (long v : a) c.emplace_back(v);
  return WeightEnumerator::create(q, std::move(c));
}

TEST(WeightEnumeration, EnumeratorRulesAndTransform) {
  auto h = we(2, {1, 0, 0, 7, 7, 0, 0, 1});
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->text(), "x^7 + 7*x^4*y^3 + 7*x^3*y^4 + y^7");
  // At x = y = 1 the terms add up to the number of words, 1 + 7 + 7 + 1 = 16; with y = 0 only the
  // zero word's term is left.
  EXPECT_EQ(h->evaluate(Integer(1), Integer(1)), Integer(16));
  EXPECT_EQ(h->evaluate(Integer(1), Integer(0)), Integer(1));
  EXPECT_EQ(h->minimum_distance(), std::optional<uint64_t>(3));
  // The dual has 2^7/16 = 8 words: zero and seven of weight 4.
  EXPECT_EQ(*h->macwilliams(), *we(2, {1, 0, 0, 0, 7, 0, 0, 0}));
  // These are the counts of the binary repetition code of length 2, which is its own dual, so the
  // transform gives the same list back.
  EXPECT_EQ(*we(2, {1, 0, 1})->macwilliams(), *we(2, {1, 0, 1}));
  EXPECT_EQ(we(2, {1})->text(), "1");
  EXPECT_EQ(we(2, {1, 3})->text(), "x + 3*y");

  // Creation checks the counts by themselves, so this list passes although three words cannot form
  // a binary linear code. Its transform sums are 3, 0 and 1. None is negative, which makes it dual
  // feasible, but 1 is not divisible by 3, so macwilliams refuses it.
  auto odd = we(2, {1, 1, 1});
  ASSERT_TRUE(odd.has_value());
  EXPECT_TRUE(unstopped(odd->is_dual_feasible()));
  auto mw = odd->macwilliams();
  ASSERT_FALSE(mw.has_value());
  EXPECT_EQ(mw.error().message(),
            "this is not the weight distribution of a linear code: the MacWilliams sum at j = 2 is 1, which is not "
            "divisible by |C| = 3; for a linear code over GF(2) it always is, so this input is not one");

  struct Bad {
    uint64_t q;
    std::vector<long> a;
    const char* code;
    const char* detail;
  };
  // The entries cover a wrong count of the zero word, a negative count, an alphabet of one symbol
  // and an empty list, which would leave no length.
  const Bad bad[] = {
      {2, {2, 1}, "E-CODE-006", "A_0 = 2 but a linear code contains the zero word exactly once"},
      {2, {1, 0, 0, -2}, "E-CODE-006", "A_3 = -2 is negative"},
      {1, {1}, "E-CODE-008", nullptr},
      {2, {}, "E-CODE-001", nullptr},
  };
  for (const Bad& b : bad) {
    auto r = we(b.q, b.a);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code(), b.code);
    if (b.detail != nullptr) {
      EXPECT_NE(r.error().message().find(b.detail), std::string::npos);
    }
  }
}

TEST(Krawtchouk, ValuesAndPolynomialsMatchTheReference) {
  for (const Json& c : reference()["krawtchouk"].a) {
    const uint64_t k = num(c["k"]), n = num(c["n"]), q = num(c["q"]);
    // The point x is signed, unlike k, n and q, because the values are also defined outside 0..n.
    const int64_t x = std::stoll(c["x"].s);
    EXPECT_EQ(unstopped(coding::krawtchouk::value(k, x, n, q)).to_string(), c["value"].s)
        << "K_" << k << "(" << x << "; " << n << ", " << q << ")";
  }
  for (const Json& c : reference()["krawtchouk_poly"].a) {
    const uint64_t k = num(c["k"]), n = num(c["n"]), q = num(c["q"]);
    std::vector<std::string> got;
    for (const Rational& r : unstopped(coding::krawtchouk::polynomial(k, n, q))) got.push_back(r.to_string());
    EXPECT_EQ(got, texts(c["coeffs"])) << "K_" << k << "(x; " << n << ", " << q << ")";
  }
  // Large k with x in range costs nothing; k > n is 0 at once.
  EXPECT_EQ(unstopped(coding::krawtchouk::value(uint64_t{1000000000000000000}, 0, 7, 2)), Integer(0));
  // The zero polynomial is a list with the single coefficient 0, not an empty list.
  EXPECT_EQ(unstopped(coding::krawtchouk::polynomial(3, 2, 2)), std::vector<Rational>{R(0)});
}

TEST(Krawtchouk, OutOfRangeWorkIsAdmittedFirst) {
  budget::refusal_slot().reset();
  // Refused before any work: the refusal is the answer, and recorded too.
  const auto v = coding::krawtchouk::value(uint64_t{1000000000000000000}, -1, 7, 2);
  std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_FALSE(v);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(v.error(), *pending);
  // The polynomial would have degree 2^40, far too many coefficients to compute, so it must be
  // refused at the start.
  const auto p = coding::krawtchouk::polynomial(uint64_t{1} << 40, uint64_t{1} << 41, 2);
  pending = budget::take_refusal();
  ASSERT_FALSE(p);
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(p.error(), *pending);
}

TEST(CodeBounds, SingletonAndHamming) {
  struct Case {
    uint64_t n, d, q;
    const char* singleton;
    const char* hamming;
  };
  for (const Json& c : reference()["bounds"].a) {
    const uint64_t n = num(c["n"]), d = num(c["d"]), q = num(c["q"]);
    SCOPED_TRACE(n);
    EXPECT_EQ(coding::singleton_bound(n, d, q)->to_string(), c["singleton"].s);
    EXPECT_EQ(coding::hamming_bound(n, d, q)->to_string(), c["hamming"].s);
  }
  struct Bad {
    uint64_t n, d, q;
    const char* code;
  };
  // In order: no length, a distance of 0, a distance above the length, and an alphabet with one
  // symbol. The three bounds must agree on the code for each.
  const Bad bad[] = {{0, 1, 2, "E-CODE-001"}, {5, 0, 2, "E-CODE-002"}, {5, 6, 2, "E-CODE-002"}, {7, 3, 1, "E-CODE-008"}};
  for (const Bad& b : bad) {
    EXPECT_EQ(coding::singleton_bound(b.n, b.d, b.q).error().code(), b.code);
    EXPECT_EQ(coding::hamming_bound(b.n, b.d, b.q).error().code(), b.code);
    EXPECT_EQ(coding::delsarte::lp_bound(b.n, b.d, b.q).error().code(), b.code);
  }
  // Results and work past the admission are refused as the bound's stop,
  // the refusal also left pending: a result too large, and too many steps.
  budget::refusal_slot().reset();
  // The Singleton value would be 2^(2^40), a number of about 2^40 bits, so the size of the result
  // is refused. The Hamming bound would sum the terms of a ball of radius (100000000 - 1)/2 =
  // 49999999, so the number of steps is refused.
  const std::pair<std::function<std::expected<Integer, CodingError>()>, const char*> refused[] = {
      {[] { return coding::singleton_bound(uint64_t{1} << 40, 1, 2); }, "E-BUDGET-006"},
      {[] { return coding::hamming_bound(100000000, 100000000, 2); }, "E-BUDGET-002"},
  };
  for (const auto& [call, code] : refused) {
    const std::expected<Integer, CodingError> r = call();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r.has_value()) << code;
    ASSERT_TRUE(pending.has_value()) << code;
    ASSERT_NE(r.error().budget_refusal(), nullptr) << r.error().message();
    EXPECT_EQ(*r.error().budget_refusal(), *pending);
    EXPECT_EQ(r.error().code(), code);
  }
}

// A stop of each computation of the family with an error channel (a frame
// whose one step is spent, a cancel) comes back as CodingError's Budget
// kind carrying the thread's refusal, never as another kind.
TEST(CodingStops, EveryStopIsTheBudgetKind) {
  const FiniteField f2 = *FiniteField::prime(2);
  // The code and its enumerator are built before a stop is in force, so the calls below meet the
  // stop in the operation under test and not in the setup.
  const LinearCode golay = *LinearCode::golay_binary();
  const WeightEnumerator golay_we = *golay.weight_enumerator();
  // Each entry turns its result into an optional error, empty on success. The arguments have to
  // stay large enough for the call to notice the stop, because an answer would count as a failure
  // here.
  const std::vector<std::pair<const char*, std::function<std::optional<CodingError>()>>> calls = {
      {"hamming_bound",
       [] { auto r = coding::hamming_bound(400, 201, 3); return r ? std::nullopt : std::optional(r.error()); }},
      {"lp_bound",
       [] { auto r = coding::delsarte::lp_bound(24, 8, 2); return r ? std::nullopt : std::optional(r.error()); }},
      {"macwilliams", [&] { auto r = golay_we.macwilliams(); return r ? std::nullopt : std::optional(r.error()); }},
      {"repetition",
       [&] { auto r = LinearCode::repetition(f2, 9000); return r ? std::nullopt : std::optional(r.error()); }},
      {"hamming", [&] { auto r = LinearCode::hamming(f2, 12); return r ? std::nullopt : std::optional(r.error()); }},
  };
  testing_support::expect_stopped_under_every_way(calls);
  // Under growing step limits every failure of the Delsarte programme and
  // of the Hamming bound is a stop exactly when a refusal is pending.
  EXPECT_GT(testing_support::sweep_step_limits(4000, [] { return coding::delsarte::lp_bound(16, 5, 2); }), 5);
  EXPECT_GT(testing_support::sweep_step_limits(4000, [] { return coding::hamming_bound(3000, 1501, 5); }), 5);
  // The GF(q) layer's stops inside a construction are the Budget kind too.
  EXPECT_GT(testing_support::sweep_step_limits(20000, [&] { return LinearCode::hamming(f2, 11); }), 5);
  // is_dual_feasible and the Krawtchouk values answer the stop as the
  // refusal, the one left pending.
  for (const testing_support::StopWay& way : testing_support::stop_ways()) {
    using Stopped = std::optional<budget::BudgetError>;
    // The sense is turned round: a finished answer becomes an empty value, and a stop becomes the
    // refusal it carries.
    const std::vector<std::pair<const char*, std::function<Stopped()>>> checks = {
        {"is_dual_feasible", [&] { auto r = golay_we.is_dual_feasible(); return r ? Stopped() : Stopped(r.error()); }},
        {"value", [] { auto r = coding::krawtchouk::value(3000, -1, 6000, 5); return r ? Stopped() : Stopped(r.error()); }},
        {"values_at",
         [] { auto r = coding::krawtchouk::values_at(7, 3000, 5, 3000); return r ? Stopped() : Stopped(r.error()); }},
        {"polynomial", [] { auto r = coding::krawtchouk::polynomial(300, 600, 3); return r ? Stopped() : Stopped(r.error()); }},
    };
    for (const auto& [name, check] : checks) {
      (void)budget::take_refusal();
      way.begin();
      // Only the check itself runs between begin and end, and its result is examined after the
      // stop has been lifted.
      const Stopped got = check();
      way.end();
      const Stopped pending = budget::take_refusal();
      ASSERT_TRUE(got.has_value()) << name << " " << way.code;
      EXPECT_EQ(got->code(), way.code) << name;
      ASSERT_TRUE(pending.has_value()) << name;
      EXPECT_EQ(*got, *pending) << name;
    }
  }
  // The enumerator used under the stops still answers afterwards, so a stopped call leaves nothing
  // behind in it.
  EXPECT_TRUE(unstopped(golay_we.is_dual_feasible()));
}

// A refusal already pending when a bound starts (an earlier stop of the
// enclosing computation) is kept, never wiped; a bound that polls ends on
// it, answering it as the Budget kind.
TEST(CodeBounds, ARefusalPendingAtEntryIsKept) {
  // A cancel without a budget frame: nothing but the pending refusal can end the calls below.
  const budget::BudgetError earlier{budget::BudgetError::Cancelled{}};
  const std::pair<const char*, std::function<std::optional<CodingError>()>> calls[] = {
      {"singleton_bound", [] { return testing_support::failure([] { return coding::singleton_bound(7, 3, 2); }); }},
      {"hamming_bound", [] { return testing_support::failure([] { return coding::hamming_bound(7, 3, 2); }); }},
      {"lp_bound", [] { return testing_support::failure([] { return coding::delsarte::lp_bound(7, 3, 2); }); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    (void)budget::take_refusal();
    budget::record_refusal(earlier);
    const std::optional<CodingError> err = call();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(*pending, earlier);
    // The Singleton bound may finish without looking at the pending refusal, so success is
    // accepted for it. If it does fail, the error must carry the earlier refusal like the others.
    if (std::string_view(name) != "singleton_bound") {
      ASSERT_TRUE(err.has_value());
    }
    if (err) {
      ASSERT_NE(err->budget_refusal(), nullptr) << err->message();
      EXPECT_EQ(*err->budget_refusal(), earlier);
    }
  }
}

TEST(CodeBounds, DelsarteOptimaAreCertified) {
  for (const Json& c : reference()["delsarte"].a) {
    const uint64_t n = num(c["n"]), d = num(c["d"]), q = num(c["q"]);
    SCOPED_TRACE(std::to_string(n) + "," + std::to_string(d) + "," + std::to_string(q));
    auto b = coding::delsarte::lp_bound(n, d, q);
    ASSERT_TRUE(b.has_value()) << b.error().message();
    EXPECT_EQ(b->optimum.to_string(), c["optimum"].s);
    EXPECT_EQ(b->bound.to_string(), c["bound"].s);
    // The stored optimum is not taken on trust: the certificate and the distribution are each
    // checked against the bound's own data.
    EXPECT_TRUE(unstopped(b->verify_certificate()));
    EXPECT_TRUE(unstopped(b->verify_distribution()));
  }
  auto b = coding::delsarte::lp_bound(8, 3, 2);
  ASSERT_TRUE(b.has_value());
  // A negative certificate entry, and a changed optimum.
  coding::DelsarteBound neg = *b;
  neg.certificate[0] = R(-1);
  EXPECT_FALSE(unstopped(neg.verify_certificate()));
  coding::DelsarteBound moved = *b;
  // Both checks refer to the optimum, so moving it by 1/7 must make both fail. Each change is made
  // on a fresh copy, so the failures cannot mask one another.
  moved.optimum += R(1, 7);
  EXPECT_FALSE(unstopped(moved.verify_certificate()));
  EXPECT_FALSE(unstopped(moved.verify_distribution()));
  coding::DelsarteBound shifted = *b;
  // One entry is raised while the optimum stays as it was, so the distribution no longer fits it.
  shifted.distribution[3] += R(1);
  EXPECT_FALSE(unstopped(shifted.verify_distribution()));

  // 97 is the first length past the cap of 96.
  auto far = coding::delsarte::lp_bound(97, 3, 2);
  ASSERT_FALSE(far.has_value());
  EXPECT_EQ(far.error().message(), "the Delsarte programme is capped at length 96; got n = 97");
}

}  // namespace
}  // namespace tessaryn
