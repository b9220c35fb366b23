// satisfiable, to_smtlib, cad_project, cad_lift and decide: the decision
// procedures and the SMT-LIB export of predicate expressions. Each runs its
// core work with the interpreter lock released; the work polls the budget,
// so a limit, a cancel or Ctrl-C stops it.
#include <string>
#include <utility>
#include <vector>

#include "budget/budget.h"
#include "cad/cad.h"
#include "expr/args.h"
#include "error_catalog/error_catalog.h"
#include "lib/registry.h"
#include "logic/satisfiable.h"
#include "logic/smtlib.h"
#include "ratfun/root_interval_class.h"
#include "lib/py_text.h"
#include "lib/py_list.h"

namespace tessaryn::lib {
namespace {

// --- satisfiable -------------------------------------------------------------------

constexpr Param kFormulaParams[] = {{"formula", true}};
// Shares its parameter table with decide(); only the function name differs, so a change to
// kFormulaParams alters the accepted arguments of both.
constexpr ArgSpec kSatisfiableArgs{"satisfiable()", kFormulaParams};

// Turns the core verdict into one of four Python results: False, None, True or a dict. Argument,
// borrow and depth failures return nullptr with an exception pending instead, so None always means
// undecided and never an error.
PyObject* py_satisfiable(PyObject*, PyObject* args, PyObject* kwargs) {
  auto e = extract_expr_arguments<1>(kSatisfiableArgs, args, kwargs);
  if (!e) return nullptr;
  const ExprRef& f = (*e)[0];
  Borrow borrow;
  // The shared borrow is held until the function returns, which covers the stretch without the
  // interpreter lock. While it is held the counter is above zero, so an exclusive borrow of the
  // same pool from another thread is refused.
  if (!borrow.acquire(f.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = f.core();
  // Must come before without_gil, because a failed check leaves a Python exception pending and
  // that needs the interpreter lock.
  if (!check_depth(pool, f.id)) return nullptr;
  const ExprId formula = f.id;
  // The lambda may touch only C++ data, here the pool and a copied id. Creating, releasing or
  // inspecting a Python object inside it would happen without the interpreter lock.
  const logic::SatVerdict v = without_gil([&] { return logic::satisfiable(pool, formula); });
  switch (v.kind) {
    case logic::SatVerdict::Kind::Unsat: Py_RETURN_FALSE;
    case logic::SatVerdict::Kind::Undecided: Py_RETURN_NONE;
    case logic::SatVerdict::Kind::Stopped:
      // A budget stop is an undecided answer here, never an exception: the
      // verdict's refusal, which the poll also recorded, is dropped.
      (void)budget::take_refusal();
      Py_RETURN_NONE;
    case logic::SatVerdict::Kind::Sat: break;
  }
  // An empty dict is falsy in Python, so returning one would look like False in a plain truth
  // test. A satisfiable formula without witness variables therefore answers True itself.
  if (v.witness.empty()) Py_RETURN_TRUE;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [name, value] : v.witness) {
    Ref k = Ref::steal(str_from_utf8_lossy(name));
    Ref val = Ref::steal(str_from_utf8_lossy(value));
    // PyDict_SetItem takes its own references, so k and val are still released at the end of each
    // pass. On failure the Refs also drop the partly filled dict.
    if (!k || !val || PyDict_SetItem(dict.get(), k.get(), val.get()) < 0) return nullptr;
  }
  return dict.release();
}

// --- to_smtlib ---------------------------------------------------------------------

constexpr Param kSmtParams[] = {
    {"formula", true}, {"logic", false}, {"check_sat", false, true}, {"get_model", false, true}};
// The order of the parameter table fixes the indexes that py_to_smtlib reads: a[0] formula, a[1]
// logic, a[2] check_sat, a[3] get_model. Reordering the entries means changing those reads too.
constexpr ArgSpec kSmtArgs{"to_smtlib()", kSmtParams};

// The catalogue variant of E-SMT-002 that names what to change for a kind.
std::string_view smt_variant(logic::smtlib::SmtError::Kind k) {
  using K = logic::smtlib::SmtError::Kind;
  switch (k) {
    case K::UnsupportedExpression: return "expression";
    case K::UnsupportedDomain: return "domain";
    case K::UnsupportedFunction: return "function";
    case K::UnsupportedPower:
      // The variant's text states the expansion limit.
      static_assert(logic::smtlib::MAX_POW_EXPANSION == 128);
      // A changed expansion limit stops the build at the assertion above, so the catalogue text
      // and the number have to be updated together.
      return "power";
    case K::UnusableLogic: return "logic";
    case K::SymbolConflict: return "symbols";
    case K::NotAFormula: return "formula";
    // py_to_smtlib raises an error that carries a budget refusal before it asks for a variant, so
    // a stop has no variant to name.
    case K::Stopped: return "";
  }
  // Reached only for a value outside the enumerators. The switch has no default, which lets the
  // compiler warn when a new kind is added without a case.
  return "";
}

// Converts all four arguments before it borrows the pool, then runs the export without the
// interpreter lock and returns the script as a str. Each early return leaves the exception set by
// the step that failed.
PyObject* py_to_smtlib(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSmtArgs, args, kwargs, a)) return nullptr;
  auto f = expr_argument(a[0], "formula");
  if (!f) return nullptr;
  logic::smtlib::SmtOptions options;
  if (a[1] != nullptr) {
    auto l = extract_str(a[1], "logic");
    if (!l) return nullptr;
    // An omitted logic and the text "auto" both leave options.logic at its default, so they behave
    // the same. Any other text, such as "QF_LRA", is copied, since options outlives l.
    if (*l != "auto") options.logic = std::string(*l);
  }
  // The last argument is the value used when the caller leaves the parameter out. It has to agree
  // with the default shown in the registered signature.
  auto cs = extract_bool(a[2], "check_sat", true);
  if (!cs) return nullptr;
  auto gm = extract_bool(a[3], "get_model", true);
  if (!gm) return nullptr;
  options.check_sat = *cs;
  options.get_model = *gm;
  Borrow borrow;
  if (!borrow.acquire(f->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = f->core();
  if (!check_depth(pool, f->id)) return nullptr;
  const ExprId formula = f->id;
  auto r = without_gil([&] { return logic::smtlib::to_smtlib(pool, formula, options); });
  if (!r) {
    // Tested first so that a budget stop surfaces as its own exception and not as a general
    // TessarynError. The comma expression raises and then yields the nullptr to return.
    if (const budget::BudgetError* stop = r.error().budget_refusal()) return raise_carried_budget_stop(*stop), nullptr;
    // The code comes from the error itself, while its kind selects the catalogue variant:
    // UnsupportedPower, for example, asks for "power".
    return raise_with_text(exception_class(Exc::TessarynError), r.error().message(), r.error().code(),
                           error_catalog::raised_variant(r.error().code(), smt_variant(r.error().kind()))),
           nullptr;
  }
  return str_from_utf8_lossy(*r);
}

// --- cad_project, cad_lift ----------------------------------------------------------

struct PolysAndVar {
  // Also supplies the pool for the whole struct: the ids in polys carry no pool of their own and
  // mean something only together with this one.
  ExprRef var;
  std::vector<ExprId> polys;
};

// The sequence `polys` and the Expr `var_name`, all of one pool (ValueError
// "<function> expects all Expr in the same ExprPool" otherwise), depth
// checked in order.
std::optional<PolysAndVar> polys_and_var(const ArgSpec& spec, const char* function, const char* var_name,
                                         PyObject* args, PyObject* kwargs, Borrow& borrow) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  auto items = expr_items_argument(a[0], "polys");
  if (!items) return std::nullopt;
  auto var = expr_argument(a[1], var_name);
  if (!var) return std::nullopt;
  // The variable is stored before the loop because its pool is the one each polynomial is compared
  // with.
  PolysAndVar out{std::move(*var), {}};
  for (PyObject* item : items->items) {
    auto r = extract_ref(item);
    if (!r) return std::nullopt;
    // Compares pool objects by identity, since an id from another pool would name an unrelated
    // node here. With elim_var and the first polynomial from pool A and the second from pool B,
    // the first passes and the second raises.
    if (r->pool.get() != out.var.pool.get()) {
      PyErr_Format(PyExc_ValueError, "%s expects all Expr in the same ExprPool", function);
      return std::nullopt;
    }
    out.polys.push_back(r->id);
  }
  // Fills the caller's guard, not a local one, so the borrow outlasts this function and covers the
  // work that follows. One borrow is enough because the loop has shown that all ids share this
  // pool.
  if (!borrow.acquire(out.var.pool.get(), kExprPoolClass, Borrow::kShared)) return std::nullopt;
  const ExprPool& pool = out.var.core();
  for (ExprId p : out.polys)
    if (!check_depth(pool, p)) return std::nullopt;
  // Checked after the polynomials, so when several expressions are too deep the first such
  // polynomial is the one reported.
  if (!check_depth(pool, out.var.id)) return std::nullopt;
  return out;
}

constexpr Param kProjectParams[] = {{"polys", true}, {"elim_var", true}};
constexpr ArgSpec kProjectArgs{"cad_project()", kProjectParams};

// Projects with only ids and the pool while the interpreter lock is released, then wraps the
// resulting ids as Python objects once it is held again.
PyObject* py_cad_project(PyObject*, PyObject* args, PyObject* kwargs) {
  Borrow borrow;
  // The name "elim_var" must match the entry in kProjectParams, and "cad_project" becomes the
  // start of the mixed-pool message.
  auto in = polys_and_var(kProjectArgs, "cad_project", "elim_var", args, kwargs, borrow);
  if (!in) return nullptr;
  ExprPool& pool = in->var.core();
  const ExprId var = in->var.id;
  auto r = without_gil([&] { return cad::project(in->polys, var, pool); });
  // Unlike satisfiable, no failure is turned into None here: each one becomes an exception.
  if (!r) return raise_core_error(Exc::CadError, r.error(), PendingBudget::First), nullptr;
  // The new ids belong to the input pool, so they are wrapped with that same pool object.
  return wrap_expr_list(in->var.pool.get(), *r);
}

constexpr Param kLiftParams[] = {{"polys", true}, {"main_var", true}};
constexpr ArgSpec kLiftArgs{"cad_lift()", kLiftParams};

PyObject* py_cad_lift(PyObject*, PyObject* args, PyObject* kwargs) {
  Borrow borrow;
  auto in = polys_and_var(kLiftArgs, "cad_lift", "main_var", args, kwargs, borrow);
  if (!in) return nullptr;
  const ExprPool& pool = in->var.core();
  const ExprId var = in->var.id;
  auto r = without_gil([&] { return cad::lift(in->polys, var, pool); });
  if (!r) return raise_core_error(Exc::CadError, r.error(), PendingBudget::First), nullptr;
  // Each interval is moved out of r into its Python object, so r must not be read after this.
  return list_from(*r, [&](auto& item) { return wrap_root_interval(std::move(item)); });
}

// --- decide -------------------------------------------------------------------------

constexpr ArgSpec kDecideArgs{"decide()", kFormulaParams};

// Builds a (truth, witness) pair. The borrow stays held after the decision because the witness
// loop still reads symbol names from the pool.
PyObject* py_decide(PyObject*, PyObject* args, PyObject* kwargs) {
  auto e = extract_expr_arguments<1>(kDecideArgs, args, kwargs);
  if (!e) return nullptr;
  const ExprRef& f = (*e)[0];
  Borrow borrow;
  if (!borrow.acquire(f.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = f.core();
  if (!check_depth(pool, f.id)) return nullptr;
  const ExprId sentence = f.id;
  auto r = without_gil([&] { return cad::decide(pool, sentence); });
  if (!r) return raise_core_error(Exc::CadError, r.error(), PendingBudget::First), nullptr;
  Ref witness;
  // Tests whether a witness is present, not whether it has entries: a present but empty one gives
  // an empty dict, an absent one gives None.
  if (r->witness) {
    witness = Ref::steal(PyDict_New());
    if (!witness) return nullptr;
    for (const auto& [id, value] : *r->witness) {
      const ExprData& n = pool.node(id);
      // A witness key must be a symbol, because its name becomes the dict key. Another node kind
      // is reported as an internal error before name() is read.
      if (n.kind() != Kind::Symbol) {
        PyErr_SetString(PyExc_TypeError, "CAD witness uses non-symbol ExprId (internal error)");
        return nullptr;
      }
      Ref k = Ref::steal(str_from_utf8_lossy(n.name()));
      Ref v = Ref::steal(str_from_utf8_lossy(value.to_string()));
      if (!k || !v || PyDict_SetItem(witness.get(), k.get(), v.get()) < 0) return nullptr;
    }
  } else {
    witness = Ref::borrow(Py_None);
  }
  // The "O" format adds its own reference to each object, so Py_True and Py_False need no
  // increment and the Ref still releases its share of witness. A false sentence without a witness
  // gives (False, None).
  return Py_BuildValue("(OO)", r->truth ? Py_True : Py_False, witness.get());
}

}  // namespace

// CPython takes the text up to the "--" line as the signature shown by inspect and help, so it
// must keep that form and match the parameter table.
TESSARYN_PY_FUNCTION(satisfiable, py_satisfiable,
                     "satisfiable(formula)\n--\n\n"
                     "Decides a predicate: False when it is unsatisfiable, True when it is satisfiable with no "
                     "witness variables, a dict from symbol name to value text for a witness, and None when the "
                     "formula lies outside the decided fragments or the search budget ran out (None never means "
                     "unsatisfiable). Decided are propositional formulas over bare symbols (witness values "
                     "\"true\"/\"false\") and Boolean combinations of single symbols against rational literals "
                     "(witness values rational literals such as \"1/2\"), existential binders included. Symbol "
                     "domains are honoured: an Integer symbol gets an integer value (1 < n < 2 is unsatisfiable "
                     "for an Integer n), a Positive, NonNegative or NonZero one a value of its domain; an order "
                     "atom over a Complex symbol is undecided.");
// The star and the defaults in this signature restate kSmtParams and the extract_bool calls; the
// text does not set them, so change them together.
TESSARYN_PY_FUNCTION(to_smtlib, py_to_smtlib,
                     "to_smtlib(formula, logic=\"auto\", *, check_sat=True, get_model=True)\n--\n\n"
                     "Writes a predicate or quantified formula as a complete, runnable SMT-LIB 2 script. `logic` is "
                     "\"auto\" (the weakest logic that fits) or one of QF_LIA, QF_NIA, QF_LRA, QF_NRA, QF_LIRA, "
                     "QF_NIRA, their quantified counterparts, AUFLIRA, AUFNIRA or ALL; a named logic too weak for "
                     "the formula is an error, never a downgrade. Unsupported input raises TessarynError with code "
                     "E-SMT-002.\n\n"
                     "Symbol names: a name that is a function symbol of a standard SMT-LIB theory (true, false, "
                     "not, and, or, xor, =>, =, distinct, ite, +, -, *, /, <, <=, >, >=, div, mod, abs, to_real, "
                     "to_int, is_int, divisible, select, store, the bit-vector operators the FixedSizeBitVectors "
                     "theory and the QF_BV logic name (concat, bvnot, bvadd, bvult, ..., bvsge), the "
                     "floating-point symbols fp, RNE, RNA, RTP, RTN, RTZ and their long names), or that begins "
                     "with \"@\" or \".\" (reserved for solver-generated symbols), with \"str.\", \"re.\" or "
                     "\"fp.\", or with \"ts~\" itself, is written as \"ts~\" followed by the name (so \"+\" "
                     "becomes ts~+ and \"ts~x\" becomes ts~ts~x). Every name beginning with ts~ is renamed, "
                     "so distinct names never share an output name. The result is written bare when it is a legal "
                     "simple symbol other than a reserved word, command or sort name, else between vertical bars "
                     "(|2x|, |forall|); a name containing '|', '\\' or a control character other than tab and "
                     "line ends is refused.");
TESSARYN_PY_FUNCTION(cad_project, py_cad_project,
                     "cad_project(polys, elim_var)\n--\n\n"
                     "The projection polynomials of a cylindrical algebraic decomposition after eliminating "
                     "`elim_var`: the resultant of each polynomial with its derivative and of each pair, expanded in "
                     "the remaining variables (a polynomial with a repeated factor contributes its square-free "
                     "factors and its factors free of `elim_var`).");
TESSARYN_PY_FUNCTION(cad_lift, py_cad_lift,
                     "cad_lift(polys, main_var)\n--\n\n"
                     "Isolating intervals (RootInterval, increasing) of the real roots of the product of the "
                     "non-zero integer polynomials in `main_var`.");
TESSARYN_PY_FUNCTION(decide, py_decide,
                     "decide(formula)\n--\n\n"
                     "Decides a closed sentence over the reals whose matrix is a Boolean combination of polynomial "
                     "(in)equalities, with no quantifier, one, or a prefix of two over two variables. Returns "
                     "(truth, witness): witness is a dict from symbol name to a rational text when an existential "
                     "sentence is found true at a rational point, else None. Signs are decided exactly; a sentence "
                     "whose answer hinges on an irrational point it cannot test raises CadError (E-CAD-001).");

}  // namespace tessaryn::lib
