// Every answer of the e-graph simplifier has the value of its input: random
// expressions of 10 to 1000 distinct nodes, compared at random points by
// rigorous ball arithmetic (the difference of the two enclosures must
// contain 0).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ball/ball.h"
#include "ball/eval.h"
#include "budget/budget.h"
#include "kernel/display.h"
#include "simplify/egraph/driver.h"

namespace tessaryn::egraph::random_test {
namespace {

class Generator {
 public:
  Generator(ExprPool& pool, std::uint64_t seed) : p_(pool), rng_(seed) {
    for (const char* s : {"x", "y", "z"}) symbols_.push_back(p_.symbol(s, Domain::Real));
  }
  const std::vector<ExprId>& symbols() const { return symbols_; }

  // A random expression built from about `leaves` leaves; with `share`,
  // operands are drawn from everything built so far (a DAG), otherwise each
  // built node is used once (a tree, up to hash-consing).
  ExprId build(std::size_t leaves, bool share) {
    std::vector<ExprId> items;
    for (std::size_t i = 0; i < leaves; ++i) items.push_back(leaf());
    std::vector<ExprId> all = items;
    while (items.size() > 1) {
      const int op = pick(0, 99);
      const std::size_t arity = op < 70 ? 2 + pick(0, 1) : 1;  // sums and products take 2 or 3 operands
      std::vector<ExprId> args;
      for (std::size_t k = 0; k < arity && !items.empty(); ++k) {
        if (share && pick(0, 3) == 0) {
          args.push_back(all[pick(0, static_cast<int>(all.size()) - 1)]);
        } else {
          const std::size_t at = pick(0, static_cast<int>(items.size()) - 1);
          args.push_back(items[at]);
          items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        }
      }
      ExprId made;
      if (op < 35 && args.size() >= 2) {
        made = raw(Kind::Add, args);
      } else if (op < 70 && args.size() >= 2) {
        made = raw(Kind::Mul, args);
      } else if (op < 82) {
        made = p_.pow(args[0], exponent());
        for (std::size_t k = 1; k < args.size(); ++k) items.push_back(args[k]);
      } else {
        static const char* const kFunctions[] = {"sin", "cos", "sin", "cos", "exp", "tan", "sqrt"};
        const char* name = kFunctions[pick(0, 6)];
        ExprId arg = args[0];
        if (std::string_view(name) == "exp" || std::string_view(name) == "sqrt") {
          // Keep exp's argument bounded and sqrt's argument positive.
          arg = p_.func("sin", {arg});
          if (std::string_view(name) == "sqrt") arg = raw(Kind::Add, {p_.integer_i32(2), arg});
        }
        made = p_.func(name, {arg});
        for (std::size_t k = 1; k < args.size(); ++k) items.push_back(args[k]);
      }
      items.push_back(made);
      all.push_back(made);
    }
    return items.front();
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  ExprId raw(Kind kind, const std::vector<ExprId>& args) {
    return p_.intern(kind == Kind::Add ? ExprData::add(IdVec(args)) : ExprData::mul(IdVec(args)));
  }

  ExprId leaf() {
    const int r = pick(0, 99);
    if (r < 50) return symbols_[pick(0, 2)];
    if (r < 80) return p_.integer_i32(pick(-3, 5));
    if (r < 88) return p_.rational_i32(pick(-5, 5) * 2 + 1, 4);
    if (r < 94) return p_.float_f64(53, 0.25 * pick(1, 9));
    return p_.integer(Integer(pick(0, 1) ? (long{1} << 40) : (long{1} << 62) - pick(0, 3)));
  }

  ExprId exponent() {
    static const int kExponents[] = {-1, -1, 2, 2, 3, -2, 0, 1, 4};
    if (pick(0, 19) == 0) return raw(Kind::Add, {p_.integer_i32(-2), p_.integer_i32(1)});  // -1 in the e-graph
    return p_.integer_i32(kExponents[pick(0, 8)]);
  }

  ExprPool& p_;
  std::mt19937_64 rng_;
  std::vector<ExprId> symbols_;
};

// The ball of `e` at the point, or nothing.
std::optional<ArbBall> value(const ExprPool& pool, ExprId e, const BallContext& ctx) {
  return ArbBall::eval_expr(ctx, e, pool);
}

bool tight(const ArbBall& b) {
  if (!b.is_finite()) return false;
  // Function values come at about double precision, whatever the working
  // precision; a wrong answer is off by far more than this.
  return b.radius_f64() <= 1e-9 * (1.0 + std::abs(b.mid().to_double()));
}

TEST(EgraphRandom, AnswersAgreeWithTheirInputs) {
  std::size_t compared = 0, samples = 0;
  std::mt19937_64 points(20261215);
  std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    ExprPool pool;
    Generator gen(pool, seed);
    static const std::size_t kLeaves[] = {10, 25, 80, 250, 480};
    const std::size_t leaves = kLeaves[seed % 5];
    const ExprId in = gen.build(leaves, seed % 3 == 0);
    absl::flat_hash_set<ExprId> nodes;
    collect_subterms(in, pool, nodes);
    EgraphConfig config;
    config.disjoint_schedule = seed % 4 != 1;
    config.include_trig_rules = seed % 7 != 2;
    const Derived d = simplify_egraph_or_stop(in, pool, config).value();
    ASSERT_FALSE(budget::stopped());
    for (int k = 0; k < 4; ++k) {
      BallContext ctx;
      ctx.prec = 256;
      for (ExprId s : gen.symbols()) ctx.bindings.emplace(s, ArbBall::exact_f64(coordinate(points), ctx.prec));
      ++samples;
      auto a = value(pool, in, ctx);
      if (!a || !tight(*a)) continue;
      auto b = value(pool, d.value, ctx);
      ASSERT_TRUE(b && b->is_finite()) << "seed " << seed << " (" << nodes.size() << " nodes): the answer has no value "
                                       << "where the input has " << a->fmt();
      ++compared;
      EXPECT_TRUE(tight(*b)) << "seed " << seed << ": the answer's enclosure " << b->fmt() << " is wide";
      EXPECT_TRUE(a->sub(*b).contains_zero())
          << "seed " << seed << " (" << nodes.size() << " nodes): input " << a->fmt() << ", answer " << b->fmt()
          << "\ninput:  " << to_plain_string(pool, in) << "\nanswer: " << to_plain_string(pool, d.value);
    }
  }
  // The comparison is not vacuous: most samples have a tight input value.
  EXPECT_GE(compared * 2, samples);
}

}  // namespace
}  // namespace tessaryn::egraph::random_test
