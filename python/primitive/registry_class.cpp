// The Python class PrimitiveRegistry: the capabilities of the built-in
// primitive functions, for tooling and coverage documentation.
#include <string>

#include "lib/registry.h"
#include "lib/py_list.h"
#include "primitive/coverage.h"
#include "primitive/primitive.h"

namespace tessaryn::lib {
namespace {

using PyPrimitiveRegistry = Instance<PrimitiveRegistry>;

// Gives Python a read-only view of the primitive registry: capability lookups by name and two
// coverage reports. A registry is built with its capabilities filled in, and the query methods
// then read it under a shared borrow. Capabilities travel as a bit mask, and bits 0 to 7 are
// unpacked in the same order into dict entries or into columns of the markdown table. The lookups
// by name share one template that borrows, parses the argument and passes both to a small answer
// function.
constinit ClassSpec kPrimitiveRegistryClass = {
    "PrimitiveRegistry", nullptr, "Python-visible wrapper around [`PrimitiveRegistry`].", "()", TESSARYN_INSTANCE_LAYOUT(PyPrimitiveRegistry), nullptr};

// Column names of the markdown report, in bit order.
constexpr const char* kMarkdownColumns[8] = {"simplify",     "diff_fwd", "diff_rev", "numeric_f64",
                                             "numeric_ball", "lower_llvm", "lean",   "taylor_model"};

// Both the constructor and default_registry end here, so each call gives a separate object and
// nothing is shared between them.
PyObject* new_registry() {
  return create_instance<PyPrimitiveRegistry>(kPrimitiveRegistryClass, PrimitiveRegistry::with_capabilities());
}

PyObject* registry_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  // An empty parameter list makes the parser refuse any argument, positional or keyword.
  static constexpr ArgSpec spec{"PrimitiveRegistry()", {}};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  return new_registry();
}

PyObject* registry_default(PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr ArgSpec spec{"PrimitiveRegistry.default_registry()", {}};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  return new_registry();
}

constexpr Param kNameParams[] = {{"name", true}};

// The `name` argument of a method, as text.
std::optional<std::string_view> name_argument(const char* display, PyObject* args, PyObject* kwargs) {
  // The result is a view that does not own its text, so it must be used while args is alive, as
  // name_method does.
  const ArgSpec spec{display, kNameParams};
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return std::nullopt;
  return extract_str(a[0], "name");
}

// A dict of the eight capability names to booleans (inserted in bit order).
PyObject* capability_dict(uint32_t mask, const char* name = nullptr) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  // Python dicts keep insertion order, so adding the name first puts it ahead of the flags in a
  // coverage row.
  if (name != nullptr) {
    Ref n = Ref::steal(PyUnicode_FromString(name));
    if (!n || PyDict_SetItemString(d.get(), "name", n.get()) != 0) return nullptr;
  }
  for (int bit = 0; bit < 8; ++bit) {
    // Mask 5, binary 101, sets the names of bits 0 and 2 to True and the other six to False.
    // Py_True and Py_False are borrowed here, and the dict takes its own reference.
    PyObject* flag = (mask >> bit) & 1u ? Py_True : Py_False;
    if (PyDict_SetItemString(d.get(), std::string(Capability::kNames[bit]).c_str(), flag) != 0) return nullptr;
  }
  return d.release();
}

// A method of one `name` argument whose answer is `Answer(registry, name)`,
// under a shared borrow of the registry.
template <const char* Display, PyObject* (*Answer)(const PrimitiveRegistry&, std::string_view)>
PyObject* name_method(PyObject* self, PyObject* args, PyObject* kwargs) {
  // The borrow lasts until Answer has returned, because Answer works on a reference into the
  // object and not on a copy.
  Borrow b;
  if (!b.acquire(self, kPrimitiveRegistryClass, Borrow::kShared)) return nullptr;
  auto name = name_argument(Display, args, kwargs);
  if (!name) return nullptr;
  return Answer(PyPrimitiveRegistry::value_of(self), *name);
}

// A string literal cannot be a template argument, so each display name is an array with static
// storage.
constexpr char kCapabilitiesDisplay[] = "PrimitiveRegistry.capabilities()";
PyObject* capabilities_of(const PrimitiveRegistry& r, std::string_view name) {
  return capability_dict(r.capabilities_by_name(name));
}

constexpr char kIsRegisteredDisplay[] = "PrimitiveRegistry.is_registered()";
PyObject* registered(const PrimitiveRegistry& r, std::string_view name) { return PyBool_FromLong(r.is_registered(name)); }

PyObject* registry_coverage_report(PyObject* self, PyObject*) {
  Borrow b;
  if (!b.acquire(self, kPrimitiveRegistryClass, Borrow::kShared)) return nullptr;
  return coverage_rows(PyPrimitiveRegistry::value_of(self).sorted_names());
}

PyObject* registry_coverage_report_markdown(PyObject* self, PyObject*) {
  Borrow b;
  if (!b.acquire(self, kPrimitiveRegistryClass, Borrow::kShared)) return nullptr;
  std::string text = "| Primitive |";
  for (const char* c : kMarkdownColumns) text += std::string(" ") + c + " |";
  // Nine column rules: one for the name and eight for the flags. A further capability would need a
  // change here, in kMarkdownColumns and in both loops over the bits.
  text += "\n|---|---|---|---|---|---|---|---|---|";
  for (const PrimitiveRow& row : PyPrimitiveRegistry::value_of(self).sorted_names()) {
    text += "\n| " + row.name + " |";
    // Mask 5 gives a tick under simplify and diff_rev and a cross in the other six columns.
    for (int bit = 0; bit < 8; ++bit) text += (row.capabilities >> bit) & 1u ? " \u2713 |" : " \u2717 |";
  }
  // The length is passed explicitly, and the marks are multi-byte UTF-8, so it counts bytes and
  // not characters.
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* registry_repr(PyObject* self) {
  return PyUnicode_FromFormat("PrimitiveRegistry(%zu primitives)", PyPrimitiveRegistry::value_of(self).size());
}

const PyMethodDef kRegistryMethods[] = {
    method_def<&registry_default>("default_registry",
                                  "default_registry()\n--\n\nA new registry of the built-in primitives, "
                                  "with every capability probed.",
                                  METH_STATIC),
    method_def<&name_method<kCapabilitiesDisplay, &capabilities_of>>(
        "capabilities",
        "capabilities($self, name)\n--\n\nA dict from each of the eight capability names (simplify, "
        "diff_forward, diff_reverse, numeric_f64, numeric_ball, lower_llvm, lean_theorem, taylor_model) "
        "to whether the primitive `name` has it; all False for a name that is not registered."),
    method_def<&name_method<kIsRegisteredDisplay, &registered>>(
        "is_registered", "is_registered($self, name)\n--\n\nWhether a primitive of exactly this name exists."),
    method_def<&registry_coverage_report>(
        "coverage_report",
        "coverage_report($self)\n--\n\nOne dict per primitive, in ascending order of name: \"name\" and "
        "the eight capability flags."),
    method_def<&registry_coverage_report_markdown>(
        "coverage_report_markdown",
        "coverage_report_markdown($self)\n--\n\nThe coverage report as a markdown table."),
};
// The Py_tp_new entry is what makes PrimitiveRegistry() run registry_new.
const PyType_Slot kRegistrySlots[] = {{Py_tp_new, slot<&registry_new>()}, {Py_tp_repr, slot<&registry_repr>()}};
ItemTable kRegistryItems{kRegistryMethods, {}, {}, kRegistrySlots};

}  // namespace

PyObject* coverage_rows(std::vector<PrimitiveRow> rows) {
  // The pointer from c_str() is valid because rows outlives the loop, and capability_dict copies
  // the text into a Python string.
  return list_from(rows, [&](const auto& item) { return capability_dict(item.capabilities, item.name.c_str()); });
}

TESSARYN_PY_CLASS_ITEMS(primitive_registry, kPrimitiveRegistryClass, kRegistryItems);
TESSARYN_PY_CLASS(PrimitiveRegistry, kPrimitiveRegistryClass);

}  // namespace tessaryn::lib
