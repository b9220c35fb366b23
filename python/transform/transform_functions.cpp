// The folder python/transform holds `laplace_transform`, `inverse_laplace_transform`,
// `fourier_transform`, `inverse_fourier_transform`, `z_transform`, `inverse_z_transform`,
// `transform_side_conditions` and the conversion of the transform errors.
//
// The integral-transform functions: laplace_transform,
// inverse_laplace_transform, fourier_transform, inverse_fourier_transform,
// z_transform, inverse_z_transform, and transform_side_conditions, which
// shows the hypotheses the latest transform on the calling thread rested on.
//
// The transforms run without the interpreter lock. Every one but
// z_transform replaces the thread's list of hypothesis texts right after
// its core returns, whether the core succeeded (with the hypotheses of its
// answer) or refused (with none); a failure of the argument, pool or depth
// checks before that leaves the list alone. A budget stop is the core
// error's Stopped kind, raised as the refusal it carries.
#include <string>
#include <type_traits>
#include <vector>

#include "derived/derived_result.h"
#include "expr/args.h"
#include "lib/registry.h"
#include "lib/thread_stores.h"
#include "transform/fourier.h"
#include "transform/laplace.h"
#include "transform/mod.h"
#include "transform/ztransform.h"

namespace tessaryn::lib {

namespace {

// Replaces the thread's texts with the hypotheses of a core's answer.
void stash_transform_side_conditions(const ExprPool& pool, const std::vector<AssumptionFact>& facts) {
  std::vector<std::string> texts;
  for (const AssumptionFact& f : facts) texts.push_back(format_step_value(pool, f));
  replace_thread_notes(ThreadNotes::Transform, std::move(texts));
}

// The shared body: three Expr arguments of one pool, their depth, then the
// core without the lock. A core that answers a Transformed records
// hypotheses; one that answers the image alone (z_transform) records none
// and leaves the thread's texts alone.
template <class Core>
PyObject* run_transform(const ArgSpec& spec, const char* name, PyObject* args, PyObject* kwargs, Core core) {
  auto ops = extract_expr_arguments<3>(spec, args, kwargs);
  if (!ops) return nullptr;
  const auto& [a, b, c] = *ops;
  if (!check_same_pool(name, {{spec.params[0].name, a.pool.get()},
                              {spec.params[1].name, b.pool.get()},
                              {spec.params[2].name, c.pool.get()}}))
    return nullptr;
  Borrow borrow;
  if (!borrow.acquire(a.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = a.core();
  if (!check_depth(pool, a.id) || !check_depth(pool, b.id) || !check_depth(pool, c.id)) return nullptr;
  const ExprId x = a.id, y = b.id, z = c.id;
  auto r = without_gil([&] { return core(x, y, z, pool); });
  if constexpr (std::is_same_v<typename decltype(r)::value_type, transform::Transformed>) {
    stash_transform_side_conditions(pool, r ? r->side_conditions : std::vector<AssumptionFact>{});
    if (!r) return raise_core_error(Exc::TransformError, r.error()), nullptr;
    return wrap_expr(a.pool.get(), r->value);
  } else {
    if (!r) return raise_core_error(Exc::TransformError, r.error()), nullptr;
    return wrap_expr(a.pool.get(), *r);
  }
}

constexpr Param kLaplaceParams[] = {{"f", true}, {"t", true}, {"s", true}};
constexpr ArgSpec kLaplaceArgs{"laplace_transform()", kLaplaceParams};
constexpr Param kInvLaplaceParams[] = {{"big_f", true}, {"s", true}, {"t", true}};
constexpr ArgSpec kInvLaplaceArgs{"inverse_laplace_transform()", kInvLaplaceParams};
constexpr Param kFourierParams[] = {{"f", true}, {"x", true}, {"xi", true}};
constexpr ArgSpec kFourierArgs{"fourier_transform()", kFourierParams};
constexpr Param kInvFourierParams[] = {{"g", true}, {"xi", true}, {"x", true}};
constexpr ArgSpec kInvFourierArgs{"inverse_fourier_transform()", kInvFourierParams};
constexpr Param kZParams[] = {{"a", true}, {"n", true}, {"z", true}};
constexpr ArgSpec kZArgs{"z_transform()", kZParams};
constexpr Param kInvZParams[] = {{"big_x", true}, {"z", true}, {"n", true}};
constexpr ArgSpec kInvZArgs{"inverse_z_transform()", kInvZParams};

// Each entry hands the core function itself to the shared body: the six
// cores take their three expressions in the order of the argument spec.
PyObject* py_laplace_transform(PyObject*, PyObject* args, PyObject* kwargs) {
  return run_transform(kLaplaceArgs, "laplace_transform", args, kwargs, laplace::laplace_transform);
}

PyObject* py_inverse_laplace_transform(PyObject*, PyObject* args, PyObject* kwargs) {
  return run_transform(kInvLaplaceArgs, "inverse_laplace_transform", args, kwargs, laplace::inverse_laplace_transform);
}

PyObject* py_fourier_transform(PyObject*, PyObject* args, PyObject* kwargs) {
  return run_transform(kFourierArgs, "fourier_transform", args, kwargs, transform::fourier_transform);
}

PyObject* py_inverse_fourier_transform(PyObject*, PyObject* args, PyObject* kwargs) {
  return run_transform(kInvFourierArgs, "inverse_fourier_transform", args, kwargs,
                       transform::inverse_fourier_transform);
}

PyObject* py_z_transform(PyObject*, PyObject* args, PyObject* kwargs) {
  return run_transform(kZArgs, "z_transform", args, kwargs, ztransform::z_transform);
}

PyObject* py_inverse_z_transform(PyObject*, PyObject* args, PyObject* kwargs) {
  return run_transform(kInvZArgs, "inverse_z_transform", args, kwargs, ztransform::inverse_z_transform);
}

PyObject* py_transform_side_conditions(PyObject*, PyObject*) { return thread_notes_to_list(ThreadNotes::Transform); }

}  // namespace

TESSARYN_PY_FUNCTION(laplace_transform, py_laplace_transform,
                     "laplace_transform(f, t, s)\n--\n\n"
                     "The unilateral Laplace transform L{f}(s) by table (experimental): constants, t^n (n a "
                     "non-negative integer, or a symbolic integer n, answered as Γ(n + 1)/s^(n + 1) with the "
                     "hypothesis n ∈ NonNegative), "
                     "exp, sin, cos, sinh, cosh, heaviside and diracdelta of affine arguments, with linearity, "
                     "constant factors, the shift theorems and multiplication by t^n. Any hypothesis the table had "
                     "to assume about a symbolic parameter, such as the a ≥ 0 of the second shift rule "
                     "L{θ(t−a)·g(t−a)} = e^{−a s}G(s), is left on transform_side_conditions(). Raises "
                     "TransformError for what the table does not cover.");
TESSARYN_PY_FUNCTION(inverse_laplace_transform, py_inverse_laplace_transform,
                     "inverse_laplace_transform(big_f, s, t)\n--\n\n"
                     "The causal inverse L⁻¹{F}(t) of a proper rational F(s), possibly times delays e^(−a·s), by "
                     "partial fractions and a table of poles (experimental). For example "
                     "L⁻¹{D·ka/((s+ka)(s+ke))} = D·ka·(e^{−ka·t} − e^{−ke·t})/(ke − ka) is the Bateman function "
                     "only for ka ≠ ke, and K/(s² + 2ζωs + ω²) is answered with ω ≠ 0, ζ ≠ ±1 and "
                     "ω²(1 − ζ²) > 0: such hypotheses are left on transform_side_conditions().");
TESSARYN_PY_FUNCTION(fourier_transform, py_fourier_transform,
                     "fourier_transform(f, x, xi)\n--\n\n"
                     "The Fourier transform ∫ f(x)·e^(−2πi·xi·x) dx by table (experimental): Gaussians, "
                     "one- and two-sided exponentials, Lorentzians, Dirac deltas, constants and modulations. A "
                     "symbolic rate that must be positive is left on transform_side_conditions() as \"rate > 0\".");
TESSARYN_PY_FUNCTION(inverse_fourier_transform, py_inverse_fourier_transform,
                     "inverse_fourier_transform(g, xi, x)\n--\n\n"
                     "The inverse Fourier transform ∫ g(xi)·e^(+2πi·xi·x) dxi, computed as the forward transform at "
                     "−x (experimental); hypotheses as for fourier_transform.");
TESSARYN_PY_FUNCTION(z_transform, py_z_transform,
                     "z_transform(a, n, z)\n--\n\n"
                     "The unilateral Z transform Σ_{n≥0} a[n]·z^(−n) by table (experimental): constants, n, "
                     "n², b^n, sin and cos of ω·n, with linearity, scaling by b^n and multiplication by n^m. Leaves "
                     "transform_side_conditions() unchanged.");
TESSARYN_PY_FUNCTION(inverse_z_transform, py_inverse_z_transform,
                     "inverse_z_transform(big_x, z, n)\n--\n\n"
                     "The causal sequence x[n] whose unilateral Z transform is the rational X(z) "
                     "(experimental): unit-circle sines and cosines, then partial fractions of X(z)/z with "
                     "simple and double real poles and simple complex pairs. Hypotheses such as a ≠ 0 for a double "
                     "pole at a symbolic a are left on transform_side_conditions().");
TESSARYN_PY_FUNCTION(transform_side_conditions, py_transform_side_conditions,
                     "transform_side_conditions()\n--\n\n"
                     "The hypotheses the most recent transform on this thread assumed, one string per condition "
                     "(for example \"a ≠ 0\"), whether it succeeded or raised (z_transform leaves the list alone). "
                     "Empty for every input whose coefficients are rational numbers; an empty list means every "
                     "branch taken was forced by the input, not that none was taken. Reading does not clear it.");

}  // namespace tessaryn::lib
