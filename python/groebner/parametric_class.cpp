// ParametricGbPoly and ParametricGroebnerBasis: Gröbner bases over ℚ(params)
// with their conditions, regularity tests and specialisation; the shared
// parametric computation behind ParametricGroebnerBasis.compute and
// GroebnerBasis.compute(params=[...]).
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "groebner/gb_classes.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "poly/groebner/parametric.h"
#include "lib/convert.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

using groebner::MonomialOrder;
using groebner::ParametricGbPoly;
using groebner::ParametricGroebnerBasis;
using groebner::ParamGroebnerError;
using groebner::ParamPoly;
using groebner::ParamRatFn;

namespace {

// Python-side payload of a ParametricGbPoly: the core polynomial plus the symbols that give its
// slots names. Slot k of a ring exponent vector belongs to vars[k], and slot k of a coefficient's
// exponent vector to params[k]. The pool may be null; then there is no variable context, so
// methods that build Exprs raise or return an empty list, while the counts still work.
struct ParamPolyValue : MaybePool {
  std::vector<ExprId> vars, params;
  ParametricGbPoly p;
  ParamPolyValue(PyObject* pool_object, std::vector<ExprId> v, std::vector<ExprId> a, ParametricGbPoly q)
      : MaybePool(pool_object), vars(std::move(v)), params(std::move(a)), p(std::move(q)) {}
};
// Same arrangement for a basis. The symbol vectors are stored once here and copied into every
// generator that is handed out, so a ParametricGbPoly taken from a basis carries its own names and
// does not refer back to the basis object.
struct ParamBasisValue : MaybePool {
  std::vector<ExprId> vars, params;
  ParametricGroebnerBasis b;
  ParamBasisValue(PyObject* pool_object, std::vector<ExprId> v, std::vector<ExprId> a, ParametricGroebnerBasis q)
      : MaybePool(pool_object), vars(std::move(v)), params(std::move(a)), b(std::move(q)) {}
};
using PyParamPoly = Instance<ParamPolyValue>;
using PyParamBasis = Instance<ParamBasisValue>;

}  // namespace

// The layout named here has to be the Instance type that pval and wrap_param_poly use, since
// value_of reads the object through that type once check_instance has matched this spec.
constinit ClassSpec kParametricGbPolyClass = {
    "ParametricGbPoly", nullptr,
    "A polynomial in the ring variables whose coefficients are rational\n"
    "functions of the parameters (an element of ℚ(params)[vars]).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyParamPoly), nullptr};

// Pairs with PyParamBasis in the same way: bval, wrap_parametric_basis and this layout must agree
// on one Instance type.
constinit ClassSpec kParametricGroebnerBasisClass = {
    "ParametricGroebnerBasis", nullptr,
    "A Gröbner basis computed with the parameters in the **coefficient field**.\n\n"
    "A reduced basis over the field ℚ(params) of rational functions of the parameters, with its conditions. "
    "The basis is the generic one: it holds at every parameter point where none of its conditions (irreducible "
    "polynomials in the parameters) vanishes. The conditions are every factor of a leading coefficient divided out "
    "during the computation and of an input denominator, so they may list more than the least degeneracy locus; "
    "specialize(values, verify=True) checks a point on them against a basis computed over ℚ at that point.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyParamBasis), nullptr};

namespace {

// Returns null so that a method returning PyObject* can raise and leave in one statement. It
// touches the interpreter, so callers run it after without_gil has returned.
PyObject* budget_stop(const budget::BudgetError& error) {
  raise_carried_budget_stop(error);
  return nullptr;
}

// Repackages the terms as the (exponents, coefficient) pairs that poly_terms_to_expr takes, with
// the parameters in the role of variables. An empty result means the terms cannot be written over
// the given symbols; callers turn that into a ValueError.
std::optional<ExprId> param_poly_expr(const ParamPoly& p, std::span<const ExprId> params, ExprPool& pool) {
  std::vector<std::pair<groebner::Exponents, Integer>> terms;
  for (const poly::Term& t : p.terms) terms.emplace_back(t.exp, t.coeff);
  return poly_terms_to_expr(terms, params, pool);
}

// num, num·(1/c) for a constant denominator c, else num·den**-1.
std::optional<ExprId> ratfn_to_expr(const ParamRatFn& r, std::span<const ExprId> params, ExprPool& pool) {
  // The cases run from the simplest denominator to the general one, so no needless factor appears
  // in the Expr. With a parameter a: a/1 gives a, 3/2 gives the single rational 3/2, a/2 gives
  // (1/2)·a, 1/(a+1) gives (a+1)**-1, and a/(a+1) gives a·(a+1)**-1.
  auto num = param_poly_expr(r.num, params, pool);
  if (!num) return std::nullopt;
  if (r.den.is_one()) return num;
  // Must come before the next test, which also accepts a constant denominator but would build a
  // product of two numbers here: 3/2 would become (1/2)·3.
  if (r.num.is_constant() && r.den.is_constant()) return pool.rational_from_parts(r.num.head(), r.den.head());
  if (r.den.is_constant()) return pool.mul({pool.rational_from_parts(Integer(1), r.den.head()), *num});
  auto den = param_poly_expr(r.den, params, pool);
  if (!den) return std::nullopt;
  const ExprId inv = pool.pow(*den, pool.integer_i32(-1));
  if (r.num.is_one()) return inv;
  return pool.mul({*num, inv});
}

// Builds one summand per term and adds them. Over vars x, y and parameter a, the term with
// exponents (0,0) and coefficient a gives a, the one with (1,0) and coefficient 1 gives x, and the
// one with (0,2) and coefficient a gives a·y**2. An empty result means that a coefficient or a
// monomial could not be written over the given symbols.
std::optional<ExprId> parametric_poly_to_expr(const ParametricGbPoly& p, std::span<const ExprId> vars,
                                              std::span<const ExprId> params, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const groebner::ParamTerm& t : p.terms) {
    auto c = ratfn_to_expr(t.coeff, params, pool);
    if (!c) return std::nullopt;
    // With every exponent zero the monomial is 1, so the coefficient alone is the summand. This
    // also holds for an empty exponent vector, where all_of is true.
    const bool constant_term = std::all_of(t.exp.begin(), t.exp.end(), [](uint32_t e) { return e == 0; });
    if (constant_term) {
      terms.push_back(*c);
      continue;
    }
    // The monomial is converted as a one-term polynomial with coefficient 1, because its real
    // coefficient is a rational function and does not fit the Integer that poly_terms_to_expr
    // takes.
    std::vector<std::pair<groebner::Exponents, Integer>> mono{{t.exp, Integer(1)}};
    auto m = poly_terms_to_expr(mono, vars, pool);
    if (!m) return std::nullopt;
    terms.push_back(t.coeff.is_one() ? *m : pool.mul({*c, *m}));
  }
  // The zero polynomial has no terms, so it is written as the integer 0 instead of an empty sum.
  if (terms.empty()) return pool.integer_i32(0);
  return pool.add(std::move(terms));
}

// Takes its arguments by value: callers pass the names and generators of a live basis, and the new
// object needs copies that it owns.
PyObject* wrap_param_poly(PyObject* pool, std::vector<ExprId> vars, std::vector<ExprId> params, ParametricGbPoly p) {
  return create_instance<PyParamPoly>(kParametricGbPolyClass, pool, std::move(vars), std::move(params), std::move(p));
}

// A sequence of exact rationals (ints or Fractions).
std::optional<std::vector<Rational>> point_values(PyObject* obj) {
  // A Python str passes PySequence_Check, so it is refused by name; otherwise "12" would be read
  // as the two items "1" and "2".
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    PyErr_SetString(PyExc_TypeError, "expected a sequence of rationals (int or Fraction)");
    argument_error("values");
    return std::nullopt;
  }
  // The tuple is a snapshot. Reading an item may run Python code, and a list changed by that code
  // could otherwise alter the length or free an item during the loop. The items are borrowed from
  // the tuple, which seq keeps alive.
  Ref seq = Ref::steal(PySequence_Tuple(obj));
  if (!seq) return std::nullopt;
  // The length is checked against the parameters once read: the read polls,
  // counting the limbs of each value (conversion_may_go_on).
  std::vector<Rational> out;
  out.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(seq.get())));
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(seq.get()); ++i) {
    PyObject* item = PyTuple_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on(conversion_work(item))) return std::nullopt;
    // Two levels of optional: an empty outer one means a Python exception is already set and is
    // passed on, an empty inner one means the item is not a rational, and the TypeError is raised
    // below.
    auto r = fraction_to_rational(item);
    if (!r) return std::nullopt;
    if (!*r) {
      const std::string m =
          fmt::format("expected an int or an object with integer numerator and denominator, got {}", python_type_name(item));
      PyErr_SetString(PyExc_TypeError, m.c_str());
      argument_error("values");
      return std::nullopt;
    }
    out.push_back(std::move(**r));
  }
  return out;
}

// The point of a basis method, with the count check.
std::optional<std::vector<Rational>> point_argument(PyObject* obj, std::size_t nparams) {
  auto v = point_values(obj);
  if (!v) return std::nullopt;
  if (v->size() != nparams) {
    raise_core_error(Exc::ParamGroebnerError, ParamGroebnerError::wrong_count(nparams, v->size()));
    return std::nullopt;
  }
  return v;
}

// An absent or None order means lex. An empty result means that the argument was not a usable
// string and the exception is already set.
std::optional<MonomialOrder> order_argument(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return MonomialOrder(MonomialOrder::Lex);
  auto s = extract_str(obj, "order");
  if (!s) return std::nullopt;
  return MonomialOrder::from_name(*s).value_or(MonomialOrder(MonomialOrder::Lex));
}

// --- ParametricGbPoly -------------------------------------------------------------------------

ParamPolyValue& pval(PyObject* o) { return PyParamPoly::value_of(o); }
bool poly_receiver(PyObject* self) { return check_instance(self, kParametricGbPolyClass); }

PyObject* ppoly_is_zero(PyObject* self, void*) {
  if (!poly_receiver(self)) return nullptr;
  return PyBool_FromLong(pval(self).p.is_zero() ? 1 : 0);
}
PyObject* ppoly_n_vars(PyObject* self, void*) {
  if (!poly_receiver(self)) return nullptr;
  return PyLong_FromSize_t(pval(self).p.nvars);
}
PyObject* ppoly_n_params(PyObject* self, void*) {
  if (!poly_receiver(self)) return nullptr;
  return PyLong_FromSize_t(pval(self).p.nparams);
}
PyObject* ppoly_n_terms(PyObject* self, void*) {
  if (!poly_receiver(self)) return nullptr;
  return PyLong_FromSize_t(pval(self).p.terms.size());
}
// Without a pool there is nothing to wrap the ids with, so the answer is an empty list, even
// though n_vars may be above zero.
PyObject* ppoly_variables(PyObject* self, PyObject*) {
  if (!poly_receiver(self)) return nullptr;
  const ParamPolyValue& v = pval(self);
  if (v.pool == nullptr) return PyList_New(0);
  return wrap_expr_list(v.pool, v.vars);
}
PyObject* ppoly_parameters(PyObject* self, PyObject*) {
  if (!poly_receiver(self)) return nullptr;
  const ParamPolyValue& v = pval(self);
  if (v.pool == nullptr) return PyList_New(0);
  return wrap_expr_list(v.pool, v.params);
}

// For methods that have to build Exprs. It raises, unlike variables() and parameters(), because an
// empty list of terms would read as the zero polynomial.
bool require_context(const ParamPolyValue& v) {
  if (v.pool != nullptr) return true;
  raise_value_error("ParametricGbPoly carries no variable context; rebuild it with ParametricGroebnerBasis.compute()");
  return false;
}

PyObject* ppoly_terms(PyObject* self, PyObject*) {
  if (!poly_receiver(self)) return nullptr;
  const ParamPolyValue& v = pval(self);
  if (!require_context(v)) return nullptr;
  // The shared borrow is held until the list is complete, because each coefficient is built in the
  // pool while the callback runs.
  Borrow borrow;
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(v.pool);
  return list_from(v.p.terms, [&](const groebner::ParamTerm& t) -> PyObject* {
    auto c = ratfn_to_expr(t.coeff, v.params, pool);
    if (!c) return raise_value_error("coefficient mentions more parameters than were named"), nullptr;
    // Ref owns the tuple while it is filled. If creating an exponent fails, the half-filled tuple
    // is released with its remaining slots still null, which tuple deallocation allows.
    Ref exps = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(t.exp.size())));
    if (!exps) return nullptr;
    for (std::size_t k = 0; k < t.exp.size(); ++k) {
      PyObject* e = PyLong_FromUnsignedLong(t.exp[k]);
      if (e == nullptr) return nullptr;
      // SET_ITEM takes over the reference to e, so e must not be released here.
      PyTuple_SET_ITEM(exps.get(), static_cast<Py_ssize_t>(k), e);
    }
    Ref ce = Ref::steal(wrap_expr(v.pool, *c));
    if (!ce) return nullptr;
    // PyTuple_Pack takes references of its own, so exps and ce give theirs up normally on return.
    return PyTuple_Pack(2, exps.get(), ce.get());
  });
}

PyObject* ppoly_to_expr(PyObject* self, PyObject*) {
  if (!poly_receiver(self)) return nullptr;
  const ParamPolyValue& v = pval(self);
  if (!require_context(v)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  auto e = parametric_poly_to_expr(v.p, v.vars, v.params, pool_of(v.pool));
  if (!e) return raise_value_error("polynomial is over more variables or parameters than were named"), nullptr;
  return wrap_expr(v.pool, *e);
}

// One table shared by the three methods that take just a parameter point. The position of a name
// in such a table is its index in Args, so values is a[0].
constexpr Param kValuesParams[] = {{"values", true}};
constexpr ArgSpec kPolySpecializeArgs{"ParametricGbPoly.specialize()", kValuesParams};

PyObject* ppoly_specialize(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPolySpecializeArgs, args, kwargs, a)) return nullptr;
  if (!poly_receiver(self)) return nullptr;
  const ParamPolyValue& v = pval(self);
  auto point = point_argument(a[0], v.p.nparams);
  if (!point) return nullptr;
  // An empty result means that a coefficient has a pole at the point: 1/(a-1) at a = 1, for
  // example, whereas a = 3 gives 1/2. The error carries an empty condition list, because a single
  // polynomial has no stored conditions to name.
  auto g = ParametricGbPoly::specialize(v.p, *point);
  if (!g) return raise_core_error(Exc::ParamGroebnerError, ParamGroebnerError::degenerate({})), nullptr;
  // The parameters are now numbers, so the GbPoly gets the ring variables alone, and no names at
  // all when there is no pool.
  return wrap_gbpoly(v.pool, v.pool != nullptr ? v.vars : std::vector<ExprId>{}, std::move(*g));
}

PyObject* ppoly_repr(PyObject* self) {
  if (!poly_receiver(self)) return nullptr;
  const std::string s =
      fmt::format("ParametricGbPoly(n_terms={}, n_params={})", pval(self).p.terms.size(), pval(self).p.nparams);
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// The text before the "--" line in a docstring is the signature that CPython exposes as
// __text_signature__; the marker and the blank line after it must stay in this form for inspect to
// read it.
const PyMethodDef kPolyMethods[] = {
    method_def<&ppoly_variables>("variables", "variables($self)\n--\n\nThe ring variables in slot order (empty "
                                              "without a variable context)."),
    method_def<&ppoly_parameters>("parameters", "parameters($self)\n--\n\nThe parameters in order."),
    method_def<&ppoly_terms>("terms", "terms($self)\n--\n\nOne (exponent tuple, coefficient Expr) pair per term, "
                                      "ascending by exponent vector; the coefficients are rational functions of the "
                                      "parameters."),
    method_def<&ppoly_to_expr>("to_expr", "to_expr($self)\n--\n\nThe polynomial as an Expr (denominators as "
                                          "den**-1 factors)."),
    method_def<&ppoly_specialize>("specialize", "specialize($self, values)\n--\n\nThe GbPoly over ℚ at one "
                                                "rational value per parameter; ParamGroebnerError E-PARAMGB-004 at a "
                                                "pole of a coefficient."),
};
const PyGetSetDef kPolyGetters[] = {
    {"is_zero", getter_fn<&ppoly_is_zero>(), nullptr, "Whether the polynomial has no terms.", nullptr},
    {"n_vars", getter_fn<&ppoly_n_vars>(), nullptr, "The number of ring variables.", nullptr},
    {"n_params", getter_fn<&ppoly_n_params>(), nullptr, "The number of parameters.", nullptr},
    {"n_terms", getter_fn<&ppoly_n_terms>(), nullptr, "The number of non-zero terms.", nullptr},
};
const PyType_Slot kPolySlots[] = {{Py_tp_repr, slot<&ppoly_repr>()}};
ItemTable kPolyItems{kPolyMethods, kPolyGetters, {}, kPolySlots};

// --- ParametricGroebnerBasis ------------------------------------------------------------------

ParamBasisValue& bval(PyObject* o) { return PyParamBasis::value_of(o); }
bool basis_receiver(PyObject* self) { return check_instance(self, kParametricGroebnerBasisClass); }

// The first three entries are marked true and must be given. The order is not, so a[3] may be null
// and is tested for null before use.
constexpr Param kComputeParams[] = {{"polys", true}, {"vars", true}, {"params", true}, {"order"}};
constexpr ArgSpec kComputeArgs{"ParametricGroebnerBasis.compute()", kComputeParams};

PyObject* pbasis_compute(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kComputeArgs, args, kwargs, a)) return nullptr;
  auto polys = expr_items_argument(a[0], "polys");
  if (!polys) return nullptr;
  auto vars = expr_items_argument(a[1], "vars");
  if (!vars) return nullptr;
  auto params = expr_items_argument(a[2], "params");
  if (!params) return nullptr;
  // The type of order is settled before any polynomial is converted. extract_str is called only
  // for the exception it sets on a non-string; the name itself is read later, in
  // parametric_groebner_compute.
  if (a[3] != nullptr && a[3] != Py_None && !PyUnicode_Check(a[3])) {
    extract_str(a[3], "order");
    return nullptr;
  }
  // One check spans the three lists, so a mix of pools is found wherever it occurs. ExprIds have a
  // meaning within their own pool alone, and finish() has to succeed before the ids are compared
  // or used.
  PoolCheck check("ParametricGroebnerBasis.compute");
  std::vector<ExprId> poly_ids = visit_expr_items(check, "polys", polys->items);
  std::vector<ExprId> var_ids = visit_expr_items(check, "vars", vars->items);
  std::vector<ExprId> param_ids = visit_expr_items(check, "params", params->items);
  if (!check.finish()) return nullptr;
  // After the check the first polynomial's pool stands for all the arguments. With no polynomials
  // it is null, which parametric_groebner_compute never borrows, because it refuses an empty list
  // first.
  PyObject* pool_obj = polys->items.empty() ? nullptr : PyExpr::value_of(polys->items[0]).pool;
  return parametric_groebner_compute(pool_obj, std::move(poly_ids), std::move(var_ids), std::move(param_ids), a[3]);
}

PyObject* pbasis_order(PyObject* self, void*) {
  if (!basis_receiver(self)) return nullptr;
  const std::string_view name = bval(self).b.order.name();
  return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}
PyObject* pbasis_n_params(PyObject* self, void*) {
  if (!basis_receiver(self)) return nullptr;
  return PyLong_FromSize_t(bval(self).b.nparams);
}
PyObject* pbasis_variables(PyObject* self, PyObject*) {
  if (!basis_receiver(self)) return nullptr;
  const ParamBasisValue& v = bval(self);
  if (v.pool == nullptr) return PyList_New(0);
  return wrap_expr_list(v.pool, v.vars);
}
PyObject* pbasis_parameters(PyObject* self, PyObject*) {
  if (!basis_receiver(self)) return nullptr;
  const ParamBasisValue& v = bval(self);
  if (v.pool == nullptr) return PyList_New(0);
  return wrap_expr_list(v.pool, v.params);
}

// Turns conditions into Exprs over the parameters. Both the full list and the subset vanishing at
// a point pass through here. Without a pool the result is empty whatever conds holds, since no
// Expr can be built.
PyObject* condition_list(const ParamBasisValue& v, std::span<const ParamPoly> conds) {
  if (v.pool == nullptr) return PyList_New(0);
  Borrow borrow;
  if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  std::vector<ExprId> out;
  for (const ParamPoly& c : conds) {
    auto e = param_poly_expr(c, v.params, pool_of(v.pool));
    if (!e) return raise_value_error("condition mentions more parameters than were named"), nullptr;
    out.push_back(*e);
  }
  return wrap_expr_list(v.pool, out);
}

PyObject* pbasis_conditions(PyObject* self, PyObject*) {
  if (!basis_receiver(self)) return nullptr;
  return condition_list(bval(self), bval(self).b.conditions);
}

constexpr ArgSpec kVanishingArgs{"ParametricGroebnerBasis.vanishing_conditions()", kValuesParams};
// The conditions are evaluated in exact rationals, so a result is not subject to rounding. With
// conditions a and a-1, the point [1] returns just a-1, and [2] returns an empty list.
PyObject* pbasis_vanishing(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kVanishingArgs, args, kwargs, a)) return nullptr;
  if (!basis_receiver(self)) return nullptr;
  auto point = point_argument(a[0], bval(self).b.nparams);
  if (!point) return nullptr;
  const auto v = ParametricGroebnerBasis::vanishing_conditions(bval(self).b, *point);
  return condition_list(bval(self), v);
}

constexpr ArgSpec kRegularArgs{"ParametricGroebnerBasis.is_regular_at()", kValuesParams};
// The yes-or-no form of vanishing_conditions. It builds no Expr, so it needs no pool and also
// answers for a basis without a variable context.
PyObject* pbasis_is_regular_at(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRegularArgs, args, kwargs, a)) return nullptr;
  if (!basis_receiver(self)) return nullptr;
  auto point = point_argument(a[0], bval(self).b.nparams);
  if (!point) return nullptr;
  return PyBool_FromLong(ParametricGroebnerBasis::is_regular_at(bval(self).b, *point) ? 1 : 0);
}

constexpr Param kSpecializeParams[] = {{"values", true}, {"verify"}};
constexpr ArgSpec kSpecializeArgs{"ParametricGroebnerBasis.specialize()", kSpecializeParams};
PyObject* pbasis_specialize(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSpecializeArgs, args, kwargs, a)) return nullptr;
  if (!basis_receiver(self)) return nullptr;
  // Read before the point, so a verify of the wrong type is reported even when values is wrong
  // too. Absent means false.
  const auto verify_arg = extract_bool(a[1], "verify", false);
  if (!verify_arg) return nullptr;
  const bool verify = *verify_arg;
  const ParamBasisValue& v = bval(self);
  auto point = point_argument(a[0], v.b.nparams);
  if (!point) return nullptr;
  // Both calls fail through the same error type. They differ at a point where a condition
  // vanishes: the plain one refuses it, the verified one accepts it if the specialised basis still
  // generates the ideal of the specialised input.
  auto r = verify ? ParametricGroebnerBasis::specialize_verified(v.b, *point)
                  : ParametricGroebnerBasis::specialize(v.b, *point);
  if (!r) return raise_core_error(Exc::ParamGroebnerError, r.error()), nullptr;
  // The result keeps the ring variables and the monomial order of this basis. The parameters are
  // dropped, because their values have been put in.
  return wrap_groebner_basis(v.pool, v.vars, groebner::GroebnerBasis{std::move(*r), v.b.order});
}

constexpr Param kVarsParams[] = {{"vars", true}};
constexpr ArgSpec kEliminateArgs{"ParametricGroebnerBasis.eliminate()", kVarsParams};
PyObject* pbasis_eliminate(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEliminateArgs, args, kwargs, a)) return nullptr;
  if (!basis_receiver(self)) return nullptr;
  const ParamBasisValue& v = bval(self);
  auto items = expr_items_argument(a[0], "vars");
  if (!items) return nullptr;
  PoolCheck check("ParametricGroebnerBasis.eliminate");
  // The basis's own pool joins the check, since the ids are compared with v.vars below and equal
  // ids from two pools could stand for different symbols.
  check.visit("self.pool", v.pool);
  const std::vector<ExprId> ids = visit_expr_items(check, "vars", items->items);
  if (!check.finish()) return nullptr;
  // The core works on slot numbers, not symbols. Over variables x, y, z, the request [z, x]
  // becomes slots 2, 0. A parameter is not found in v.vars and so ends in the error, like any
  // foreign symbol.
  std::vector<std::size_t> slots;
  for (ExprId id : ids) {
    std::size_t k = 0;
    while (k < v.vars.size() && v.vars[k] != id) ++k;
    if (k == v.vars.size())
      return raise_value_error(
                 "eliminate() was given a symbol this basis is not written over; parameters cannot be eliminated — "
                 "they are in the coefficient field"),
             nullptr;
    slots.push_back(k);
  }
  // The full variable list is kept although some variables no longer occur: the exponent vectors
  // still have a slot for each, and a shorter list would shift the names.
  return wrap_parametric_basis(v.pool, v.vars, v.params, ParametricGroebnerBasis::eliminate(v.b, slots));
}

// Wraps a copy of each generator in basis order. Expects a checked receiver; polynomials() and
// iteration both use it.
PyObject* generator_list(PyObject* self) {
  const ParamBasisValue& v = bval(self);
  return list_from(v.b.basis, [&](const auto& p) { return wrap_param_poly(v.pool, v.vars, v.params, p); });
}

PyObject* pbasis_polynomials(PyObject* self, PyObject*) {
  if (!basis_receiver(self)) return nullptr;
  return generator_list(self);
}

PyObject* pbasis_to_exprs(PyObject* self, PyObject*) {
  if (!basis_receiver(self)) return nullptr;
  const ParamBasisValue& v = bval(self);
  if (v.pool == nullptr)
    return raise_value_error("ParametricGroebnerBasis carries no variable context; rebuild it with "
                       "ParametricGroebnerBasis.compute()"),
           nullptr;
  std::vector<ExprId> out;
  {
    Borrow borrow;
    if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
    for (const ParametricGbPoly& g : v.b.basis) {
      auto e = parametric_poly_to_expr(g, v.vars, v.params, pool_of(v.pool));
      if (!e) return raise_value_error("basis is over more variables or parameters than were named"), nullptr;
      out.push_back(*e);
    }
  }
  return wrap_expr_list(v.pool, out);
}

// Brings the argument of reduce() and contains() into the ring of this basis. A ParametricGbPoly
// is matched by its numbers of variables and parameters and then copied; an Expr is converted over
// the names stored with the basis. The result belongs to the caller, so it stays valid while the
// interpreter lock is released. On an empty result the exception is set.
std::optional<ParametricGbPoly> poly_argument(PyObject* self, PyObject* p) {
  const ParamBasisValue& v = bval(self);
  if (is_instance(p, kParametricGbPolyClass)) {
    const ParametricGbPoly& q = pval(p).p;
    // Exponent vectors must have equal lengths before the core combines them, so a polynomial with
    // 2 variables is refused by a basis over 3, and the error reports both shapes.
    if (q.nvars != v.b.nvars || q.nparams != v.b.nparams) {
      ParamGroebnerError e;
      e.kind = ParamGroebnerError::Kind::ShapeMismatch;
      e.expected_vars = v.b.nvars;
      e.expected_params = v.b.nparams;
      e.got_vars = q.nvars;
      e.got_params = q.nparams;
      raise_core_error(Exc::ParamGroebnerError, e);
      return std::nullopt;
    }
    return q;
  }
  if (is_expr_object(p)) {
    auto e = extract_ref(p);
    if (!e) return std::nullopt;
    if (!check_same_pool("ParametricGroebnerBasis", {{"self.pool", v.pool}, {"expr.borrow()", e->pool.get()}}))
      return std::nullopt;
    // Stays in force through the conversion, which reads the pool without the interpreter lock.
    Borrow borrow;
    if (!borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return std::nullopt;
    const ExprPool& pool = pool_of(v.pool);
    // Runs before the lock is released, because a failure has to set a Python exception.
    if (!check_depth(pool, e->id)) return std::nullopt;
    const ExprId id = e->id;
    auto q = without_gil([&] { return ParametricGbPoly::from_expr(id, v.vars, v.params, pool); });
    if (!q) {
      // One error type carries two kinds of failure. A budget stop must be told apart first, or
      // running out of budget would be reported as an expression that is not a polynomial.
      if (const budget::BudgetError* stop = q.error().budget_refusal()) {
        budget_stop(*stop);
        return std::nullopt;
      }
      conversion_error_to_pyerr(SolverError::NotPolynomial{q.error().message});
      return std::nullopt;
    }
    return std::move(*q);
  }
  PyErr_SetString(PyExc_TypeError, "expected a ParametricGbPoly or an Expr");
  return std::nullopt;
}

constexpr Param kPParams[] = {{"p", true}};
constexpr ArgSpec kReduceArgs{"ParametricGroebnerBasis.reduce()", kPParams};
constexpr ArgSpec kContainsArgs{"ParametricGroebnerBasis.contains()", kPParams};

PyObject* pbasis_reduce(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kReduceArgs, args, kwargs, a)) return nullptr;
  if (!basis_receiver(self)) return nullptr;
  auto p = poly_argument(self, a[0]);
  if (!p) return nullptr;
  const ParamBasisValue& v = bval(self);
  // The lock is released for the arithmetic. The lambda touches no Python object, just the core
  // values; the caller's reference keeps self alive and p is a local copy.
  auto r = without_gil([&] { return ParametricGroebnerBasis::reduce(v.b, *p); });
  // The error is a budget stop, since the shape of p was settled in poly_argument.
  if (!r) return budget_stop(r.error());
  return wrap_param_poly(v.pool, v.vars, v.params, std::move(*r));
}

PyObject* pbasis_contains(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kContainsArgs, args, kwargs, a)) return nullptr;
  if (!basis_receiver(self)) return nullptr;
  auto p = poly_argument(self, a[0]);
  if (!p) return nullptr;
  const ParamBasisValue& v = bval(self);
  auto r = without_gil([&] { return ParametricGroebnerBasis::contains(v.b, *p); });
  // Separates a stopped computation from a negative answer: a stop raises, while False means the
  // test ran to its end.
  if (!r) return budget_stop(r.error());
  return PyBool_FromLong(*r ? 1 : 0);
}

constexpr Param kOtherParams[] = {{"other", true}};
constexpr ArgSpec kContainsIdealArgs{"ParametricGroebnerBasis.contains_ideal()", kOtherParams};
constexpr ArgSpec kEqualsIdealArgs{"ParametricGroebnerBasis.equals_ideal()", kOtherParams};

// Shared body of contains_ideal() and equals_ideal(). The spec is passed in so that argument
// errors name the method the user called; equals picks the core test.
PyObject* ideal_test(PyObject* self, PyObject* args, PyObject* kwargs, const ArgSpec& spec, bool equals) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  if (!basis_receiver(self)) return nullptr;
  if (!is_instance(a[0], kParametricGroebnerBasisClass)) {
    downcast_error(a[0], "ParametricGroebnerBasis");
    return argument_error("other"), nullptr;
  }
  // References, not copies: both objects are held by the call's arguments while the lock is
  // released, and the tests take them as const. Passing the same basis twice is therefore allowed.
  const ParametricGroebnerBasis& mine = bval(self).b;
  const ParametricGroebnerBasis& other = bval(a[0]).b;
  auto r = without_gil([&] {
    return equals ? ParametricGroebnerBasis::equals_ideal(mine, other)
                  : ParametricGroebnerBasis::contains_ideal(mine, other);
  });
  if (!r) return budget_stop(r.error());
  return PyBool_FromLong(*r ? 1 : 0);
}
PyObject* pbasis_contains_ideal(PyObject* self, PyObject* args, PyObject* kwargs) {
  return ideal_test(self, args, kwargs, kContainsIdealArgs, false);
}
PyObject* pbasis_equals_ideal(PyObject* self, PyObject* args, PyObject* kwargs) {
  return ideal_test(self, args, kwargs, kEqualsIdealArgs, true);
}

Py_ssize_t pbasis_len(PyObject* self) {
  // -1 is how a length slot signals an exception; zero would be taken as an empty basis.
  if (!basis_receiver(self)) return -1;
  return static_cast<Py_ssize_t>(bval(self).b.basis.size());
}

PyObject* pbasis_getitem(PyObject* self, PyObject* index) {
  if (!basis_receiver(self)) return nullptr;
  const ParamBasisValue& v = bval(self);
  // The index arrives as a raw Python object, because indexing goes through the mapping slot;
  // basis_index resolves it against the size, and an empty result passes its exception on.
  const auto i = basis_index(index, static_cast<Py_ssize_t>(v.b.basis.size()), "ParametricGroebnerBasis");
  if (!i) return nullptr;
  return wrap_param_poly(v.pool, v.vars, v.params, v.b.basis[*i]);
}

// Iterates over a list made up front, so all generators are copied before the first is returned.
// The iterator holds its own reference to the list, which therefore outlives the local Ref.
PyObject* pbasis_iter(PyObject* self) {
  if (!basis_receiver(self)) return nullptr;
  Ref list = Ref::steal(generator_list(self));
  if (!list) return nullptr;
  return PyObject_GetIter(list.get());
}

// Prints counts alone, so it needs no pool and stays short for a large basis, as in
// ParametricGroebnerBasis(n_generators=2, n_params=1, n_conditions=3).
PyObject* pbasis_repr(PyObject* self) {
  if (!basis_receiver(self)) return nullptr;
  const ParamBasisValue& v = bval(self);
  const std::string s = fmt::format("ParametricGroebnerBasis(n_generators={}, n_params={}, n_conditions={})",
                                    v.b.basis.size(), v.b.nparams, v.b.conditions.size());
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

const PyMethodDef kBasisMethods[] = {
    method_def<&pbasis_compute>(
        "compute",
        "compute(polys, vars, params, order=None)\n--\n\n"
        "The reduced Gröbner basis over ℚ(params) of the ideal of `polys` (Expr, polynomial in `vars` with "
        "coefficients rational in `params`) under `order` (\"lex\", the default, \"grlex\", \"grevlex\" or "
        "\"degrevlex\"), with its conditions. Runs with the interpreter lock released; the budget can stop it.",
        METH_STATIC),
    method_def<&pbasis_variables>("variables", "variables($self)\n--\n\nThe ring variables."),
    method_def<&pbasis_parameters>("parameters", "parameters($self)\n--\n\nThe parameters."),
    method_def<&pbasis_conditions>("conditions", "conditions($self)\n--\n\nThe conditions, polynomials in the "
                                                 "parameters whose non-vanishing the basis assumes."),
    method_def<&pbasis_vanishing>("vanishing_conditions",
                                  "vanishing_conditions($self, values)\n--\n\nThe conditions that vanish at the "
                                  "parameter point."),
    method_def<&pbasis_is_regular_at>("is_regular_at", "is_regular_at($self, values)\n--\n\nWhether no condition "
                                                       "vanishes at the parameter point."),
    method_def<&pbasis_specialize>("specialize",
                                   "specialize($self, values, verify=False)\n--\n\nThe GroebnerBasis over ℚ at the "
                                   "parameter point. On the degeneracy locus E-PARAMGB-004, unless verify=True and "
                                   "the specialised basis generates the same ideal as the specialised input."),
    method_def<&pbasis_eliminate>("eliminate", "eliminate($self, vars)\n--\n\nThe generators free of `vars` (the "
                                               "elimination ideal under lex with those variables first)."),
    method_def<&pbasis_polynomials>("polynomials", "polynomials($self)\n--\n\nThe generators as ParametricGbPoly."),
    method_def<&pbasis_to_exprs>("to_exprs", "to_exprs($self)\n--\n\nThe generators as Expr, each meaning g = 0."),
    method_def<&pbasis_reduce>("reduce", "reduce($self, p)\n--\n\nThe remainder of p (ParametricGbPoly or Expr) "
                                         "over ℚ(params)."),
    method_def<&pbasis_contains>("contains", "contains($self, p)\n--\n\nWhether p lies in the ideal over ℚ(params)."),
    method_def<&pbasis_contains_ideal>("contains_ideal", "contains_ideal($self, other)\n--\n\nWhether every "
                                                         "generator of other reduces to zero."),
    method_def<&pbasis_equals_ideal>("equals_ideal", "equals_ideal($self, other)\n--\n\nMutual containment."),
};
const PyGetSetDef kBasisGetters[] = {
    {"order", getter_fn<&pbasis_order>(), nullptr, "The monomial order: \"lex\", \"grlex\" or \"grevlex\".", nullptr},
    {"n_params", getter_fn<&pbasis_n_params>(), nullptr, "The number of parameters.", nullptr},
};
// The length is given in both the sequence and the mapping slot, so that either C-level protocol
// can ask for it. Subscripting has just the mapping slot, and iteration its own, so a for loop
// does not go through pbasis_getitem.
const PyType_Slot kBasisSlots[] = {
    {Py_tp_repr, slot<&pbasis_repr>()},
    {Py_sq_length, slot<&pbasis_len>()},
    {Py_mp_length, slot<&pbasis_len>()},
    {Py_mp_subscript, slot<&pbasis_getitem>()},
    {Py_tp_iter, slot<&pbasis_iter>()},
};
ItemTable kBasisItems{kBasisMethods, kBasisGetters, {}, kBasisSlots};

}  // namespace

// Defined outside the unnamed namespace because it has callers beyond it; eliminate() above and
// the compute path below both build their results through it.
PyObject* wrap_parametric_basis(PyObject* pool, std::vector<ExprId> vars, std::vector<ExprId> params,
                                groebner::ParametricGroebnerBasis b) {
  return create_instance<PyParamBasis>(kParametricGroebnerBasisClass, pool, std::move(vars), std::move(params),
                                       std::move(b));
}

// Works in two stages: the Exprs are converted under a pool borrow, then the basis is computed
// from the converted values alone. The ids must already be known to belong to pool_obj, since this
// function does not check that. The order of var_ids and param_ids fixes the slots, and the same
// vectors go into the result so that names and slots agree. An empty param_ids is accepted.
PyObject* parametric_groebner_compute(PyObject* pool_obj, std::vector<ExprId> poly_ids, std::vector<ExprId> var_ids,
                                      std::vector<ExprId> param_ids, PyObject* order_obj) {
  if (poly_ids.empty() || var_ids.empty())
    return raise_value_error("a parametric Gröbner basis needs at least one polynomial and one variable"), nullptr;
  // A shared symbol would have two readings, as part of a monomial or of a coefficient, so it is
  // refused before conversion. Comparing ids is enough within one pool.
  for (ExprId p : param_ids)
    for (ExprId v : var_ids)
      if (p == v) return raise_value_error("a symbol cannot be both a ring variable and a coefficient-field parameter"), nullptr;
  std::vector<ParametricGbPoly> converted;
  {
    Borrow borrow;
    if (!borrow.acquire(pool_obj, kExprPoolClass, Borrow::kShared)) return nullptr;
    const ExprPool& pool = pool_of(pool_obj);
    for (ExprId id : poly_ids)
      if (!check_depth(pool, id)) return nullptr;
    // The lambda returns its failure as a value instead of raising, because Python exceptions
    // cannot be set without the interpreter lock. Conversion stops at the first polynomial that
    // fails.
    auto failure = without_gil([&]() -> std::optional<groebner::ArithFailure> {
      for (ExprId id : poly_ids) {
        auto p = ParametricGbPoly::from_expr(id, var_ids, param_ids, pool);
        if (!p) return std::move(p.error());
        converted.push_back(std::move(*p));
      }
      return std::nullopt;
    });
    if (failure) {
      if (const budget::BudgetError* stop = failure->budget_refusal()) return budget_stop(*stop);
      return conversion_error_to_pyerr(SolverError::NotPolynomial{failure->message}), nullptr;
    }
  }
  auto order = order_argument(order_obj);
  if (!order) return nullptr;
  // The converted polynomials are moved in and must not be used afterwards. The order was read
  // beforehand, while the lock was held, because it comes from a Python object.
  auto r = without_gil([&] { return ParametricGroebnerBasis::compute(std::move(converted), *order); });
  if (!r) return raise_core_error(Exc::ParamGroebnerError, r.error()), nullptr;
  return wrap_parametric_basis(pool_obj, std::move(var_ids), std::move(param_ids), std::move(*r));
}

TESSARYN_PY_CLASS_ITEMS(ParametricGbPoly, kParametricGbPolyClass, kPolyItems);
TESSARYN_PY_CLASS(ParametricGbPoly, kParametricGbPolyClass);
// The spec given with an item table has to be the one its functions check their receivers against,
// here the one basis_receiver uses; with another, the methods would reject their own objects.
TESSARYN_PY_CLASS_ITEMS(ParametricGroebnerBasis, kParametricGroebnerBasisClass, kBasisItems);
TESSARYN_PY_CLASS(ParametricGroebnerBasis, kParametricGroebnerBasisClass);

}  // namespace tessaryn::lib
