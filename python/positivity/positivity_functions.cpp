// sos_decompose, prove_nonneg, PositivityCertificate and routh_hurwitz.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lib/py_text.h"
#include "base/panic.h"
#include "budget/budget.h"
#include "expr/args.h"
#include "lean/names.h"
#include "lean/render.h"
#include "lib/registry.h"
#include "lib/py_list.h"
#include "poly/groebner/gbpoly.h"
#include "positivity/certificate.h"
#include "positivity/lean_case_split.h"
#include "positivity/routh.h"

namespace tessaryn::lib {
namespace {

using positivity::PositivityCertificate;
using positivity::RatPoly;
using positivity::SosError;

// Exposes the positivity provers and the Routh test to Python, and wraps a finished proof as a
// certificate object. An entry function checks its arguments into ids of one ExprPool, borrows
// that pool, runs the search without the GIL and then turns the result or the error into Python
// objects. A certificate keeps its polynomials together with a reference to the pool of its
// variables, since the expression and Lean outputs build new nodes there. Those two outputs walk
// the same terms, weight times constraint products times a square, and treat an empty sum as zero.
// A refused budget is raised as an exception of its own and is not reported as a failed proof.
struct CertValue {
  PositivityCertificate cert;
  Ref pool;  // the ExprPool object of the variables
};

using PyCert = Instance<CertValue>;
// constinit guarantees that the spec is complete before any run-time initialiser starts, so the
// registration at the end can refer to it in whatever order the program starts up.
constinit ClassSpec kCertClass = {
    "PositivityCertificate", nullptr,
    "An exact, re-checkable proof that a polynomial is non-negative.\n\n"
    "The identity target * M = sum of weighted squares times constraint products. "
    "Made by sos_decompose and prove_nonneg, after an exact re-expansion over the rationals. M is 1 or a "
    "multiplier (x1^2 + ... + xn^2)^N.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyCert), nullptr};

// The getters, methods and repr below call this before they touch cv(self). Keep that order in a
// new one: cv reads the object as a PyCert.
bool cert_receiver(PyObject* self) { return check_instance(self, kCertClass); }
const CertValue& cv(PyObject* self) { return PyCert::value_of(self); }

// True means that a Python exception is now set, so the caller must return nullptr at once. False
// leaves the error state as it was.
bool raise_pending_budget() {
  if (auto pending = budget::take_refusal()) {
    budget_to_py_exception(exception_class(Exc::BudgetExceededError), *pending);
    return true;
  }
  return false;
}

PyObject* cert_kind(PyObject* self, void*) {
  if (!cert_receiver(self)) return nullptr;
  return str_from_utf8_lossy(positivity::kind_name(cv(self).cert.kind));
}
PyObject* cert_degree(PyObject* self, void*) {
  if (!cert_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLong(cv(self).cert.degree);
}
PyObject* cert_num_squares(PyObject* self, void*) {
  if (!cert_receiver(self)) return nullptr;
  return PyLong_FromUnsignedLongLong(cv(self).cert.num_squares());
}
PyObject* cert_log(PyObject* self, void*) {
  if (!cert_receiver(self)) return nullptr;
  const auto& log = cv(self).cert.log;
  return list_from(log, [&](const auto& item) { return str_from_utf8_lossy(item); });
}
PyObject* cert_identity(PyObject* self, void*) {
  if (!cert_receiver(self)) return nullptr;
  // Writing the text can itself stop with an error, so unlike the claim this getter may raise
  // instead of returning a string.
  std::expected<std::string, SosError> text = positivity::sos::identity_text_or_stop(cv(self).cert);
  if (!text) return raise_core_error(Exc::SosError, text.error(), PendingBudget::First), nullptr;
  return str_from_utf8_lossy(*text);
}
PyObject* cert_claim(PyObject* self, void*) {
  if (!cert_receiver(self)) return nullptr;
  return str_from_utf8_lossy(positivity::sos::claim_text(cv(self).cert));
}

ExprId poly_expr(const RatPoly& p, const PositivityCertificate& c, ExprPool& pool) {
  // Slot k of a polynomial stands for c.vars[k]. A polynomial that does not fit is a broken
  // invariant of the certificate and not bad user input, hence the panic in place of a Python
  // error.
  auto e = RatPoly::to_expr(p, c.vars, pool);
  if (!e) ::tessaryn::panic("PositivityCertificate: a polynomial has more slots than variables");
  return *e;
}

// The right-hand side: Σ w · Π gᵢ · q² (the multiplier is not part of it).
ExprId rhs_expr(const PositivityCertificate& c, ExprPool& pool) {
  std::vector<ExprId> pieces;
  for (const auto& t : c.terms)
    for (const auto& sq : t.squares) {
      std::vector<ExprId> f;
      // A weight of 1 is left out to keep the expression short. With w = 3, product {0, 0} and q =
      // x the factors are 3, g0, g0 and x^2; a repeated index repeats the constraint.
      if (sq.w != Rational(1, 1)) f.push_back(groebner::rational_to_expr(sq.w, pool));
      for (uint32_t i : t.product) f.push_back(poly_expr(c.constraints[i], c, pool));
      f.push_back(pool.pow(poly_expr(sq.q, c, pool), pool.integer(Integer(2L))));
      // The square is pushed every time, so f is never empty. A lone factor goes in as it is,
      // without a product node around it.
      pieces.push_back(f.size() == 1 ? f[0] : pool.mul(std::move(f)));
    }
  // A certificate without squares has the right-hand side 0, and a single piece needs no sum node,
  // so pool.add gets two or more pieces.
  if (pieces.empty()) return pool.integer(Integer(0L));
  if (pieces.size() == 1) return pieces[0];
  return pool.add(std::move(pieces));
}

PyObject* cert_expression(PyObject* self, void*) {
  if (!cert_receiver(self)) return nullptr;
  const CertValue& v = cv(self);
  Borrow borrow;
  // The borrow is exclusive because rhs_expr adds nodes to the pool. It is held until the result
  // has been wrapped.
  if (!borrow.acquire(v.pool.get(), kExprPoolClass, Borrow::kExclusive)) return nullptr;
  ExprPool& pool = pool_of(v.pool.get());
  return wrap_expr(v.pool.get(), rhs_expr(v.cert, pool));
}

PyObject* cert_verify(PyObject* self, PyObject*) {
  if (!cert_receiver(self)) return nullptr;
  const auto checked = cv(self).cert.check();
  if (!checked) {
    // A check cut short by the budget says nothing about the proof, so it raises. Other failures
    // fall through and come back as False.
    if (const budget::BudgetError* stop = checked.error().budget_refusal()) return raise_budget_stop(*stop), nullptr;
  }
  // This tests whether check() succeeded, not the number it returns. That number is the multiplier
  // exponent, and 0 is a valid success meaning that there is no multiplier.
  return PyBool_FromLong(checked ? 1 : 0);
}

// The Lean 4 text (the identity by ring, then non-negativity; with a
// multiplier σ also σ·p's right-hand side by positivity and the case split
// at the origin), or None when no text that Lean can read can be written: a
// failed check, a variable name without a Lean form or clashing with the
// proof's own hypothesis names, or a term with no real reading.
// The names the multiplier proof binds itself.
bool multiplier_binder(std::string_view u) {
  // Apart from hz', these names stand literally in the multiplier proof that lean_text writes. A
  // variable of the same name would be shadowed there, so a hypothesis added to that proof must be
  // added here too.
  if (u == "hz" || u == "hz'" || u == "hs" || u == "hs0" || u == "hid" || u == "hrhs") return true;
  // Covers h1, h2 and so on, which name the parts of the case split at the origin. The size test
  // matters because all_of is true on an empty range and would otherwise reject a variable called
  // just h.
  if (u.size() >= 2 && u[0] == 'h' &&
      std::all_of(u.begin() + 1, u.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return true;
  return u.starts_with("tessaryn_");
}

std::optional<std::string> lean_text(const PositivityCertificate& c, ExprPool& pool) {
  // On success this holds the exponent N of the multiplier, with 0 for none. It selects the form
  // of proof further down.
  auto n_mult = c.check();
  if (!n_mult) return std::nullopt;
  // With no squares the right-hand side is 0, which can equal the target only if the target is
  // zero as well.
  if (c.num_squares() == 0 && !c.target.is_zero()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& name : c.var_names) {
    // Only plain identifiers: no keyword, nothing that needs quoting.
    if (name.empty() || !lean::is_plain_identifier(name)) return std::nullopt;
    auto id = lean::identifier(name);
    if (!id) return std::nullopt;
    // Names the proof binds itself.
    const std::string_view u = lean::unquoted(*id);
    // Constraint hypotheses are called hg0, hg1 and so on. The whole prefix is refused, so a
    // variable such as hgamma also gives None, whichever form of proof would be written.
    if (u.size() >= 2 && u.substr(0, 2) == "hg") return std::nullopt;
    if (lean::is_library_name(*id)) return std::nullopt;
    // These names are bound only in the multiplier proof, so a variable called hz is accepted when
    // N is 0.
    if (*n_mult != 0 && multiplier_binder(u)) return std::nullopt;
    ids.push_back(*id);
  }
  // Printing goes through an expression, which adds nodes to the pool. This is why a function that
  // returns only text needs the pool to be mutable.
  auto term = [&](const RatPoly& p) { return lean::expr_to_lean(poly_expr(p, c, pool), pool); };
  // True if variable k has a positive exponent in the target, in a constraint or in a squared
  // polynomial. Those are the polynomials printed in the proofs without a multiplier, so a
  // variable found in none of them needs no binder.
  auto occurs = [&](std::size_t k) {
    auto in = [&](const RatPoly& p) {
      for (const auto& t : p.terms())
        if (t.exp[k] > 0) return true;
      return false;
    };
    if (in(c.target)) return true;
    for (const auto& g : c.constraints)
      if (in(g)) return true;
    for (const auto& t : c.terms)
      for (const auto& s : t.squares)
        if (in(s.q)) return true;
    return false;
  };
  std::string binders;
  for (std::size_t k = 0; k < ids.size(); ++k)
    if (occurs(k)) binders += "(" + ids[k] + " : ℝ) ";
  const std::string target = term(c.target);
  std::vector<std::string> pieces, hints;
  for (const auto& t : c.terms)
    for (const auto& sq : t.squares) {
      std::vector<std::string> f;
      if (sq.w != Rational(1, 1)) {
        // A weight of 3 prints as (3 : ℝ), and 1/2 as ((1 : ℝ) / (2 : ℝ)). Both parts are marked
        // as reals because division of natural numbers in Lean would round 1/2 down to 0.
        if (sq.w.is_integer())
          f.push_back("(" + sq.w.to_string() + " : ℝ)");
        else
          f.push_back("((" + sq.w.num().to_string() + " : ℝ) / (" + sq.w.den().to_string() + " : ℝ))");
      }
      for (uint32_t i : t.product) f.push_back(term(c.constraints[i]));
      const std::string q = term(sq.q);
      f.push_back(q + " ^ (2 : ℕ)");
      std::string piece;
      for (std::size_t i = 0; i < f.size(); ++i) piece += (i ? " * " : "") + f[i];
      pieces.push_back(piece);
      const std::string s = "sq_nonneg " + q;
      // Each hint proves that one piece is non-negative, up to its positive weight. Without
      // constraint factors the square alone is enough.
      if (t.product.empty()) {
        hints.push_back(s);
      } else {
        // Nests one mul_nonneg for each further factor. Product {0, 2, 2} gives mul_nonneg hg0
        // hg2, then mul_nonneg (mul_nonneg hg0 hg2) hg2, and the square is joined last. The
        // numbers are indexes into c.constraints and must match the hypothesis names written
        // below.
        std::string h = "hg" + std::to_string(t.product[0]);
        for (std::size_t i = 1; i < t.product.size(); ++i)
          h = "mul_nonneg " + (i == 1 ? h : "(" + h + ")") + " hg" + std::to_string(t.product[i]);
        const bool single = t.product.size() == 1;
        hints.push_back("mul_nonneg " + (single ? h : "(" + h + ")") + " (" + s + ")");
      }
    }
  std::string rhs;
  // Reached only with a zero target, because the early test on num_squares has turned back the
  // other case.
  if (pieces.empty()) {
    rhs = "(0 : ℝ)";
  } else {
    for (std::size_t i = 0; i < pieces.size(); ++i) rhs += (i ? " + " : "") + pieces[i];
    rhs = "(" + rhs + ")";
  }
  std::string out = "import Mathlib.Tactic\n\n";
  out += "-- Tessaryn positivity certificate (" + std::string(positivity::kind_name(c.kind)) + ", degree " +
         std::to_string(c.degree) + ")\n";
  out += "-- " + positivity::sos::claim_text(c) + "\n\n";
  if (*n_mult != 0) {
    // σ·p = Σ w·q² with σ = (Σ xᵢ²)ᴺ > 0 away from the origin; at the origin
    // p(0) ≥ 0 (the check demands it) closes by norm_num.
    std::string all_binders, names, sum;
    // The multiplier sums the squares of all variables, so all of them are bound here, even one
    // that is absent from the target. The shorter list in binders would leave such a name
    // undeclared.
    for (std::size_t k = 0; k < ids.size(); ++k) {
      all_binders += "(" + ids[k] + " : ℝ) ";
      names += (k ? " " : "") + ids[k];
      sum += (k ? " + " : "") + ids[k] + " ^ 2";
    }
    const std::string base = "(" + sum + ")";
    const uint32_t N = *n_mult;
    // For x and y this is (x ^ 2 + y ^ 2) when N is 1 and (x ^ 2 + y ^ 2) ^ 2 when N is 2.
    const std::string sigma = N == 1 ? base : "(" + sum + ") ^ " + std::to_string(N);
    out += "theorem tessaryn_multiplier_factor " + all_binders + ":\n    " + sigma + " * (" + target + ") = " + rhs +
           " := by\n  ring\n\n";
    out += "theorem tessaryn_rhs_nonneg " + all_binders + ":\n    (0 : ℝ) ≤ " + rhs + " := by\n  positivity\n\n";
    out += "theorem tessaryn_nonneg " + all_binders + ":\n    (0 : ℝ) ≤ " + target + " := by\n";
    // The binders of the two earlier theorems are explicit arguments, so names has to list the
    // variables in the same order as all_binders.
    out += "  have hid := tessaryn_multiplier_factor " + names + "\n";
    out += "  have hrhs := tessaryn_rhs_nonneg " + names + "\n";
    // With one variable hz is a plain equation and can be substituted directly. With more it is a
    // conjunction that has to be taken apart first.
    if (ids.size() == 1) {
      out += "  by_cases hz : " + ids[0] + " = 0\n";
      out += "  · subst hz\n    norm_num\n";
    } else {
      std::string conj, hs, substs;
      // For x and y this builds the condition x = 0 ∧ y = 0, the pattern h1, h2 and one subst line
      // for each name. Counting starts at 1 here, while the hg names start at 0.
      for (std::size_t k = 0; k < ids.size(); ++k) {
        conj += (k ? " ∧ " : "") + ids[k] + " = 0";
        hs += (k ? ", h" : "h") + std::to_string(k + 1);
        substs += (k ? "\n" : "") + std::string("    subst h") + std::to_string(k + 1);
      }
      out += "  by_cases hz : " + conj + "\n";
      out += "  · obtain ⟨" + hs + "⟩ := hz\n" + substs + "\n    norm_num\n";
    }
    // From hz (some variable is non-zero), case by case.
    out += "  · have hs0 : (0 : ℝ) < " + base + " := by\n" + sos_cert::lean_case_split(ids, 0, "hz", 6);
    // hs0 speaks of the base without its exponent. For N = 1 that is already the multiplier; for a
    // larger N pow_pos first lifts it to the power that appears in hid.
    if (N == 1)
      out += "    nlinarith [hid, hrhs, hs0]\n";
    else
      out += "    have hs : (0 : ℝ) < " + sigma + " := pow_pos hs0 " + std::to_string(N) +
             "\n    nlinarith [hid, hrhs, hs]\n";
  } else if (c.constraints.empty()) {
    out += "theorem tessaryn_sos_identity " + binders + ":\n    " + target + " = " + rhs + " := by\n  ring\n\n";
    // The rewrite replaces the target by the sum of squares, a shape in which positivity can see
    // the sign. The identity theorem must therefore come first in the text.
    out += "theorem tessaryn_nonneg " + binders + ":\n    (0 : ℝ) ≤ " + target +
           " := by\n  rw [tessaryn_sos_identity]\n  positivity\n";
  } else {
    // One hypothesis for each constraint, numbered by its index, including constraints that no
    // term uses.
    std::string hyps;
    for (std::size_t i = 0; i < c.constraints.size(); ++i)
      hyps += "(hg" + std::to_string(i) + " : (0 : ℝ) ≤ " + term(c.constraints[i]) + ") ";
    // Terms that differ only in weight give the same hint. Sorting comes first because std::unique
    // drops only neighbouring duplicates, and it also makes the order of the hints independent of
    // the order of the terms.
    std::sort(hints.begin(), hints.end());
    hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
    std::string hint;
    for (std::size_t i = 0; i < hints.size(); ++i) hint += (i ? ", " : "") + hints[i];
    out += "theorem tessaryn_positivstellensatz_identity " + binders + ":\n    " + target + " = " + rhs +
           " := by\n  ring\n\n";
    out += "theorem tessaryn_nonneg " + binders + hyps + ":\n    (0 : ℝ) ≤ " + target +
           " := by\n  rw [tessaryn_positivstellensatz_identity]\n  nlinarith [" + hint + "]\n";
  }
  // Both words let Lean accept a goal without a proof, so a text holding either is withheld. The
  // search is by substring: a variable named admittance also leads to None.
  if (out.find("sorry") != std::string::npos || out.find("admit") != std::string::npos) return std::nullopt;
  return out;
}

PyObject* cert_to_lean(PyObject* self, PyObject*) {
  if (!cert_receiver(self)) return nullptr;
  const CertValue& v = cv(self);
  Borrow borrow;
  if (!borrow.acquire(v.pool.get(), kExprPoolClass, Borrow::kExclusive)) return nullptr;
  auto t = lean_text(v.cert, pool_of(v.pool.get()));
  // lean_text returns the same empty result for each kind of failure. Looking for a pending
  // refusal before the None test makes a budget stop an exception instead of a false "no Lean
  // form".
  if (raise_pending_budget()) return nullptr;
  if (!t) Py_RETURN_NONE;
  return str_from_utf8_lossy(*t);
}

PyObject* cert_repr(PyObject* self) {
  if (!cert_receiver(self)) return nullptr;
  const auto& c = cv(self).cert;
  return str_from_utf8_lossy("PositivityCertificate(kind=" + std::string(positivity::kind_name(c.kind)) +
                            ", degree=" + std::to_string(c.degree) + ", squares=" + std::to_string(c.num_squares()) +
                            ")");
}

// CPython descriptors keep pointers into the method and getter tables, so the arrays must live as
// long as the class does.
const PyMethodDef kCertMethods[] = {
    method_def<&cert_verify>("verify",
                             "verify($self)\n--\n\nRe-checks the identity exactly over the rationals (every weight "
                             "positive, the expansion equal to the target times the multiplier)."),
    method_def<&cert_to_lean>(
        "to_lean",
        "to_lean($self)\n--\n\nLean 4 text of the certificate (the identity by ring, non-negativity by positivity "
        "or nlinarith; with a multiplier the identity sigma * p = rhs and a case split at the origin), or None when "
        "no readable text can be written (names without a Lean form or clashing with the proof's hypothesis "
        "names). The text is not checked by Lean here."),
};
const PyGetSetDef kCertGetters[] = {
    {"kind", getter_fn<&cert_kind>(), nullptr, "'sos' or 'handelman'.", nullptr},
    {"degree", getter_fn<&cert_degree>(), nullptr, "The Gram basis degree, or the Handelman level.", nullptr},
    {"num_squares", getter_fn<&cert_num_squares>(), nullptr, "The number of weighted squares.", nullptr},
    {"identity", getter_fn<&cert_identity>(), nullptr, "The identity as text.", nullptr},
    {"claim", getter_fn<&cert_claim>(), nullptr, "The claim proved, as text.", nullptr},
    {"log", getter_fn<&cert_log>(), nullptr, "The search log, one string per line.", nullptr},
    {"expression", getter_fn<&cert_expression>(), nullptr, "The right-hand side as an Expr.", nullptr},
};
const PyType_Slot kCertSlots[] = {{Py_tp_repr, slot<&cert_repr>()}};
ItemTable kCertItems{kCertMethods, kCertGetters, {}, kCertSlots};

// --- functions ---

std::optional<uint32_t> optional_u32(PyObject* obj, const char* name) {
  // Larger values are clamped instead of cut: 2^32 becomes 4294967295, where a bare cast would
  // give 0 and pass for a small degree.
  auto v = extract_u64(obj, name);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(std::min<uint64_t>(*v, UINT32_MAX));
}

struct Inputs {
  ExprRef target;
  std::vector<ExprId> vars;
  std::vector<ExprId> constraints;
};

std::optional<Inputs> read_inputs(const char* function, PyObject* target_obj, PyObject* vars_obj,
                                  PyObject* constraints_obj) {
  auto t = expr_argument(target_obj, "expr");
  if (!t) return std::nullopt;
  // The target's reference moves into the result and keeps the pool alive. The vectors hold bare
  // ids, which mean something only together with that pool.
  Inputs in{std::move(*t), {}, {}};
  auto vars = expr_items_argument(vars_obj, "vars");
  if (!vars) return std::nullopt;
  auto add = [&](PyObject* item, std::vector<ExprId>& out) {
    auto r = extract_ref(item);
    if (!r) return false;
    // An id from another pool could name an unrelated node here, so pools are compared by identity
    // before an id is stored.
    if (r->pool.get() != in.target.pool.get()) {
      PyErr_Format(PyExc_ValueError, "%s expects all Expr in the same ExprPool", function);
      return false;
    }
    out.push_back(r->id);
    return true;
  };
  for (PyObject* item : vars->items)
    if (!add(item, in.vars)) return std::nullopt;
  // A null pointer means that no constraints were given; the list then stays empty, as it does for
  // an empty sequence.
  if (constraints_obj != nullptr) {
    auto cs = expr_items_argument(constraints_obj, "constraints");
    if (!cs) return std::nullopt;
    for (PyObject* item : cs->items)
      if (!add(item, in.constraints)) return std::nullopt;
  }
  const ExprPool& pool = in.target.core();
  // Runs over everything collected, before any caller hands the ids to a search.
  if (!check_depth(pool, in.target.id)) return std::nullopt;
  if (!check_depth_all(pool, in.vars)) return std::nullopt;
  if (!check_depth_all(pool, in.constraints)) return std::nullopt;
  return in;
}

PyObject* wrap_certificate(PositivityCertificate c, const Ref& pool) {
  // The pool reference is copied into the object, so a certificate stays usable after the caller
  // has dropped the expressions it came from.
  return create_instance<PyCert>(kCertClass, CertValue{std::move(c), pool});
}

// The position in this table is the index into a[] below: a[2] is basis_degree. A new parameter in
// the middle shifts the later indexes.
constexpr Param kSosParams[] = {{"expr", true}, {"vars", true}, {"basis_degree", false, true}};
constexpr ArgSpec kSosArgs{"sos_decompose()", kSosParams};

PyObject* py_sos_decompose(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSosArgs, args, kwargs, a)) return nullptr;
  auto in = read_inputs("sos_decompose", a[0], a[1], nullptr);
  if (!in) return nullptr;
  std::optional<uint32_t> bd;
  if (a[2] != nullptr) {
    bd = optional_u32(a[2], "basis_degree");
    if (!bd) return nullptr;
  }
  Borrow borrow;
  // Other Python threads can run while the search has released the GIL. The shared borrow is held
  // throughout, so that to_lean or expression, which ask for an exclusive one, cannot change the
  // pool meanwhile.
  if (!borrow.acquire(in->target.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = in->target.core();
  auto r = without_gil([&] { return positivity::sos::sos_decompose(in->target.id, in->vars, pool, bd); });
  if (!r) return raise_core_error(Exc::SosError, r.error(), PendingBudget::First), nullptr;
  // Tested even after a successful search: if a refusal is still pending, the exception wins and
  // the certificate is dropped.
  if (raise_pending_budget()) return nullptr;
  return wrap_certificate(std::move(*r), in->target.pool);
}

constexpr Param kNonnegParams[] = {
    {"expr", true}, {"vars", true}, {"constraints", false, true}, {"basis_degree", false, true}, {"level", false, true}};
constexpr ArgSpec kNonnegArgs{"prove_nonneg()", kNonnegParams};

PyObject* py_prove_nonneg(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kNonnegArgs, args, kwargs, a)) return nullptr;
  auto in = read_inputs("prove_nonneg", a[0], a[1], a[2]);
  if (!in) return nullptr;
  positivity::sos::Options o;
  if (a[3] != nullptr) {
    o.basis_degree = optional_u32(a[3], "basis_degree");
    // An empty value here means that the conversion failed, since an omitted argument never enters
    // this block.
    if (!o.basis_degree) return nullptr;
  }
  if (a[4] != nullptr) {
    long lv = PyLong_AsLong(a[4]);
    // PyLong_AsLong returns -1 both for an error and for the number -1, and only PyErr_Occurred
    // tells them apart.
    if (lv == -1 && PyErr_Occurred()) return argument_error("level"), nullptr;
    // Where long has 64 bits, a plain cast would turn 2^32 + 2 into level 2. Clamping keeps an
    // oversized level oversized.
    o.level = static_cast<int32_t>(std::clamp<long>(lv, INT32_MIN, INT32_MAX));
  }
  Borrow borrow;
  if (!borrow.acquire(in->target.pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = in->target.core();
  auto r = without_gil(
      [&] { return positivity::sos::prove_nonneg(in->target.id, in->constraints, in->vars, pool, o); });
  if (!r) return raise_core_error(Exc::SosError, r.error(), PendingBudget::First), nullptr;
  if (raise_pending_budget()) return nullptr;
  return wrap_certificate(std::move(*r), in->target.pool);
}

constexpr Param kRouthParams[] = {{"poly", true}, {"var", true}};
constexpr ArgSpec kRouthArgs{"routh_hurwitz()", kRouthParams};

PyObject* py_routh_hurwitz(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRouthArgs, args, kwargs, a)) return nullptr;
  auto p = expr_argument(a[0], "poly");
  if (!p) return nullptr;
  auto v = expr_argument(a[1], "var");
  if (!v) return nullptr;
  // Both ids are looked up in the pool of poly, so var has to come from that same pool.
  if (p->pool.get() != v->pool.get()) {
    PyErr_SetString(PyExc_ValueError, "routh_hurwitz expects poly and var in the same ExprPool");
    return nullptr;
  }
  Borrow borrow;
  if (!borrow.acquire(p->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = p->core();
  if (!check_depth(pool, p->id) || !check_depth(pool, v->id)) return nullptr;
  const ExprId poly = p->id, var = v->id;
  auto r = without_gil([&] { return positivity::routh::routh_hurwitz(poly, var, pool); });
  // Failures here are raised as CadError, unlike those of the two provers, which use SosError.
  if (!r) return raise_core_error(Exc::CadError, r.error(), PendingBudget::First), nullptr;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  Ref deg = Ref::steal(PyLong_FromUnsignedLongLong(r->degree));
  Ref col = Ref::steal(wrap_expr_list(p->pool.get(), r->first_column));
  Ref cond = Ref::steal(wrap_expr(p->pool.get(), r->condition));
  if (!deg || !col || !cond) return nullptr;
  // PyDict_SetItemString takes a reference of its own, so the three Refs release theirs on success
  // and on failure alike.
  if (PyDict_SetItemString(dict.get(), "degree", deg.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "first_column", col.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "condition", cond.get()) < 0)
    return nullptr;
  return dict.release();
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(positivity_certificate, kCertClass, kCertItems);
TESSARYN_PY_CLASS(PositivityCertificate, kCertClass);
// The part before the -- line is the signature that CPython shows in help. It is plain text and
// must be kept in step with kSosParams by hand.
TESSARYN_PY_FUNCTION(sos_decompose, py_sos_decompose,
                     "sos_decompose(expr, vars, *, basis_degree=None)\n--\n\n"
                     "Proves expr >= 0 on all of R^n by an exact weighted sum of squares, or by a sum of squares of "
                     "(x1^2 + ... + xn^2)^N * expr (N <= 4). The searches: a witness grid (a negative point is "
                     "SosError E-SOS-003), the degree parity, a diagonally dominant Gram matrix by exact LP, a "
                     "general PSD Gram matrix (a numeric point of the exact Gram family, rounded to rationals and "
                     "checked by exact LDL^T), and the PSD search with the multipliers. Floats only propose: every "
                     "certificate is re-expanded exactly before it is "
                     "returned. E-SOS-002 (undecided) carries the search log; its NOT SEARCHED lines are ceilings "
                     "that fired.");
// The level=2 shown here is text only. When the argument is omitted, the value in force is the one
// that sos::Options starts with.
TESSARYN_PY_FUNCTION(prove_nonneg, py_prove_nonneg,
                     "prove_nonneg(expr, vars, *, constraints=None, basis_degree=None, level=2)\n--\n\n"
                     "Without constraints, sos_decompose. With constraints g_i, proves expr >= 0 where every g_i >= "
                     "0 by a Handelman certificate: expr = sum c_a * prod g_i^a_i with rationals c_a >= 0 and |a| <= "
                     "level (1 to 8), found by an exact LP and re-expanded exactly.");
TESSARYN_PY_FUNCTION(routh_hurwitz, py_routh_hurwitz,
                     "routh_hurwitz(poly, var)\n--\n\n"
                     "The Routh array of poly in var over Q(parameters): a dict with 'degree', 'first_column' "
                     "and 'condition', the condition under which every root has negative real part (each "
                     "atom c_n * N_k * D_k > 0 for the first-column entry N_k / D_k, so signs of denominators and of "
                     "the leading coefficient are kept). Degree at most 24.");

}  // namespace tessaryn::lib
