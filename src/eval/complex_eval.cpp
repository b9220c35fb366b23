/*
 * Evaluates an expression DAG to a complex double by handing the shared walk a set of rules. The
 * walk folds sums and products itself and asks the rules for leaves, one-argument functions and
 * powers. A refusal at a node ends the walk and comes back as the unexpected side of the result.
 * eval_node lets infinities and NaN through; eval_complex runs it on a scratch memo and then
 * refuses a root with a non-finite part.
 */
#include "eval/complex_eval.h"

#include <cmath>
#include <string_view>

#include "eval/complex_walk.h"
#include "eval/poll.h"
#include "eval/scratch.h"
#include "kernel/numeric.h"

namespace tessaryn::complex_eval {

namespace {

constexpr double kPi = 3.141592653589793;  // bits 0x400921FB54442D18
// 2^63, the first double above the int64_t range: a whole double of smaller magnitude converts to
// int64_t without overflow.
constexpr double kTwo63 = 9223372036854775808.0;

using Result = std::expected<Complex, EvalError>;

Result refuse(EvalErrorKind k) { return std::unexpected(EvalError::of(k)); }
Result branch_cut() { return std::unexpected(EvalError::unsupported("branch_cut")); }

Result unknown_function(const ExprData& n) {
  EvalError e = EvalError::of(EvalErrorKind::UnknownFunction);
  e.text = std::string(n.name());
  return std::unexpected(std::move(e));
}

// The principal values of the one-argument functions.
Result apply(const ExprData& n, Complex z) {
  const std::string_view name = n.name();
  const double a = z.re, b = z.im;
  if (name == "re") return Complex{a, 0.0};
  if (name == "im") return Complex{b, 0.0};
  if (name == "conjugate") return Complex{a, -b};
  if (name == "exp") {
    const double m = std::exp(a);
    return Complex{m * std::cos(b), m * std::sin(b)};
  }
  if (name == "sin") return Complex{std::sin(a) * std::cosh(b), std::cos(a) * std::sinh(b)};
  if (name == "cos") return Complex{std::cos(a) * std::cosh(b), -std::sin(a) * std::sinh(b)};
  if (name == "log") {
    if (a == 0.0 && b == 0.0) return branch_cut();
    // The modulus by hypot: a * a + b * b underflows to 0 below about
    // 1e-154 and overflows above about 1e154, where log |z| is finite.
    return Complex{std::log(std::hypot(a, b)), std::atan2(b, a)};
  }
  if (name == "arg") {
    // atan2 jumps between pi and -pi across the negative real axis. Since -0.0 == 0.0, both signs
    // of a zero imaginary part are refused: (-1, 0) has no value, (-1, 1e-300) gives pi.
    if (a <= 0.0 && b == 0.0) return branch_cut();
    return Complex{std::atan2(b, a), 0.0};
  }
  if (name == "sqrt") return complex_f64::sqrt(z);
  if (name == "acos") return complex_f64::acos(z);
  return unknown_function(n);
}

class Rules {
 public:
  using Value = Complex;
  using Error = EvalError;

  Rules(const ExprPool& pool, const Bindings& bindings, Memo& memo) : pool_(pool), bindings_(bindings), memo_(memo) {}

  std::optional<EvalError> enter(uint32_t) {
    if (budget::CheckResult s = poll_.poll(); !s) return EvalError::stopped(std::move(s.error()));
    return std::nullopt;
  }
  const Complex* memo_find(ExprId id) { return memo_.find(id); }
  void memo_store(ExprId id, const Complex& v) { memo_.insert_or_assign(id, v); }
  // Bindings are looked up in leaf instead, so they take effect on Symbol nodes alone.
  std::optional<Complex> bound(ExprId) { return std::nullopt; }

  Result leaf(ExprId id, const ExprData& n) {
    switch (n.kind()) {
      case Kind::Symbol: {
        // The bindings come before the two constants, or they could not override them. The
        // imaginary unit also needs domain Complex; a symbol of that name in another domain ends
        // as UnboundSymbol.
        if (const Complex* v = bindings_.find(id)) return *v;
        if (n.name() == kImaginaryUnitName && n.domain() == Domain::Complex) return Complex{0.0, 1.0};
        if (n.name() == kPiName) return Complex{kPi, 0.0};
        EvalError e = EvalError::of(EvalErrorKind::UnboundSymbol);
        e.symbol = id;
        return std::unexpected(std::move(e));
      }
      case Kind::Integer:
        return Complex{numeric::integer_to_f64(n.integer()), 0.0};
      case Kind::Rational:
        return Complex{numeric::rational_to_f64(n.rational()), 0.0};
      case Kind::Float:
        return Complex{mpfr_get_d(n.flt().get(), MPFR_RNDN), 0.0};
      case Kind::Forall:
      case Kind::Exists:
      case Kind::BigO:
      case Kind::RootSum:
        return std::unexpected(EvalError::unsupported(std::string(kind_name(n.kind()))));
      default:  // Piecewise, Predicate
        return std::unexpected(EvalError::unsupported("unknown"));
    }
  }

  // Keeps the walk's read of args()[0] in range, and makes a wrong argument count win over an
  // error inside the arguments.
  std::optional<EvalError> accept_func(const ExprData& n) {
    if (n.args().size() != 1) return unknown_function(n).error();
    return std::nullopt;
  }

  Result func(const ExprData& n, const Complex& z) { return apply(n, z); }

  Result pow(const ExprData& n, const Complex& z, const Complex& w) {
    // The node is inspected because w is already rounded: 2^53 + 1 becomes the even 2^53 as a
    // double, which would turn (-1)^w from -1 into 1.
    const ExprData& e = pool_.node(n.exp());
    if (e.kind() == Kind::Integer) return complex_f64::pow_exact_integer(z, e.integer());
    if (e.kind() == Kind::Rational && e.rational().is_integer()) {
      return complex_f64::pow_exact_integer(z, e.rational().num());
    }
    // Catches exponents that merely evaluate to a whole number: (3, 0) becomes powi(z, 3), (0.5,
    // 0) goes on to the principal power. The range test guards the cast, and NaN fails it.
    if (w.im == 0.0 && std::fabs(w.re) < kTwo63 && std::trunc(w.re) == w.re) {
      return complex_f64::powi(z, static_cast<int64_t>(w.re));
    }
    return complex_f64::pow(z, w);
  }

 private:
  const ExprPool& pool_;
  const Bindings& bindings_;
  Memo& memo_;
  eval::detail::BudgetPoll poll_;
};

}  // namespace

// A memo can be passed to further calls only with the same pool and bindings, since a stored value
// is found by id before a binding is looked at.
std::expected<Complex, EvalError> eval_node(ExprId id, const ExprPool& pool, const Bindings& bindings, Memo& memo) {
  Rules rules(pool, bindings, memo);
  return complex_walk(id, pool, rules);
}

std::expected<Complex, EvalError> eval_complex(ExprId root, const ExprPool& pool, const Bindings& bindings) {
  eval::detail::ScratchMap<Complex, struct FreshTag> memo;
  Result r = eval_node(root, pool, bindings, memo.map());
  if (!r) return r;
  // Both parts count: exp at (1000, 0) gives (inf, NaN), because inf * sin(0) is NaN.
  if (!std::isfinite(r->re) || !std::isfinite(r->im)) return refuse(EvalErrorKind::NonFinite);
  return r;
}

}  // namespace tessaryn::complex_eval
