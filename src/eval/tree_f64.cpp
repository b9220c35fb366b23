/*
 * Turns an expression into a double with a loop over a stack of frames, one template serving the
 * pool, node-map and one-variable entry points. A request for a node is either settled at once, as
 * for a memo hit, a leaf or a refusal, or pushes a frame. A finished frame hands its result to the
 * frame below through a single child slot. A failed child fails its parent in every kind of frame,
 * so one missing value or undecided condition that is reached leaves the whole walk without a
 * value. The sample filters and eval_expr are built on these entry points.
 */
#include "eval/tree_f64.h"
#include "eval/tree_nodes.h"

#include <cmath>
#include <string_view>

#include "ball/predicate.h"
#include "base/target_clones.h"
#include "eval/poll.h"
#include "eval/root_sum.h"
#include "eval/scratch.h"
#include "kernel/numeric.h"
#include "primitive/primitive.h"

namespace tessaryn::jit {

namespace {

constexpr double kPi = 3.141592653589793;  // bits 0x400921FB54442D18
// From 2^53 on, neighbouring doubles are at least 2 apart, so the double of an odd integer
// exponent of that size no longer shows that it was odd.
constexpr double kTwo53 = 9007199254740992.0;

// Where nodes come from and which rules differ.
enum class Flavor : uint8_t {
  Pool,        // jit::eval_f64
  Map,         // jit::eval_tree_f64
  Univariate,  // jit::eval_univariate
};

// What a frame computes: a value, a value inside a comparison operand (node
// maps: no Piecewise), or a truth value.
enum class Mode : uint8_t { Value, Operand, Truth };

// Value and Operand results use ok and v, Truth results use t. The unused half keeps its failing
// default, so a truth read as a value counts as no value, and a value read as a truth counts as
// undecided.
struct Ret {
  bool ok = false;
  double v = 0.0;
  uint8_t t = kUndecided;
};

Ret value_of(double v) { return Ret{true, v, kUndecided}; }
Ret no_value() { return Ret{}; }
Ret truth_of(uint8_t t) { return Ret{false, 0.0, t}; }

// pool_ is null in the Map flavor and nodes_ is null in the other two, so a use of either has to
// stay behind a test of F. The callers below build a new Walk for each run: an aborted run leaves
// frames on the stack, and truths_ and operand_memo_ hold for one set of bindings only.
template <Flavor F>
class Walk {
 public:
  Walk(const ExprPool* pool, const NodeMap* nodes, const BindingMap& bindings, MemoTable& memo)
      : pool_(pool), nodes_(nodes), bindings_(bindings), memo_(memo) {}

  // Has to come before run in the Univariate flavor: until then var_ is kNoId, and the variable
  // would be refused like any other symbol.
  void set_variable(ExprId var, double x) {
    var_ = var;
    x_ = x;
  }

  // Each turn works on the top frame only. For x + 2*y with x = 3 and y = 4, the Add frame settles
  // x, then pushes a Mul frame; that one finishes with 8, which goes back through child_, and the
  // Add frame resumes with 3 + 8 = 11.
  Ret run(ExprId root, Mode mode) {
    if (std::optional<Ret> r = start(root, mode)) return *r;
    while (!stack_.empty()) {
      if (aborted_) return mode == Mode::Truth ? truth_of(kUndecided) : no_value();
      std::optional<Ret> done = advance(stack_.back());
      if (!done) continue;
      // A copy, because pop_back destroys the element while its id and mode are still needed to
      // store the result.
      const Frame f = stack_.back();
      stack_.pop_back();
      remember(f.id, f.mode, *done);
      if (stack_.empty()) return *done;
      child_ = *done;
      has_child_ = true;
    }
    return no_value();  // not reached
  }

  // Holds all that is needed to resume a node after a child. step counts the children asked for
  // (Piecewise numbers its steps differently), and acc keeps the running sum or product, or the
  // first operand of a power or comparison.
  struct Frame {
    ExprId id;
    const ExprData* node;
    uint32_t step;
    Mode mode;
    double acc;
    std::size_t base;  // Func: where its argument values start in args_
  };

  const ExprData* node_of(ExprId id) const {
    if constexpr (F == Flavor::Map) {
      auto it = nodes_->find(id);
      // An id missing from the map is not an error: start turns the null into no value,
      // start_truth into undecided.
      return it == nodes_->end() ? nullptr : &it->second;
    } else {
      return &pool_->node(id);
    }
  }

  void remember(ExprId id, Mode mode, const Ret& r) {
    switch (mode) {
      case Mode::Value:
        // Failures are not stored. The table belongs to the caller and may serve later walks, so a
        // node left out is simply computed again, and a walk cut short by the budget leaves only
        // finished values behind.
        if (r.ok) memo_.insert_or_assign(id, r.v);
        break;
      case Mode::Operand:
        // An operand value has no Piecewise below it, so it is the node's
        // value in every mode.
        if (r.ok) {
          operand_memo_.insert_or_assign(id, r.v);
          memo_.insert_or_assign(id, r.v);
        }
        break;
      case Mode::Truth:
        truths_.insert_or_assign(id, r.t);
        break;
    }
  }

  void push(ExprId id, const ExprData* n, Mode mode, double acc = 0.0) {
    // The present size of args_ is where a Func frame's own arguments will begin; what lies below
    // it belongs to Func frames further down the stack.
    stack_.push_back(Frame{id, n, 0, mode, acc, args_.size()});
  }

  // The budget's refusal that stopped the walk or that a root sum below it
  // met, if any.
  const std::optional<budget::BudgetError>& stop_met() const noexcept { return stop_; }

 private:
  // A refused poll sets aborted_ for good, and run gives up at its next turn. The first refusal is
  // the one kept, even when a root sum recorded it before this poll.
  bool stop() {
    if (budget::CheckResult s = poll_.poll(); !s) {
      if (!stop_) stop_ = std::move(s.error());
      aborted_ = true;
    }
    return aborted_;
  }

  // A root sum's value; its stop is kept as the walk's (the walk goes on as
  // if the sum had no value, and its next poll sees the pending refusal).
  Ret root_sum_value(ExprId id, Mode mode, const ExprData& n, const BindingMap& bindings) {
    std::expected<std::optional<double>, budget::BudgetError> v =
        root_sum::eval_root_sum_or_stop(n.poly(), n.var(), n.body(), bindings, *pool_);
    if (!v) {
      if (!stop_) stop_ = std::move(v.error());
      return settle(id, mode, no_value());
    }
    return settle(id, mode, *v ? value_of(**v) : no_value());
  }

  // Settles `id` in `mode` without a frame when it can; otherwise pushes its
  // frame and answers nothing.
  std::optional<Ret> start(ExprId id, Mode mode) {
    if (mode == Mode::Truth) return start_truth(id);
    if (mode == Mode::Operand) {
      // Only operand_memo_ is asked here: memo_ may hold a value that was reached through a
      // Piecewise, which an operand has to refuse.
      if (const double* v = operand_memo_.find(id)) return value_of(*v);
    } else if (const double* v = memo_.find(id)) {
      return value_of(*v);
    }
    if constexpr (F == Flavor::Univariate) {
      if (id == var_) return settle(id, mode, value_of(x_));
    }
    const ExprData* n = node_of(id);
    if (n == nullptr || stop()) return no_value();
    switch (n->kind()) {
      case Kind::Symbol: {
        if constexpr (F == Flavor::Univariate) return no_value();
        // The binding is looked up before the name is tested, so a caller can bind the symbol
        // named kPiName to another value.
        if (const double* v = bindings_.find(id)) return settle(id, mode, value_of(*v));
        if (n->name() == kPiName) return settle(id, mode, value_of(kPi));
        return no_value();
      }
      case Kind::Integer:
        return settle(id, mode, value_of(numeric::integer_to_f64(n->integer())));
      case Kind::Rational:
        return settle(id, mode, value_of(numeric::rational_to_f64(n->rational())));
      case Kind::Float:
        return settle(id, mode, value_of(mpfr_get_d(n->flt().get(), MPFR_RNDN)));
      case Kind::Add:
        // An empty sum is 0 and an empty product 1. Starting from +0.0 also means that a sum of
        // nothing but -0.0 terms comes out as +0.0.
        push(id, n, mode, +0.0);
        return std::nullopt;
      case Kind::Mul:
        push(id, n, mode, 1.0);
        return std::nullopt;
      case Kind::Pow:
        push(id, n, mode);
        return std::nullopt;
      case Kind::Func:
        if constexpr (F == Flavor::Univariate) {
          if (n->args().empty()) return no_value();
        }
        push(id, n, mode);
        return std::nullopt;
      case Kind::Piecewise:
        if (F == Flavor::Univariate || mode == Mode::Operand) return no_value();
        push(id, n, mode);
        return std::nullopt;
      case Kind::Predicate:
        if constexpr (F != Flavor::Pool) return no_value();
        push(id, n, mode);
        return std::nullopt;
      case Kind::RootSum: {
        if constexpr (F == Flavor::Pool) {
          return root_sum_value(id, mode, *n, bindings_);
        } else if constexpr (F == Flavor::Univariate) {
          // The root sum sees the variable alone, so the other symbols in its body stay unbound,
          // as they do everywhere else in this flavor.
          BindingMap only_x;
          only_x.insert_or_assign(var_, x_);
          return root_sum_value(id, mode, *n, only_x);
        } else {
          return no_value();
        }
      }
      default:  // Forall, Exists, BigO
        return no_value();
    }
  }

  std::optional<Ret> start_truth(ExprId id) {
    if (const uint8_t* t = truths_.find(id)) return truth_of(*t);
    if constexpr (F == Flavor::Pool) {
      // The exact test goes first, so comparing rounded doubles decides only the conditions it
      // leaves undecided.
      const uint8_t exact = eval_const::predicate_truth(*pool_, id);
      if (exact != kUndecided) return settle(id, Mode::Truth, truth_of(exact));
    }
    const ExprData* n = node_of(id);
    if (n == nullptr || n->kind() != Kind::Predicate) return truth_of(kUndecided);
    if (stop()) return truth_of(kUndecided);
    switch (n->predicate_kind()) {
      case PredicateKind::True:
        return settle(id, Mode::Truth, truth_of(kTrue));
      case PredicateKind::False:
        return settle(id, Mode::Truth, truth_of(kFalse));
      case PredicateKind::And:
      case PredicateKind::Or:
        push(id, n, Mode::Truth);
        return std::nullopt;
      case PredicateKind::Not:
        // A Not without its argument is malformed: undecided.
        if (n->args().empty()) return settle(id, Mode::Truth, truth_of(kUndecided));
        push(id, n, Mode::Truth);
        return std::nullopt;
      default:
        // A comparison with fewer than two arguments is malformed: undecided.
        if (n->args().size() < 2) return settle(id, Mode::Truth, truth_of(kUndecided));
        push(id, n, Mode::Truth);
        return std::nullopt;
    }
  }

  Ret settle(ExprId id, Mode mode, Ret r) {
    remember(id, mode, r);
    return r;
  }

  // Asks for `id` in `mode` as the next child of the top frame: true when it
  // was settled (child_ holds it), false when its frame was pushed.
  bool request(ExprId id, Mode mode) {
    // After true no frame was pushed, so the caller's Frame reference still holds and its loop can
    // go on. After false the push may have moved the contents of stack_, and the caller has to
    // return at once.
    std::optional<Ret> r = start(id, mode);
    if (!r) return false;
    child_ = *r;
    has_child_ = true;
    return true;
  }

  // The mode of value children of a frame in `mode`.
  static Mode value_mode(Mode mode) { return mode == Mode::Operand ? Mode::Operand : Mode::Value; }
  // The mode of comparison operands.
  static Mode operand_mode() { return F == Flavor::Map ? Mode::Operand : Mode::Value; }

  std::optional<Ret> take_child() {
    // Has to be cleared before the next request: a newly pushed frame that found the flag set
    // would take this old result for that of its own first child.
    has_child_ = false;
    return child_;
  }

  // Works on the top frame until it is done (its result) or has pushed a
  // child (nothing). The frame reference is not used after a push.
  std::optional<Ret> advance(Frame& f) {
    const ExprData& n = *f.node;
    if (f.mode == Mode::Truth) return advance_truth(f, n);
    switch (n.kind()) {
      case Kind::Add:
      case Kind::Mul: {
        const bool sum = n.kind() == Kind::Add;
        auto args = n.args();
        for (;;) {
          if (has_child_) {
            Ret c = *take_child();
            if (!c.ok) return no_value();
            f.acc = sum ? f.acc + c.v : f.acc * c.v;
          }
          if (f.step == args.size()) return value_of(f.acc);
          // step moves on before request runs, because a push may leave f dangling. When the frame
          // resumes, step already names the argument after the one just computed.
          if (!request(args[f.step++], value_mode(f.mode))) return std::nullopt;
        }
      }
      case Kind::Pow: {
        for (;;) {
          if (has_child_) {
            Ret c = *take_child();
            if (!c.ok) return no_value();
            // step tells which child has arrived. For 2^3 the base is asked for first and arrives
            // at step 1, where acc becomes 2; the exponent arrives at step 2 and the result is
            // power(2, 3) = 8.
            if (f.step == 1) {
              f.acc = c.v;
            } else {
              return value_of(power(n, f.acc, c.v));
            }
          }
          const ExprId next = f.step == 0 ? n.base() : n.exp();
          ++f.step;
          if (!request(next, value_mode(f.mode))) return std::nullopt;
        }
      }
      case Kind::Func: {
        auto args = n.args();
        for (;;) {
          if (has_child_) {
            Ret c = *take_child();
            if (!c.ok) {
              // Every Func frame has to leave args_ as long as it found it, on failure as well,
              // since the frames below keep their arguments in the same vector.
              args_.resize(f.base);
              return no_value();
            }
            // For f(x, g(y)), x goes to f's base and g's frame starts one slot higher. That frame
            // cuts args_ back to its own base before its value is appended here, so f's arguments
            // end up side by side for the span.
            args_.push_back(c.v);
          }
          if (f.step == args.size()) {
            std::optional<double> v = PrimitiveRegistry::global_lookup().numeric_f64(
                n.name(), std::span<const double>(args_.data() + f.base, args.size()));
            args_.resize(f.base);
            return v ? value_of(*v) : no_value();
          }
          if (!request(args[f.step++], value_mode(f.mode))) return std::nullopt;
        }
      }
      case Kind::Piecewise: {
        // Steps: 2i asks for the condition of branch i, 2i + 1 waits for it;
        // 2b (b branches) asks for the default; 2b + 1 waits for the value of
        // the chosen branch or of the default.
        const uint32_t branches = static_cast<uint32_t>(n.branch_count());
        // With two branches this is 5. Condition 0 is asked for at step 0 and arrives at step 1;
        // if false, condition 1 is asked for at step 2 and arrives at step 3; if that is false
        // too, step 4 asks for the default. With no branches the default is asked for straight
        // away.
        const uint32_t waiting_value = 2 * branches + 1;
        for (;;) {
          if (has_child_) {
            Ret c = *take_child();
            // Tested before c.t is read: a value result carries kUndecided there and would be
            // taken for an undecided condition.
            if (f.step == waiting_value) return c;
            if (c.t == kUndecided) return no_value();
            if (c.t == kTrue) {
              const uint32_t i = (f.step - 1) / 2;
              f.step = waiting_value;
              // Only the chosen branch is evaluated, so a branch that is not taken may lack a
              // value without harm to the result.
              if (!request(n.value(i), Mode::Value)) return std::nullopt;
              continue;
            }
            ++f.step;  // false: the next branch
          }
          if (f.step < 2 * branches) {
            const uint32_t i = f.step / 2;
            ++f.step;
            if (!request(n.condition(i), Mode::Truth)) return std::nullopt;
            continue;
          }
          f.step = waiting_value;
          if (!request(n.default_value(), Mode::Value)) return std::nullopt;
        }
      }
      case Kind::Predicate: {
        // A predicate used as a number asks for its own id again in Truth mode, so the node can
        // have two frames on the stack at once. Their results do not clash, as truths and values
        // are kept in separate tables.
        if (!has_child_) {
          f.step = 1;
          if (!request(f.id, Mode::Truth)) return std::nullopt;
        }
        Ret c = *take_child();
        if (c.t == kUndecided) return no_value();
        return value_of(c.t == kTrue ? 1.0 : 0.0);
      }
      default:
        return no_value();
    }
  }

  std::optional<Ret> advance_truth(Frame& f, const ExprData& n) {
    auto args = n.args();
    const PredicateKind kind = n.predicate_kind();
    switch (kind) {
      case PredicateKind::And:
      case PredicateKind::Or: {
        // The answer when no child differs from it: an empty And is true, an empty Or false. The
        // first child that differs ends the loop with its own truth, and an undecided child does
        // so too, whatever the later children would give.
        const uint8_t neutral = kind == PredicateKind::And ? kTrue : kFalse;
        for (;;) {
          if (has_child_) {
            Ret c = *take_child();
            if (c.t != neutral) return truth_of(c.t);
          }
          if (f.step == args.size()) return truth_of(neutral);
          if (!request(args[f.step++], Mode::Truth)) return std::nullopt;
        }
      }
      case PredicateKind::Not: {
        if (!has_child_) {
          f.step = 1;
          if (!request(args[0], Mode::Truth)) return std::nullopt;
        }
        Ret c = *take_child();
        // 1 - t swaps kFalse (0) and kTrue (1). Undecided needs its own case, since 1 - 2 would
        // become 255 in a uint8_t.
        return truth_of(c.t == kUndecided ? kUndecided : static_cast<uint8_t>(1 - c.t));
      }
      default: {
        for (;;) {
          if (has_child_) {
            Ret c = *take_child();
            if (!c.ok) return truth_of(kUndecided);
            if (f.step == 1) {
              f.acc = c.v;
            } else {
              // Reached with the second operand, so further arguments are never read. The two
              // doubles are compared as they are, without a tolerance.
              return truth_of(compare(kind, f.acc, c.v));
            }
          }
          const ExprId next = args[f.step++];
          if (!request(next, operand_mode())) return std::nullopt;
        }
      }
    }
  }

  static uint8_t compare(PredicateKind kind, double a, double b) {
    bool r = false;
    switch (kind) {
      case PredicateKind::Lt: r = a < b; break;
      case PredicateKind::Le: r = a <= b; break;
      case PredicateKind::Gt: r = a > b; break;
      case PredicateKind::Ge: r = a >= b; break;
      case PredicateKind::Eq: r = a == b; break;
      // With a NaN operand a == b is false, so Ne is true while the other five comparisons are
      // false; NaN gives a decided answer, not kUndecided.
      case PredicateKind::Ne: r = !(a == b); break;
      default: return kUndecided;
    }
    return r ? kTrue : kFalse;
  }

  double power(const ExprData& n, double b, double e) const {
    if constexpr (F == Flavor::Univariate) {
      return pow_f64(b, e);
    } else {
      if (std::fabs(e) < kTwo53) return pow_f64(b, e);
      // For (-1)^(2^53 + 1) the exponent's double is even and plain pow would give 1; the exponent
      // node still shows that it is odd, and the result is -1. An infinite or NaN exponent fails
      // the test above and comes here as well.
      return pow_exact_exponent(node_of(n.exp()), b, e);
    }
  }

  const ExprPool* pool_;
  const NodeMap* nodes_;
  const BindingMap& bindings_;
  MemoTable& memo_;
  MemoTable operand_memo_;
  eval::IdMap<uint8_t> truths_;
  std::vector<Frame> stack_;
  std::vector<double> args_;
  Ret child_;
  bool has_child_ = false;
  bool aborted_ = false;
  std::optional<budget::BudgetError> stop_;
  ExprId var_ = eval::kNoId;
  double x_ = 0.0;
  eval::detail::BudgetPoll poll_;
};

}  // namespace

// Built twice, with and without the fused multiply-add instructions, and
// chosen by the processor at load time (not in sanitizer builds); without
// them std::fma is the library's exact software fma, so both give the same
// bits.
TESSARYN_TARGET_CLONES("fma", "default") double small_integer_power(double b, int n) {
  const double a = std::fabs(b);
  // Within these limits the running power stays between 2^-800 and 2^800, so no step overflows and
  // the rounding error of each product is itself an exact double. NaN fails the negated range test
  // and goes to pow.
  if (n < 3 || n > 8 || !(a >= 0x1p-100 && a <= 0x1p100)) return std::pow(b, n);
  // h + l is b^k: h * b is split into its rounded value and its exact
  // error, and l * b joins the error (its own rounding is below 2^-100 of
  // the result).
  double h = b, l = 0.0;
  // For b = 1 + 2^-52 and n = 3, the first step gives h = 1 + 2^-51 and l = 2^-104. The second
  // gives h = 1 + 3 * 2^-52 and l of about 3 * 2^-104, which is the part of the cube that h cannot
  // hold.
  for (int k = 1; k < n; ++k) {
    const double p = h * b;
    l = std::fma(l, b, std::fma(h, b, -p));
    h = p;
  }
  return h + l;
}

double pow_exact_exponent(const ExprData* exponent, double b, double e) {
  const Integer* n = nullptr;
  // Declared at function level because n may point to it until the end.
  Integer numerator;
  if (exponent != nullptr) {
    if (exponent->kind() == Kind::Integer) {
      n = &exponent->integer();
    } else if (exponent->kind() == Kind::Rational && exponent->rational().is_integer()) {
      numerator = exponent->rational().num();
      n = &numerator;
    }
  }
  if (n == nullptr) return std::pow(b, e);
  const double d = numeric::integer_to_f64(*n);
  // The magnitude comes from the positive base and the sign from the lowest bit of the exact
  // integer. signbit also catches -0.0, so an odd positive exponent gives -0.0 there.
  if (std::signbit(b) && std::isfinite(b)) {
    const double v = std::pow(-b, d);
    return mpz_odd_p(n->get()) ? -v : v;
  }
  return std::pow(b, d);
}

namespace {

// The walk's answer: its stop when it met one, else its value or nothing.
template <Flavor F>
std::expected<std::optional<double>, budget::BudgetError> answer(const Walk<F>& w, const Ret& r) {
  // Looked at before the value, so that a refusal is not reported as an ordinary missing value.
  if (const std::optional<budget::BudgetError>& stop = w.stop_met()) return std::unexpected(*stop);
  if (!r.ok) return std::nullopt;
  return r.v;
}

}  // namespace

// A budget stop comes back as nothing here, just like a missing value; eval_f64_or_stop tells the
// two apart.
std::optional<double> eval_f64(ExprId root, const BindingMap& bindings, const ExprPool& pool, MemoTable& memo) {
  Walk<Flavor::Pool> w(&pool, nullptr, bindings, memo);
  Ret r = w.run(root, Mode::Value);
  if (!r.ok) return std::nullopt;
  return r.v;
}

std::expected<std::optional<double>, budget::BudgetError> eval_f64_or_stop(ExprId root, const BindingMap& bindings,
                                                                           const ExprPool& pool, MemoTable& memo) {
  Walk<Flavor::Pool> w(&pool, nullptr, bindings, memo);
  return answer(w, w.run(root, Mode::Value));
}

std::optional<double> eval_tree_f64(ExprId root, const BindingMap& bindings, const NodeMap& nodes, MemoTable& memo) {
  Walk<Flavor::Map> w(nullptr, &nodes, bindings, memo);
  Ret r = w.run(root, Mode::Value);
  if (!r.ok) return std::nullopt;
  return r.v;
}

std::optional<double> eval_tree_operand(ExprId root, const BindingMap& bindings, const NodeMap& nodes,
                                        MemoTable& memo) {
  // The walk starts with an empty operand_memo_, so values already in the caller's memo are not
  // reused for operands, though the values computed here are added to it.
  Walk<Flavor::Map> w(nullptr, &nodes, bindings, memo);
  Ret r = w.run(root, Mode::Operand);
  if (!r.ok) return std::nullopt;
  return r.v;
}

std::optional<double> eval_univariate(ExprId expr, ExprId var, const ExprPool& pool, double x) {
  // Walk keeps a reference to its bindings, so the empty map has to outlive it.
  static const BindingMap kNoBindings;
  // The table is handed over empty, which matters because its values hold for one x only.
  eval::detail::ScratchMap<double, struct UnivariateTag> memo;
  Walk<Flavor::Univariate> w(&pool, nullptr, kNoBindings, memo.map());
  w.set_variable(var, x);
  Ret r = w.run(expr, Mode::Value);
  if (!r.ok) return std::nullopt;
  return r.v;
}

std::expected<std::optional<double>, budget::BudgetError> eval_univariate_or_stop(ExprId expr, ExprId var,
                                                                                  const ExprPool& pool, double x) {
  static const BindingMap kNoBindings;
  eval::detail::ScratchMap<double, struct UnivariateTag> memo;
  Walk<Flavor::Univariate> w(&pool, nullptr, kNoBindings, memo.map());
  w.set_variable(var, x);
  return answer(w, w.run(expr, Mode::Value));
}

SampleFilter sample_filter_positive_bounded(const ExprPool& pool, ExprId a, ExprId var, ExprId b) {
  // The pool is held by reference and has to outlive the filter. b is evaluated only once a has
  // passed, and a NaN or infinite value of b fails the last comparison.
  return [&pool, a, var, b](double x) {
    std::optional<double> va = eval_univariate(a, var, pool, x);
    if (!va || !std::isfinite(*va) || !(*va > 0.001)) return false;
    std::optional<double> vb = eval_univariate(b, var, pool, x);
    return vb && std::fabs(*vb) < 1e6;
  };
}

SampleFilter sample_filter_interval(std::vector<double> excluded, double lo, double hi, std::vector<double> c) {
  return [excluded = std::move(excluded), lo, hi, c = std::move(c)](double x) {
    if (!std::isfinite(x) || !(lo < x && x < hi)) return false;
    for (double p : excluded) {
      // The margin grows with p: for p = 3 it is 4e-6, so x = 3.000003 is refused. The negated
      // form also refuses every x when p is NaN.
      if (!(std::fabs(x - p) > (std::fabs(p) + 1.0) * 1e-6)) return false;
    }
    if (c.empty()) return false;
    double v = 0.0;
    // Horner's rule from the highest coefficient down: for c = {1, 2, 3} and x = 2, v goes 3, 8,
    // 17.
    for (std::size_t i = c.size(); i-- > 0;) v = v * x + c[i];
    return v > 1e-6;
  };
}

SampleFilter sample_filter_finite(ExprId expr, ExprId var, const ExprPool& pool) {
  return [&pool, expr, var](double x) {
    std::optional<double> v = eval_univariate(expr, var, pool, x);
    return v && std::isfinite(*v);
  };
}

SampleFilter sample_filter_finite_or_above(ExprId expr, ExprId var, const ExprPool& pool, const bool& flag) {
  // The flag is read through the reference at each call, so a later change takes effect in filters
  // already made; both it and the pool have to outlive the filter.
  return [&pool, expr, var, &flag](double x) {
    std::optional<double> v = eval_univariate(expr, var, pool, x);
    return v && std::isfinite(*v) && (flag || *v > 1e-4);
  };
}

std::expected<double, EvalExprError> eval_expr(ExprId root, const BindingMap& bindings, const ExprPool& pool) {
  std::optional<double> v = eval::eval_f64_fresh(root, bindings, pool);
  // A budget stop ends up here too, because eval_f64_fresh reports it as no value.
  if (!v) return std::unexpected(EvalExprError::NotEvaluable);
  if (!std::isfinite(*v)) return std::unexpected(EvalExprError::NonFinite);
  return *v;
}

}  // namespace tessaryn::jit

namespace tessaryn::eval {

std::optional<double> eval_f64_fresh(ExprId root, const jit::BindingMap& bindings, const ExprPool& pool) {
  detail::ScratchMap<double, struct FreshTag> memo;
  return jit::eval_f64(root, bindings, pool, memo.map());
}

std::expected<std::optional<double>, budget::BudgetError> eval_f64_fresh_or_stop(ExprId root,
                                                                                 const jit::BindingMap& bindings,
                                                                                 const ExprPool& pool) {
  detail::ScratchMap<double, struct FreshTag> memo;
  return jit::eval_f64_or_stop(root, bindings, pool, memo.map());
}

}  // namespace tessaryn::eval
