/*
 * Evaluates expression DAGs as doubles, exact rationals or balls. Doubles and rationals share one
 * walk with an explicit stack, whose frames hold a partial value and a step counter. A finished
 * child reaches its parent through a single slot, and the result of a finished frame goes into the
 * memo, so a shared compound node is computed once. Truth values of predicates use the same stack
 * but a memo table of their own. The first error recorded ends the walk. Balls bypass it and are
 * computed by ArbBall.
 */
#include "eval/evaluate.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "budget/budget.h"
#include "eval/poll.h"
#include "eval/scratch.h"
#include "eval/tree_f64.h"
#include "kernel/numeric.h"

namespace tessaryn::evaluate {

namespace {

constexpr double kPi = 3.141592653589793;  // bits 0x400921FB54442D18
// Whole numbers below 2^53 in magnitude are exact as doubles. From there on an exponent's double
// may have lost its low bits, so the power step passes the exponent node along as well.
constexpr double kTwo53 = 9007199254740992.0;
// Limit in exact_pow on the exponent times the bits of the base's larger part, 16777216: a 10-bit
// base may be raised to 1677721 but not to 1677722.
constexpr uint64_t kExactPowBits = uint64_t{1} << 24;

EvalError error_of(EvalErrorKind k) { return EvalError::of(k); }

EvalError unknown_function(const ExprData& n) {
  EvalError e = EvalError::of(EvalErrorKind::UnknownFunction);
  e.text = std::string(n.name());
  return e;
}

EvalError arity_error(const ExprData& n, uint32_t expected) {
  EvalError e = EvalError::of(EvalErrorKind::PredicateArity);
  e.predicate_kind = static_cast<uint8_t>(n.predicate_kind());
  e.expected = expected;
  e.actual = static_cast<uint32_t>(n.args().size());
  return e;
}

// The error a walk stops with when the budget refuses (the refusal itself
// waits in the thread's pending slot).
EvalError budget_stop(budget::BudgetError refusal) { return EvalError::stopped(std::move(refusal)); }

// Numerator and denominator bits together: 3/4 counts 2 + 3 = 5. Zero counts 2, because GMP gives
// the number 0 one digit.
uint64_t bits_of(const Rational& q) {
  return mpz_sizeinbase(q.num_ptr(), 2) + mpz_sizeinbase(q.den_ptr(), 2);
}

// One walk of the double (kExact false) or exact (kExact true) back end.
template <bool kExact>
class Backend {
 public:
  using V = std::conditional_t<kExact, Rational, double>;
  using Bindings = eval::IdMap<V>;
  using Memo = std::conditional_t<kExact, ExactMemo, F64Memo>;

  static V zero() {
    if constexpr (kExact) {
      return Rational();
    } else {
      return 0.0;
    }
  }
  static V one() {
    if constexpr (kExact) {
      return Rational(1, 1);
    } else {
      return 1.0;
    }
  }

  Backend(const ExprPool& pool, const Bindings& bindings, Memo& memo) : pool_(pool), bindings_(bindings), memo_(memo) {}

  // The error is looked at first because run answers a default Out when it stops early. error_ is
  // not reset, so a Backend serves one evaluation.
  std::expected<V, EvalError> value(ExprId root) {
    Out r = run(root);
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(r.v);
  }

 private:
  // Either v or t carries the answer, depending on whether a value or a truth was asked for; the
  // other is filler.
  struct Out {
    V v{};
    bool t = false;
  };
  struct Frame {
    ExprId id;
    const ExprData* node;
    // For sums, products, And and Or the index of the next operand; for the other kinds a stage
    // number that advance or advance_truth interprets.
    uint32_t step;
    bool truth;  // the frame computes the truth value of a predicate
    V acc;
  };

  Out run(ExprId root) {
    if (std::optional<Out> r = start(root, false)) return std::move(*r);
    while (!stack_.empty() && !error_) {
      std::optional<Out> done = advance(stack_.back());
      // An empty answer from advance means either a pushed child or an error, so the error has to
      // be ruled out before going round again.
      if (error_) break;
      if (!done) continue;
      // Read before the pop. A finished frame is on top again, since the children it pushed have
      // been popped.
      const ExprId id = stack_.back().id;
      const bool is_truth = stack_.back().truth;
      stack_.pop_back();
      if (is_truth) {
        memo_.truths.insert_or_assign(id, done->t);
      } else {
        memo_.values.insert_or_assign(id, done->v);
      }
      if (stack_.empty()) return std::move(*done);
      child_ = std::move(*done);
      has_child_ = true;
    }
    return Out{};
  }

  // Records the error (the first one wins) and answers nothing.
  std::optional<Out> fail(EvalError e) {
    if (!error_) error_ = std::move(e);
    return std::nullopt;
  }

  std::optional<Out> leaf(ExprId id, V v) {
    // The double walk stores leaves as well; the exact walk reads them again at each visit and
    // adds no leaf values to its memo.
    if constexpr (!kExact) memo_.values.insert_or_assign(id, v);
    return Out{std::move(v), false};
  }

  // Settles `id` without a frame when it can (also on an error, recorded in
  // error_); otherwise pushes its frame and answers nothing.
  std::optional<Out> start(ExprId id, bool truth) {
    if (truth) return start_truth(id);
    // A memo hit returns before the budget is polled.
    if (const V* v = memo_.values.find(id)) return Out{*v, false};
    if (budget::CheckResult s = poll_.poll(); !s) return fail(budget_stop(std::move(s.error())));
    const ExprData& n = pool_.node(id);
    switch (n.kind()) {
      case Kind::Symbol:
        if (const V* v = bindings_.find(id)) return leaf(id, *v);
        // Pi has no rational value, so in the exact walk an unbound pi falls through to
        // UnboundSymbol.
        if constexpr (!kExact) {
          if (n.name() == kPiName) return leaf(id, kPi);
        }
        {
          EvalError e = error_of(EvalErrorKind::UnboundSymbol);
          e.symbol = id;
          return fail(std::move(e));
        }
      case Kind::Integer:
        if constexpr (kExact) {
          return leaf(id, Rational(n.integer()));
        } else {
          return leaf(id, numeric::integer_to_f64(n.integer()));
        }
      case Kind::Rational:
        if constexpr (kExact) {
          return leaf(id, Rational(n.rational().num(), n.rational().den()));
        } else {
          return leaf(id, numeric::rational_to_f64(n.rational()));
        }
      case Kind::Float:
        if constexpr (kExact) {
          return fail(error_of(EvalErrorKind::FloatInExactMode));
        } else {
          return leaf(id, mpfr_get_d(n.flt().get(), MPFR_RNDN));
        }
      case Kind::Add:
        push(id, n, false, zero());
        return std::nullopt;
      case Kind::Mul:
        // An empty product is therefore 1 and an empty sum 0. Started from 0, a product would stay
        // 0.
        push(id, n, false, one());
        return std::nullopt;
      case Kind::Pow:
      case Kind::Piecewise:
      case Kind::Predicate:
        push(id, n, false, zero());
        return std::nullopt;
      case Kind::Func:
        // The exact walk refuses functions here, before looking at the argument. The double walk
        // checks the count now, because advance reads args()[0], and the name only after the
        // argument has its value.
        if (kExact || n.args().size() != 1) return fail(unknown_function(n));
        push(id, n, false, zero());
        return std::nullopt;
      case Kind::Forall:
      case Kind::Exists:
      case Kind::BigO:
      case Kind::RootSum:
        return fail(EvalError::unsupported(std::string(kind_name(n.kind()))));
    }
    return fail(EvalError::unsupported("unknown"));
  }

  std::optional<Out> start_truth(ExprId id) {
    if (const bool* t = memo_.truths.find(id)) return Out{zero(), *t};
    if (budget::CheckResult s = poll_.poll(); !s) return fail(budget_stop(std::move(s.error())));
    const ExprData& n = pool_.node(id);
    // A condition must be a Predicate node: a number is not taken as true or false, not even 1 or
    // 0.
    if (n.kind() != Kind::Predicate) return fail(error_of(EvalErrorKind::NotAPredicate));
    const std::size_t count = n.args().size();
    switch (n.predicate_kind()) {
      case PredicateKind::True:
      case PredicateKind::False: {
        if (count != 0) return fail(arity_error(n, 0));
        const bool t = n.predicate_kind() == PredicateKind::True;
        memo_.truths.insert_or_assign(id, t);
        return Out{zero(), t};
      }
      case PredicateKind::Not:
        if (count != 1) return fail(arity_error(n, 1));
        break;
      case PredicateKind::And:
      case PredicateKind::Or:
        // And and Or take any number of operands, none included; the other kinds are checked here
        // so that advance_truth can index args without a test.
        break;
      default:
        if (count != 2) return fail(arity_error(n, 2));
        break;
    }
    push(id, n, true, zero());
    return std::nullopt;
  }

  void push(ExprId id, const ExprData& n, bool truth, V acc) {
    stack_.push_back(Frame{id, &n, 0, truth, std::move(acc)});
  }

  // Asks for the next child of the top frame: true when it was settled
  // (child_ holds it), false when a frame was pushed or an error recorded.
  bool request(ExprId id, bool truth) {
    // start may push, which can move the stack's storage. After false the caller's Frame reference
    // must not be used again; after true nothing was pushed and it still holds.
    std::optional<Out> r = start(id, truth);
    if (!r) return false;
    child_ = std::move(*r);
    has_child_ = true;
    return true;
  }

  Out take_child() {
    // Clearing the flag keeps a child from being folded in twice when the loop comes round.
    has_child_ = false;
    return std::move(child_);
  }

  // Exact products and sums are admitted before they are formed.
  bool admit(const V& a, const V& b) {
    if constexpr (kExact) {
      // The bits of both operands together are the estimate: 3/4 times 5/7 asks for 5 + 6 = 11,
      // and 15/28 needs 9. In the double walk nothing is asked.
      budget::CheckResult r = budget::check_bit_alloc(bits_of(a) + bits_of(b), 1);
      if (!r) {
        // Must come before the next statement, which moves the refusal away.
        budget::record_refusal(r.error());
        fail(budget_stop(std::move(r.error())));
        return false;
      }
    }
    return true;
  }

  std::optional<Out> advance(Frame& f) {
    const ExprData& n = *f.node;
    if (f.truth) return advance_truth(f, n);
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul: {
        const bool sum = n.kind() == Kind::Add;
        auto args = n.args();
        for (;;) {
          if (has_child_) {
            Out c = take_child();
            if (!admit(f.acc, c.v)) return std::nullopt;
            if (sum) {
              f.acc += c.v;
            } else {
              f.acc *= c.v;
            }
          }
          if (f.step == args.size()) return Out{std::move(f.acc), false};
          // The step is advanced before the request, because f may dangle once a frame has been
          // pushed. The other cases keep the same order.
          if (!request(args[f.step++], false)) return std::nullopt;
        }
      }
      case Kind::Pow: {
        if constexpr (kExact) {
          // Only the base is evaluated; the exponent is read straight from its node. A symbol
          // bound to 2 is thus no valid exponent in exact mode and ends as NonIntegerExponent.
          if (!has_child_) {
            f.step = 1;
            if (!request(n.base(), false)) return std::nullopt;
          }
          Out base = take_child();
          const ExprData& e = pool_.node(n.exp());
          const Integer* k = nullptr;
          // Declared outside the branch because k may point to it until exact_pow has run.
          Integer numerator;
          if (e.kind() == Kind::Integer) {
            k = &e.integer();
          } else if (e.kind() == Kind::Rational && e.rational().is_integer()) {
            numerator = e.rational().num();
            k = &numerator;
          }
          if (k == nullptr) return fail(error_of(EvalErrorKind::NonIntegerExponent));
          std::expected<Rational, EvalError> p = exact_pow(base.v, *k);
          if (!p) return fail(std::move(p.error()));
          return Out{std::move(*p), false};
        } else {
          for (;;) {
            if (has_child_) {
              Out c = take_child();
              // The step was raised before the request, so 1 means the base has arrived and 2 the
              // exponent.
              if (f.step == 1) {
                f.acc = c.v;
              } else {
                const double b = f.acc, e = c.v;
                // NaN and infinite exponents fail this test as well and take the second route.
                if (std::fabs(e) < kTwo53) return Out{jit::pow_f64(b, e), false};
                return Out{jit::pow_exact_exponent(&pool_.node(n.exp()), b, e), false};
              }
            }
            const ExprId next = f.step == 0 ? n.base() : n.exp();
            ++f.step;
            if (!request(next, false)) return std::nullopt;
          }
        }
      }
      case Kind::Func: {
        if constexpr (!kExact) {
          if (!has_child_) {
            f.step = 1;
            if (!request(n.args()[0], false)) return std::nullopt;
          }
          const double x = take_child().v;
          const std::string_view name = n.name();
          // Arguments outside the real domain are no error here: sqrt(-1) and log(-1) give NaN,
          // log(0) gives -inf, and the walk carries them on.
          if (name == "sqrt") return Out{std::sqrt(x), false};
          if (name == "sin") return Out{std::sin(x), false};
          if (name == "cos") return Out{std::cos(x), false};
          if (name == "exp") return Out{std::exp(x), false};
          if (name == "log") return Out{std::log(x), false};
          return fail(unknown_function(n));
        }
        return fail(unknown_function(n));
      }
      case Kind::Piecewise: {
        // Steps as in the tree evaluator: 2i asks for condition i, 2i + 1
        // waits for it, 2b asks for the default, 2b + 1 waits for a value.
        const uint32_t branches = static_cast<uint32_t>(n.branch_count());
        // With two branches, steps 1 and 3 wait for conditions 0 and 1, and step 5 waits for the
        // value. A true condition at step 3 picks branch (3 - 1) / 2 = 1; a false one moves on to
        // step 4, which asks for the default.
        const uint32_t waiting_value = 2 * branches + 1;
        for (;;) {
          if (has_child_) {
            Out c = take_child();
            if (f.step == waiting_value) return c;
            // Just the chosen value is evaluated, so an error in a branch not taken, or in a
            // condition after the first true one, does not surface.
            if (c.t) {
              const uint32_t i = (f.step - 1) / 2;
              f.step = waiting_value;
              if (!request(n.value(i), false)) return std::nullopt;
              continue;
            }
            ++f.step;
          }
          if (f.step < 2 * branches) {
            const uint32_t i = f.step / 2;
            ++f.step;
            if (!request(n.condition(i), true)) return std::nullopt;
            continue;
          }
          f.step = waiting_value;
          if (!request(n.default_value(), false)) return std::nullopt;
        }
      }
      case Kind::Predicate: {
        if (!has_child_) {
          f.step = 1;
          // Asks for the truth of this same node, which gets a second frame with truth set. The
          // two do not loop, because a truth frame goes to advance_truth and its result to the
          // other memo table.
          if (!request(f.id, true)) return std::nullopt;
        }
        const bool t = take_child().t;
        return Out{t ? one() : zero(), false};
      }
      default:
        return fail(EvalError::unsupported("unknown"));
    }
  }

  std::optional<Out> advance_truth(Frame& f, const ExprData& n) {
    auto args = n.args();
    const PredicateKind kind = n.predicate_kind();
    switch (kind) {
      case PredicateKind::And:
      case PredicateKind::Or: {
        // Operands after a decisive one are not evaluated, so their errors stay unseen. With no
        // decisive operand the result is the opposite value, which makes an empty And true and an
        // empty Or false.
        const bool decisive = kind == PredicateKind::Or;  // And stops at false, Or at true
        for (;;) {
          if (has_child_) {
            if (take_child().t == decisive) return Out{zero(), decisive};
          }
          if (f.step == args.size()) return Out{zero(), !decisive};
          if (!request(args[f.step++], true)) return std::nullopt;
        }
      }
      case PredicateKind::Not: {
        if (!has_child_) {
          f.step = 1;
          if (!request(args[0], true)) return std::nullopt;
        }
        return Out{zero(), !take_child().t};
      }
      default: {
        for (;;) {
          if (has_child_) {
            Out c = take_child();
            // The left operand arrives at step 1 and is parked in acc; the right one arrives at
            // step 2 and is compared with it.
            if (f.step == 1) {
              f.acc = std::move(c.v);
            } else {
              return Out{zero(), compare(kind, f.acc, c.v)};
            }
          }
          const ExprId next = args[f.step++];
          if (!request(next, false)) return std::nullopt;
        }
      }
    }
  }

  static bool compare(PredicateKind kind, const V& a, const V& b) {
    if constexpr (kExact) {
      const int c = mpq_cmp(a.get(), b.get());
      switch (kind) {
        case PredicateKind::Lt: return c < 0;
        case PredicateKind::Le: return c <= 0;
        case PredicateKind::Gt: return c > 0;
        case PredicateKind::Ge: return c >= 0;
        case PredicateKind::Eq: return c == 0;
        default: return c != 0;  // Ne
      }
    } else {
      // With a NaN operand Ne is true and the other comparisons are false, so Not of Lt is not the
      // same as Ge here.
      switch (kind) {
        case PredicateKind::Lt: return a < b;
        case PredicateKind::Le: return a <= b;
        case PredicateKind::Gt: return a > b;
        case PredicateKind::Ge: return a >= b;
        case PredicateKind::Eq: return a == b;
        default: return !(a == b);  // Ne
      }
    }
  }

  const ExprPool& pool_;
  const Bindings& bindings_;
  // The caller's memo: results stored before an error stay in it.
  Memo& memo_;
  std::vector<Frame> stack_;
  Out child_;
  bool has_child_ = false;
  std::optional<EvalError> error_;
  eval::detail::BudgetPoll poll_;
};

}  // namespace

// Does not check that the result is finite. A memo may be shared between calls only under the same
// pool and bindings, because a hit skips the lookup of bindings.
std::expected<double, EvalError> eval_f64(ExprId id, const ExprPool& pool, const F64Bindings& bindings,
                                          F64Memo& memo) {
  return Backend<false>(pool, bindings, memo).value(id);
}

std::expected<double, EvalError> eval_f64_finite(ExprId id, const ExprPool& pool, const F64Bindings& bindings) {
  // The memo tables are reused per thread (swapped in and out of the record).
  eval::detail::ScratchMap<double, struct ValuesTag> values;
  eval::detail::ScratchMap<bool, struct TruthsTag> truths;
  F64Memo memo;
  memo.values.swap(values.map());
  memo.truths.swap(truths.map());
  std::expected<double, EvalError> r = eval_f64(id, pool, bindings, memo);
  // Swapping back comes before either return, so the thread's tables regain their storage on an
  // error too.
  memo.values.swap(values.map());
  memo.truths.swap(truths.map());
  if (r && !std::isfinite(*r)) return std::unexpected(EvalError::of(EvalErrorKind::NonFinite));
  return r;
}

std::expected<Rational, EvalError> eval_exact_memo(ExprId id, const ExprPool& pool, const ExactBindings& bindings,
                                                   ExactMemo& memo) {
  return Backend<true>(pool, bindings, memo).value(id);
}

std::expected<Rational, EvalError> eval_exact(ExprId id, const ExprPool& pool, const ExactBindings& bindings) {
  ExactMemo memo;
  return eval_exact_memo(id, pool, bindings, memo);
}

std::expected<Rational, EvalError> exact_pow(const Rational& q_in, const Integer& n) {
  // Tested before the base, so 0^0 is 1.
  if (n.is_zero()) return Rational(1, 1);
  // The steps below rely on lowest terms: the test for a whole base, the bit counts and the
  // unreduced result at the end.
  const Rational q(q_in.num(), q_in.den());  // canonical
  if (q.is_zero()) {
    if (n.sign() > 0) return Rational(0, 1);
    return std::unexpected(EvalError::of(EvalErrorKind::ZeroToNegativePower));
  }
  // Bases 1 and -1 are settled by sign and parity ahead of the size limit, so (-1)^(10^30) still
  // has the value 1.
  if (q.is_integer() && mpz_cmpabs_ui(q.num_ptr(), 1) == 0) {
    if (q.sign() > 0 || mpz_even_p(n.get())) return Rational(1, 1);
    return Rational(-1, 1);
  }
  const Integer magnitude = n.abs();
  const uint64_t m = std::max(mpz_sizeinbase(q.num_ptr(), 2), mpz_sizeinbase(q.den_ptr(), 2));
  // The tests run in this order because to_u64 needs a magnitude that fits, and an exponent below
  // 2^32 keeps the product within 64 bits for parts of up to 2^32 bits. For 3^1000 the product is
  // 1000 * 2 = 2000, which passes; for 2^(2^24) it is 2^25, which is refused.
  if (!magnitude.fits_u64() || magnitude.to_u64() >= (uint64_t{1} << 32) || magnitude.to_u64() * m > kExactPowBits) {
    return std::unexpected(EvalError::unsupported("exact_pow_overflow"));
  }
  const unsigned long k = magnitude.to_u64();
  Integer num, den;
  mpz_pow_ui(num.get(), q.num_ptr(), k);
  mpz_pow_ui(den.get(), q.den_ptr(), k);
  if (n.sign() < 0) {
    // A negative exponent inverts the power, and the sign then has to return to the numerator:
    // (-2)^-3 goes from -8/1 to 1/-8 and ends as -1/8.
    std::swap(num, den);
    if (den.sign() < 0) {
      mpz_neg(num.get(), num.get());
      mpz_neg(den.get(), den.get());
    }
  }
  // Powers of coprime parts stay coprime: no reduction needed.
  return Rational::raw(std::move(num), std::move(den));
}

std::expected<ArbBall, EvalError> eval_ball(ExprId id, const ExprPool& pool, const BallContext& context) {
  std::optional<ArbBall> b = ArbBall::eval_expr(context, id, pool);
  // No ball at all is IntervalFailed, as distinct from a ball that came back but is not finite.
  if (!b) return std::unexpected(EvalError::of(EvalErrorKind::IntervalFailed));
  // A ball with an infinite or NaN midpoint or radius stands for the whole
  // line: an enclosure that pins nothing down is no value (exp(10^10) at
  // 128 bits). A finite ball beyond the double range (gamma(200)) is one.
  if (!b->is_finite()) return std::unexpected(EvalError::of(EvalErrorKind::NonFinite));
  return std::move(*b);
}

}  // namespace tessaryn::evaluate
