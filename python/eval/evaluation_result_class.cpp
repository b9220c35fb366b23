// The Python class EvaluationResult: the read-only answer of evaluate().
#include "eval/eval_error.h"
#include "lib/registry.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

using PyEvaluationResult = Instance<EvaluationRecord>;

// Initialised at compile time, so it does not depend on the order in which static objects are
// constructed, yet it stays writable because constinit does not imply const.
constinit ClassSpec kEvaluationResultClass = {
    "EvaluationResult", nullptr, "Structured result returned by the unified evaluator (stable top-level).",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyEvaluationResult), nullptr};

// A reference into the Python object, not a copy: it is valid only while self is alive, so each
// getter builds its result from it before returning.
const EvaluationRecord& record(PyObject* self) { return PyEvaluationResult::value_of(self); }

// Tests presence, not value: an engaged 0 comes back as the int 0, and only an empty optional
// becomes None.
PyObject* optional_bits(const std::optional<uint32_t>& b) {
  if (!b) Py_RETURN_NONE;
  return PyLong_FromUnsignedLong(*b);
}
// A getter must hand its caller a reference of its own. r keeps the one it holds, so the count is
// raised here; without that, the caller's release would free an object the record still points to.
PyObject* object_or_none(const Ref& r) {
  PyObject* o = r ? r.get() : Py_None;
  Py_INCREF(o);
  return o;
}

PyObject* get_value(PyObject* self, void*) { return object_or_none(record(self).value); }
PyObject* get_status(PyObject* self, void*) { return str_from_utf8(record(self).status); }
PyObject* get_backend(PyObject* self, void*) { return str_from_utf8(record(self).backend); }
PyObject* get_requested_mode(PyObject* self, void*) { return str_from_utf8(record(self).requested_mode); }
PyObject* get_requested_bits(PyObject* self, void*) { return optional_bits(record(self).requested_precision_bits); }
PyObject* get_achieved_bits(PyObject* self, void*) { return optional_bits(record(self).achieved_precision_bits); }
PyObject* get_enclosure(PyObject* self, void*) { return object_or_none(record(self).enclosure); }
// Derived from the enclosure on each read rather than stored, so the two attributes cannot
// disagree.
PyObject* get_is_enclosure(PyObject* self, void*) { return PyBool_FromLong(static_cast<bool>(record(self).enclosure)); }
// An engaged but empty reason would come back as an empty str; None means that no reason was set.
PyObject* get_reason(PyObject* self, void*) {
  const std::optional<std::string_view>& reason = record(self).reason;
  if (!reason) Py_RETURN_NONE;
  return str_from_utf8(*reason);
}

// The null setter in each row makes Python refuse assignment with AttributeError. The last null is
// the closure, which the getters take as their unnamed void* and ignore.
const PyGetSetDef kGetters[] = {
    {"value", getter_fn<&get_value>(), nullptr,
     "The value: a Fraction, float, complex or ArbBall, or None when evaluation did not succeed.", nullptr},
    {"status", getter_fn<&get_status>(), nullptr, "\"ok\" or \"unsupported\".", nullptr},
    {"backend", getter_fn<&get_backend>(), nullptr,
     "\"exact_rational\", \"interpreter_f64\", \"interpreter_complex_f64\", \"mpfr_ball\", or \"none\".", nullptr},
    {"requested_mode", getter_fn<&get_requested_mode>(), nullptr, "The mode passed to evaluate().", nullptr},
    {"requested_precision_bits", getter_fn<&get_requested_bits>(), nullptr,
     "The precision_bits passed to evaluate(), or None.", nullptr},
    {"achieved_precision_bits", getter_fn<&get_achieved_bits>(), nullptr,
     "53 for a double or complex value, the working precision for a ball, else None.", nullptr},
    {"enclosure", getter_fn<&get_enclosure>(), nullptr, "The ball of a ball result, else None.", nullptr},
    {"is_enclosure", getter_fn<&get_is_enclosure>(), nullptr, "Whether enclosure is present.", nullptr},
    {"reason", getter_fn<&get_reason>(), nullptr, "The E-EVAL code of a failure, or None.", nullptr},
};
// Only the getter group is filled; the other three stay empty.
ItemTable kItems{{}, kGetters, {}, {}};

}  // namespace

// Taken by value and moved on, so a caller that passes a temporary gives up its references to
// value and enclosure without extra counting.
PyObject* wrap_evaluation_result(EvaluationRecord r) {
  return create_instance<PyEvaluationResult>(kEvaluationResultClass, std::move(r));
}

// Names the same spec that wrap_evaluation_result instantiates, which ties the getters to the
// objects it creates.
TESSARYN_PY_CLASS_ITEMS(evaluation_result, kEvaluationResultClass, kItems);
TESSARYN_PY_CLASS(EvaluationResult, kEvaluationResultClass);

}  // namespace tessaryn::lib
