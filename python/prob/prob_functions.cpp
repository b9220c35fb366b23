// The probability laws from Python: the nine constructors, the class
// Distribution with its verified queries and prob_side_conditions. A
// ProbError is raised as ProbabilityError; its stop as the
// BudgetExceededError of the refusal it carries (and a refusal pending on
// the thread wins over any other kind).
//
// Every query that can record hypotheses replaces the calling thread's
// side-condition texts after its core call, whether the core answered or
// refused; a failure of the argument, pool or depth checks before that
// leaves the texts alone. The queries hold the interpreter lock: the gate
// is bounded by construction and polls the budget.
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"
#include "prob/dists.h"
#include "prob/errors.h"
#include "prob/expect.h"
#include "prob/entropy.h"
#include "prob/genfun.h"

namespace tessaryn::lib {

namespace {

// Pairs one law with the Python pool object its parameters live in. The law stores its parameters
// as ids, which mean something only inside that pool, so the methods below take the pool from here
// and not from their arguments. An id handed in from another pool has to be refused before it
// meets dist.
struct DistValue : PoolHold {
  prob::Distribution dist;
  // The law comes in by value, so any copying is done at the call; inside the noexcept body only a
  // move is left.
  DistValue(PyObject* pool_object, prob::Distribution d) noexcept : PoolHold(pool_object), dist(std::move(d)) {}
};
using PyDist = Instance<DistValue>;
// One spec serves both ends: create_instance builds objects from it, and check_instance and
// is_instance test against it. An object made by a constructor below is therefore what the methods
// accept as self and what two_laws, expectation and affine accept as a law.
constinit ClassSpec kDistributionClass = {
    "Distribution", "tessaryn.experimental",
    "A distribution with symbolic parameters —\none of Normal, LogNormal, Uniform, Exponential, Gamma, Beta, "
    "Bernoulli, Binomial and Poisson, made by the constructor of that name. Every quantity but the density is "
    "returned only after its closed form agreed at 192 bits with quadrature (or the sum) of its own defining "
    "integral at up to three admissible parameter points; a closed form that fails the check is withheld "
    "(ProbabilityError E-PROB-005). Hypotheses on symbolic parameters are left on prob_side_conditions().",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyDist), nullptr};

// Does no type test of its own. Callers run check_instance or is_instance on the object first, and
// a new caller must do the same. The result is a reference into the Python object, so it is good
// only while that object lives.
const DistValue& held(PyObject* self) { return PyDist::value_of(self); }

// Replaces the thread's texts with the conditions of the core's answer (a
// refusal has none).
void stash_prob_side_conditions(const ExprPool& pool, const std::expected<prob::ProbResult, prob::ProbError>& r) {
  // Starts empty and stays empty on a refusal, so the replacement below also wipes the texts of an
  // earlier successful query. Without that, a refused query would appear to rest on the hypotheses
  // of the one before it.
  std::vector<std::string> texts;
  if (r)
    for (const AssumptionFact& f : r->side_conditions) texts.push_back(format_step_value(pool, f));
  // The facts were rendered to plain strings above, while the caller still had the pool borrowed.
  // Reading them back later through prob_side_conditions() therefore needs neither a pool nor a
  // borrow.
  replace_thread_notes(ThreadNotes::Prob, std::move(texts));
}

// The end of a query: side conditions kept, then the value or the refusal.
PyObject* query_result(PyObject* self, const std::expected<prob::ProbResult, prob::ProbError>& r) {
  // Callers reach this point with their Borrow still in scope, which covers both the formatting of
  // the conditions and the wrapping of the value.
  const DistValue& d = held(self);
  // Has to come before the refusal test: a refused query must clear the texts too, and the next
  // line returns early.
  stash_prob_side_conditions(pool_of(d.pool), r);
  // The comma operator raises first and then yields nullptr, the form CPython expects for a failed
  // call. PendingBudget::First asks for a budget refusal already pending on the thread to be
  // raised in preference to this error.
  if (!r) return raise_core_error(Exc::ProbabilityError, r.error(), PendingBudget::First), nullptr;
  return wrap_expr(d.pool, r->value);
}

// --- constructors -------------------------------------------------------------------

using Build1 = std::expected<prob::Distribution, prob::ProbError> (*)(ExprId, ExprPool&);
using Build2 = std::expected<prob::Distribution, prob::ProbError> (*)(ExprId, ExprId, ExprPool&);

// The common end of the nine constructors. It does not touch the side-condition texts, so building
// a law between a query and prob_side_conditions() does not disturb what the query left there.
PyObject* wrap_distribution(PyObject* pool_object, const std::expected<prob::Distribution, prob::ProbError>& r) {
  if (!r) return raise_core_error(Exc::ProbabilityError, r.error(), PendingBudget::First), nullptr;
  return create_instance<PyDist>(kDistributionClass, pool_object, *r);
}

// For the laws with a single parameter. That parameter is also the source of the pool the law is
// built in, so there is no counterpart here to the exact-number handling of construct2.
PyObject* construct1(const ArgSpec& spec, PyObject* args, PyObject* kwargs, Build1 build) {
  auto ops = extract_expr_arguments<1>(spec, args, kwargs);
  if (!ops) return nullptr;
  const auto& [a] = *ops;
  Borrow borrow;
  if (!borrow.acquire(a.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = a.core();
  // The depth test comes before build, so an expression nested too deeply is refused before the
  // core walks it.
  if (!check_depth(pool, a.id)) return nullptr;
  return wrap_distribution(a.pool.get(), build(a.id, pool));
}

// An exact Python number that may stand beside an Expr as a parameter: an
// int (not a bool) or a fractions.Fraction, read exactly.
bool is_exact_number(PyObject* obj) {
  // In Python bool is a subclass of int, so PyLong_Check alone would accept True as 1. Excluded
  // here, a bool goes on to expr_argument like any other object that is not an exact number.
  return (PyLong_Check(obj) && !PyBool_Check(obj)) || exact_fraction_parts(obj).has_value();
}

// A two-parameter law: each parameter an Expr, or an exact number interned
// as an Integer or Rational of the pool the other parameter, an Expr, brings
// (Normal(mu, Fraction(1, 2)), Binomial(n, Fraction(1, 3))). With no Expr at
// all there is no pool to build in: TypeError.
PyObject* construct2(const ArgSpec& spec, const char* name, PyObject* args, PyObject* kwargs, Build2 build) {
  // Works in two passes, because a number cannot be interned until the pool is known, and the pool
  // may come from the second argument. The first pass collects the Exprs, the second fills in the
  // ids. For Normal(mu, Fraction(1, 2)) the first leaves refs = {mu, empty}; the second takes
  // ids[0] from mu and interns 1/2 for ids[1].
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  // An empty slot after the loop means that parameter is an exact number; a failed Expr conversion
  // has already returned.
  std::array<std::optional<ExprRef>, 2> refs;
  for (int i = 0; i < 2; ++i) {
    if (is_exact_number(a[i])) continue;
    refs[i] = expr_argument(a[i], spec.params[i].name);
    if (!refs[i]) return nullptr;
  }
  // Binomial(3, Fraction(1, 3)) ends here: both slots are empty, so no argument names a pool to
  // intern 3 and 1/3 in.
  if (!refs[0] && !refs[1]) {
    PyErr_Format(PyExc_TypeError,
                 "%s(): at least one parameter must be an Expr, which names the ExprPool; the other may be an "
                 "int or a fractions.Fraction",
                 name);
    return nullptr;
  }
  // A number brings no pool, so its entry is null. With two Exprs this is the test that keeps ids
  // of different pools from being mixed in one law.
  if (!check_same_pool(name, {{spec.params[0].name, refs[0] ? refs[0]->pool.get() : nullptr},
                              {spec.params[1].name, refs[1] ? refs[1]->pool.get() : nullptr}}))
    return nullptr;
  // At least one slot is filled after the test above. When both are, they share a pool, so taking
  // the first loses nothing.
  PyObject* pool_object = (refs[0] ? refs[0] : refs[1])->pool.get();
  Borrow borrow;
  if (!borrow.acquire(pool_object, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(pool_object);
  std::array<ExprId, 2> ids{};
  for (int i = 0; i < 2; ++i) {
    if (refs[i]) {
      ids[i] = refs[i]->id;
      // Depth is tested for Exprs only; a number is interned below as a single Integer or Rational
      // and has no nesting to measure.
      if (!check_depth(pool, ids[i])) return nullptr;
      continue;
    }
    // The result has two layers, and an empty outer or inner one both end in an error that names
    // the parameter. Only when both are filled is the doubly dereferenced value an id.
    auto id = extract_rational(pool, a[i]);
    if (!id || !*id) return argument_error(spec.params[i].name), nullptr;
    ids[i] = **id;
  }
  // The ids stand in constructor order whichever of the two was the number, so build receives mu
  // before sigma and n before prob.
  return wrap_distribution(pool_object, build(ids[0], ids[1], pool));
}

// The flag says whether the argument is required; base further down carries false and may arrive
// as null. The names serve as keywords and also turn up in error texts through
// spec.params[i].name, so renaming one changes the Python interface.
constexpr Param kMuSigma[] = {{"mu", true}, {"sigma", true}};
// The name in the spec carries its own parentheses, whereas construct2 is given the bare "Normal",
// because its message format adds "():" itself.
constexpr ArgSpec kNormalArgs{"Normal()", kMuSigma};
constexpr ArgSpec kLogNormalArgs{"LogNormal()", kMuSigma};
constexpr Param kAB[] = {{"a", true}, {"b", true}};
constexpr ArgSpec kUniformArgs{"Uniform()", kAB};
constexpr Param kLam[] = {{"lam", true}};
constexpr ArgSpec kExponentialArgs{"Exponential()", kLam};
constexpr ArgSpec kPoissonArgs{"Poisson()", kLam};
constexpr Param kKTheta[] = {{"k", true}, {"theta", true}};
constexpr ArgSpec kGammaArgs{"Gamma()", kKTheta};
constexpr Param kAlphaBeta[] = {{"alpha", true}, {"beta", true}};
constexpr ArgSpec kBetaArgs{"Beta()", kAlphaBeta};
constexpr Param kProb[] = {{"prob", true}};
constexpr ArgSpec kBernoulliArgs{"Bernoulli()", kProb};
constexpr Param kNProb[] = {{"n", true}, {"prob", true}};
constexpr ArgSpec kBinomialArgs{"Binomial()", kNProb};

PyObject* py_normal(PyObject*, PyObject* a, PyObject* k) {
  return construct2(kNormalArgs, "Normal", a, k, prob::Distribution::normal);
}
PyObject* py_log_normal(PyObject*, PyObject* a, PyObject* k) {
  return construct2(kLogNormalArgs, "LogNormal", a, k, prob::Distribution::log_normal);
}
PyObject* py_uniform(PyObject*, PyObject* a, PyObject* k) {
  return construct2(kUniformArgs, "Uniform", a, k, prob::Distribution::uniform);
}
PyObject* py_exponential(PyObject*, PyObject* a, PyObject* k) {
  return construct1(kExponentialArgs, a, k, prob::Distribution::exponential);
}
PyObject* py_gamma(PyObject*, PyObject* a, PyObject* k) {
  return construct2(kGammaArgs, "Gamma", a, k, prob::Distribution::gamma);
}
PyObject* py_beta(PyObject*, PyObject* a, PyObject* k) {
  return construct2(kBetaArgs, "Beta", a, k, prob::Distribution::beta);
}
PyObject* py_bernoulli(PyObject*, PyObject* a, PyObject* k) {
  return construct1(kBernoulliArgs, a, k, prob::Distribution::bernoulli);
}
PyObject* py_binomial(PyObject*, PyObject* a, PyObject* k) {
  return construct2(kBinomialArgs, "Binomial", a, k, prob::Distribution::binomial);
}
PyObject* py_poisson(PyObject*, PyObject* a, PyObject* k) {
  return construct1(kPoissonArgs, a, k, prob::Distribution::poisson);
}

// Reads the slot that stash_prob_side_conditions writes. It takes no pool and runs no query, so
// calling it twice in a row gives the same texts.
PyObject* py_prob_side_conditions(PyObject*, PyObject*) { return thread_notes_to_list(ThreadNotes::Prob); }

// --- Distribution ------------------------------------------------------------------------

PyObject* dist_get_kind(PyObject* self, void*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const std::string_view k = prob::kind_name(held(self).dist.kind());
  // A string_view need not end in a NUL byte, so the length is passed explicitly.
  return PyUnicode_FromStringAndSize(k.data(), static_cast<Py_ssize_t>(k.size()));
}

PyObject* dist_params(PyObject* self, PyObject*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  // Hands out the ids stored in the law as they are. No Borrow is taken here, since the core is
  // not asked to compute anything in the pool.
  return wrap_expr_list(held(self).pool, held(self).dist.params());
}

PyObject* dist_support(PyObject* self, PyObject*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const DistValue& d = held(self);
  // support() is given the pool itself, so the shared borrow is taken first and kept until the
  // bounds have been wrapped.
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const prob::Support s = d.dist.support(pool_of(d.pool));
  Ref tag = Ref::steal(PyUnicode_FromStringAndSize(s.name().data(), static_cast<Py_ssize_t>(s.name().size())));
  if (!tag) return nullptr;
  Ref payload;
  switch (s.tag) {
    case prob::Support::Tag::Interval: {
      Ref lo = Ref::steal(wrap_expr(d.pool, s.lo));
      // The second wrap is skipped when the first failed, so no further Python call runs with an
      // exception set, and the single test of hi below covers both bounds.
      Ref hi = Ref::steal(lo ? wrap_expr(d.pool, s.hi) : nullptr);
      if (!hi) return nullptr;
      payload = Ref::steal(PyTuple_Pack(2, lo.get(), hi.get()));
      break;
    }
    // The payload is the upper end as a Python int, not an Expr: the support of Binomial(3, prob)
    // reads ("integers_up_to", 3).
    case prob::Support::Tag::IntegersUpTo: payload = Ref::steal(PyLong_FromUnsignedLong(s.n)); break;
    // The remaining tags carry no data and share None as payload, so the result is a pair in each
    // case and callers can unpack it without looking at the tag first.
    default: payload = Ref::borrow(Py_None); break;
  }
  // One test for the three ways a payload is made; it catches a failed PyTuple_Pack or
  // PyLong_FromUnsignedLong.
  if (!payload) return nullptr;
  // PyTuple_Pack takes its own references, so tag and payload can drop theirs on return.
  return PyTuple_Pack(2, tag.get(), payload.get());
}

PyObject* dist_constraints(PyObject* self, PyObject*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const std::vector<ExprId> c = d.dist.constraints(pool_of(d.pool));
  // These are predicates as Exprs of the pool, which the caller can go on computing with, unlike
  // the strings of prob_side_conditions(). The thread's texts are not touched.
  return wrap_expr_list(d.pool, c);
}

// The Expr argument of a method: pool test against the distribution's pool,
// then the depth test.
std::optional<ExprId> method_expr(PyObject* self, const ArgSpec& spec, const char* context, PyObject* args,
                                  PyObject* kwargs) {
  // Relies on the caller having run check_instance, because held(self) is read below. On failure
  // the Python error is set and nullopt comes back, which callers turn into nullptr.
  auto ops = extract_expr_arguments<1>(spec, args, kwargs);
  if (!ops) return std::nullopt;
  const auto& [x] = *ops;
  // The returned id does not say which pool it belongs to, and callers use it in the
  // distribution's pool. The comparison has to happen here, while the ExprRef still carries its
  // own pool.
  if (!check_same_pool(context, {{"self.pool", held(self).pool}, {spec.params[0].name, x.pool.get()}}))
    return std::nullopt;
  if (!check_depth(x.core(), x.id)) return std::nullopt;
  // The ExprRef is released on return. The id remains usable because its pool is the one the
  // distribution refers to.
  return x.id;
}

constexpr Param kX[] = {{"x", true}};
constexpr ArgSpec kPdfArgs{"pdf()", kX};
constexpr ArgSpec kCdfArgs{"cdf()", kX};
constexpr Param kP[] = {{"p", true}};
constexpr ArgSpec kQuantileArgs{"quantile()", kP};
// Shared by moment, cumulant and factorial_moment, whose error texts spell the name "n" out.
constexpr Param kN[] = {{"n", true}};
constexpr ArgSpec kMomentArgs{"moment()", kN};

PyObject* dist_pdf(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  auto x = method_expr(self, kPdfArgs, "Distribution.pdf", args, kwargs);
  if (!x) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // The core gives back a plain id here, not a result that could be a refusal, so query_result is
  // bypassed. A pdf() call thus leaves the side conditions of the previous query readable.
  return wrap_expr(d.pool, d.dist.pdf(*x, pool_of(d.pool)));
}

// The pattern of the query methods: test self, read the argument, borrow the pool, call the core,
// finish in query_result. A failure in the first three steps returns before the stash and keeps
// the old texts; from the core call on they are replaced.
PyObject* dist_cdf(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  auto x = method_expr(self, kCdfArgs, "Distribution.cdf", args, kwargs);
  if (!x) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return query_result(self, d.dist.cdf(*x, pool_of(d.pool)));
}

PyObject* dist_quantile(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  auto p = method_expr(self, kQuantileArgs, "Distribution.quantile", args, kwargs);
  if (!p) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // The range of p is not looked at here; whatever expression passed the pool and depth tests goes
  // to the core.
  return query_result(self, d.dist.quantile(*p, pool_of(d.pool)));
}

PyObject* dist_mean(PyObject* self, PyObject*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // With no argument to read, only a wrong self or a refused borrow can stop the call before the
  // texts are replaced.
  return query_result(self, d.dist.mean(pool_of(d.pool)));
}

PyObject* dist_variance(PyObject* self, PyObject*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return query_result(self, d.dist.variance(pool_of(d.pool)));
}

PyObject* dist_moment(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  Args a;
  if (!extract_arguments(kMomentArgs, args, kwargs, a)) return nullptr;
  // Two layers again: an empty outer result is an object that could not be read as an integer, an
  // empty inner one an integer outside the range. So -1 and 4294967296 give OverflowError, while
  // 4294967295 passes.
  auto n = extract_u32_or_overflow(a[0]);
  if (!n) return argument_error("n"), nullptr;
  if (!*n) {
    PyErr_SetString(PyExc_OverflowError, "argument 'n': must be a non-negative integer that fits in 32 bits");
    return nullptr;
  }
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // The order limit of 12 belongs to the core. moment(13) gets this far, is refused there as a
  // ProbabilityError and empties the texts, whereas moment(-1) stopped above and left them alone.
  return query_result(self, d.dist.moment(**n, pool_of(d.pool)));
}

// n as an unsigned 32-bit integer (OverflowError otherwise).
std::optional<uint32_t> order_argument(const ArgSpec& spec, PyObject* args, PyObject* kwargs) {
  // Returns nullopt with a Python error set in each failing case, so callers need only pass
  // nullptr on. Zero is a valid result, which is why they must test the optional and not the
  // number.
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  auto n = extract_u32_or_overflow(a[0]);
  if (!n) return argument_error("n"), std::nullopt;
  if (!*n) {
    PyErr_SetString(PyExc_OverflowError, "argument 'n': must be a non-negative integer that fits in 32 bits");
    return std::nullopt;
  }
  return **n;
}

constexpr ArgSpec kCumulantArgs{"cumulant()", kN};
constexpr ArgSpec kFactorialArgs{"factorial_moment()", kN};
constexpr Param kT[] = {{"t", true}};
constexpr ArgSpec kCharArgs{"characteristic_function()", kT};
constexpr ArgSpec kMgfArgs{"moment_generating_function()", kT};
constexpr ArgSpec kCgfArgs{"cumulant_generating_function()", kT};
constexpr Param kZ[] = {{"z", true}};
constexpr ArgSpec kPgfArgs{"probability_generating_function()", kZ};

using OrderQuery = std::expected<prob::ProbResult, prob::ProbError> (*)(const prob::Distribution&, uint32_t, ExprPool&);
using ExprQuery = std::expected<prob::ProbResult, prob::ProbError> (*)(const prob::Distribution&, ExprId, ExprPool&);

// The body shared by the queries that take an integer order. The core function comes in as a plain
// function pointer, so a new query of this shape needs just an ArgSpec and a one-line wrapper.
PyObject* order_method(PyObject* self, const ArgSpec& spec, PyObject* args, PyObject* kwargs, OrderQuery q) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  auto n = order_argument(spec, args, kwargs);
  if (!n) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return query_result(self, q(d.dist, *n, pool_of(d.pool)));
}

// The same for queries that take an expression. context is the name check_same_pool is given for
// its report, while spec supplies the argument name.
PyObject* expr_method(PyObject* self, const ArgSpec& spec, const char* context, PyObject* args, PyObject* kwargs,
                      ExprQuery q) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  auto t = method_expr(self, spec, context, args, kwargs);
  if (!t) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return query_result(self, q(d.dist, *t, pool_of(d.pool)));
}

PyObject* dist_cumulant(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The range 1 to 6 is not tested on this side: 0 and 7 both fit in 32 bits and reach the core as
  // they are.
  return order_method(self, kCumulantArgs, args, kwargs, prob::genfun::cumulant);
}
PyObject* dist_factorial_moment(PyObject* self, PyObject* args, PyObject* kwargs) {
  return order_method(self, kFactorialArgs, args, kwargs, prob::genfun::factorial_moment);
}
PyObject* dist_skewness(PyObject* self, PyObject*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // Order 3 with shift 0: the third standardized moment is returned as it stands.
  return query_result(self, prob::genfun::standardized_moment(d.dist, 3, 0, "prob_skewness", pool_of(d.pool)));
}
PyObject* dist_excess_kurtosis(PyObject* self, PyObject*) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const DistValue& d = held(self);
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // Order 4 with shift -3, which is what makes the kurtosis "excess": a normal law has a fourth
  // standardized moment of 3, and 3 - 3 gives 0. Dropping the shift would return the plain
  // kurtosis.
  return query_result(self, prob::genfun::standardized_moment(d.dist, 4, -3, "prob_excess_kurtosis", pool_of(d.pool)));
}
PyObject* dist_characteristic_function(PyObject* self, PyObject* args, PyObject* kwargs) {
  return expr_method(self, kCharArgs, "Distribution.characteristic_function", args, kwargs,
                     prob::charfun::characteristic_function);
}
PyObject* dist_mgf(PyObject* self, PyObject* args, PyObject* kwargs) {
  return expr_method(self, kMgfArgs, "Distribution.moment_generating_function", args, kwargs,
                     prob::genfun::moment_generating_function);
}
PyObject* dist_cgf(PyObject* self, PyObject* args, PyObject* kwargs) {
  return expr_method(self, kCgfArgs, "Distribution.cumulant_generating_function", args, kwargs,
                     prob::genfun::cumulant_generating_function);
}
PyObject* dist_pgf(PyObject* self, PyObject* args, PyObject* kwargs) {
  return expr_method(self, kPgfArgs, "Distribution.probability_generating_function", args, kwargs,
                     prob::genfun::probability_generating_function);
}

// The optional base: None (or absent) for nats, else an Expr interned in the
// distribution's pool (the fixed E-POOL-001 text otherwise), depth-tested.
// False with the error set.
bool base_argument(PyObject* obj, PyObject* pool_object, std::optional<ExprId>& out) {
  // Cleared first, so the caller sees an empty base both for nats and after a failure. The two are
  // told apart by the return value, not by out.
  out.reset();
  // Null stands for an argument left out and Py_None for one given explicitly; both mean nats and
  // count as success.
  if (obj == nullptr || obj == Py_None) return true;
  auto e = expr_argument(obj, "base");
  if (!e) return false;
  // Compares the identity of the pool objects: two pools with the same contents are still
  // different pools, and an id of one says nothing in the other.
  if (e->pool.get() != pool_object) return raise_pool_mismatch(), false;
  if (!check_depth(e->core(), e->id)) return false;
  out = e->id;
  return true;
}

constexpr Param kBase[] = {{"base", false}};
constexpr ArgSpec kEntropyArgs{"entropy()", kBase};

PyObject* dist_entropy(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  Args a;
  if (!extract_arguments(kEntropyArgs, args, kwargs, a)) return nullptr;
  const DistValue& d = held(self);
  // A given base is read twice. This pass hands both pools to check_same_pool under the names
  // self.pool and base, so a mismatch is reported in those terms; base_argument then does the
  // depth test and yields the id.
  if (a[0] != nullptr && a[0] != Py_None) {
    auto e = expr_argument(a[0], "base");
    if (!e) return nullptr;
    if (!check_same_pool("Distribution.entropy", {{"self.pool", d.pool}, {"base", e->pool.get()}})) return nullptr;
  }
  std::optional<ExprId> base;
  if (!base_argument(a[0], d.pool, base)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return query_result(self, prob::entropy::entropy(d.dist, base, pool_of(d.pool)));
}

PyObject* dist_repr(PyObject* self) {
  if (!check_instance(self, kDistributionClass)) return nullptr;
  const DistValue& d = held(self);
  std::string out(prob::kind_name(d.dist.kind()));
  out += '(';
  for (std::size_t i = 0; i < d.dist.params().size(); ++i) {
    // For Normal(mu, sigma) the loop appends "mu", then ", " and "sigma", giving "Normal(mu,
    // sigma)". The order is that of params(), hence that of the constructor.
    auto text = expr_plain_text(d.pool, d.dist.params()[i]);
    if (!text) return nullptr;
    if (i > 0) out += ", ";
    out += *text;
  }
  out += ')';
  // With "replace", bytes that are not valid UTF-8 become U+FFFD, so a repr does not fail on an
  // odd symbol name.
  return PyUnicode_DecodeUTF8(out.data(), static_cast<Py_ssize_t>(out.size()), "replace");
}

// The null setter makes kind a read-only attribute. It is the one property; params, support and
// the rest are methods and need parentheses in Python.
const PyGetSetDef kDistGetters[] = {
    {"kind", getter_fn<&dist_get_kind>(), nullptr, "The law's name: \"Normal\", \"LogNormal\", …, \"Poisson\".", nullptr},
};
// CPython parses the opening "name($self, …)" up to the "--" line into __text_signature__, which
// inspect.signature and help() show. That line has to match the method's name and its ArgSpec by
// hand; nothing here ties them together.
const PyMethodDef kDistMethods[] = {
    method_def<&dist_params>("params", "params($self)\n--\n\nThe parameters in constructor order."),
    method_def<&dist_support>("support",
                              "support($self)\n--\n\n(tag, payload): (\"real\", None), (\"positive\", None), "
                              "(\"interval\", (lo, hi)), (\"integers_up_to\", n) or (\"non_negative_integers\", None)."),
    method_def<&dist_constraints>("constraints",
                                  "constraints($self)\n--\n\nThe constraint predicates of the parameters (sigma > 0, "
                                  "a < b, …); over symbolic parameters they are the caller's to discharge."),
    method_def<&dist_pdf>("pdf",
                          "pdf($self, x)\n--\n\nThe density (mass function) at x on the support, not extended by "
                          "zero outside it; unverified and without side conditions."),
    method_def<&dist_cdf>("cdf",
                          "cdf($self, x)\n--\n\nP(X ≤ x), checked against the density it accumulates: 0 below the "
                          "support, 1 above it, the closed form inside (an x that cannot be placed records the "
                          "conditions that place it). Gamma needs an integer shape, Beta integer parameters; a "
                          "discrete law has no closed form here (E-PROB-004)."),
    method_def<&dist_quantile>("quantile",
                               "quantile($self, p)\n--\n\nF⁻¹(p), checked by the round trip F(Q(p)) = p; only Uniform "
                               "and Exponential close (E-PROB-004 otherwise)."),
    method_def<&dist_mean>("mean", "mean($self)\n--\n\nE[X], verified."),
    method_def<&dist_variance>("variance", "variance($self)\n--\n\nVar[X], checked against ∫(x − E[X])² p(x)."),
    method_def<&dist_moment>("moment",
                             "moment($self, n)\n--\n\nE[Xⁿ] for n ≤ 12 (MAX_MOMENT_ORDER; above it E-PROB-002), "
                             "verified."),
    method_def<&dist_cumulant>("cumulant",
                               "cumulant($self, n)\n--\n\nκₙ for 1 ≤ n ≤ 6 by the moment–cumulant recursion, checked "
                               "against its expression in central moments (κ₁ is the mean; a log-normal has none, "
                               "E-PROB-006)."),
    method_def<&dist_factorial_moment>("factorial_moment",
                                       "factorial_moment($self, n)\n--\n\nE[X(X−1)…(X−n+1)] of an integer law, n ≤ "
                                       "12, checked against the defining sum."),
    method_def<&dist_skewness>("skewness", "skewness($self)\n--\n\nE[((X − μ)/σ)³], verified."),
    method_def<&dist_excess_kurtosis>("excess_kurtosis",
                                      "excess_kurtosis($self)\n--\n\nE[((X − μ)/σ)⁴] − 3 (0 for a normal law); the "
                                      "check is of the unshifted moment."),
    method_def<&dist_characteristic_function>(
        "characteristic_function",
        "characteristic_function($self, t)\n--\n\nφ(t) = E[e^{itX}], checked against the integrals of its real and "
        "imaginary parts and, where the Fourier transform has the density, against F{p}(−t/2π)."),
    method_def<&dist_mgf>("moment_generating_function",
                          "moment_generating_function($self, t)\n--\n\nM(t) = E[e^{tX}]; a t decidably outside the "
                          "convergence strip is refused (E-PROB-006), an undecided one records the strip (for an "
                          "Exponential: lam − t > 0)."),
    method_def<&dist_cgf>("cumulant_generating_function",
                          "cumulant_generating_function($self, t)\n--\n\nK(t) = log M(t), checked as e^K against "
                          "E[e^{tX}]; the strip as for the moment generating function."),
    method_def<&dist_pgf>("probability_generating_function",
                          "probability_generating_function($self, z)\n--\n\nG(z) = E[z^X] of Bernoulli, Binomial "
                          "and Poisson laws (E-PROB-002 for the others), checked against the defining sum."),
    method_def<&dist_entropy>("entropy",
                              "entropy($self, base=None)\n--\n\nThe Shannon entropy −Σ p log p (discrete) or the "
                              "differential entropy −∫ f log f (continuous; may be negative), in nats or divided by "
                              "log(base), verified. Poisson has none (E-PROB-004)."),
};
const PyType_Slot kDistSlots[] = {{Py_tp_repr, slot<&dist_repr>()}};
ItemTable kDistItems{kDistMethods, kDistGetters, {}, kDistSlots};

// --- two laws -----------------------------------------------------------------------------

using TwoLaws = std::expected<prob::ProbResult, prob::ProbError> (*)(const prob::Distribution&,
                                                                     const prob::Distribution&, std::optional<ExprId>,
                                                                     ExprPool&);

// The body of the functions of two laws and an optional base. Whether the two belong to one family
// is not examined here; the core decides that.
PyObject* two_laws(const ArgSpec& spec, const char* context, PyObject* args, PyObject* kwargs, TwoLaws core) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  // Both laws are tested before held() reads either of them. The first one that fails is reported
  // under its parameter name, p or x, q or y.
  for (int i = 0; i < 2; ++i)
    if (!is_instance(a[i], kDistributionClass))
      return downcast_error(a[i], "Distribution"), argument_error(spec.params[i].name), nullptr;
  const DistValue& p = held(a[0]);
  const DistValue& q = held(a[1]);
  // Stays null when no base is given, so the pool comparison below can use one list of three
  // entries in both cases.
  PyObject* base_pool = nullptr;
  if (a[2] != nullptr && a[2] != Py_None) {
    auto e = expr_argument(a[2], "base");
    if (!e) return nullptr;
    base_pool = e->pool.get();
  }
  if (!check_same_pool(context, {{spec.params[0].name, p.pool}, {spec.params[1].name, q.pool}, {"base", base_pool}}))
    return nullptr;
  std::optional<ExprId> base;
  // Ties base to the pool of p alone; the pool of q is compared on the next line.
  if (!base_argument(a[2], p.pool, base)) return nullptr;
  // The core gets a single pool, that of p, for the ids of both laws. Parameters of q from another
  // pool would be looked up there as unrelated expressions.
  if (q.pool != p.pool) return raise_pool_mismatch(), nullptr;
  Borrow borrow;
  if (!borrow.acquire(p.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(p.pool);
  auto r = core(p.dist, q.dist, base, pool);
  // Same ending as query_result, written out because there is no single self: the pool is p's,
  // which by now is also q's. The stash again goes before the refusal test.
  stash_prob_side_conditions(pool, r);
  if (!r) return raise_core_error(Exc::ProbabilityError, r.error(), PendingBudget::First), nullptr;
  return wrap_expr(p.pool, r->value);
}

// The position of base matters: two_laws reads the laws from slots 0 and 1 and the base from slot
// 2, so a spec passed to it must keep this order.
constexpr Param kPQBase[] = {{"p", true}, {"q", true}, {"base", false}};
constexpr ArgSpec kKlArgs{"kl_divergence()", kPQBase};
constexpr ArgSpec kCrossArgs{"cross_entropy()", kPQBase};
constexpr Param kXYBase[] = {{"x", true}, {"y", true}, {"base", false}};
constexpr ArgSpec kMiArgs{"mutual_information_independent()", kXYBase};

PyObject* py_kl_divergence(PyObject*, PyObject* args, PyObject* kwargs) {
  return two_laws(kKlArgs, "kl_divergence", args, kwargs, prob::entropy::kl_divergence);
}
PyObject* py_cross_entropy(PyObject*, PyObject* args, PyObject* kwargs) {
  return two_laws(kCrossArgs, "cross_entropy", args, kwargs, prob::entropy::cross_entropy);
}
PyObject* py_mutual_information_independent(PyObject*, PyObject* args, PyObject* kwargs) {
  return two_laws(kMiArgs, "mutual_information_independent", args, kwargs,
                  prob::entropy::mutual_information_independent);
}

// --- expectations ---------------------------------------------------------------------------

constexpr Param kExpectationParams[] = {{"f", true}, {"var", true}, {"dist", true}};
constexpr ArgSpec kExpectationArgs{"expectation()", kExpectationParams};

// Checks its arguments with the interpreter lock held, then runs the core without it, unlike the
// methods of Distribution. The integration may take long, and other Python threads can go on
// meanwhile.
PyObject* py_expectation(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kExpectationArgs, args, kwargs, a)) return nullptr;
  auto f = expr_argument(a[0], "f");
  if (!f) return nullptr;
  auto var = expr_argument(a[1], "var");
  if (!var) return nullptr;
  if (!is_instance(a[2], kDistributionClass)) return downcast_error(a[2], "Distribution"), argument_error("dist"), nullptr;
  const DistValue& d = held(a[2]);
  if (!check_same_pool("expectation", {{"f", f->pool.get()}, {"var", var->pool.get()}, {"dist", d.pool}})) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(d.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(d.pool);
  // Tests f and var for depth only. Whether var can serve as a variable of integration is left to
  // the core.
  if (!check_depth(pool, f->id) || !check_depth(pool, var->id)) return nullptr;
  // The law is copied out of its Python object, and the two ids below out of their references, so
  // that the core works on local values and reads no Python object while the lock is released.
  const prob::Distribution law = d.dist;
  const ExprId fid = f->id, vid = var->id;
  // The lambda must not call the Python API. The pool reference stays good because borrow and the
  // argument references outlive the call.
  auto r = without_gil([&] { return prob::expect::expectation(fid, vid, law, pool); });
  // Runs after without_gil has returned, so with the lock held again, and on the calling thread,
  // whose texts are the ones to replace.
  stash_prob_side_conditions(pool, r);
  if (!r) return raise_core_error(Exc::ProbabilityError, r.error(), PendingBudget::First), nullptr;
  return wrap_expr(d.pool, r->value);
}

constexpr Param kAffineParams[] = {{"expr", true}, {"variates", true}};
constexpr ArgSpec kExpectationAffineArgs{"expectation_affine()", kAffineParams};
constexpr ArgSpec kVarianceAffineArgs{"variance_affine_independent()", kAffineParams};

using AffineCore = std::expected<prob::ProbResult, prob::ProbError> (*)(ExprId, const prob::expect::Variates&, ExprPool&);

// expr and a sequence (not a str) of (var, dist) pairs, all of one pool; the
// side-condition texts are left as they were.
PyObject* affine(const ArgSpec& spec, const char* context, PyObject* args, PyObject* kwargs, AffineCore core) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto expr = expr_argument(a[0], "expr");
  if (!expr) return nullptr;
  PyObject* seq_obj = a[1];
  // A str passes PySequence_Check, being a sequence of one-character strings. Refusing it here
  // gives a message about the variates as a whole instead of a complaint about the first letter.
  if (PyUnicode_Check(seq_obj) || !PySequence_Check(seq_obj)) {
    PyErr_SetString(PyExc_TypeError, "a sequence of (var, dist) pairs is required");
    return argument_error("variates"), nullptr;
  }
  // Returns a list or tuple as it is and copies other sequences into a new list, which makes the
  // unchecked FAST macros below valid.
  Ref seq = Ref::steal(PySequence_Fast(seq_obj, "a sequence of (var, dist) pairs is required"));
  if (!seq) return argument_error("variates"), nullptr;
  // Collects the pools as they are met and gives its verdict in finish(). A malformed pair further
  // on is therefore reported before a pool mismatch in an earlier one.
  PoolCheck check(context);
  check.visit("expr", expr->pool.get());
  // The number of variates is not capped: the read polls
  // (conversion_may_go_on).
  std::vector<std::pair<ExprRef, PyObject*>> items;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  items.reserve(static_cast<std::size_t>(n));
  // An empty sequence skips the loop and is passed on to the core with no variates.
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on()) return nullptr;
    // The order of the tests matters: PyTuple_GET_ITEM checks neither type nor size, so both must
    // hold before it runs. A two-element list such as [x, X] is refused, as only tuples are
    // accepted.
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2 || !is_instance(PyTuple_GET_ITEM(item, 1), kDistributionClass)) {
      PyErr_SetString(PyExc_TypeError, "each variate must be a (var, dist) pair of an Expr and a Distribution");
      return argument_error("variates"), nullptr;
    }
    auto v = expr_argument(PyTuple_GET_ITEM(item, 0), "variates");
    if (!v) return nullptr;
    // Each pair is visited twice, once for the variable and once for its law, since the two can
    // come from different pools.
    check.visit("variates", v->pool.get());
    check.visit("variates", held(PyTuple_GET_ITEM(item, 1)).pool);
    items.emplace_back(std::move(*v), PyTuple_GET_ITEM(item, 1));
  }
  // Once this passes, the pool of expr stands for the whole input, so the borrow and the core call
  // below use that one.
  if (!check.finish()) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(expr->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = expr->core();
  if (!check_depth(pool, expr->id)) return nullptr;
  // Each law is copied out of its object (a vector of parameters each):
  // polled as the read is.
  prob::expect::Variates variates;
  variates.reserve(items.size());
  for (const auto& [v, dist] : items) {
    if (!conversion_may_go_on()) return nullptr;
    // Takes a copy of the law, so the core needs no Python object while it runs without the lock.
    variates.emplace_back(v.id, held(dist).dist);
  }
  // These two leave the thread's side-condition texts untouched (no stash).
  const ExprId eid = expr->id;
  // The shared borrow remains in force while the lock is released. Only local values go in: the
  // id, the copied variates and the pool.
  auto r = without_gil([&] { return core(eid, variates, pool); });
  if (!r) return raise_core_error(Exc::ProbabilityError, r.error(), PendingBudget::First), nullptr;
  return wrap_expr(expr->pool.get(), r->value);
}

PyObject* py_expectation_affine(PyObject*, PyObject* args, PyObject* kwargs) {
  return affine(kExpectationAffineArgs, "expectation_affine", args, kwargs, prob::expect::expectation_affine);
}
PyObject* py_variance_affine_independent(PyObject*, PyObject* args, PyObject* kwargs) {
  return affine(kVarianceAffineArgs, "variance_affine_independent", args, kwargs,
                prob::expect::variance_affine_independent);
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(distribution, kDistributionClass, kDistItems);
TESSARYN_PY_CLASS(Distribution, kDistributionClass);

// The signature line in the docstring repeats the parameter names of kMuSigma. Either argument may
// be a number provided the other is an Expr: Normal(0, sigma) works, Normal(0, 1) is a TypeError.
TESSARYN_PY_FUNCTION(Normal, py_normal,
                     "Normal(mu, sigma)\n--\n\nThe normal law with mean mu and standard deviation sigma; requires "
                     "sigma > 0 (a symbolic sigma is accepted and its constraint travels as a side condition).");
// mu and sigma describe log X, not X: the mean of X is exp(mu + sigma²/2), not mu.
TESSARYN_PY_FUNCTION(LogNormal, py_log_normal,
                     "LogNormal(mu, sigma)\n--\n\nThe law of X with log X following Normal(mu, sigma); requires "
                     "sigma > 0.");
TESSARYN_PY_FUNCTION(Uniform, py_uniform, "Uniform(a, b)\n--\n\nThe uniform law on [a, b]; requires a < b.");
// The parameter is a rate, whereas Gamma below takes a scale: Exponential(lam) is the same law as
// Gamma(1, 1/lam).
TESSARYN_PY_FUNCTION(Exponential, py_exponential,
                     "Exponential(lam)\n--\n\nThe exponential law in the rate parametrisation, mean 1/lam; requires "
                     "lam > 0.");
// For a gamma law of shape k and rate 4, pass theta = Fraction(1, 4); the mean is then k/4.
TESSARYN_PY_FUNCTION(Gamma, py_gamma,
                     "Gamma(k, theta)\n--\n\nThe gamma law with shape k and scale theta, mean k·theta (pass 1/rate "
                     "as theta for a rate); requires k > 0 and theta > 0.");
TESSARYN_PY_FUNCTION(Beta, py_beta, "Beta(alpha, beta)\n--\n\nThe beta law on [0, 1]; requires alpha > 0, beta > 0.");
TESSARYN_PY_FUNCTION(Bernoulli, py_bernoulli, "Bernoulli(prob)\n--\n\nThe law on {0, 1}; requires 0 ≤ prob ≤ 1.");
// As n has to be a literal, prob usually brings the pool: Binomial(10, p) interns 10 in the pool
// of p.
TESSARYN_PY_FUNCTION(Binomial, py_binomial,
                     "Binomial(n, prob)\n--\n\nThe binomial law on {0 … n}; n must be a literal non-negative integer "
                     "(the checks sum over the support, so a symbolic n is refused at construction), 0 ≤ prob ≤ 1.");
TESSARYN_PY_FUNCTION(Poisson, py_poisson, "Poisson(lam)\n--\n\nThe Poisson law on {0, 1, 2, …}; requires lam > 0.");
TESSARYN_PY_FUNCTION(prob_side_conditions, py_prob_side_conditions,
                     "prob_side_conditions()\n--\n\nThe hypotheses the last probability call on this thread rested "
                     "on, one string per condition (for example \"x > 0\"), in the order recorded; empty after a "
                     "refusal and when every branch taken was forced by the input. Reading does not clear it.");

TESSARYN_PY_FUNCTION(kl_divergence, py_kl_divergence,
                     "kl_divergence(p, q, base=None)\n--\n\nD(P‖Q) = ∫ p log(p/q) of two laws of one family, in "
                     "nats or divided by log(base), checked against the integral. A support of P decidably outside "
                     "that of Q makes it +∞ (E-PROB-006); an undecided containment is left on "
                     "prob_side_conditions(). Cross-family pairs and Binomials with different n: E-PROB-002.");
TESSARYN_PY_FUNCTION(cross_entropy, py_cross_entropy,
                     "cross_entropy(p, q, base=None)\n--\n\nH(P, Q) = −∫ p log q = H(P) + D(P‖Q) for two laws of one "
                     "family, checked against −E_P[log q].");
// Although the value is 0, the call goes through two_laws like the others, so a wrong type, a
// foreign pool or a base nested too deeply still raises.
TESSARYN_PY_FUNCTION(mutual_information_independent, py_mutual_information_independent,
                     "mutual_information_independent(x, y, base=None)\n--\n\nI(X; Y) = 0 under the independence "
                     "the name assumes; the laws' undecided constraints are left on prob_side_conditions().");

// Replaces the thread's side conditions as the methods of Distribution do, unlike the two affine
// functions below.
TESSARYN_PY_FUNCTION(expectation, py_expectation,
                     "expectation(f, var, dist)\n--\n\nE[f(X)] for X ~ dist, f written in var, checked against "
                     "quadrature of f·p over the support: a finite sum on {0…n}, the moments for a polynomial f on "
                     "{0, 1, …}, and on a continuous support the standard form with max/min payoffs cut at their "
                     "kinks (expectation(max(S − K, 0), S, LogNormal(mu, sigma)) is the Black–Scholes form, with "
                     "K > 0 left on prob_side_conditions() for a symbolic strike). A divergent integral is "
                     "E-PROB-006; an integral the integrator does not close is E-PROB-003.");
// Example: for 2*x + 1 with x following Normal(3, sigma) the result is 2·3 + 1 = 7; sigma plays no
// part.
TESSARYN_PY_FUNCTION(expectation_affine, py_expectation_affine,
                     "expectation_affine(expr, variates)\n--\n\nE[Σ aᵢXᵢ + c] = Σ aᵢE[Xᵢ] + c for variates given as "
                     "(var, dist) pairs (linearity holds under any joint law). A product of two variates or a "
                     "non-linear term is E-PROB-002. Leaves prob_side_conditions() unchanged.");
// Coefficients enter squared and the constant drops out: for 2*x - 3*y + 5 with variances 1 and 2
// the result is 4·1 + 9·2 = 22. Correlated variates would need covariance terms, which this sum
// leaves out.
TESSARYN_PY_FUNCTION(variance_affine_independent, py_variance_affine_independent,
                     "variance_affine_independent(expr, variates)\n--\n\nΣ aᵢ² Var[Xᵢ], the variance of Σ aᵢXᵢ + c "
                     "when the variates are independent (which nothing here can check: the caller asserts it). "
                     "Leaves prob_side_conditions() unchanged.");

}  // namespace tessaryn::lib
