/*
 * Solves a linear system of ordinary differential equations with constant coefficients, x' = A·x +
 * f(t), in closed form. Control runs from solve through solve_with_context to
 * solve_with_context_in, which reads A and f off the right-hand sides, finds and confirms the
 * eigenvalues, builds Φ(t) = e^{At}, adds a particular part by variation of parameters, imposes
 * initial conditions and checks the result against the equations. A SystemContext travels along
 * and collects the side conditions and notes that EigenDistinct adds while Φ is built. Budget
 * stops are kept apart from mathematical refusals: a dsolve::Checked object holds the first one,
 * and it must be answered before a computed value is believed.
 */
#include "ode/dsolve/system.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "integrate/engine.h"
#include "kernel/display.h"
#include "kernel/numeric.h"
#include "kernel/walk.h"
#include "matrix/eigen.h"
#include "matrix/matrix.h"
#include "matrix/putzer.h"
#include "matrix/row_reduce.h"
#include "matrix/spectrum.h"
#include "ode/dsolve/shared.h"
#include "ode/dsolve/verify.h"
#include "zero_test/zero_test.h"

namespace tessaryn::dsolve_system {

using Kind_ = DsolveSystemError::Kind;

// Records the refusal with the budget module before wrapping it, then keeps it in stop_. The
// message text stays empty because code() and message() read the kept refusal instead.
DsolveSystemError DsolveSystemError::stopped(const budget::BudgetError& refusal) {
  budget::record_refusal(refusal);
  DsolveSystemError e(Kind::Stopped, {});
  e.stop_ = refusal;
  return e;
}

// A kept refusal answers with its own code; the catalog code of the kind is used only when there
// is none.
std::string_view DsolveSystemError::code() const noexcept {
  return stop_ ? stop_->code() : error_catalog::code_of(kind_);
}

// Errors flagged as being about the initial conditions take the "conditions" variant of the
// advice. Both branches go through code(), so a stop looks its advice up under the refusal's code.
std::optional<std::string_view> DsolveSystemError::remediation() const noexcept {
  if (conditions_) return error_catalog::raised_variant(code(), "conditions");
  return error_catalog::remediation_for(code());
}

// The order of the tests matters: a kept refusal speaks for itself, a Stopped kind without one
// gives its raw text, and only the remaining kinds are put into the catalog's message template.
std::string DsolveSystemError::message() const {
  if (stop_) return stop_->message();
  if (kind_ == Kind::Stopped) return message_;
  return error_catalog::format_message(code(), {message_});
}

namespace {

using Result = std::expected<DsolveSystemSolution, DsolveSystemError>;

// State of one solve call. The assumptions are the caller's and are only read, while
// side_conditions and notes grow during the construction of Φ and are moved into the solution at
// the end.
struct SystemContext {
  std::vector<AssumptionFact> side_conditions;
  std::vector<std::string> notes;
  assumptions::AssumptionContext assumptions;
};

// Short constructors for the error values. The overload of stopped that takes a scalar solver's
// error dereferences its refusal, so it may be called only for an error that is known to be a
// stop.
DsolveSystemError fail(Kind_ k, std::string m) { return {k, std::move(m)}; }
DsolveSystemError stopped(const budget::BudgetError& refusal) { return DsolveSystemError::stopped(refusal); }
// The stop of a scalar solver's error (which carries it).
DsolveSystemError stopped(const dsolve::DsolveError& e) { return DsolveSystemError::stopped(*e.budget_refusal()); }
// A refusal of the initial conditions.
DsolveSystemError refuse_conditions(std::string m) { return DsolveSystemError::conditions(std::move(m)); }

// Looks only at the node kind, so the Integer 0 passes too and a caller that needs a non-zero
// number must exclude it. Exact constants such as sqrt(2) are Func nodes and do not pass.
bool numeric_leaf(ExprId e, const ExprPool& pool) {
  const Kind k = pool.kind(e);
  return k == Kind::Integer || k == Kind::Rational || k == Kind::Float;
}

// Whether e is the Integer 0 or the zero test proves it zero, or the
// refusal that stopped the zero test.
std::expected<bool, budget::BudgetError> proved_zero_or_stop(ExprId e, ExprPool& pool) {
  // The literal zero is answered without running the zero test, the common case for sparse
  // coefficient matrices.
  if (dsolve::is_integer_zero(e, pool)) return true;
  zero_test::CheckedVerdict v = zero_test::check_zero(pool, e);
  if (!v) return std::unexpected(v.error());
  // An Undecided verdict counts as not proved zero, so false means "not known to vanish" and not
  // "non-zero".
  return *v == zero_test::ZeroVerdict::Zero;
}

// Two eigenvalues are kept apart unless they are one node or their
// difference is proved zero; a difference that may vanish becomes a side
// condition with a note. A stop of the simplification of the difference,
// of a zero test or of the comparison with the assumptions is the error.
class EigenDistinct final : public putzer::GapDecider {
 public:
  explicit EigenDistinct(SystemContext& ctx) : ctx_(ctx) {}
  // The answer pairs "keep these two apart" with the simplified difference a - b. False makes the
  // pair confluent; true means the difference may be divided by, if need be under a recorded side
  // condition.
  std::expected<std::pair<bool, ExprId>, budget::BudgetError> decide(ExprId a, ExprId b, ExprPool& pool) override {
    auto difference = dsolve::sub_or_stop(a, b, pool);
    if (!difference) return std::unexpected(*difference.error().budget_refusal());
    const ExprId d = *difference;
    // Identical nodes need no zero test. The difference is formed before this line because it is
    // part of the answer in this case as well.
    if (a == b) return std::pair{false, d};
    auto zero = proved_zero_or_stop(d, pool);
    if (!zero) return std::unexpected(zero.error());
    if (*zero) return std::pair{false, d};
    const bool nonzero_leaf = numeric_leaf(d, pool) && !dsolve::is_integer_zero(d, pool);
    bool settled = false;
    // The NonZero verdict is used only for a difference without symbols, such as sqrt(5), where it
    // settles the matter. With symbols it would not be enough: a - b is not identically zero, yet
    // it vanishes where a = b.
    if (!pool.has_symbol(d)) {
      zero_test::CheckedVerdict v = zero_test::check_zero(pool, d);
      if (!v) return std::unexpected(v.error());
      settled = *v == zero_test::ZeroVerdict::NonZero;
    }
    bool unknown = false;
    // The assumptions are asked last, when neither the form nor the zero test has settled the
    // difference. Positive, Negative and NonZero all rule out a zero; only Unknown leads to a side
    // condition.
    if (!nonzero_leaf && !settled) {
      auto verdict = dsolve::assumption_verdict(ctx_.assumptions, d, pool);
      if (!verdict) return std::unexpected(*verdict.error().budget_refusal());
      unknown = *verdict == dsolve::AssumptionVerdict::Unknown;
    }
    if (unknown) {
      AssumptionFact fact = AssumptionFact::non_zero(d);
      // Different pairs of eigenvalues can have the same difference, so the fact, and below it the
      // note, is added only when an equal one is not there yet.
      if (!dsolve::list_contains(ctx_.side_conditions, fact)) ctx_.side_conditions.push_back(fact);
      const std::string note = fmt::format(
          "two eigenvalues of the coefficient matrix differ by {}; where that vanishes the returned expression "
          "divides by zero.  Its limit there exists and is the confluent (t·e^{{λt}}) form, but this solver does not "
          "take it — pass concrete values, or assert the difference is non-zero, to get an answer valid at that "
          "point",
          display::message_text(pool, d));
      bool seen = false;
      for (const std::string& n : ctx_.notes) seen = seen || n == note;
      if (!seen) ctx_.notes.push_back(note);
    }
    // An unsettled difference also answers true: the generic form is built, and the condition
    // recorded above tells where it holds.
    return std::pair{true, d};
  }

 private:
  SystemContext& ctx_;
};

// The real form of an entry of e^{At} that a complex eigenvalue pair wrote
// with exponentials of imaginary arguments: exp(a + b·i) becomes
// e^a·(cos b + i·sin b) and integer powers of i are folded, so that for a
// real matrix the imaginary parts cancel in the simplified sum. i is
// sqrt(-1), the unit of the eigenvalue formulas. An entry that keeps i
// (symbolic complex eigenvalues) is returned as the simplifier leaves it.
class RealForm {
 public:
  // The unit is one pool node, sqrt(-1), and the methods below recognise it by comparing ids with
  // i_. An imaginary unit written in another way would not be seen.
  explicit RealForm(ExprPool& pool) : pool_(pool), i_(pool.func("sqrt", {pool.integer_i64(-1)})) {}

  // Alternates rewriting and simplification, since a simplified result can expose new powers of i
  // or new exponentials to split. It ends early when a round changes nothing, and three rounds
  // bound the work when the form keeps changing.
  ExprId run(ExprId e) {
    for (int round = 0; round < 3; ++round) {
      const ExprId next = simplify(rewrite(e));
      if (next == e) break;
      e = next;
    }
    return e;
  }

  // The refusal that stopped one of the simplifications; once set, run
  // answers its input rebuilt but not simplified, a form that means nothing.
  const std::optional<budget::BudgetError>& stop() const noexcept { return stop_; }

 private:
  // The solver's simplification, keeping the first stop: after it, the
  // input unchanged.
  ExprId simplify(ExprId e) {
    if (stop_) return e;
    auto r = dsolve::simplified_or_stop(e, pool_);
    if (r) return *r;
    stop_ = *r.error().budget_refusal();
    return e;
  }

  bool has_i(ExprId e) const { return e == i_ || pool_.contains_free(e, i_); }

  // The first rational factor decides the sign: -2·t is negative, while a product without a
  // number, or a sum such as b - a, counts as not negative. It is a rule for choosing a common
  // form, not a statement about the value.
  bool negative_lead(ExprId e) const {
    for (ExprId f : dsolve::factors_of(e, pool_))
      if (auto q = pool_.as_rational(f)) return mpq_sgn(q->get()) < 0;
    return false;
  }

  // Reduces the exponent to 0..3 first. The % operator keeps the sign of k in C++, hence the added
  // 4: k = -1 gives -1, then 3, so the result is -i; k = 6 gives 2 and the result -1.
  ExprId i_power(long k) {
    const long m = ((k % 4) + 4) % 4;
    const ExprId m1 = pool_.integer_i64(-1);
    return m == 0 ? pool_.integer_i64(1) : m == 1 ? i_ : m == 2 ? m1 : pool_.mul({m1, i_});
  }

  // Whether e is a real symbol, or a symbol of a non-negative domain.
  bool real_symbol(ExprId e) const {
    // Symbols of other domains are refused because an even power of a complex value need not be
    // non-negative, which imaginary_root relies on.
    if (pool_.kind(e) != Kind::Symbol) return false;
    const Domain d = pool_.node(e).domain();
    return d == Domain::Real || d == Domain::Integer || d == Domain::Positive || d == Domain::NonNegative ||
           d == Domain::NonZero;
  }

  // sqrt(c·s) for a negative rational c and an s that is a product of even
  // powers of real symbols (so s >= 0): sqrt(-c·s)·i, which is the
  // principal value. Any other radicand is left alone.
  std::optional<ExprId> imaginary_root(ExprId e) {
    // For example sqrt(-4·w^2) with a real w: c becomes -4, rest holds w^2, then 4 is added, and
    // the answer is sqrt(4·w^2)·i. The unit itself is left out here and handled by the replace
    // step of rewrite.
    if (e == i_ || pool_.kind(e) != Kind::Func || pool_.node(e).name() != "sqrt") return std::nullopt;
    auto ch = pool_.children(e);
    if (ch.size() != 1) return std::nullopt;
    std::optional<Rational> c;
    std::vector<ExprId> rest;
    for (ExprId f : dsolve::factors_of(ch[0], pool_)) {
      if (auto q = pool_.as_rational(f)) {
        // Only one numeric factor is expected in the product; with a second one the sign of c
        // alone would not be the sign of the radicand.
        if (c) return std::nullopt;
        c = *q;
        continue;
      }
      if (pool_.kind(f) != Kind::Pow || !real_symbol(pool_.node(f).base())) return std::nullopt;
      auto k = pool_.as_rational(pool_.node(f).exp());
      // The exponent must be a positive even integer. An odd power can be negative, and a negative
      // power has no value where the symbol is zero.
      if (!k || !k->is_integer() || mpq_sgn(k->get()) <= 0 || mpz_even_p(mpq_numref(k->get())) == 0) return std::nullopt;
      rest.push_back(f);
    }
    // Without a negative number the radicand is non-negative, and its root is already real.
    if (!c || mpq_sgn(c->get()) >= 0) return std::nullopt;
    rest.push_back(pool_.rational_from_mpq_owned(-*c));
    return pool_.mul({simplify(pool_.func("sqrt", {pool_.mul(std::move(rest))})), i_});
  }

  // a + b·i for a sum whose terms carry i at most once as a factor; none
  // when a term has i in another place.
  std::optional<std::pair<ExprId, ExprId>> split(ExprId u) {
    // Simplified first so that products over sums are expanded and i stands as a factor of single
    // terms. For example -t + 2·i·t splits into re = -t and im = 2·t.
    std::vector<ExprId> re, im;
    for (ExprId term : dsolve::terms_of(simplify(u), pool_)) {
      if (!has_i(term)) {
        re.push_back(term);
        continue;
      }
      std::vector<ExprId> rest;
      int count = 0;
      for (ExprId f : dsolve::factors_of(term, pool_)) {
        if (f == i_) {
          ++count;
        } else if (has_i(f)) {
          // Here i sits inside a factor, for instance in a function argument or under a root, so
          // the term has no form real·i that could be read off.
          return std::nullopt;
        } else {
          rest.push_back(f);
        }
      }
      // A term with i twice would in truth be real, so it must not land in the imaginary list; the
      // whole split is given up instead.
      if (count != 1) return std::nullopt;
      // A term that is i alone has coefficient 1, since the product of no factors must not be
      // built from an empty list.
      im.push_back(rest.empty() ? pool_.integer_i64(1) : pool_.mul(std::move(rest)));
    }
    // An empty side counts as 0, so a real argument also splits, with an imaginary part of 0. The
    // factor cos 0 + i·sin 0 that follows from it equals 1 and is left to the simplification in
    // run.
    auto sum = [&](std::vector<ExprId> v) { return v.empty() ? pool_.integer_i64(0) : pool_.add(std::move(v)); };
    return std::pair{sum(std::move(re)), sum(std::move(im))};
  }

  // Rebuilds the tree from the leaves up, so make sees children that are already rewritten. The
  // two lambdas divide the work: make handles powers and exponentials, replace handles the nodes
  // that must not be entered.
  ExprId rewrite(ExprId root) {
    auto make = [&](const ExprData& n, std::vector<ExprId> args) {
      switch (n.kind()) {
        case Kind::Add: return pool_.add(std::move(args));
        case Kind::Mul: return pool_.mul(std::move(args));
        case Kind::Pow: {
          auto q = pool_.as_rational(args[1]);
          // The fit into a long is tested before mpz_get_si is called, because that function
          // silently truncates a larger number.
          const bool small_int = q && q->is_integer() && mpz_fits_slong_p(mpq_numref(q->get()));
          if (args[0] == i_ && small_int) return i_power(mpz_get_si(mpq_numref(q->get())));
          // Distributing the power over the factors is valid for integer exponents only: for a
          // fractional one the branches of the root could differ. Products without i are left as
          // they are.
          if (small_int && pool_.kind(args[0]) == Kind::Mul && has_i(args[0])) {
            // (i·s)^k = i^k·s^k for an integer k.
            std::vector<ExprId> fs;
            for (ExprId f : pool_.children(args[0]))
              fs.push_back(f == i_ ? i_power(mpz_get_si(mpq_numref(q->get()))) : pool_.pow(f, args[1]));
            return pool_.mul(std::move(fs));
          }
          return pool_.pow(args[0], args[1]);
        }
        default: break;
      }
      // Only function nodes arrive here, as rebuild_bottom_up passes sums, products, powers and
      // functions, and the first three have returned above.
      if (n.name() == "exp" && args.size() == 1) {
        if (auto ab = split(args[0])) {
          const ExprId E = pool_.func("exp", {ab->first});
          // cos(-b) = cos(b), sin(-b) = -sin(b): the argument with a
          // positive leading number, so that conjugate terms cancel.
          ExprId b = simplify(ab->second);
          ExprId sign = pool_.integer_i64(1);
          // For the pair exp((-1 ± 2·i)·t) the imaginary parts are 2·t and -2·t. The second is
          // flipped to 2·t with sign -1, so both use cos(2·t) and sin(2·t), and the sine terms
          // cancel when the two are added with equal weights.
          if (negative_lead(b)) {
            b = simplify(pool_.mul({pool_.integer_i64(-1), b}));
            sign = pool_.integer_i64(-1);
          }
          return pool_.mul({E, pool_.add({pool_.func("cos", {b}), pool_.mul({sign, i_, pool_.func("sin", {b})})})});
        }
      }
      return pool_.func(n.name(), std::move(args));
    };
    // The imaginary unit and the nodes imaginary_root rewrites are not
    // entered.
    auto replace = [&](ExprId id, const ExprData&) -> std::optional<ExprId> {
      if (std::optional<ExprId> r = imaginary_root(id)) return r;
      // Answering i with itself keeps its child -1 from being visited, so the node that the id
      // comparisons depend on comes through unchanged.
      if (id == i_) return id;
      return std::nullopt;
    };
    return dsolve::rebuild_bottom_up(root, pool_, make, replace);
  }

  ExprPool& pool_;
  ExprId i_;
  std::optional<budget::BudgetError> stop_;
};

// Limits the text to 400 bytes without breaking a UTF-8 character; the ellipsis is added after the
// cut and comes on top of the limit.
std::string cut_text(std::string s) {
  if (s.size() <= 400) return s;
  // s[end] is the first byte dropped. While it is a continuation byte the cut would lie inside a
  // character, so end moves back. A three-byte character at bytes 398 to 400 moves the cut to 398
  // and is dropped whole.
  std::size_t end = 400;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s + " …";
}

// The numeric check of step 11 when some residual does not simplify to 0.
std::expected<void, DsolveSystemError> sample_check(const ode::ODE& ode, const std::vector<ExprId>& y,
                                                    const std::vector<ExprId>& dy,
                                                    const std::vector<ExprId>& residuals,
                                                    const std::vector<ExprId>& constants, ExprPool& pool) {
  using verify::Complex;
  // Compares dy with the right-hand sides at fixed values of parameters, constants and time. The
  // counters agree and disagree go up once per component, unresolved once per component or once
  // for a whole sample that has no usable value.
  const std::size_t n = ode.state_vars.size();
  const dsolve::DsolveRequest pseudo{ode.state_vars, ode.time_var, ode.time_var, 0};
  const std::vector<ExprId> params = verify::free_parameters(pseudo, residuals, constants, pool);
  auto finite = [](const Complex& z) { return std::isfinite(z.re) && std::isfinite(z.im); };
  std::uint64_t agree = 0, disagree = 0, unresolved = 0, sets = 0;
  // A sample whose evaluation stopped has no value; the stop ends the check.
  verify::SampleStop stop;
  for (int ps = 0; ps < 6; ++ps) {
    const std::uint64_t before = agree;
    for (int cs = 0; cs < 3; ++cs) {
      for (double tv : verify::SAMPLE_X) {
        // The stop set by an evaluation of the previous sample is answered here, before its
        // missing values can mislead the count further. The last sample has no successor, hence
        // the second test after the loops.
        if (stop) return std::unexpected(stopped(*stop));
        if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
        verify::ComplexBinding b;
        for (std::size_t k = 0; k < params.size(); ++k)
          b.insert_or_assign(params[k], Complex{verify::PARAMETER_VALUE_SETS[ps][k % 5], 0.0});
        for (std::size_t k = 0; k < constants.size(); ++k)
          b.insert_or_assign(constants[k], Complex{verify::CONSTANT_VALUE_SETS[cs][k % 5], 0.0});
        b.insert_or_assign(ode.time_var, Complex{tv, 0.0});
        std::vector<Complex> yv, dv;
        bool unknown = false, infinite = false;
        for (std::size_t i = 0; i < n && !unknown; ++i) {
          auto a = verify::eval_complex(y[i], b, pool, stop);
          auto d = verify::eval_complex(dy[i], b, pool, stop);
          // A missing value leaves the vectors incomplete, so the sample is dropped as a whole. A
          // value that is infinite or NaN is different: it is noted, and the sample is then judged
          // below.
          if (!a || !d) {
            unknown = true;
            break;
          }
          infinite = infinite || !finite(*a) || !finite(*d);
          yv.push_back(*a);
          dv.push_back(*d);
        }
        if (unknown) {
          ++unresolved;
          continue;
        }
        if (infinite) {
          // A blow-up of the candidate where the system itself is finite is
          // a disagreement.
          bool system_finite = false;
          // Tries up to three state vectors unrelated to the candidate, for two states (1, 1.25),
          // (2.5, 2.75) and (-1.5, -1.25). One at which all right-hand sides are finite is enough
          // to blame the candidate; otherwise the sample stays unresolved.
          for (double base : {1.0, 2.5, -1.5}) {
            verify::ComplexBinding pb = b;
            for (std::size_t k = 0; k < n; ++k)
              pb.insert_or_assign(ode.state_vars[k], Complex{base + 0.25 * static_cast<double>(k), 0.0});
            bool all = true;
            for (ExprId r : ode.rhs) {
              auto v = verify::eval_complex(r, pb, pool, stop);
              all = all && v && finite(*v);
            }
            if (all) {
              system_finite = true;
              break;
            }
          }
          (system_finite ? disagree : unresolved) += 1;
          continue;
        }
        // The right-hand sides are evaluated with the states bound to the candidate's values,
        // which is the equation y' = rhs(y, t) at this sample.
        verify::ComplexBinding eb = b;
        double scale = 1.0;
        for (std::size_t k = 0; k < n; ++k) {
          eb.insert_or_assign(ode.state_vars[k], yv[k]);
          // One scale serves all components: the largest magnitude among the states and their
          // derivatives, at least 1. If it is 50, the tolerance becomes 5e-6.
          scale = std::max({scale, std::hypot(yv[k].re, yv[k].im), std::hypot(dv[k].re, dv[k].im)});
        }
        const double tol = std::max(scale * 1e-7, 1e-9);
        for (std::size_t i = 0; i < n; ++i) {
          auto r = verify::eval_complex(ode.rhs[i], eb, pool, stop);
          // Non-finite values are sorted out first, because a comparison with NaN is false and
          // would otherwise count as a disagreement.
          if (!r || !finite(*r)) {
            ++unresolved;
          } else if (std::hypot(dv[i].re - r->re, dv[i].im - r->im) <= tol) {
            ++agree;
          } else {
            ++disagree;
          }
        }
      }
    }
    // A parameter set counts when it brought at least one new agreement, so that one lucky set
    // cannot carry the verdict alone.
    if (agree > before) ++sets;
  }
  if (stop) return std::unexpected(stopped(*stop));
  // One disagreement refutes the candidate, while unresolved samples do not. Acceptance also needs
  // twelve agreements from at least two parameter sets; with two states that is six fully agreeing
  // samples.
  if (disagree == 0 && sets >= 2 && agree >= 12) return {};
  return std::unexpected(
      fail(Kind_::VerificationFailed,
           fmt::format("samples: {} agreeing, {} disagreeing, {} unresolved ({} parameter sets "
                       "agreeing); first residual: {}",
                       agree, disagree, unresolved, sets, cut_text(display::message_text(pool, residuals[0])))));
}

// "x(0) = 1, y(0) = a": the conditions as the ODE record prints them.
std::string conditions_text(const ode::ODE& ode, const ExprPool& pool) {
  std::string s;
  for (const auto& [v, value] : ode.initial_conditions) {
    if (!s.empty()) s += ", ";
    s += fmt::format("{}(0) = {}", display::message_text(pool, v), display::message_text(pool, value));
  }
  return s;
}

// Whether e has no finite value at any of the fixed parameter samples at
// which it can be evaluated (and can be evaluated at one): a pole or a
// logarithm of zero, not an accidental hit of one sample. A stop of an
// evaluation is the error value.
std::expected<bool, budget::BudgetError> nowhere_finite(ExprId e, ExprPool& pool) {
  // The symbols of e take the values of each set in turn, starting again after five. One finite
  // value is enough to answer false.
  std::vector<ExprId> params;
  walk::append_arithmetic_symbols(e, pool, params);
  bool evaluated = false;
  for (const auto& set : verify::PARAMETER_VALUE_SETS) {
    verify::ComplexBinding b;
    for (std::size_t k = 0; k < params.size(); ++k) b.insert_or_assign(params[k], verify::Complex{set[k % 5], 0.0});
    verify::SampleStop stop;
    auto v = verify::eval_complex(e, b, pool, stop);
    if (stop) return std::unexpected(*stop);
    // A value that cannot be computed says nothing either way. If this happens for every set,
    // evaluated stays false and the answer is false, so the caller does not refuse on ignorance.
    if (!v) continue;
    if (std::isfinite(v->re) && std::isfinite(v->im)) return false;
    evaluated = true;
  }
  return evaluated;
}

// Whether a = b, exactly or else at the fixed samples of the parameters and
// the constants (a difference that cannot be evaluated anywhere counts as
// no disagreement); a Stopped error when the simplification or the zero
// test of the difference stopped.
std::expected<bool, dsolve::DsolveError> agrees(ExprId a, ExprId b, const std::vector<ExprId>& constants,
                                                ExprPool& pool) {
  // The exact way comes first; sampling is used only when the difference is not proven zero.
  auto difference = dsolve::sub_or_stop(a, b, pool);
  if (!difference) return std::unexpected(difference.error());
  const ExprId d = *difference;
  auto zero = dsolve::is_zero_or_stop(d, pool);
  if (!zero) return std::unexpected(zero.error());
  if (*zero) return true;
  std::vector<ExprId> params;
  walk::append_arithmetic_symbols(d, pool, params);
  for (const auto& pset : verify::PARAMETER_VALUE_SETS)
    for (const auto& cset : verify::CONSTANT_VALUE_SETS) {
      verify::ComplexBinding bind;
      // Counts only the symbols that are not constants, so the parameters use up the values of
      // pset without gaps. With the symbols a, C1, b and the one constant C1, a takes pset[0], C1
      // takes cset[0] and b takes pset[1].
      std::size_t kp = 0;
      for (ExprId s : params) {
        const auto at = std::find(constants.begin(), constants.end(), s);
        const double v = at != constants.end() ? cset[static_cast<std::size_t>(at - constants.begin()) % 5]
                                               : pset[kp++ % 5];
        bind.insert_or_assign(s, verify::Complex{v, 0.0});
      }
      verify::SampleStop stop;
      auto va = verify::eval_complex(a, bind, pool, stop);
      auto vb = verify::eval_complex(b, bind, pool, stop);
      if (stop) return std::unexpected(dsolve::DsolveError::stopped(*stop));
      if (!va || !vb) continue;
      const double scale = std::max({1.0, std::hypot(va->re, va->im), std::hypot(vb->re, vb->im)});
      // Written as a negated <= so that a NaN distance counts as a disagreement; with a plain > it
      // would pass unnoticed.
      if (!(std::hypot(va->re - vb->re, va->im - vb->im) <= scale * verify::kComplexRelTol)) return false;
    }
  return true;
}

// The two fields belong together: y has the determined constants replaced, and constants lists the
// issued ones that may still occur in it.
struct Imposed {
  std::vector<ExprId> y;
  std::vector<ExprId> constants;  // the ones the conditions leave free, in issue order
};

// The constants fixed by the initial conditions x_k(0) = v of the record.
// At t = 0 each condition is a linear equation in the constants (the
// general solution is Φ(t)·c plus a particular part, so its value at 0 is
// affine in c); the system is brought to reduced echelon form, where every
// pivot column names a constant the conditions determine, in terms of the
// constants without a pivot, which stay free. Refused: a condition on a
// non-state or with a value that depends on the time or the states, a
// solution that has no value at t = 0, conditions that contradict each
// other, and an elimination whose pivots the zero test cannot settle.
// The simplifications keep their first stop in ck.
std::expected<Imposed, DsolveSystemError> impose_initial_conditions_in(dsolve::Checked& ck, const ode::ODE& ode,
                                                                       std::vector<ExprId> y,
                                                                       const std::vector<ExprId>& c, ExprPool& pool) {
  // There is one unknown per constant, so n is also the index of the right-hand side column in the
  // augmented matrix built below.
  const std::size_t n = c.size();
  const ExprId t = ode.time_var;
  const ExprId zero = pool.integer_i64(0);
  auto text = [&](ExprId e) { return display::message_text(pool, e); };
  // Setting all constants to zero in the value at t = 0 leaves the part that does not depend on
  // them, which is later moved to the right-hand side.
  SubstMap no_constants;
  for (ExprId cj : c) no_constants.emplace(cj, zero);
  std::vector<std::vector<ExprId>> rows;
  for (const auto& [var, value] : ode.initial_conditions) {
    // The position among the state variables selects the component of y. A name that is not found
    // must be refused before k is computed from it.
    const auto at = std::find(ode.state_vars.begin(), ode.state_vars.end(), var);
    if (at == ode.state_vars.end())
      return std::unexpected(refuse_conditions(fmt::format(
          "the initial condition {}(0) = {} is on {}, which is not a state variable of the system", text(var),
          text(value), text(var))));
    for (ExprId dep : ode.state_vars)
      if (walk::depends_on(value, dep, pool))
        return std::unexpected(refuse_conditions(
            fmt::format("the initial value {}(0) = {} depends on the state variable {}; it must be a constant",
                        text(var), text(value), text(dep))));
    if (walk::depends_on(value, t, pool))
      return std::unexpected(refuse_conditions(
          fmt::format("the initial value {}(0) = {} depends on the independent variable {}; it must be a constant",
                      text(var), text(value), text(t))));
    // An infinite initial value would enter the elimination as an ordinary expression and spoil
    // the constants, so it is refused before the row is built.
    const std::expected<bool, budget::BudgetError> value_infinite = nowhere_finite(value, pool);
    if (!value_infinite) return std::unexpected(stopped(value_infinite.error()));
    if (*value_infinite)
      return std::unexpected(
          refuse_conditions(fmt::format("the initial value {}(0) = {} is not finite", text(var), text(value))));
    const std::size_t k = static_cast<std::size_t>(at - ode.state_vars.begin());
    const ExprId y0 = ck.substitute_simplified(y[k], t, zero);
    if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
    std::vector<ExprId> row;
    // The value at 0 is affine in the constants, so the derivative by a constant is its
    // coefficient. If y0 is C1 + C2 + 3 and the condition value is 5, the row becomes 1, 1 with
    // the right-hand side 5 - 3 = 2.
    for (ExprId cj : c) {
      auto a = constant_coeff::partial_coefficient(y0, cj, pool);
      if (!a) {
        if (a.error().is_stopped()) return std::unexpected(stopped(a.error()));
        return std::unexpected(fail(Kind_::Unsupported, a.error().message()));
      }
      row.push_back(ck.simplified(*a));
    }
    const ExprId rest = ck.simplified(pool.substitute(y0, no_constants));
    if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
    for (ExprId e : row) {
      const std::expected<bool, budget::BudgetError> entry_infinite = nowhere_finite(e, pool);
      if (!entry_infinite) return std::unexpected(stopped(entry_infinite.error()));
      // The remainder is examined only while the entry is finite; one infinite part is enough to
      // say that the solution has no value at the starting time.
      std::expected<bool, budget::BudgetError> rest_infinite = false;
      if (!*entry_infinite) rest_infinite = nowhere_finite(rest, pool);
      if (!rest_infinite) return std::unexpected(stopped(rest_infinite.error()));
      if (*entry_infinite || *rest_infinite)
        return std::unexpected(refuse_conditions(
            fmt::format("the solution has no value at {} = 0, where the initial condition {}(0) = {} is given: "
                        "there {}(0) = {}",
                        text(t), text(var), text(value), text(var), text(y0))));
    }
    row.push_back(ck.sub(value, rest));
    rows.push_back(std::move(row));
    if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
  }
  auto system = Matrix::from_rows(std::move(rows));
  if (!system) return std::unexpected(refuse_conditions("the initial conditions could not be formed"));
  // The elimination runs on the augmented matrix, right-hand side included, so a contradiction
  // shows up as a pivot in the last column.
  auto red = linalg::rref(*system, pool);
  if (!red) {
    const zero_test::ZeroTestDetail* detail = red.error().undecided();
    // A budget stop is answered before the refusal below, which would otherwise blame the
    // conditions for a computation that merely ran out.
    if (const budget::BudgetError* stop = red.error().budget_refusal()) return std::unexpected(stopped(*stop));
    return std::unexpected(refuse_conditions(
        fmt::format("the initial conditions {} give a linear system for the constants whose elimination cannot "
                    "decide whether {} is zero, so it is not known whether they can hold together",
                    conditions_text(ode, pool), detail ? "`" + detail->text + "`" : std::string("an entry"))));
  }
  // A pivot in column n stands for the equation 0 = 1. With two constants, x(0) = 1 and x(0) = 2
  // can give the rows 1, 0, 1 and 1, 0, 2; the second reduces to 0, 0, 1, whose pivot is column 2
  // = n.
  if (!red->pivot_columns.empty() && red->pivot_columns.back() == n)
    return std::unexpected(refuse_conditions(fmt::format(
        "the initial conditions {} contradict each other: no value of the constants meets them all",
        conditions_text(ode, pool))));
  // Row i of the reduced system reads c_p + Σ_free R[i][j]·c_j = R[i][n].
  std::vector<bool> fixed(n, false);
  // The pivot columns are all below n after the test above, so they index the constants directly.
  for (std::size_t p : red->pivot_columns) fixed[p] = true;
  SubstMap values;
  for (std::size_t i = 0; i < red->pivot_columns.size(); ++i) {
    // Solves row i for its pivot constant: the right-hand side minus the free constants times
    // their coefficients. The row 1, 1, 2 with C2 free gives C1 = 2 - C2.
    std::vector<ExprId> terms{red->reduced.at(i, n)};
    for (std::size_t j = 0; j < n; ++j)
      if (!fixed[j]) terms.push_back(pool.mul({pool.integer_i64(-1), red->reduced.at(i, j), c[j]}));
    values.emplace(c[red->pivot_columns[i]], ck.simplified(pool.add(std::move(terms))));
  }
  Imposed out;
  for (ExprId& yi : y) yi = ck.simplified(pool.substitute(yi, values));
  if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
  for (std::size_t j = 0; j < n; ++j)
    if (!fixed[j]) out.constants.push_back(c[j]);
  // The conditions hold (the elimination is exact; this guards its use).
  for (const auto& [var, value] : ode.initial_conditions) {
    // The search cannot fail here, since the first loop has already refused conditions on anything
    // but a state variable.
    const std::size_t k =
        static_cast<std::size_t>(std::find(ode.state_vars.begin(), ode.state_vars.end(), var) - ode.state_vars.begin());
    const ExprId y0 = ck.substitute_simplified(y[k], t, zero);
    if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
    // Only the constants still free are passed, as the fixed ones no longer occur in y; agrees
    // gives these their own sample values, apart from those of the parameters.
    auto holds = agrees(y0, value, out.constants, pool);
    if (!holds) return std::unexpected(stopped(holds.error()));
    if (!*holds)
      return std::unexpected(fail(Kind_::VerificationFailed,
                                  fmt::format("the initial condition {}(0) = {} does not hold: there {} = {}", text(var),
                                              text(value), text(var), text(y0))));
  }
  // Moved only now, because the check above still reads the components of y.
  out.y = std::move(y);
  return out;
}

// impose_initial_conditions_in, or the first stop it met.
std::expected<Imposed, DsolveSystemError> impose_initial_conditions(const ode::ODE& ode, std::vector<ExprId> y,
                                                                    const std::vector<ExprId>& c, ExprPool& pool) {
  dsolve::Checked ck(pool);
  auto imposed = impose_initial_conditions_in(ck, ode, std::move(y), c, pool);
  // The stop takes precedence over any result or other error: once ck has stopped, its calls hand
  // back their input unchanged, so what was computed from them has no meaning.
  if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
  return imposed;
}

// The simplifications keep their first stop in ck.
Result solve_with_context_in(dsolve::Checked& ck, const ode::ODE& ode, SystemContext& ctx, ExprPool& pool) {
  const std::size_t n = ode.state_vars.size();
  const ExprId t = ode.time_var;
  if (n == 0) return std::unexpected(fail(Kind_::NotLinear, "the system has no state variables"));
  if (ode.rhs.size() != n)
    return std::unexpected(fail(Kind_::NotLinear, "state variable and right-hand-side counts differ"));
  auto text = [&](ExprId e) { return display::message_text(pool, e); };
  // A = ∂r_i/∂x_j.
  std::vector<std::vector<ExprId>> rows(n, std::vector<ExprId>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // The entry A[i][j] is the derivative of right-hand side i by state j. The tests below
      // decide linearity: x·y gives the derivative y, which still depends on a state, and is
      // refused.
      auto a = constant_coeff::partial_coefficient(ode.rhs[i], ode.state_vars[j], pool);
      if (!a) {
        if (a.error().is_stopped()) return std::unexpected(stopped(a.error()));
        return std::unexpected(fail(Kind_::NotLinear, a.error().message()));
      }
      for (ExprId xk : ode.state_vars)
        if (walk::depends_on(*a, xk, pool))
          return std::unexpected(fail(Kind_::NotLinear, fmt::format("∂({})/∂({}) still depends on {}", text(ode.rhs[i]),
                                                                     text(ode.state_vars[j]), text(xk))));
      // The method rests on e^{At} with a constant A, so x' = t·x, whose coefficient is t, gets an
      // error of its own kind although it is linear.
      if (walk::depends_on(*a, t, pool))
        return std::unexpected(fail(Kind_::TimeDependentCoefficient,
                                    fmt::format("∂({})/∂({}) = {} depends on {}", text(ode.rhs[i]),
                                                text(ode.state_vars[j]), text(*a), text(t))));
      rows[i][j] = ck.simplified(*a);
    }
    if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
  }
  // The forcing terms.
  std::vector<ExprId> f(n);
  bool forced = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Subtracts the linear part term by term, and what is left is the forcing. For 2·x + y +
    // sin(t) the remainder is sin(t). A remainder that still holds a state shows that the split
    // did not succeed.
    ExprId rem = ode.rhs[i];
    for (std::size_t j = 0; j < n; ++j) {
      auto term = dsolve::simplified_or_stop(pool.mul({rows[i][j], ode.state_vars[j]}), pool);
      if (!term) return std::unexpected(stopped(*term.error().budget_refusal()));
      auto rest = dsolve::sub_or_stop(rem, *term, pool);
      if (!rest) return std::unexpected(stopped(*rest.error().budget_refusal()));
      rem = *rest;
    }
    for (ExprId xk : ode.state_vars)
      if (walk::depends_on(rem, xk, pool))
        return std::unexpected(fail(Kind_::NotLinear, fmt::format("the state-independent remainder {} still depends on {}",
                                                                   text(rem), text(xk))));
    auto fi = dsolve::simplified_or_stop(rem, pool);
    if (!fi) return std::unexpected(stopped(*fi.error().budget_refusal()));
    f[i] = *fi;
    auto unforced = proved_zero_or_stop(f[i], pool);
    if (!unforced) return std::unexpected(stopped(unforced.error()));
    // A forcing term that cannot be proved zero counts as present. That costs an integration but
    // cannot lose a term.
    if (!*unforced) forced = true;
  }
  auto A = Matrix::from_rows(rows);
  if (!A) return std::unexpected(fail(Kind_::NotLinear, "the coefficient matrix could not be formed"));
  // Eigenvalues.
  bool lower = true, upper = true;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      auto zero = proved_zero_or_stop(rows[i][j], pool);
      if (!zero) return std::unexpected(stopped(zero.error()));
      if (!*zero) (i > j ? lower : upper) = false;
    }
  std::vector<ExprId> eig;
  // The eigenvalues of a triangular matrix are its diagonal entries, repeated ones included. This
  // path needs no characteristic polynomial and so takes symbolic entries at any size.
  if (lower || upper) {
    // The expanded simplifications of the diagonal entries.
    for (std::size_t k = 0; k < n; ++k) {
      auto entry = zero_test::check_expanded(pool, A->at(k, k));
      if (!entry) return std::unexpected(stopped(entry.error()));
      eig.push_back(*entry);
    }
  } else {
    // Two states with symbolic entries go on, since a quadratic formula suffices for them. From
    // three on, one entry that is not a plain number is enough to refuse.
    if (n > 2) {
      for (const auto& row : rows)
        for (ExprId e : row)
          if (!numeric_leaf(e, pool))
            return std::unexpected(fail(
                Kind_::NoClosedFormSpectrum,
                fmt::format("a {}×{} coefficient matrix with symbolic entries that is not triangular needs Cardano "
                            "(or higher) radicals for its spectrum; those do not simplify, do not verify, and are not "
                            "returned.  Substitute concrete values for the symbolic entries, or write the system in "
                            "triangular (compartment) form",
                            n, n)));
    }
    auto pairs = eigen::eigenvalues_with_multiplicity(*A, pool);
    if (!pairs) {
      if (const budget::BudgetError* stop = pairs.error().budget_refusal()) return std::unexpected(stopped(*stop));
      return std::unexpected(fail(Kind_::NoClosedFormSpectrum, pairs.error().message()));
    }
    std::uint64_t total = 0;
    for (const auto& [v, m] : *pairs) {
      total += m;
      // Repeats each eigenvalue by its multiplicity. The bound on the list's size stops the
      // copying soon after n entries, while total goes on counting the full multiplicities for the
      // test below.
      for (std::uint64_t k = 0; k < m && eig.size() <= n; ++k) {
        auto value = dsolve::simplified_or_stop(v, pool);
        if (!value) return std::unexpected(stopped(*value.error().budget_refusal()));
        eig.push_back(*value);
      }
    }
    // Building e^{At} needs exactly n eigenvalues counted with multiplicity, so an incomplete
    // factorisation ends here.
    if (total != n)
      return std::unexpected(fail(Kind_::NoClosedFormSpectrum,
                                  fmt::format("eigenvalue multiplicities sum to {} for an {}×{} matrix; the "
                                              "characteristic polynomial did not split",
                                              total, n, n)));
  }
  {
    // Confirms the list against the matrix itself, whichever branch above produced it. A check
    // that could not be carried out is refused just like one that failed.
    auto verdict = spectrum::check_spectrum(*A, eig, pool);
    if (!verdict) return std::unexpected(fail(Kind_::NoClosedFormSpectrum, verdict.error().message()));
    if (verdict->kind == spectrum::SpectrumVerdict::Kind::Unchecked)
      return std::unexpected(fail(Kind_::NoClosedFormSpectrum,
                                  "the eigenvalues of the coefficient matrix could not be evaluated at any sample, so "
                                  "nothing confirms they are its spectrum"));
  }
  // Φ(t) = e^{At}.
  EigenDistinct decider(ctx);
  auto checked_phi = putzer::check_exp_at(*A, eig, t, decider, pool);
  if (!checked_phi) return std::unexpected(stopped(checked_phi.error()));
  std::optional<Matrix> Phi = *std::move(checked_phi);
  if (!Phi) return std::unexpected(fail(Kind_::Unsupported, "the fundamental matrix could not be formed"));
  {
    RealForm real(pool);
    std::vector<std::vector<ExprId>> prow(n, std::vector<ExprId>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) prow[i][j] = real.run(Phi->at(i, j));
    // One test after the loops is enough, because the object keeps its first stop and skips later
    // simplifications. It must come before the entries are put to use.
    if (const std::optional<budget::BudgetError>& stop = real.stop()) return std::unexpected(stopped(*stop));
    Phi = *Matrix::from_rows(std::move(prow));
  }
  // Constants that avoid every symbol of the system.
  dsolve::ConstantSupply supply;
  {
    // The names come from the initial conditions as well as the equations: a symbol in an initial
    // value that matched a new constant would be taken for that constant when the conditions are
    // solved.
    std::set<std::string> names;
    const auto collect = [&](ExprId e) {
      for (std::string& nm : walk::symbol_names(e, pool)) names.insert(std::move(nm));
    };
    for (ExprId s : ode.state_vars) collect(s);
    for (ExprId r : ode.rhs) collect(r);
    for (const auto& [v, value] : ode.initial_conditions) {
      collect(v);
      collect(value);
    }
    for (const std::string& nm : names) supply.take(nm);
  }
  std::vector<ExprId> c;
  for (std::size_t i = 0; i < n; ++i) c.push_back(supply.fresh(pool));
  std::vector<ExprId> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<ExprId> terms;
    // The homogeneous solution is Φ(t)·c, with one new constant per state.
    for (std::size_t j = 0; j < n; ++j) terms.push_back(pool.mul({Phi->at(i, j), c[j]}));
    y[i] = ck.simplified(pool.add(std::move(terms)));
  }
  if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
  std::string_view method = "linear_system_putzer";
  if (forced) {
    method = "linear_system_putzer_variation_of_parameters";
    // Variation of parameters adds Φ(t)·∫ e^{-At}·f dt. As A is constant, e^{-At} is Φ with t
    // replaced by -t, so no matrix has to be inverted.
    SubstMap flip;
    flip.emplace(t, pool.mul({pool.integer_i64(-1), t}));
    std::vector<ExprId> u(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
      std::vector<ExprId> terms;
      for (std::size_t j = 0; j < n; ++j)
        terms.push_back(pool.mul({ck.simplified(pool.substitute(Phi->at(i, j), flip)), f[j]}));
      const ExprId g = ck.simplified(pool.add(std::move(terms)));
      if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
      // Any antiderivative serves, since a different integration constant is absorbed by c. For x'
      // = x + 1, Φ is e^t, the integral of e^{-t} is -e^{-t}, and the product adds -1 to C1·e^t.
      auto I = constant_coeff::antiderivative({g}, t, pool);
      if (!I) {
        if (I.error().is_stopped()) return std::unexpected(stopped(I.error()));
        return std::unexpected(fail(Kind_::Unsupported, I.error().message()));
      }
      u[i] = *I;
    }
    for (std::size_t i = 0; i < n; ++i) {
      // The sum starts from the homogeneous part already in y[i], so the constants stay in the
      // full solution.
      std::vector<ExprId> terms{y[i]};
      for (std::size_t j = 0; j < n; ++j) terms.push_back(pool.mul({Phi->at(i, j), u[j]}));
      y[i] = ck.simplified(pool.add(std::move(terms)));
    }
    if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
  }
  // Initial conditions fix the constants they determine; the check below
  // then runs on the particular solution with the constants left free.
  if (!ode.initial_conditions.empty()) {
    // From here on c holds only the constants left free; it may be empty, and both the sampling
    // check and the returned list use this shorter one.
    auto imposed = impose_initial_conditions(ode, std::move(y), c, pool);
    if (!imposed) return std::unexpected(imposed.error());
    y = std::move(imposed->y);
    c = std::move(imposed->constants);
  }
  // The check: y' against rhs with the states replaced by y.
  SubstMap states;
  // The map is built after the initial conditions are imposed, so the check covers the very
  // expressions that are returned.
  for (std::size_t k = 0; k < n; ++k) states.emplace(ode.state_vars[k], y[k]);
  std::vector<ExprId> dy(n), residuals(n);
  bool exact = true;
  for (std::size_t i = 0; i < n; ++i) {
    auto d = constant_coeff::partial_coefficient(y[i], t, pool);
    if (!d) {
      if (d.error().is_stopped()) return std::unexpected(stopped(d.error()));
      return std::unexpected(fail(Kind_::Unsupported, d.error().message()));
    }
    dy[i] = *d;
    residuals[i] = ck.simplified(pool.add({dy[i], pool.mul({pool.integer_i64(-1),
                                                         ck.simplified(pool.substitute(ode.rhs[i], states))})}));
    // After a stop is_zero answers false without testing, so exact may be cleared for no reason;
    // the stop is therefore answered in the next step, before exact is used.
    if (!ck.is_zero(residuals[i])) exact = false;
    if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
    if (auto c = budget::poll(); !c) return std::unexpected(stopped(c.error()));
  }
  // Sampling is the fallback for residuals that are not proven zero. When all of them are, the
  // solution is accepted on the exact result alone.
  if (!exact)
    if (auto v = sample_check(ode, y, dy, residuals, c, pool); !v) return std::unexpected(v.error());
  DsolveSystemSolution out;
  out.state_vars = ode.state_vars;
  out.y_of_t = std::move(y);
  out.constants = std::move(c);
  // The returned matrix is Φ itself, one row per state, unaffected by the forcing and the initial
  // conditions.
  for (std::size_t i = 0; i < n; ++i) out.fundamental_matrix.push_back(Matrix::row(*Phi, i, 0, n));
  out.side_conditions = std::move(ctx.side_conditions);
  out.notes = std::move(ctx.notes);
  out.method = method;
  return out;
}

// solve_with_context_in, or the first stop it met.
Result solve_with_context(const ode::ODE& ode, SystemContext& ctx, ExprPool& pool) {
  dsolve::Checked ck(pool);
  auto solved = solve_with_context_in(ck, ode, ctx, pool);
  // Has the last word over solved for the same reason as in impose_initial_conditions: a value or
  // an error reached after a stop may rest on expressions that were never simplified.
  if (ck.stop()) return std::unexpected(stopped(*ck.stop()));
  return solved;
}

}  // namespace

std::expected<DsolveSystemSolution, DsolveSystemError> solve(const ode::ODE& ode,
                                                             const assumptions::AssumptionContext& assumptions,
                                                             ExprPool& pool) {
  // A new context for each call keeps the conditions and notes of one system from appearing in the
  // answer for another.
  SystemContext ctx;
  ctx.assumptions = assumptions;
  return solve_with_context(ode, ctx, pool);
}

}  // namespace tessaryn::dsolve_system
