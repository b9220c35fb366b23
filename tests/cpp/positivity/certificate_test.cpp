#include "positivity/certificate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.h"
#include "../support/budget_stops.h"

namespace tessaryn::positivity::certificate_test {
namespace {

using testing_support::unstopped;

Rational q(long a, long b = 1) { return Rational(a, b); }

// A polynomial from (coefficient, exponent vector) pairs.
RatPoly P(std::size_t n, std::vector<std::pair<Rational, Exponents>> t) {
  std::vector<groebner::GbTerm> terms;
  for (auto& [c, e] : t) terms.push_back({e, c});
  return RatPoly::from_terms(n, std::move(terms));
}

struct Env {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId y = pool.symbol("y", Domain::Real);
  ExprId z = pool.symbol("z", Domain::Real);
  ExprId i(long v) { return pool.integer(Integer(v)); }
  ExprId pw(ExprId b, long e) { return pool.pow(b, i(e)); }
  ExprId add(std::vector<ExprId> a) { return pool.add(std::move(a)); }
  ExprId mul(std::vector<ExprId> a) { return pool.mul(std::move(a)); }
};

TEST(MonomialBasis, OrderAndEdgeCases) {
  auto b = gram::monomials_up_to(2, 2);
  std::vector<Exponents> want{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {2, 0}};
  EXPECT_EQ(b, want);
  EXPECT_EQ(gram::monomials_up_to(3, 0), (std::vector<Exponents>{{0, 0, 0}}));
  EXPECT_EQ(gram::monomials_up_to(0, 5), (std::vector<Exponents>{Exponents{}}));
  EXPECT_EQ(gram::monomials_up_to(3, 4).size(), 35u);  // C(7, 3)
}

TEST(GramBasis, HomogeneousAndHalfNewton) {
  // x⁴ + y⁴: a form, so degree exactly 2: y², xy, x².
  auto g = unstopped(psd::gram_basis(P(2, {{q(1), {4, 0}}, {q(1), {0, 4}}}), 2));
  EXPECT_EQ(g.basis, (std::vector<Exponents>{{0, 2}, {1, 1}, {2, 0}}));
  // x⁴ + 1: six monomials, the reduction keeps 1, x, x².
  auto h = unstopped(psd::gram_basis(P(2, {{q(1), {4, 0}}, {q(1), {0, 0}}}), 2));
  EXPECT_EQ(h.size_before, 6u);
  EXPECT_EQ(h.basis, (std::vector<Exponents>{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(ConvexHull, Membership) {
  std::vector<Exponents> tri{{0, 0}, {4, 0}, {0, 4}};
  EXPECT_TRUE(unstopped(psd::in_convex_hull(tri, {2, 2})));
  EXPECT_TRUE(unstopped(psd::in_convex_hull(tri, {1, 1})));
  EXPECT_FALSE(unstopped(psd::in_convex_hull(tri, {3, 2})));
  EXPECT_FALSE(unstopped(psd::in_convex_hull({}, {0, 0})));
}

TEST(LdlPsd, DecomposesExactlyOrRefuses) {
  using M = psd::RatMatrix;
  const std::vector<M> psd_cases{
      {{q(2), q(-1)}, {q(-1), q(2)}},
      {{q(1), q(1)}, {q(1), q(1)}},  // rank one
      {{q(0), q(0)}, {q(0), q(0)}},
      {{q(4), q(2), q(2)}, {q(2), q(5), q(3)}, {q(2), q(3), q(6)}},
      {{q(1, 3), q(1, 6)}, {q(1, 6), q(1, 12)}},  // singular with fractions
  };
  for (const auto& a : psd_cases) {
    auto checked = psd::ldl_psd(a);
    ASSERT_TRUE(checked.has_value());
    const auto& r = *checked;
    ASSERT_TRUE(r.has_value());
    const std::size_t n = a.size();
    M back(n, std::vector<Rational>(n));
    for (const auto& [d, l] : *r) {
      EXPECT_GT(d.sign(), 0);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) back[i][j] += d * l[i] * l[j];
    }
    EXPECT_EQ(back, a);
  }
  const std::vector<M> bad{
      {{q(1), q(2)}, {q(2), q(1)}},               // indefinite
      {{q(0), q(1)}, {q(1), q(0)}},               // zero pivot, non-zero column
      {{q(1), q(2)}, {q(3), q(1)}},               // not symmetric
      {{q(-1)}},                                  // negative
      {{q(1), q(0)}},                             // not square
  };
  for (const auto& a : bad) {
    auto r = psd::ldl_psd(a);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
  }
}

TEST(DiagonallyDominant, FindsExactSquares) {
  // x² + y² − 2xy over (x, y), d = 1: the single square (y − x)².
  RatPoly p = P(2, {{q(1), {2, 0}}, {q(1), {0, 2}}, {q(-2), {1, 1}}});
  auto r = unstopped(gram::diagonally_dominant_search(p, 1));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  std::vector<WeightedSquare> sq;
  for (auto& [w, l] : *r) sos::push_square(sq, w, l);
  EXPECT_EQ(unstopped(sos::expand_squares_checked(sq, 2)), p);
  // A monomial no square produces: none.
  EXPECT_FALSE(unstopped(gram::diagonally_dominant_search(P(1, {{q(1), {3}}}), 1)).has_value());
  // x² − y² is indefinite: none.
  EXPECT_FALSE(unstopped(gram::diagonally_dominant_search(P(2, {{q(1), {2, 0}}, {q(-1), {0, 2}}}), 1)).has_value());
}

TEST(Squares, PushAndExpand) {
  std::vector<WeightedSquare> sq;
  sos::push_square(sq, q(0), P(1, {{q(1), {1}}}));
  sos::push_square(sq, q(-1), P(1, {{q(1), {1}}}));
  sos::push_square(sq, q(1), RatPoly(1));
  EXPECT_TRUE(sq.empty());
  EXPECT_TRUE(unstopped(sos::expand_squares_checked(sq, 1)).is_zero());
  sos::push_square(sq, q(1, 2), P(1, {{q(1), {1}}, {q(1), {0}}}));
  EXPECT_EQ(unstopped(sos::expand_squares_checked(sq, 1)), P(1, {{q(1, 2), {2}}, {q(1), {1}}, {q(1, 2), {0}}}));
}

TEST(Witness, GridOrderAndLimits) {
  auto w = sos::find_witness(P(1, {{q(1), {3}}, {q(1), {2}}, {q(1), {0}}}), {}, 1).value();
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ((*w)[0], q(-2));
  // Constrained to x ≥ 0, x − 1/4 is first negative at x = 0.
  auto c = sos::find_witness(P(1, {{q(1), {1}}, {q(-1, 4), {0}}}), {P(1, {{q(1), {1}}})}, 1).value();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((*c)[0], q(0));
  // Ten variables: 3¹⁰ points exceed the grid limit, nothing is searched.
  EXPECT_FALSE(sos::find_witness(RatPoly::constant(q(-1), 10), {}, 10).value().has_value());
  EXPECT_TRUE(sos::find_witness(RatPoly::constant(q(-1), 8), {}, 8).value().has_value());
  // A stop of the grid walk is the Budget kind carrying the refusal, not
  // "no witness".
  budget::request_cancel();
  auto stopped = sos::find_witness(RatPoly::constant(q(-1), 8), {}, 8);
  budget::clear_cancel();
  budget::refusal_slot().reset();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), SosError::Kind::Budget);
  EXPECT_EQ(stopped.error().code(), "E-BUDGET-003");
  EXPECT_EQ(sos::format_point({"x", "y"}, {q(1, 2), q(-1)}), "x = 1/2, y = -1");
}

TEST(Handelman, IndexSets) {
  auto s = sos::handelman_index_sets(2, 2);
  EXPECT_EQ(s, (std::vector<std::vector<uint32_t>>{{}, {0}, {1}, {0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(sos::handelman_index_sets(6, 4).size(), 210u);  // C(10, 4)
}

TEST(Certificate, CheckRejectsTampering) {
  Env e;
  auto c = sos::sos_decompose(e.add({e.pw(e.x, 2), e.i(1)}), {e.x}, e.pool);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_TRUE(c->verify());
  auto bad = *c;
  bad.terms[0].squares[0].w = bad.terms[0].squares[0].w * q(2);
  EXPECT_FALSE(bad.verify());
  auto neg = *c;
  neg.terms[0].squares[0].w = -neg.terms[0].squares[0].w;
  EXPECT_FALSE(neg.verify());
}

// The check's re-expansion refused by the frame's bytes is the Budget kind
// carrying the refusal left pending, never a failed verification: one
// square of 400 terms whose products are about 80000 distinct monomials.
TEST(Certificate, CheckAnswersAStopAsTheBudgetKind) {
  Env e;
  std::vector<ExprId> terms;
  for (long i = 0; i < 400; ++i) terms.push_back(e.mul({e.pw(e.x, i), e.pw(e.y, i * i)}));
  const std::vector<ExprId> xy{e.x, e.y};
  auto root = RatPoly::from_expr(e.add(terms), xy, 2, e.pool);
  ASSERT_TRUE(root.has_value());
  auto target = RatPoly::mul(*root, *root);
  ASSERT_TRUE(target.has_value());
  PositivityCertificate c;
  c.vars = xy;
  c.var_names = {"x", "y"};
  c.target = *target;
  c.terms.push_back(CertificateTerm{{}, {WeightedSquare{*root, q(1)}}});
  ASSERT_TRUE(c.check().has_value());
  // The check, and the multiplier and the identity's text built on it.
  const std::vector<std::pair<const char*, std::function<std::optional<SosError>()>>> calls = {
      {"check", [&] { return testing_support::failure([&] { return c.check(); }); }},
      {"multiplier", [&] { return testing_support::failure([&] { return c.multiplier(); }); }},
      {"identity_text_or_stop", [&] { return testing_support::failure([&] { return sos::identity_text_or_stop(c); }); }},
  };
  for (const auto& [name, call] : calls) {
    budget::push_budget(budget::Budget{.max_bytes = 1});
    const std::optional<SosError> err = call();
    budget::pop_budget();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_TRUE(err.has_value()) << name;
    EXPECT_EQ(err->kind(), SosError::Kind::Budget) << name;
    ASSERT_NE(err->budget_refusal(), nullptr) << name;
    ASSERT_TRUE(pending.has_value()) << name;
    EXPECT_EQ(*err->budget_refusal(), *pending) << name;
    EXPECT_EQ(err->code(), pending->code()) << name;
  }
}

TEST(Drivers, Targets) {
  Env e;
  const ExprId x = e.x, y = e.y, z = e.z;
  struct Case {
    ExprId target;
    std::vector<ExprId> vars;
  };
  const std::vector<Case> cases{
      {e.pw(e.add({e.pw(x, 2), e.mul({e.i(-1), e.pw(y, 2)})}), 2), {x, y}},   // (x² − y²)²
      {e.add({e.pw(x, 4), e.pw(y, 4)}), {x, y}},                               // x⁴ + y⁴
      {e.mul({e.pw(e.add({x, e.i(-1)}), 2), e.pw(e.add({y, e.i(2)}), 2)}), {x, y}},  // product of squares
      {e.add({e.pw(x, 4), e.pw(y, 4), e.pw(z, 4), e.mul({e.i(-1), x, y, z, z})}), {x, y, z}},
      {e.add({e.pw(x, 2), e.mul({e.i(3), x, y}), e.mul({e.i(3), e.pw(y, 2)})}), {x, y}},  // binary form, disc < 0
      {e.i(0), {x}},
      {e.i(3), {x}},
  };
  for (std::size_t ci = 0; ci < cases.size(); ++ci) {
    const auto& c = cases[ci];
    auto r = sos::sos_decompose(c.target, c.vars, e.pool);
    ASSERT_TRUE(r.has_value()) << "case " << ci << ": " << r.error().message();
    EXPECT_TRUE(r->verify());
    auto k = r->check();
    ASSERT_TRUE(k.has_value());
    const Searched<RatPoly> expanded = r->expand_terms_checked();
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ(*expanded, r->target);  // no multiplier was needed
  }
}

// Every kind's display text: the kind's sentence, then the message as given.
TEST(SosErrorText, EveryKind) {
  using K = SosError::Kind;
  struct Case {
    K kind;
    const char* message;
    const char* code;
    const char* display;
  };
  const Case cases[] = {
      {K::NotPolynomial, "function 'sin' is not a polynomial", "E-SOS-001",
       "sos: not a polynomial: function 'sin' is not a polynomial"},
      {K::NoCertificate, "undecided", "E-SOS-002", "sos: no certificate found: undecided"},
      {K::NegativeSomewhere, "p(x = -1) = -1 < 0", "E-SOS-003",
       "sos: the target is negative somewhere: p(x = -1) = -1 < 0"},
      {K::InvalidInput, "", "E-SOS-004", "sos: invalid input: "},
      {K::VerificationFailed, "the Gram matrix is not PSD", "E-SOS-005",
       "sos: certificate failed exact verification: the Gram matrix is not PSD"},
  };
  for (const Case& c : cases) {
    const SosError e(c.kind, c.message);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message(), c.display);
    EXPECT_EQ(e.detail(), c.message);
  }
}

TEST(Drivers, Refusals) {
  Env e;
  const ExprId x = e.x, y = e.y;
  using K = SosError::Kind;
  struct Case {
    ExprId target;
    std::vector<ExprId> vars;
    std::optional<uint32_t> d;
    K kind;
    std::string message;
  };
  const std::vector<Case> cases{
      {x, {x}, {}, K::NegativeSomewhere, "p(x = -1) = -1 < 0"},
      {e.add({e.pw(x, 3), e.pw(x, 2), e.i(1)}), {x}, {}, K::NegativeSomewhere, "p(x = -2) = -3 < 0"},
      {e.i(-1), {x}, {}, K::NegativeSomewhere, "the target is the negative constant -1"},
      {e.pw(x, 2), {}, {}, K::InvalidInput, "at least one variable is required"},
      {e.pw(x, 2), {x}, 13u, K::InvalidInput,
       "basis_degree above 12 is refused: the monomial basis (and the exact LP over it) grows too fast to be useful"},
      {e.add({x, y}), {x}, {}, K::NotPolynomial, "free symbol 'y' not in variable list"},
  };
  for (const auto& c : cases) {
    auto r = sos::sos_decompose(c.target, c.vars, e.pool, c.d);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().detail(), c.message);
  }
  // Odd degree with no negative grid point: x³ + 30 is negative only below −3.1.
  auto odd = sos::sos_decompose(e.add({e.pw(x, 3), e.i(30)}), {x}, e.pool);
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().code(), "E-SOS-002");
  EXPECT_NE(odd.error().detail().find("total degree 3 is odd"), std::string::npos);
}

TEST(Drivers, MotzkinIsNeverAPlainSos) {
  Env e;
  const ExprId x = e.x, y = e.y;
  // x⁴y² + x²y⁴ − 3x²y² + 1
  ExprId m = e.add({e.mul({e.pw(x, 4), e.pw(y, 2)}), e.mul({e.pw(x, 2), e.pw(y, 4)}),
                    e.mul({e.i(-3), e.pw(x, 2), e.pw(y, 2)}), e.i(1)});
  auto r = sos::sos_decompose(m, {x, y}, e.pool);
  if (r) {
    auto k = r->check();
    ASSERT_TRUE(k.has_value());
    EXPECT_GE(*k, 1u);  // needs a multiplier
  } else {
    EXPECT_EQ(r.error().code(), "E-SOS-002");
    EXPECT_NE(r.error().detail().find("what the search actually did:\n  - searching the diagonally dominant cone"),
              std::string::npos);
    EXPECT_NE(r.error().detail().find("NOT SEARCHED"), std::string::npos);
  }
}

TEST(Drivers, Handelman) {
  Env e;
  const ExprId x = e.x, y = e.y;
  sos::Options o;
  o.level = 1;
  // x ≥ 0 ⇒ x: one term, product (0), weight 1.
  auto r = sos::prove_nonneg(x, {x}, {x}, e.pool, o);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->terms.size(), 1u);
  EXPECT_EQ(r->terms[0].product, std::vector<uint32_t>{0});
  EXPECT_EQ(r->log, std::vector<std::string>{"Handelman search over 2 constraint products up to level 1"});
  // On the box [0,1]²: 1 − xy ≥ 0 at level 2 (needs products of constraints).
  o.level = 2;
  std::vector<ExprId> box{x, e.add({e.i(1), e.mul({e.i(-1), x})}), y, e.add({e.i(1), e.mul({e.i(-1), y})})};
  auto b = sos::prove_nonneg(e.add({e.i(1), e.mul({e.i(-1), x, y})}), box, {x, y}, e.pool, o);
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_TRUE(b->verify());
  EXPECT_EQ(b->kind, CertificateKind::Handelman);
  // x(1 − x) on [0, 1] at level 2.
  auto i2 = sos::prove_nonneg(e.mul({x, e.add({e.i(1), e.mul({e.i(-1), x})})}),
                              {x, e.add({e.i(1), e.mul({e.i(-1), x})})}, {x}, e.pool, o);
  ASSERT_TRUE(i2.has_value());
  EXPECT_TRUE(i2->verify());
  // Refusals: levels 0 and 9, a negative point inside, level 1 too low.
  for (int lv : {0, 9}) {
    o.level = lv;
    auto bad = sos::prove_nonneg(x, {x}, {x}, e.pool, o);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().detail(), "level must be between 1 and 8");
  }
  o.level = 2;
  auto negp = sos::prove_nonneg(e.add({x, e.i(-1)}), {x}, {x}, e.pool, o);
  ASSERT_FALSE(negp.has_value());
  EXPECT_EQ(negp.error().detail(), "p(x = 0) = -1 < 0 at a point satisfying every constraint");
  o.level = 1;
  auto low = sos::prove_nonneg(e.mul({x, e.add({e.i(1), e.mul({e.i(-1), x})})}),
                               {x, e.add({e.i(1), e.mul({e.i(-1), x})})}, {x}, e.pool, o);
  ASSERT_FALSE(low.has_value());
  EXPECT_EQ(low.error().code(), "E-SOS-002");
  // No constraints: level is not checked.
  o.level = 0;
  EXPECT_TRUE(sos::prove_nonneg(e.pw(x, 2), {}, {x}, e.pool, o).has_value());
}

TEST(Drivers, BudgetStopIsNotACertificate) {
  Env e;
  const ExprId x = e.x, y = e.y, z = e.z;
  ExprId p = e.pw(e.add({e.pw(x, 2), e.pw(y, 2), e.pw(z, 2), e.i(1)}), 3);
  budget::Budget b;
  b.max_steps = 3;
  budget::push_budget(b);
  auto r = sos::sos_decompose(p, {x, y, z}, e.pool);
  budget::pop_budget();
  ASSERT_FALSE(r.has_value());
  // The error is the stop itself, the refusal that is also pending.
  EXPECT_EQ(r.error().kind(), SosError::Kind::Budget);
  EXPECT_EQ(r.error().code(), "E-BUDGET-002");
  const std::optional<budget::BudgetError> pending = budget::take_refusal();
  ASSERT_TRUE(pending.has_value());
  ASSERT_NE(r.error().budget_refusal(), nullptr);
  EXPECT_EQ(*r.error().budget_refusal(), *pending);
  EXPECT_EQ(r.error().message(), pending->message());
}

// A target with a square factor takes the factorisation route (p = s²·r, a
// certificate of r): under every step limit the driver answers the
// certificate it answers unstopped, or the stop carrying the refusal left
// pending, never another kind nor a certificate built from a product the
// budget cut short.
TEST(Drivers, TheSquareFactorRouteAnswersTheCertificateOrTheStop) {
  Env e;
  const ExprId x = e.x, y = e.y;
  const ExprId p = e.mul({e.pw(e.add({e.pw(x, 2), e.mul({e.i(-2), y}), e.i(3)}), 2),
                          e.add({e.pw(x, 2), e.pw(y, 2), e.i(1)})});
  const auto run = [&] { return sos::sos_decompose(p, {x, y}, e.pool); };
  const auto want = run();
  ASSERT_TRUE(want.has_value()) << want.error().message();
  ASSERT_TRUE(want->verify());
  ASSERT_FALSE(want->log.empty());
  EXPECT_NE(want->log.front().find("exact factorisation"), std::string::npos) << want->log.front();
  const auto same = [](const PositivityCertificate& a, const PositivityCertificate& b) {
    return a.verify() && a.log == b.log && a.num_squares() == b.num_squares();
  };
  EXPECT_GT(testing_support::expect_the_answer_or_the_stop(60, run, same), 0);
}

// A cancel before the call stops every driver with the Budget kind, the
// cancel's own code, whichever search it reaches first.
TEST(Drivers, CancelIsTheBudgetKind) {
  Env e;
  const ExprId x = e.x, y = e.y;
  const ExprId target = e.add({e.pw(x, 4), e.pw(y, 4), e.i(1)});
  sos::Options handelman;
  handelman.level = 3;
  const std::vector<std::pair<const char*, std::function<std::expected<PositivityCertificate, SosError>()>>> runs{
      {"sos_decompose", [&] { return sos::sos_decompose(target, {x, y}, e.pool); }},
      {"prove_nonneg", [&] { return sos::prove_nonneg(target, {x, y}, {x, y}, e.pool, handelman); }},
  };
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    budget::request_cancel();
    auto r = run();
    budget::clear_cancel();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), SosError::Kind::Budget);
    EXPECT_EQ(r.error().code(), "E-BUDGET-003");
    ASSERT_NE(r.error().budget_refusal(), nullptr);
    EXPECT_EQ(r.error().budget_refusal()->kind(), budget::BudgetError::Kind::Cancelled);
    budget::refusal_slot().reset();
  }
}

// A refusal already pending when a driver is entered is an earlier stop of
// the enclosing computation: the driver answers it as the Budget kind, never
// a certificate of a target it would otherwise certify, and leaves it
// pending.
TEST(Drivers, RefusalPendingAtEntryEndsTheCall) {
  Env e;
  const ExprId x = e.x, y = e.y;
  const ExprId sos_target = e.add({e.pw(x, 4), e.pw(y, 2), e.i(1)});
  const ExprId one_minus_x = e.add({e.i(1), e.mul({e.i(-1), x})});
  sos::Options handelman;
  handelman.level = 2;
  const std::vector<std::pair<const char*, std::function<std::expected<PositivityCertificate, SosError>()>>> runs{
      {"sos_decompose", [&] { return sos::sos_decompose(sos_target, {x, y}, e.pool); }},
      {"prove_nonneg", [&] { return sos::prove_nonneg(x, {x, one_minus_x}, {x}, e.pool, handelman); }},
  };
  const budget::BudgetError earlier = budget::BudgetError::Steps{7, 8};
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(run().has_value());
    budget::record_refusal(earlier);
    auto r = run();
    const std::optional<budget::BudgetError> pending = budget::take_refusal();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), SosError::Kind::Budget);
    EXPECT_EQ(r.error().code(), "E-BUDGET-002");
    ASSERT_NE(r.error().budget_refusal(), nullptr);
    EXPECT_EQ(*r.error().budget_refusal(), earlier);
    EXPECT_EQ(pending, earlier);
  }
}

}  // namespace
}  // namespace tessaryn::positivity::certificate_test
