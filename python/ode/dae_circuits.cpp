// Port, Component, AcausalSystem and DaeIndexReduction; pantelides,
// dae_index_reduce and the circuit builders resistor, capacitor and
// voltage_source.
#include <fmt/format.h>

#include <string>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "groebner/dae_class.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "ode/circuit.h"
#include "ode/dae.h"
#include "poly/groebner/basis.h"
#include "lib/py_text.h"
#include "lib/quote.h"

namespace tessaryn::lib {

namespace {

// Gives Python a path from circuit parts to a reduced DAE. The builder functions make a component
// in the pool of its value expression, an acausal system collects components and port connections,
// and flattening turns them into a DAE that either index reducer accepts. Each wrapper pairs a
// core value with the pool object its expression ids belong to, and that pool is handed on to
// whatever is derived from it. Adding, connecting and flattening first check that all operands
// share one pool, and core calls that take an ExprPool run under a shared borrow of it.
struct PortValue : PoolHold {
  acausal::Port p;
  PortValue(PyObject* pool, acausal::Port x) : PoolHold(pool), p(std::move(x)) {}
};
// The component is held by value, so its ports and equations live as long as the wrapper. The
// constructor takes it by value and moves it in, which lets a caller hand over a temporary without
// a copy.
struct ComponentValue : PoolHold {
  acausal::Component c;
  ComponentValue(PyObject* pool, acausal::Component x) : PoolHold(pool), c(std::move(x)) {}
};
// Starts from a default-constructed system tied to one pool. Of the methods below only sys_add and
// sys_connect change it; flatten and repr just read.
struct SystemValue : PoolHold {
  acausal::AcausalSystem s;
  explicit SystemValue(PyObject* pool) : PoolHold(pool) {}
};
// The alternative held is the sole record of which algorithm produced the result: index 0 is the
// Pantelides pair, index 1 the Rosenfeld–Gröbner result. The accessors below test index() and call
// std::get by position, so the order of the two types is part of their contract.
struct ReductionValue : PoolHold {
  // The Pantelides-reduced DAE with its differentiation steps, or the
  // Rosenfeld–Gröbner result.
  std::variant<std::pair<dae::DAE, uint64_t>, diffalg::RosenfeldGroebnerResult> r;
  // The type of the argument picks the alternative, so T has to match exactly one of them.
  // py_dae_index_reduce passes a pair of DAE and step count on one path and the prolongation
  // result on the other.
  template <class T>
  ReductionValue(PyObject* pool, T x) : PoolHold(pool), r(std::move(x)) {}
};
using PyPort = Instance<PortValue>;
using PyComponent = Instance<ComponentValue>;
using PySystem = Instance<SystemValue>;
using PyReduction = Instance<ReductionValue>;

}  // namespace

// The four specs stand outside the anonymous namespace and so have external linkage, unlike the
// wrapper types they describe. Each ties a Python type to the layout of one Instance type, which
// is why an object is checked against a spec before value_of of the matching type is used on it.
constinit ClassSpec kPortClass = {"Port", nullptr, "", nullptr,
                                  TESSARYN_INSTANCE_LAYOUT(PyPort), nullptr};
constinit ClassSpec kComponentClass = {"Component", nullptr,
                                       "A physical component (resistor, capacitor, voltage source, …) with named\n"
                                       "ports and constitutive equations.",
                                       nullptr,
                                       TESSARYN_INSTANCE_LAYOUT(PyComponent), nullptr};
// The only spec of the four with a constructor signature; it goes with the Py_tp_new slot in
// kSysSlots. The other three classes have just a repr slot, and their instances here come from
// create_instance.
constinit ClassSpec kAcausalSystemClass = {
    "AcausalSystem", nullptr,
    "Acausal component-based modelling system.\n\n"
    "Components and port connections (equal potentials, flows summing to zero), flattened into a DAE.",
    "(pool)", TESSARYN_INSTANCE_LAYOUT(PySystem), nullptr};
constinit ClassSpec kDaeIndexReductionClass = {
    "DaeIndexReduction", nullptr, "", nullptr, TESSARYN_INSTANCE_LAYOUT(PyReduction), nullptr};

namespace {

// --- Port ---------------------------------------------------------------------

PyObject* port_name(PyObject* self, void*) {
  // self arrives as a bare PyObject pointer, so its class has to be settled before value_of reads
  // it as a port. The nullptr returned on a mismatch is how CPython is told that an exception is
  // set.
  if (!check_instance(self, kPortClass)) return nullptr;
  return str_from_utf8_lossy(PyPort::value_of(self).p.name);
}
PyObject* port_potential(PyObject* self, void*) {
  if (!check_instance(self, kPortClass)) return nullptr;
  const auto& v = PyPort::value_of(self);
  // A potential is only an id, which means nothing without its pool; the port's own pool is
  // therefore passed along to make the Python expression.
  return wrap_expr(v.pool, v.p.potential);
}
PyObject* port_flow(PyObject* self, void*) {
  if (!check_instance(self, kPortClass)) return nullptr;
  const auto& v = PyPort::value_of(self);
  return wrap_expr(v.pool, v.p.flow);
}
PyObject* port_repr(PyObject* self) {
  if (!check_instance(self, kPortClass)) return nullptr;
  return str_from_utf8_lossy(fmt::format("Port(name=\"{}\")", PyPort::value_of(self).p.name));
}
const PyGetSetDef kPortGetters[] = {
    {"name", getter_fn<&port_name>(), nullptr, "Full port name, component name + \".\" + local name.", nullptr},
    {"potential", getter_fn<&port_potential>(), nullptr, "The potential variable (name + \".v\").", nullptr},
    {"flow", getter_fn<&port_flow>(), nullptr, "The flow variable (name + \".i\").", nullptr},
};
const PyType_Slot kPortSlots[] = {{Py_tp_repr, slot<&port_repr>()}};
// The entries are positional: methods, getters, a group that all four tables leave empty, then
// type slots. Port has no methods, so its first group is empty too.
ItemTable kPortItems{{}, kPortGetters, {}, kPortSlots};

// --- Component ------------------------------------------------------------------

PyObject* comp_name(PyObject* self, void*) {
  if (!check_instance(self, kComponentClass)) return nullptr;
  return str_from_utf8_lossy(PyComponent::value_of(self).c.name);
}
PyObject* comp_n_ports(PyObject* self, void*) {
  if (!check_instance(self, kComponentClass)) return nullptr;
  return PyLong_FromSize_t(PyComponent::value_of(self).c.ports.size());
}
PyObject* comp_n_equations(PyObject* self, void*) {
  if (!check_instance(self, kComponentClass)) return nullptr;
  return PyLong_FromSize_t(PyComponent::value_of(self).c.equations.size());
}
PyObject* comp_ports(PyObject* self, PyObject*) {
  if (!check_instance(self, kComponentClass)) return nullptr;
  const auto& v = PyComponent::value_of(self);
  // The list is created at full length with empty slots, and Ref owns it. An early return in the
  // loop drops the half-filled list, which CPython allows because list deallocation skips null
  // slots.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(v.c.ports.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < v.c.ports.size(); ++i) {
    // Wraps a copy of the port rather than a pointer into the component's vector, so the result
    // stays valid after the component is gone. Calling ports() twice gives distinct Python
    // objects.
    PyObject* p = create_instance<PyPort>(kPortClass, v.pool, v.c.ports[i]);
    if (!p) return nullptr;
    // PyList_SET_ITEM takes over the reference to p, so p must not be released here. The macro
    // does not free an old entry, which is fine only because each slot is filled once.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), p);
  }
  return list.release();
}
constexpr Param kPortParams[] = {{"name", true}};
constexpr ArgSpec kPortArgs{"Component.port()", kPortParams};
PyObject* comp_port(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kComponentClass)) return nullptr;
  Args a;
  if (!extract_arguments(kPortArgs, args, kwargs, a)) return nullptr;
  auto name = extract_str(a[0], "name");
  if (!name) return nullptr;
  const auto& v = PyComponent::value_of(self);
  auto p = v.c.port(*name);
  // An unknown name is an ordinary answer, not an error: the caller gets None and has to test for
  // it before reading potential or flow.
  if (!p) Py_RETURN_NONE;
  return create_instance<PyPort>(kPortClass, v.pool, std::move(*p));
}
PyObject* comp_repr(PyObject* self) {
  if (!check_instance(self, kComponentClass)) return nullptr;
  const auto& c = PyComponent::value_of(self).c;
  // Both counts come from the stored vectors. A resistor, with two ports and one equation, shows
  // n_ports=2 and n_equations=1.
  return str_from_utf8_lossy(fmt::format("Component(name={}, n_ports={}, n_equations={})", quoted(c.name), c.ports.size(),
                          c.equations.size()));
}
const PyMethodDef kCompMethods[] = {
    method_def<&comp_ports>("ports", "ports($self)\n--\n\nAll ports, in declaration order."),
    method_def<&comp_port>("port", "port($self, name)\n--\n\nLook up a port by its full name (e.g. `\"R1.p\"`), or "
                                   "`None` if absent."),
};
const PyGetSetDef kCompGetters[] = {
    {"name", getter_fn<&comp_name>(), nullptr, "The component name.", nullptr},
    {"n_ports", getter_fn<&comp_n_ports>(), nullptr, "Number of external connection ports.", nullptr},
    {"n_equations", getter_fn<&comp_n_equations>(), nullptr,
     "Number of constitutive equations contributed by this component.", nullptr},
};
const PyType_Slot kCompSlots[] = {{Py_tp_repr, slot<&comp_repr>()}};
ItemTable kCompItems{kCompMethods, kCompGetters, {}, kCompSlots};

// --- AcausalSystem -------------------------------------------------------------

constexpr Param kSysParams[] = {{"pool", true}};
constexpr ArgSpec kSysArgs{"AcausalSystem()", kSysParams};
PyObject* sys_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSysArgs, args, kwargs, a)) return nullptr;
  // The comma expression runs both error helpers from left to right and then yields nullptr, so
  // the type error is raised first and the argument name is dealt with second. The same form is
  // used for the other class checks.
  if (!is_pool_object(a[0])) return downcast_error(a[0], "ExprPool"), argument_error("pool"), nullptr;
  // The pool given here is fixed for the life of the system; every later component, port or time
  // variable is compared with it.
  return create_instance<PySystem>(kAcausalSystemClass, a[0]);
}
constexpr Param kAddParams[] = {{"component", true}};
constexpr ArgSpec kAddArgs{"AcausalSystem.add_component()", kAddParams};
PyObject* sys_add(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kAddArgs, args, kwargs, a)) return nullptr;
  Borrow b;
  // Adding changes the system, so it asks for an exclusive borrow, while flatten asks for a shared
  // one. There is no separate check_instance: the expected class goes into acquire, and value_of
  // is reached only after that succeeded.
  if (!b.acquire(self, kAcausalSystemClass, Borrow::kExclusive)) return nullptr;
  if (!is_instance(a[0], kComponentClass))
    return downcast_error(a[0], "Component"), argument_error("component"), nullptr;
  auto& s = PySystem::value_of(self);
  const auto& c = PyComponent::value_of(a[0]);
  // Component equations hold ids that only make sense in their own pool, so mixing pools would
  // make them point at unrelated expressions. The check runs before the append, and a mismatch
  // leaves the system unchanged.
  if (!check_same_pool("AcausalSystem.add_component", {{"self.pool", s.pool}, {"component", c.pool}})) return nullptr;
  s.s.add_component(c.c);
  Py_RETURN_NONE;
}
constexpr Param kConnectParams[] = {{"port_a", true}, {"port_b", true}};
constexpr ArgSpec kConnectArgs{"AcausalSystem.connect()", kConnectParams};
PyObject* sys_connect(PyObject* self, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kConnectArgs, args, kwargs, a)) return nullptr;
  Borrow b;
  if (!b.acquire(self, kAcausalSystemClass, Borrow::kExclusive)) return nullptr;
  // The two ports are tested one at a time so that the error can name the argument at fault; if
  // both are wrong, port_a is the one reported.
  if (!is_instance(a[0], kPortClass)) return downcast_error(a[0], "Port"), argument_error("port_a"), nullptr;
  if (!is_instance(a[1], kPortClass)) return downcast_error(a[1], "Port"), argument_error("port_b"), nullptr;
  auto& s = PySystem::value_of(self);
  const auto& pa = PyPort::value_of(a[0]);
  const auto& pb = PyPort::value_of(a[1]);
  // Three pools are compared at once, because a connection ties the variables of both ports into
  // equations that flatten later builds in the system's pool.
  if (!check_same_pool("AcausalSystem.connect", {{"self.pool", s.pool}, {"port_a", pa.pool}, {"port_b", pb.pool}}))
    return nullptr;
  s.s.connect(pa.p, pb.p);
  Py_RETURN_NONE;
}
constexpr Param kFlattenParams[] = {{"time_var", true}};
constexpr ArgSpec kFlattenArgs{"AcausalSystem.flatten()", kFlattenParams};
PyObject* sys_flatten(PyObject* self, PyObject* args, PyObject* kwargs) {
  // ops owns the extracted time variable, and t below is only a reference into it, so ops has to
  // outlive the call to flatten.
  auto ops = extract_expr_arguments<1>(kFlattenArgs, args, kwargs);
  if (!ops) return nullptr;
  Borrow b;
  if (!b.acquire(self, kAcausalSystemClass, Borrow::kShared)) return nullptr;
  auto& s = PySystem::value_of(self);
  const auto& [t] = *ops;
  if (!check_same_pool("AcausalSystem.flatten", {{"self.pool", s.pool}, {"time_var", t.pool.get()}})) return nullptr;
  // A second borrow, now on the pool, since flatten is handed the ExprPool itself. It is taken
  // after the one on the system, and both last until the DAE has been wrapped.
  Borrow pb;
  if (!pb.acquire(s.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  return wrap_dae(s.pool, s.s.flatten(t.id, pool_of(s.pool)));
}
PyObject* sys_repr(PyObject* self) {
  if (!check_instance(self, kAcausalSystemClass)) return nullptr;
  const auto& s = PySystem::value_of(self).s;
  // Counts what has been collected, not what flattening would give: three components and two
  // connections read AcausalSystem(components=3, connections=2).
  return str_from_utf8_lossy(fmt::format("AcausalSystem(components={}, connections={})", s.components.size(), s.connections.size()));
}
const PyMethodDef kSysMethods[] = {
    method_def<&sys_add>("add_component", "add_component($self, component)\n--\n\nAppend a copy of the component."),
    method_def<&sys_connect>("connect",
                             "connect($self, port_a, port_b)\n--\n\nConnect two ports: their potentials are equal "
                             "and their flows sum to zero."),
    method_def<&sys_flatten>("flatten", "flatten($self, time_var)\n--\n\nAll equations and variables as a DAE."),
};
const PyType_Slot kSysSlots[] = {{Py_tp_new, slot<&sys_new>()}, {Py_tp_repr, slot<&sys_repr>()}};
ItemTable kSysItems{kSysMethods, {}, {}, kSysSlots};

// --- DaeIndexReduction -----------------------------------------------------------

const ReductionValue& red(PyObject* self) { return PyReduction::value_of(self); }
// used_pantelides and used_rosenfeld_groebner both go through this test, one of them negated, so
// exactly one is true for a given result.
bool is_pantelides(PyObject* self) { return red(self).r.index() == 0; }

PyObject* red_used_p(PyObject* self, void*) {
  if (!check_instance(self, kDaeIndexReductionClass)) return nullptr;
  return PyBool_FromLong(is_pantelides(self));
}
PyObject* red_used_rg(PyObject* self, void*) {
  if (!check_instance(self, kDaeIndexReductionClass)) return nullptr;
  return PyBool_FromLong(!is_pantelides(self));
}
PyObject* red_dae(PyObject* self, PyObject*) {
  if (!check_instance(self, kDaeIndexReductionClass)) return nullptr;
  const auto& v = red(self);
  // A DAE comes back whichever algorithm ran. The pair's DAE and working_dae are both copied out
  // of a const value, so dae() can be called repeatedly.
  if (v.r.index() == 0) return wrap_dae(v.pool, std::get<0>(v.r).first);
  return wrap_dae(v.pool, std::get<1>(v.r).working_dae);
}
PyObject* red_rg(PyObject* self, PyObject*) {
  if (!check_instance(self, kDaeIndexReductionClass)) return nullptr;
  const auto& v = red(self);
  // The Pantelides path has no Rosenfeld–Gröbner data, hence None. Without this test std::get<1>
  // would throw bad_variant_access on that path.
  if (v.r.index() == 0) Py_RETURN_NONE;
  return wrap_rosenfeld_groebner_result(v.pool, std::get<1>(v.r));
}
PyObject* red_repr(PyObject* self) {
  if (!check_instance(self, kDaeIndexReductionClass)) return nullptr;
  const auto& v = red(self);
  // Only the Pantelides form carries a number. With a stored count of 2 the text is
  // DaeIndexReduction(pantelides, differentiation_steps=2); the other form is a fixed string.
  if (v.r.index() == 0)
    return str_from_utf8_lossy(fmt::format("DaeIndexReduction(pantelides, differentiation_steps={})", std::get<0>(v.r).second));
  return str_from_utf8_lossy("DaeIndexReduction(rosenfeld_groebner)");
}
const PyMethodDef kRedMethods[] = {
    method_def<&red_dae>("dae", "dae($self)\n--\n\nPantelides-reduced DAE if Pantelides succeeded; else Rosenfeld "
                                "working DAE."),
    method_def<&red_rg>("rosenfeld_groebner_result",
                        "rosenfeld_groebner_result($self)\n--\n\nThe Rosenfeld–Gröbner result, or None."),
};
const PyGetSetDef kRedGetters[] = {
    {"used_pantelides", getter_fn<&red_used_p>(), nullptr, "Whether Pantelides reduced the system.", nullptr},
    {"used_rosenfeld_groebner", getter_fn<&red_used_rg>(), nullptr,
     "Whether the Rosenfeld–Gröbner fallback produced the result.", nullptr},
};
const PyType_Slot kRedSlots[] = {{Py_tp_repr, slot<&red_repr>()}};
ItemTable kRedItems{kRedMethods, kRedGetters, {}, kRedSlots};

// --- functions --------------------------------------------------------------------

constexpr Param kDaeParams[] = {{"dae", true}};
constexpr ArgSpec kPantelidesArgs{"pantelides()", kDaeParams};

// Checks the argument, borrows the pool, runs the reduction with the GIL released and turns the
// outcome into a DAE or an exception. Unlike py_dae_index_reduce it has no second algorithm, so an
// index that is too high ends in DaeError.
PyObject* py_pantelides(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kPantelidesArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kDaeClass)) return downcast_error(a[0], "DAE"), argument_error("dae"), nullptr;
  const DaeValue& dv = PyDae::value_of(a[0]);
  Borrow borrow;
  if (!borrow.acquire(dv.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(dv.pool);
  // The lambda captures dv and pool by reference; the caller's argument tuple keeps the DAE object
  // alive meanwhile. With the GIL released, nothing inside may touch Python objects.
  auto r = without_gil([&] { return dae::pantelides(dv.d, pool); });
  // A pending Python exception wins over r, whether r holds a value or an error. Returning an
  // object while an exception is set would make CPython raise SystemError.
  if (PyErr_Occurred()) return nullptr;
  // A stop is DaeError's Stopped, raised as the refusal it carries.
  if (!r) return raise_core_error(Exc::DaeError, r.error()), nullptr;
  return wrap_dae(dv.pool, std::move(r->dae));
}

// order lacks the true flag that dae has and may be left out; the function then finds a null entry
// in a[1].
constexpr Param kReduceParams[] = {{"dae", true}, {"order"}};
constexpr ArgSpec kReduceArgs{"dae_index_reduce()", kReduceParams};

// Tries Pantelides first and falls back to prolongation only for one kind of error. Both roads end
// in the same Python class, and the variant inside it tells them apart.
PyObject* py_dae_index_reduce(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kReduceArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kDaeClass)) return downcast_error(a[0], "DAE"), argument_error("dae"), nullptr;
  // GrevLex is the default for a missing order, for None and for a name that from_name does not
  // know. The order matters only to the prolongation call; Pantelides never sees it.
  groebner::MonomialOrder order = groebner::MonomialOrder::GrevLex;
  if (a[1] != nullptr && a[1] != Py_None) {
    auto s = extract_str(a[1], "order");
    if (!s) return nullptr;
    order = groebner::MonomialOrder::from_name(*s).value_or(groebner::MonomialOrder::GrevLex);
  }
  const DaeValue& dv = PyDae::value_of(a[0]);
  Borrow borrow;
  if (!borrow.acquire(dv.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  ExprPool& pool = pool_of(dv.pool);
  auto r = without_gil([&] { return dae::pantelides(dv.d, pool); });
  if (PyErr_Occurred()) return nullptr;
  if (r) {
    // The count must be read before the DAE is moved into the pair on the next statement. A
    // reduced DAE without an index is recorded as 0 steps.
    const uint64_t steps = r->dae.index.value_or(0);
    return create_instance<PyReduction>(kDaeIndexReductionClass, dv.pool,
                                        std::pair<dae::DAE, uint64_t>{std::move(r->dae), steps});
  }
  // Only an index too high takes the prolongation road; a stop (Stopped) is
  // raised as the refusal it carries.
  if (r.error().kind() != dae::DaeError::Kind::IndexTooHigh) return raise_core_error(Exc::DaeError, r.error()), nullptr;
  // Starts again from the caller's DAE, not from anything the failed Pantelides run produced. The
  // pool borrow taken above is still held, so both attempts work under the same one.
  auto rg = without_gil([&] { return diffalg::index_reduce_by_prolongation(dv.d, pool, order); });
  if (!rg) return raise_core_error(Exc::DaeError, rg.error()), nullptr;
  return create_instance<PyReduction>(kDaeIndexReductionClass, dv.pool, std::move(*rg));
}

// Shared body of the three builders. The core function is a template argument, so each builder
// gets its own instance, and any function with this signature can be plugged in. The pool is not
// an argument: it is taken from the value expression.
template <acausal::Component (*Build)(std::string, ExprId, ExprPool&)>
PyObject* component_body(const ArgSpec& spec, const char* value_name, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(spec, args, kwargs, a)) return nullptr;
  auto name = extract_str(a[0], "name");
  if (!name) return nullptr;
  auto value = expr_argument(a[1], value_name);
  if (!value) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(value->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  acausal::Component c = Build(std::string(*name), value->id, value->core());
  // Only Build needs the ExprPool. The borrow is given up before any Python object is created, so
  // it does not span the allocations that follow.
  borrow.release();
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  // Name and counts are read while c is still whole; the create_instance call further down moves c
  // away, and reading them after it would see a moved-from component.
  Ref n = Ref::steal(str_from_utf8_lossy(c.name));
  Ref ne = Ref::steal(PyLong_FromSize_t(c.equations.size()));
  Ref np = Ref::steal(PyLong_FromSize_t(c.ports.size()));
  if (!n || !ne || !np) return nullptr;
  Ref obj = Ref::steal(create_instance<PyComponent>(kComponentClass, value->pool.get(), std::move(c)));
  if (!obj) return nullptr;
  // PyDict_SetItemString takes its own reference, so the Refs keep and later drop theirs. For a
  // resistor named R1 the dict holds name "R1", n_equations 1, n_ports 2 and the component itself.
  if (PyDict_SetItemString(dict.get(), "name", n.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "n_equations", ne.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "n_ports", np.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "component", obj.get()) < 0)
    return nullptr;
  return dict.release();
}

// The second parameter name in each table is repeated as value_name in the matching wrapper, so a
// rename has to be made in both places for errors to name the right argument.
constexpr Param kResParams[] = {{"name", true}, {"resistance", true}};
constexpr ArgSpec kResArgs{"resistor()", kResParams};
constexpr Param kCapParams[] = {{"name", true}, {"capacitance", true}};
constexpr ArgSpec kCapArgs{"capacitor()", kCapParams};
constexpr Param kSrcParams[] = {{"name", true}, {"voltage", true}};
constexpr ArgSpec kSrcArgs{"voltage_source()", kSrcParams};

// This and the two wrappers below differ only in core function, argument spec and value name; a
// further component with one value would follow the same pattern.
PyObject* py_resistor(PyObject*, PyObject* args, PyObject* kwargs) {
  return component_body<&acausal::resistor>(kResArgs, "resistance", args, kwargs);
}
PyObject* py_capacitor(PyObject*, PyObject* args, PyObject* kwargs) {
  return component_body<&acausal::capacitor>(kCapArgs, "capacitance", args, kwargs);
}
PyObject* py_voltage_source(PyObject*, PyObject* args, PyObject* kwargs) {
  return component_body<&acausal::voltage_source>(kSrcArgs, "voltage", args, kwargs);
}

}  // namespace

// Each class is registered by a pair of macros, one for its item table and one for the class, and
// both must name the same spec.
TESSARYN_PY_CLASS_ITEMS(Port, kPortClass, kPortItems);
TESSARYN_PY_CLASS(Port, kPortClass);
TESSARYN_PY_CLASS_ITEMS(Component, kComponentClass, kCompItems);
TESSARYN_PY_CLASS(Component, kComponentClass);
TESSARYN_PY_CLASS_ITEMS(AcausalSystem, kAcausalSystemClass, kSysItems);
TESSARYN_PY_CLASS(AcausalSystem, kAcausalSystemClass);
TESSARYN_PY_CLASS_ITEMS(DaeIndexReduction, kDaeIndexReductionClass, kRedItems);
TESSARYN_PY_CLASS(DaeIndexReduction, kDaeIndexReductionClass);

TESSARYN_PY_FUNCTION(pantelides, py_pantelides,
                     "pantelides(dae)\n--\n\n"
                     "Structural index reduction by Pantelides' algorithm: the reduced DAE with the differentiated "
                     "equations appended, the promoted derivative symbols among the variables and `index` the "
                     "largest number of differentiations an equation needed. Raises DaeError (a ValueError) "
                     "\"DAE is structurally inconsistent\" when no complete matching over all derivative orders "
                     "exists, \"DAE structural index too high (> 10)\" past 10 differentiations.");
TESSARYN_PY_FUNCTION(dae_index_reduce, py_dae_index_reduce, "dae_index_reduce(dae, order=None)\n--\n\n");
TESSARYN_PY_FUNCTION(resistor, py_resistor,
                     "resistor(name, resistance)\n--\n\nA resistor: ports <name>.p, <name>.n and the equation "
                     "p.v - n.v - R·p.i.");
TESSARYN_PY_FUNCTION(capacitor, py_capacitor,
                     "capacitor(name, capacitance)\n--\n\nA capacitor: C·d(vc)/dt - p.i and vc - (p.v - n.v), "
                     "with the internal voltage <name>.vc.");
TESSARYN_PY_FUNCTION(voltage_source, py_voltage_source,
                     "voltage_source(name, voltage)\n--\n\nA voltage source: p.v - n.v - V.");

}  // namespace tessaryn::lib
