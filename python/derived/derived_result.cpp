/*
 * Gives Python access to the result of a derivation: its value, its rewrite steps, a Lean
 * certificate and a dict or JSON form. Members take a shared borrow of the result and work on the
 * DerivedResultValue inside. The rendered steps, the derivation text and the certificate outcome
 * are computed on first use and kept there, and the dict builders draw on them. Computing the
 * outcome also needs a borrow of the pool and may end in a budget stop, which is raised and not
 * kept. Equality and hashing go by value node and pool, so a result can stand in for its
 * expression.
 */
#include "derived/derived_result.h"

#include <variant>
#include <string>

#include "expr/args.h"
#include "kernel/display.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "lib/quote.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

constinit ClassSpec kDerivedResultClass = {
    "DerivedResult", nullptr, "", nullptr, TESSARYN_INSTANCE_LAYOUT(PyDerivedResult), nullptr,
};

// Takes result and claim by value and moves them into the new object. The checked value is kept
// beside them because verification() later reports it for antiderivative claims.
PyObject* wrap_derived_result(PyObject* pool_object, Derived result, lean::Claim claim, ClaimCheck checked) {
  return create_instance<PyDerivedResult>(kDerivedResultClass, pool_object, std::move(result), std::move(claim),
                                          checked);
}

// Another kind of object is an ordinary answer here, not an error. dr_equal relies on that: it
// goes on to the Expr and number cases after an empty result without clearing an exception.
std::optional<DerivedResultRef> derived_result_ref(PyObject* obj) {
  if (!is_instance(obj, kDerivedResultClass)) return std::nullopt;
  const DerivedResultValue& v = PyDerivedResult::value_of(obj);
  return DerivedResultRef{v.pool, v.result.value};
}

namespace {
// A result stands for its value wherever an expression argument is taken
// (subs mappings, matrix entries, vector components).
ExprValue value_of_result(PyObject* obj) noexcept {
  // Does no type check: it may be called for objects of the class named in the registration below
  // and for nothing else.
  const DerivedResultValue& v = PyDerivedResult::value_of(obj);
  return ExprValue{v.pool, v.result.value};
}
ExprValuedClass kResultStandsForValue{&kDerivedResultClass, &value_of_result};
}  // namespace
TESSARYN_PY_EXPR_VALUED_CLASS(derived_result, kResultStandsForValue);

std::string render_expr_text(const ExprPool& pool, ExprId id) {
  const uint32_t depth = pool.depth(id);
  // A depth equal to kMaxExprDepth is still rendered; one more gives the placeholder. It is plain
  // text and not an error, so one huge expression does not prevent the other steps from being
  // listed.
  if (depth > kMaxExprDepth) return "<expression too deep to render: depth " + std::to_string(depth) + ">";
  return to_plain_string(pool, id);
}

// The subject is written first and fmt_relation then appends to the same string, so the two must
// stay in this order. A subject that is too deep appears as the placeholder, followed by its
// relation.
std::string format_step_value(const ExprPool& pool, const AssumptionFact& f) {
  std::string s = render_expr_text(pool, f.subject);
  f.fmt_relation(s);
  return s;
}

namespace {

// Renders the log on the first call and returns the kept list afterwards. The list has one entry
// per step in log order, which blocking_list needs in order to look steps up by index.
const std::vector<RenderedStep>& rendered(DerivedResultValue& v) {
  if (!v.rendered_steps) {
    const ExprPool& pool = pool_of(v.pool);
    std::vector<RenderedStep> out;
    out.reserve(v.result.log.steps.size());
    for (const RewriteStep& s : v.result.log.steps) {
      RenderedStep r{std::string(s.rule), render_expr_text(pool, s.before), render_expr_text(pool, s.after), {}};
      for (const AssumptionFact& f : s.side_conditions) r.side_conditions.push_back(format_step_value(pool, f));
      out.push_back(std::move(r));
    }
    // Stored after the loop has finished, so an exception halfway leaves the cache empty and not
    // filled with part of the steps.
    v.rendered_steps = std::move(out);
  }
  return *v.rendered_steps;
}

// Has two ways to the same kind of text: the log's own formatter when the expressions are shallow
// enough, and otherwise lines put together from the rendered steps, where placeholders replace the
// deep ones.
const std::string& derivation(DerivedResultValue& v) {
  if (!v.derivation_text) {
    const ExprPool& pool = pool_of(v.pool);
    bool shallow = true;
    for (const RewriteStep& s : v.result.log.steps) {
      // A single expression over the limit, before or after a step or in a side condition, sends
      // the whole derivation to the second way. An empty log keeps shallow true and goes to the
      // log's formatter.
      shallow &= pool.depth(s.before) <= kMaxExprDepth && pool.depth(s.after) <= kMaxExprDepth;
      for (const AssumptionFact& f : s.side_conditions) shallow &= pool.depth(f.subject) <= kMaxExprDepth;
    }
    if (shallow) {
      v.derivation_text = v.result.log.fmt(pool);
    } else {
      std::string out;
      const auto& steps = rendered(v);
      for (std::size_t i = 0; i < steps.size(); ++i) {
        // The newline goes in front of each step but the first, so the text has no trailing
        // newline.
        if (i > 0) out += '\n';
        // Steps are numbered from 1 here, while the "index" in blocking_list counts from 0: the
        // step with index 0 there is "step 1" in this text.
        out += "step " + std::to_string(i + 1) + ": " + steps[i].rule + " applied to " + steps[i].before +
               " \u2192 " + steps[i].after;
        for (const std::string& c : steps[i].side_conditions) out += "  [" + c + "]";
      }
      v.derivation_text = std::move(out);
    }
  }
  return *v.derivation_text;
}

// The certificate outcome, computed once under a shared borrow of the pool
// (the writers read the pool and intern a few small nodes); nothing, with
// the Python error set, when the pool cannot be borrowed or a budget stop
// ended the computation (raised as BudgetExceededError). A stopped
// computation is not kept: a later access computes the outcome again.
const lean::CertificateOutcome* outcome(DerivedResultValue& v) {
  // Two levels must be kept apart: v.certificate says whether the outcome has been computed, and
  // the text inside it whether a certificate exists. An outcome without text is kept as well, so a
  // derivation that cannot be certified is not tried again.
  if (!v.certificate) {
    Borrow pool_borrow;
    // The pool is borrowed just for the computation and let go at the end of this block; a kept
    // outcome is returned without touching the pool.
    if (!pool_borrow.acquire(v.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
    auto computed = lean::certify_or_stop(v.result, v.claim, pool_of(v.pool));
    if (!computed) return raise_budget_stop(computed.error()), nullptr;
    v.certificate = std::move(*computed);
  }
  return &*v.certificate;
}

// Sets d[key] = value, consuming the new reference `value`.
bool set_item(PyObject* d, const char* key, PyObject* value) {
  // Lets callers nest the call that creates the value: when that call fails, its null arrives here
  // with the error set and is passed on as false.
  if (value == nullptr) return false;
  const int rc = PyDict_SetItemString(d, key, value);
  // PyDict_SetItemString takes a reference of its own, so the one handed in must be dropped, also
  // when the insertion failed. Callers therefore must not use the value afterwards.
  Py_DECREF(value);
  return rc == 0;
}

// Joins the conditions in step order and keeps repeats: a condition that two steps need appears
// twice.
std::vector<std::string> all_side_conditions(DerivedResultValue& v) {
  std::vector<std::string> out;
  for (const RenderedStep& s : rendered(v)) out.insert(out.end(), s.side_conditions.begin(), s.side_conditions.end());
  return out;
}

// One dict per blocking step: its index, rule, the texts before and after,
// and why it cannot be certified.
PyObject* blocking_list(DerivedResultValue& v, const lean::CertificateOutcome& out) {
  const auto& steps = rendered(v);
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(out.blocking.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < out.blocking.size(); ++i) {
    const lean::BlockingStep& b = out.blocking[i];
    // b.index refers to the full step list, not to the position in the blocking list: if the third
    // step is the sole blocker, i is 0 and b.index is 2.
    const RenderedStep& s = steps[b.index];
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    if (!set_item(d.get(), "index", PyLong_FromSize_t(b.index))) return nullptr;
    if (!set_item(d.get(), "rule", str_from_utf8_lossy(s.rule))) return nullptr;
    if (!set_item(d.get(), "before", str_from_utf8_lossy(s.before))) return nullptr;
    if (!set_item(d.get(), "after", str_from_utf8_lossy(s.after))) return nullptr;
    if (!set_item(d.get(), "why", str_from_utf8_lossy(lean::blocker_word(b.why)))) return nullptr;
    // PyList_SET_ITEM takes over the reference, hence the release(). Slots not yet filled are
    // null, which the list's destructor tolerates, so the early returns above can simply drop the
    // list.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), d.release());
  }
  return list.release();
}

// A derivation without a certificate is a normal result: certifiable is False, and reason and
// blocking_steps explain it. A null return is kept for real errors, such as a budget stop.
PyObject* certificate_status(DerivedResultValue& v) {
  const lean::CertificateOutcome* out = outcome(v);
  if (out == nullptr) return nullptr;
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  if (!set_item(d.get(), "certifiable", PyBool_FromLong(out->text.has_value()))) return nullptr;
  if (!set_item(d.get(), "reason", str_from_utf8_lossy(out->reason))) return nullptr;
  if (!set_item(d.get(), "blocking_steps", blocking_list(v, *out))) return nullptr;
  return d.release();
}

// Starts from the certificate and lets a check of an antiderivative override status, evidence and
// method. The outcome is computed in either case, because artifact_format depends on it.
PyObject* verification(DerivedResultValue& v) {
  const lean::CertificateOutcome* out = outcome(v);
  if (out == nullptr) return nullptr;
  const bool has = out->text.has_value();
  // An antiderivative claim reports the check the integration engine ran
  // on it; everything else the certificate (or its absence).
  const char* status = has ? "certificate_available" : "unverified";
  const char* evidence = has ? "derivation_log" : "none";
  const char* method = "derivation_log";
  // The override needs both an antiderivative claim and one of the two checks below. With numeric
  // samples and a certificate at hand, status is "numerically_checked" while artifact_format is
  // still "lean4", as that field follows the certificate alone.
  if (std::holds_alternative<lean::AntiderivativeClaim>(v.claim)) {
    if (v.checked == ClaimCheck::DerivativeIdentity) {
      status = "exactly_verified";
      evidence = "antiderivative_derivative_identity";
      method = "in_kernel_symbolic_residual";
    } else if (v.checked == ClaimCheck::NumericSamples) {
      status = "numerically_checked";
      evidence = "antiderivative_numeric_samples";
      method = "floating_point_samples";
    }
  }
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  if (!set_item(d.get(), "status", str_from_utf8_lossy(status))) return nullptr;
  if (!set_item(d.get(), "evidence", str_from_utf8_lossy(evidence))) return nullptr;
  if (!set_item(d.get(), "externally_verified", PyBool_FromLong(0))) return nullptr;
  // set_item consumes a reference, so None needs a new one here, just like a freshly made string.
  PyObject* fmt = has ? str_from_utf8_lossy("lean4") : Py_NewRef(Py_None);
  if (!set_item(d.get(), "artifact_format", fmt)) return nullptr;
  if (!set_item(d.get(), "side_conditions", str_list_from_utf8_lossy(all_side_conditions(v)))) return nullptr;
  if (!set_item(d.get(), "method", str_from_utf8_lossy(method))) return nullptr;
  return d.release();
}

// The compact form shortens the keys to "r" and "s" and drops the expressions before and after, so
// a reader cannot rebuild the full form from it.
PyObject* derived_result_steps_list(DerivedResultValue& v, bool compact) {
  const auto& steps = rendered(v);
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(steps.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    const RenderedStep& s = steps[i];
    if (compact) {
      if (!set_item(d.get(), "r", str_from_utf8_lossy(s.rule))) return nullptr;
      // The short circuit leaves the key out for a step without conditions, so a reader of the
      // compact form must treat a missing "s" as an empty list. The full form writes the empty
      // list.
      if (!s.side_conditions.empty() && !set_item(d.get(), "s", str_list_from_utf8_lossy(s.side_conditions))) return nullptr;
    } else {
      if (!set_item(d.get(), "rule", str_from_utf8_lossy(s.rule))) return nullptr;
      if (!set_item(d.get(), "before", str_from_utf8_lossy(s.before))) return nullptr;
      if (!set_item(d.get(), "after", str_from_utf8_lossy(s.after))) return nullptr;
      if (!set_item(d.get(), "side_conditions", str_list_from_utf8_lossy(s.side_conditions))) return nullptr;
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), d.release());
  }
  return list.release();
}

// The export mode of to_dict/to_json: true for "compact", false for "full".
std::optional<bool> parse_export_mode(PyObject* obj) {
  // An omitted mode means full. The answer has three states, so the caller must test the optional
  // first and then the bool inside: an optional holding false is a valid "full", an empty one an
  // error.
  if (obj == nullptr) return false;
  auto text = extract_str(obj, "mode");
  if (!text) return std::nullopt;
  if (*text == "full") return false;
  if (*text == "compact") return true;
  const std::string msg = "DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got " + quoted(*text);
  PyErr_SetString(PyExc_ValueError, msg.c_str());
  return std::nullopt;
}

// Builds one dict from the other views of the result. A failure in one part gives up the whole
// dict, so Python gets the complete form or an exception.
PyObject* to_dict(DerivedResultValue& v, bool compact) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  if (!set_item(d.get(), "kind", str_from_utf8_lossy("tessaryn.derived_result"))) return nullptr;
  if (!set_item(d.get(), "schema_version", PyLong_FromLong(1))) return nullptr;
  if (!set_item(d.get(), "steps_schema_version", PyLong_FromLong(1))) return nullptr;
  // A value that cannot be turned into text ends the call, unlike an expression inside a step, for
  // which the placeholder is used.
  auto value_text = expr_plain_text(v.pool, v.result.value);
  if (!value_text) return nullptr;
  if (!set_item(d.get(), "value", str_from_utf8_lossy(*value_text))) return nullptr;
  Ref ver = Ref::steal(verification(v));
  Ref cert = Ref::steal(certificate_status(v));
  if (!ver || !cert) return nullptr;
  if (compact) {
    Ref cv = Ref::steal(PyDict_New());
    Ref cc = Ref::steal(PyDict_New());
    if (!cv || !cc) return nullptr;
    for (const char* k : {"status", "externally_verified"}) {
      // PyDict_GetItemString lends a reference owned by the full dict, and the insertion adds its
      // own, so nothing is released here. The full dicts must stay alive until both loops are
      // done, which is why they are replaced afterwards.
      if (PyDict_SetItemString(cv.get(), k, PyDict_GetItemString(ver.get(), k)) != 0) return nullptr;
    }
    for (const char* k : {"certifiable", "reason"}) {
      if (PyDict_SetItemString(cc.get(), k, PyDict_GetItemString(cert.get(), k)) != 0) return nullptr;
    }
    ver = std::move(cv);
    cert = std::move(cc);
  }
  // release() hands the reference to set_item, which drops it on success and failure alike; ver is
  // empty from here on.
  if (!set_item(d.get(), "verification", ver.release())) return nullptr;
  if (!set_item(d.get(), "certificate_status", cert.release())) return nullptr;
  if (!set_item(d.get(), "steps", derived_result_steps_list(v, compact))) return nullptr;
  // Reads the kept outcome: verification() above has computed it already, so no second run of the
  // certifier takes place.
  const lean::CertificateOutcome* out = outcome(v);
  if (out == nullptr) return nullptr;
  if (!set_item(d.get(), "has_certificate", PyBool_FromLong(out->text.has_value()))) return nullptr;
  return d.release();
}

// --- members ------------------------------------------------------------------

DerivedResultValue* borrowed(PyObject* self, Borrow& borrow) {
  // The Borrow belongs to the caller because the returned pointer may be used just as long as that
  // borrow lasts. A null return comes with the error set.
  if (!borrow.acquire(self, kDerivedResultClass, Borrow::kShared)) return nullptr;
  return &PyDerivedResult::value_of(self);
}

// A getter whose value is `Get(result)`, under a shared borrow of the result.
template <PyObject* (*Get)(DerivedResultValue&)>
PyObject* dr_getter(PyObject* self, void*) {
  // Passing Get as a template argument gives each attribute its own function with the C signature
  // of a getter. The borrow lasts until Get has returned, so the functions passed in need not take
  // one for the result.
  Borrow b;
  DerivedResultValue* v = borrowed(self, b);
  if (v == nullptr) return nullptr;
  return Get(*v);
}

PyObject* value_expr(DerivedResultValue& v) { return wrap_expr(v.pool, v.result.value); }
PyObject* derivation_str(DerivedResultValue& v) { return str_from_utf8_lossy(derivation(v)); }
PyObject* full_steps(DerivedResultValue& v) { return derived_result_steps_list(v, false); }
PyObject* certificate_str(DerivedResultValue& v) {
  const lean::CertificateOutcome* out = outcome(v);
  if (out == nullptr) return nullptr;
  // None says that no certificate can be given, while a null return says that finding out has
  // failed.
  if (!out->text) Py_RETURN_NONE;
  return str_from_utf8_lossy(*out->text);
}

constexpr Param kModeParams[] = {{"mode", false, false, false}};
constexpr ArgSpec kToDictArgs{"DerivedResult.to_dict()", kModeParams};
constexpr ArgSpec kToJsonArgs{"DerivedResult.to_json()", kModeParams};

// The dict form for the `mode` argument of to_dict and to_json.
PyObject* exported_dict(const ArgSpec& spec, PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  Borrow b;
  DerivedResultValue* v = borrowed(self, b);
  if (v == nullptr) return nullptr;
  // The mode is parsed before the dict is built, so a misspelt mode costs no certificate
  // computation.
  auto compact = parse_export_mode(a[0]);
  if (!compact) return nullptr;
  return to_dict(*v, *compact);
}

PyObject* dr_to_dict(PyObject* self, PyObject* args, PyObject* kwargs) {
  return exported_dict(kToDictArgs, self, args, kwargs);
}

// Builds the dict first, with the spec that puts to_json in the argument messages, and then calls
// json.dumps. That works because to_dict fills in strings, ints, bools, None, lists and dicts and
// nothing else, which new fields must respect.
PyObject* dr_to_json(PyObject* self, PyObject* args, PyObject* kwargs) {
  Ref d = Ref::steal(exported_dict(kToJsonArgs, self, args, kwargs));
  if (!d) return nullptr;
  Ref json = Ref::steal(PyImport_ImportModule("json"));
  if (!json) return nullptr;
  return PyObject_CallMethod(json.get(), "dumps", "O", d.get());
}

PyObject* dr_repr(PyObject* self) {
  Borrow b;
  DerivedResultValue* v = borrowed(self, b);
  if (v == nullptr) return nullptr;
  // A value that cannot be written as text makes repr() raise instead of printing a placeholder.
  auto text = expr_plain_text(v->pool, v->result.value);
  if (!text) return nullptr;
  return str_from_utf8_lossy("DerivedResult(value=" + *text + ")");
}

int dr_bool(PyObject* self) {
  Borrow b;
  DerivedResultValue* v = borrowed(self, b);
  // The slot signals an error with -1; returning 0 here would make a failed borrow look like a
  // false result.
  if (v == nullptr) return -1;
  // False exactly for a literal zero value (a Float -0.0 included, NaN not).
  return is_literal_zero(pool_of(v->pool), v->result.value) ? 0 : 1;
}

// Serves both class attributes in the table below. to_dict writes its two version numbers as
// separate literals, so a new version has to be entered in both places.
PyObject* schema_version() { return PyLong_FromLong(1); }

const PyMethodDef kMethods[] = {
    method_def<&dr_to_dict>("to_dict",
                            "to_dict($self, mode=\"full\")\n--\n\n"
                            "The result as a dict: kind, schema versions, value text, verification, certificate "
                            "status, steps and whether a certificate exists; mode \"compact\" keeps only the "
                            "essentials."),
    method_def<&dr_to_json>("to_json",
                            "to_json($self, mode=\"full\")\n--\n\nThe dict form of to_dict as a JSON text."),
};
const PyGetSetDef kGetters[] = {
    {"value", getter_fn<&dr_getter<&value_expr>>(), nullptr, "The result expression.", nullptr},
    {"derivation", getter_fn<&dr_getter<&derivation_str>>(), nullptr, "The derivation as text, one line per step.",
     nullptr},
    {"steps", getter_fn<&dr_getter<&full_steps>>(), nullptr,
     "The steps as dicts with the rule, the expressions before and after, and the side conditions.", nullptr},
    {"certificate", getter_fn<&dr_getter<&certificate_str>>(), nullptr,
     "The Lean 4 certificate of the derivation, or None when none can be emitted.", nullptr},
    {"certificate_status", getter_fn<&dr_getter<&certificate_status>>(), nullptr,
     "Whether a certificate exists, and why not when it does not.", nullptr},
    {"verification", getter_fn<&dr_getter<&verification>>(), nullptr,
     "How the result is established: status, evidence, side conditions and method.", nullptr},
};
const ClassAttrDef kClassAttrs[] = {
    {"SCHEMA_VERSION", &schema_version},
    {"STEPS_SCHEMA_VERSION", &schema_version},
};
// A result equals another result or an Expr exactly when its value is the
// same node of the same pool object, and a Python number exactly when its
// value is a number node equal to it (as an Expr equals one); nothing else.
// Expr answers NotImplemented for a result, so `expr == result` arrives here
// reflected.
PyObject* dr_equal(PyObject* self, PyObject* other) {
  Borrow b;
  DerivedResultValue* v = borrowed(self, b);
  if (v == nullptr) {
    // The exception must be cleared, because returning a value with an error still set makes
    // Python raise SystemError.
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  // The pool is compared as an object along with the node id, since ids have meaning within one
  // pool: equal ids from two pools say nothing about the expressions.
  if (auto d = derived_result_ref(other)) return PyBool_FromLong(d->pool == v->pool && d->value == v->result.value);
  if (is_expr_object(other)) {
    const ExprHandle& e = PyExpr::value_of(other);
    return PyBool_FromLong(e.pool == v->pool && e.id == v->result.value);
  }
  PyObject* r = number_node_equal(v->pool, v->result.value, other);
  // Passes on a decided answer and also a null with its error set. What is left is NotImplemented,
  // meaning that other is not a number to compare with.
  if (r != Py_NotImplemented) return r;
  // NotImplemented arrived as a reference that this function owns, so it is dropped before False
  // is returned in its place.
  Py_DECREF(r);
  Py_RETURN_FALSE;
}

PyObject* dr_richcompare(PyObject* self, PyObject* other, int op) {
  return compare_by_equality(self, other, op, &dr_equal);
}

// The hash of the value, so that a result and the Expr it equals hash alike
// (a result can be a key of the mapping of subs).
Py_hash_t dr_hash(PyObject* self) {
  Borrow b;
  DerivedResultValue* v = borrowed(self, b);
  // -1 is the error signal of the hash slot and cannot be an ordinary hash.
  if (v == nullptr) return -1;
  return expr_hash_value(v->result.value, v->pool);
}

// Comparison and hash belong together: a type that defines the first without the second becomes
// unhashable in Python, and results could no longer be dict keys.
const PyType_Slot kSlots[] = {
    {Py_tp_repr, slot<&dr_repr>()},
    {Py_tp_richcompare, slot<&dr_richcompare>()},
    {Py_tp_hash, slot<&dr_hash>()},
    {Py_nb_bool, slot<&dr_bool>()},
};
ItemTable kItems{kMethods, kGetters, kClassAttrs, kSlots};

}  // namespace

// Gives a Lean text even for a derivation that cannot be certified, unlike the certificate
// attribute, which is None then. An empty return means that a Python error is set.
std::optional<std::string> derived_result_lean_text(PyObject* obj) {
  Borrow b;
  DerivedResultValue* v = borrowed(obj, b);
  if (v == nullptr) return std::nullopt;
  Borrow pool_borrow;
  // This function reads the pool itself, so it holds a borrow of it next to that of the result
  // until it returns.
  if (!pool_borrow.acquire(v->pool, kExprPoolClass, Borrow::kShared)) return std::nullopt;
  ExprPool& pool = pool_of(v->pool);
  // The depth check comes before the certificate lookup, so a value that is too deep is refused
  // even when a text has been kept.
  if (!check_depth(pool, v->result.value)) return std::nullopt;
  // The certificate when there is one (computed once); otherwise the
  // log's file, which for a log without steps states that none were
  // recorded.
  if (v->certificate && v->certificate->text) return *v->certificate->text;
  // Uses a kept certificate if there is one but does not compute the outcome, and the text made
  // here is not stored, so repeated calls write it again.
  auto text = lean::result_to_lean_or_stop(v->result, v->claim, pool);
  if (!text) return raise_budget_stop(text.error()), std::nullopt;
  return std::move(*text);
}

TESSARYN_PY_CLASS_ITEMS(derived_result, kDerivedResultClass, kItems);
TESSARYN_PY_CLASS(DerivedResult, kDerivedResultClass);

}  // namespace tessaryn::lib
