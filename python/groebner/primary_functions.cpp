// PrimaryComponent, primary_decomposition and radical: certified ideal
// decompositions over ℚ, refused with a coded TessarynError outside the
// certified classes.
#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "groebner/gb_classes.h"
#include "ideal/primary.h"
#include "kernel/walk.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/py_list.h"

namespace tessaryn::lib {

namespace {

// One component together with what is needed to show it to Python: the pool object behind the
// expressions and the variables that its two bases are written over. It owns its vector and
// component, so it does not depend on the list it was returned in.
struct PrimaryComponentValue : MaybePool {
  std::vector<ExprId> vars;
  primary::PrimaryComponent c;
  PrimaryComponentValue(PyObject* pool_object, std::vector<ExprId> v, primary::PrimaryComponent q)
      : MaybePool(pool_object), vars(std::move(v)), c(std::move(q)) {}
};
using PyPrimaryComponent = Instance<PrimaryComponentValue>;

}  // namespace

constinit ClassSpec kPrimaryComponentClass = {
    "PrimaryComponent", nullptr,
    "",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyPrimaryComponent), nullptr};

// A budget stop of the ideal entries is BudgetExceededError with the stop the
// error carries; every other failure is a coded TessarynError.
namespace {

// Does no type check of its own, so each method below calls receiver() first and touches the value
// only after that succeeds.
PrimaryComponentValue& val(PyObject* o) { return PyPrimaryComponent::value_of(o); }
bool receiver(PyObject* self) { return check_instance(self, kPrimaryComponentClass); }

// Builds a fresh GroebnerBasis on each call. The stored basis is passed as an lvalue and never
// moved from, so the method can be called repeatedly and gives the same ideal.
PyObject* component_primary(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return wrap_groebner_basis(val(self).pool, val(self).vars, val(self).c.primary);
}
PyObject* component_prime(PyObject* self, PyObject*) {
  if (!receiver(self)) return nullptr;
  return wrap_groebner_basis(val(self).pool, val(self).vars, val(self).c.associated_prime);
}
// Prints generator counts, not the polynomials, so the text stays short for large bases. A primary
// basis of 2 polynomials with a prime basis of 1 gives "PrimaryComponent(primary_generators=2,
// associated_generators=1)".
PyObject* component_repr(PyObject* self) {
  if (!receiver(self)) return nullptr;
  const std::string s = fmt::format("PrimaryComponent(primary_generators={}, associated_generators={})",
                                    val(self).c.primary.polys.size(), val(self).c.associated_prime.polys.size());
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

const PyMethodDef kComponentMethods[] = {
    method_def<&component_primary>("primary", "primary($self)\n--\n\nThe primary ideal as a new GroebnerBasis."),
    method_def<&component_prime>("associated_prime",
                                 "associated_prime($self)\n--\n\nThe associated prime √Q as a new GroebnerBasis."),
};
const PyType_Slot kComponentSlots[] = {{Py_tp_repr, slot<&component_repr>()}};
ItemTable kComponentItems{kComponentMethods, {}, {}, kComponentSlots};

// Converts the polynomials over the variables (the depth check first).
std::optional<std::vector<groebner::GbPoly>> convert(const ExprPool& pool, std::span<const ExprId> polys,
                                                     std::span<const ExprId> vars) {
  // The output keeps the input order, one GbPoly per expression. An empty optional means that a
  // Python exception is already set, so callers return nullptr without raising another.
  std::vector<groebner::GbPoly> out;
  for (ExprId id : polys) {
    if (!check_depth(pool, id)) return std::nullopt;
    auto p = groebner::GbPoly::from_expr_over_vars(id, vars, pool);
    if (!p) {
      // A stopped conversion carries its refusal: raised as the stop (the
      // thread's first one).
      if (const budget::BudgetError* stop = p.error().budget_refusal()) {
        raise_budget_stop(*stop);
        return std::nullopt;
      }
      // Reached only by failures that carry no budget stop. Testing for the stop first keeps an
      // exhausted budget from being reported as a malformed polynomial.
      conversion_error_to_pyerr(p.error());
      return std::nullopt;
    }
    out.push_back(std::move(*p));
  }
  return out;
}

// Only polys is marked as required. An omitted vars leaves its argument slot null, which
// py_radical treats like None.
constexpr Param kRadicalParams[] = {{"polys", true}, {"vars"}};
constexpr ArgSpec kRadicalArgs{"radical()", kRadicalParams};

// Works in three stages: read and check the arguments, convert the polynomials under a pool
// borrow, then compute on the converted copies with the interpreter lock released.
PyObject* py_radical(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRadicalArgs, args, kwargs, a)) return nullptr;
  auto polys = expr_items_argument(a[0], "polys");
  if (!polys) return nullptr;
  // Stays empty when vars is omitted or None, which selects symbol discovery below. An explicit
  // empty sequence is a different case: it gives an engaged optional without ids and ends in a
  // ValueError.
  std::optional<ExprItems> vars;
  if (a[1] != nullptr && a[1] != Py_None) {
    vars = expr_items_argument(a[1], "vars");
    if (!vars) return nullptr;
  }
  // One check visits both lists, and finish() gives its verdict after the second. The code below
  // relies on this when it uses the pool of the first polynomial for every id.
  PoolCheck check("radical");
  std::vector<ExprId> poly_ids = visit_expr_items(check, "polys", polys->items);
  std::vector<ExprId> var_ids;
  if (vars) var_ids = visit_expr_items(check, "vars", vars->items);
  if (!check.finish()) return nullptr;
  // Must come before the pool lookup below, which indexes the first item of polys.
  if (poly_ids.empty()) return PyErr_SetString(PyExc_ValueError, "radical requires at least one polynomial"), nullptr;
  if (vars && var_ids.empty())
    return PyErr_SetString(PyExc_ValueError, "radical requires at least one variable"), nullptr;
  PyObject* pool_obj = PyExpr::value_of(polys->items[0]).pool;
  // Declared outside the block so that the converted polynomials outlive the borrow.
  std::optional<std::vector<groebner::GbPoly>> gens;
  {
    // The borrow ends with this block. The computation that follows takes only the converted
    // polynomials, so the pool is not held during a possibly long run.
    Borrow borrow;
    if (!borrow.acquire(pool_obj, kExprPoolClass, Borrow::kShared)) return nullptr;
    const ExprPool& pool = pool_of(pool_obj);
    if (!vars) {
      // The set removes symbols shared between polynomials and sorts them by id. Symbols 7 and 3
      // from one polynomial and 3 and 9 from the next give the variables 3, 7, 9. That sequence is
      // also the variable order of the lex basis.
      std::set<ExprId> found;
      for (ExprId id : poly_ids) {
        // convert() checks depth too, but the symbol walk on the next line runs before it and
        // needs the check first.
        if (!check_depth(pool, id)) return nullptr;
        for (ExprId s : walk::free_symbols_by_id(id, pool)) found.insert(s);
      }
      // A stop leaves the symbol lists partial: the call ends with it.
      if (budget_error_to_pyerr()) return nullptr;
      // Happens when every polynomial is a constant, for example polys=[3] without vars.
      if (found.empty())
        return PyErr_SetString(PyExc_ValueError, "radical: no free symbols found to use as variables"), nullptr;
      var_ids.assign(found.begin(), found.end());
    }
    if (!distinct_variables("radical", var_ids, pool)) return nullptr;
    gens = convert(pool, poly_ids, var_ids);
    if (!gens) return nullptr;
  }
  // The polynomials are moved into the call, so gens must not be used afterwards. The lambda
  // touches no Python object, as required while the interpreter lock is released; errors are
  // raised only once it is held again.
  auto r = without_gil([&] { return primary::radical(std::move(*gens), groebner::MonomialOrder::Lex); });
  if (!r) return raise_core_error(Exc::TessarynError, r.error()), nullptr;
  return wrap_groebner_basis(pool_obj, std::move(var_ids), std::move(*r));
}

// Both arguments are required here: unlike radical, this function never derives the variables from
// the polynomials.
constexpr Param kDecompositionParams[] = {{"polys", true}, {"vars", true}};
constexpr ArgSpec kDecompositionArgs{"primary_decomposition()", kDecompositionParams};

// Follows the same stages as py_radical: arguments, conversion under a borrow, computation without
// the lock. The difference is at the end, where one result turns into a list of objects.
PyObject* py_primary_decomposition(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kDecompositionArgs, args, kwargs, a)) return nullptr;
  auto polys = expr_items_argument(a[0], "polys");
  if (!polys) return nullptr;
  auto vars = expr_items_argument(a[1], "vars");
  if (!vars) return nullptr;
  PoolCheck check("primary_decomposition");
  std::vector<ExprId> poly_ids = visit_expr_items(check, "polys", polys->items);
  std::vector<ExprId> var_ids = visit_expr_items(check, "vars", vars->items);
  if (!check.finish()) return nullptr;
  if (poly_ids.empty() || var_ids.empty())
    return PyErr_SetString(PyExc_ValueError,
                           "primary_decomposition requires at least one polynomial and one variable"),
           nullptr;
  PyObject* pool_obj = PyExpr::value_of(polys->items[0]).pool;
  std::optional<std::vector<groebner::GbPoly>> gens;
  {
    // Covers only the variable check and the conversion, and is released before the decomposition
    // starts.
    Borrow borrow;
    if (!borrow.acquire(pool_obj, kExprPoolClass, Borrow::kShared)) return nullptr;
    if (!distinct_variables("primary_decomposition", var_ids, pool_of(pool_obj))) return nullptr;
    gens = convert(pool_of(pool_obj), poly_ids, var_ids);
    if (!gens) return nullptr;
  }
  auto r = without_gil([&] { return primary::primary_decomposition(std::move(*gens), groebner::MonomialOrder::Lex); });
  if (!r) return raise_core_error(Exc::TessarynError, r.error()), nullptr;
  // Each component is moved out of the result, while var_ids is copied because every object in the
  // list needs its own vector. Moving var_ids here would leave the second and later components
  // without variables.
  return list_from(*r, [&](primary::PrimaryComponent& c) {
    return create_instance<PyPrimaryComponent>(kPrimaryComponentClass, pool_obj, var_ids, std::move(c));
  });
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(PrimaryComponent, kPrimaryComponentClass, kComponentItems);
TESSARYN_PY_CLASS(PrimaryComponent, kPrimaryComponentClass);

TESSARYN_PY_FUNCTION(radical, py_radical,
                     "radical(polys, vars=None)\n--\n\n"
                     "A lex Gröbner basis of the radical √I of the ideal of `polys` over `vars` (None: the free "
                     "symbols, in creation order). Certified for monomial, principal and zero-dimensional ideals "
                     "and through a certified primary decomposition; otherwise TessarynError E-IDEAL-005.");
TESSARYN_PY_FUNCTION(primary_decomposition, py_primary_decomposition,
                     "primary_decomposition(polys, vars)\n--\n\n"
                     "The primary components (PrimaryComponent, each with its associated prime) of the ideal of "
                     "`polys` over `vars`; their intersection is the ideal. Certified for monomial and principal "
                     "ideals, saturation and Chinese-remainder splits of them, and zero-dimensional ideals in shape "
                     "position; otherwise TessarynError E-IDEAL-006, never an unjustified component.");

}  // namespace tessaryn::lib
