// Event, HybridODE, SensitivitySystem and OdeTrajectory, and the ODE entry
// points: ode_integrate_rk4, ode_integrate_rk45, sensitivity_system,
// adjoint_system and lower_to_first_order.
#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "budget/budget.h"
#include "expr/args.h"
#include "ode/ode_class.h"
#include "kernel/display.h"
#include "lib/errors.h"
#include "lib/registry.h"
#include "ode/integrate_rk.h"
#include "ode/sensitivity.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

namespace {

using EventRecord = ode::Event;
// Gives Python the event, hybrid, sensitivity and trajectory objects, and the functions that
// integrate or transform an ODE. Each value type wraps one core record; those that store
// expression ids also hold the pool these ids belong to. An entry point converts its arguments,
// makes sure that all expressions share one pool, borrows the pool and then runs the core routine
// with the GIL released. The core result is wrapped as a new object, or its error is raised as a
// Python exception. Objects are not altered after creation, except for the direction of an event.
struct EventValue : PoolHold {
  EventRecord e;
  EventValue(PyObject* p, EventRecord r) : PoolHold(p), e(std::move(r)) {}
};
// The model owns copies of the ODE and of its events, so the one pool held here must be valid for
// the ids of both.
struct HybridValue : PoolHold {
  ode::HybridODE model;
  HybridValue(PyObject* p, ode::HybridODE m) : PoolHold(p), model(std::move(m)) {}
};
// The extended system inside the record uses ids of the input ODE's pool, so that same pool is
// held here.
struct SensValue : PoolHold {
  sensitivity::SensitivitySystem s;
  SensValue(PyObject* p, sensitivity::SensitivitySystem x) : PoolHold(p), s(std::move(x)) {}
};
// A trajectory consists of plain numbers. It holds no pool, and its accessors need no borrow.
struct TrajValue {
  numeric::OdeTrajectory tr;
  explicit TrajValue(numeric::OdeTrajectory t) : tr(std::move(t)) {}
};
using PyEvent = Instance<EventValue>;
using PyHybrid = Instance<HybridValue>;
using PySens = Instance<SensValue>;
using PyTraj = Instance<TrajValue>;

}  // namespace

constinit ClassSpec kEventClass = {"Event", nullptr, "", nullptr, TESSARYN_INSTANCE_LAYOUT(PyEvent), nullptr};
constinit ClassSpec kHybridOdeClass = {"HybridODE", nullptr,
                                       "Ordinary differential equation system with discrete events.\n\n"
                                       "An ODE with a list of guarded events (HybridODE.new(ode), add_event).",
                                       nullptr,
                                       TESSARYN_INSTANCE_LAYOUT(PyHybrid), nullptr};
// No constructor is listed for this class; instances come from sensitivity_system().
constinit ClassSpec kSensitivitySystemClass = {
    "SensitivitySystem", nullptr, "", nullptr,
    TESSARYN_INSTANCE_LAYOUT(PySens), nullptr};
// No constructor is listed here either: instances are made by run_integrator from a finished run.
constinit ClassSpec kOdeTrajectoryClass = {"OdeTrajectory", nullptr,
                                           "Sampled ODE trajectory returned by :func:`ode_integrate_rk4` and\n"
                                           ":func:`ode_integrate_rk45`: the accepted time points and states.",
                                           nullptr,
                                           TESSARYN_INSTANCE_LAYOUT(PyTraj), nullptr};

namespace {

// --- Event --------------------------------------------------------------------

constexpr Param kEventParams[] = {{"name", true}, {"condition", true}, {"reset_map", true}};
constexpr ArgSpec kEventArgs{"Event.new()", kEventParams};

// Builds an event in two stages: first every argument is converted and kept together with its
// pool, then, once the pools are known to agree, the bare ids are copied into the record. The
// direction is left at the record's default; rising() and falling() set it afterwards.
PyObject* event_new(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kEventArgs, args, kwargs, a)) return nullptr;
  auto name = extract_str(a[0], "name");
  if (!name) return nullptr;
  auto cond = expr_argument(a[1], "condition");
  if (!cond) return nullptr;
  // A str is itself a sequence, so PySequence_Fast would accept it. This test gives a message
  // about the whole argument instead of a complaint about its first character.
  if (PyUnicode_Check(a[2])) {
    PyErr_SetString(PyExc_TypeError, "argument 'reset_map': expected a sequence of (Expr, Expr) pairs, not str");
    return nullptr;
  }
  // For a list or tuple this returns the object itself with a new reference; other iterables are
  // first read into a list. The GET_SIZE and GET_ITEM macros below are valid only on such a
  // result.
  Ref seq = Ref::steal(PySequence_Fast(a[2], "reset_map must be a sequence of (Expr, Expr) pairs"));
  if (!seq) return argument_error("reset_map"), nullptr;
  // The number of pairs is not capped: the read, the pool check and the
  // copy into the record poll (conversion_may_go_on).
  std::vector<std::pair<ExprRef, ExprRef>> pairs;
  const Py_ssize_t m = PySequence_Fast_GET_SIZE(seq.get());
  pairs.reserve(static_cast<std::size_t>(m));
  for (Py_ssize_t i = 0; i < m; ++i) {
    // The item is a borrowed reference, owned by seq. What is kept from it goes into pairs as
    // ExprRef values.
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!conversion_may_go_on()) return nullptr;
    // Subclasses of tuple pass this test, but a two-element list such as [v, w] is refused.
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
      PyErr_SetString(PyExc_TypeError, "argument 'reset_map': each entry must be a 2-tuple (Expr, Expr)");
      return nullptr;
    }
    auto v = expr_argument(PyTuple_GET_ITEM(item, 0), "reset_map");
    if (!v) return nullptr;
    auto w = expr_argument(PyTuple_GET_ITEM(item, 1), "reset_map");
    if (!w) return nullptr;
    pairs.emplace_back(std::move(*v), std::move(*w));
  }
  // Guard, variables and new values are stored as bare ids next to a single pool, so each of them
  // has to be visited before finish() decides. After that any of their pools would do, and the
  // guard's is used.
  PoolCheck check("Event");
  check.visit("condition", cond->pool.get());
  for (const auto& [v, w] : pairs) {
    if (!conversion_may_go_on()) return nullptr;
    check.visit("reset_map", v.pool.get());
    check.visit("reset_map", w.pool.get());
  }
  if (!check.finish()) return nullptr;
  EventRecord r;
  r.name = std::string(*name);
  r.condition = cond->id;
  r.reset_map.reserve(pairs.size());
  for (const auto& [v, w] : pairs) r.reset_map.emplace_back(v.id, w.id);
  return create_instance<PyEvent>(kEventClass, cond->pool.get(), std::move(r));
}

// Changes the event in place and returns None, so calls cannot be chained. The exclusive borrow is
// needed because this writes to an existing object. A hybrid system that already received the
// event holds its own copy and keeps the old direction.
PyObject* set_direction(PyObject* self, int8_t d) {
  Borrow b;
  if (!b.acquire(self, kEventClass, Borrow::kExclusive)) return nullptr;
  PyEvent::value_of(self).e.direction = d;
  Py_RETURN_NONE;
}
PyObject* event_rising(PyObject* self, PyObject*) { return set_direction(self, 1); }
PyObject* event_falling(PyObject* self, PyObject*) { return set_direction(self, -1); }
// The direction prints as a number, for example Event(name='hit', direction=-1) after falling().
PyObject* event_repr(PyObject* self) {
  if (!check_instance(self, kEventClass)) return nullptr;
  const EventRecord& e = PyEvent::value_of(self).e;
  return str_from_utf8_lossy(fmt::format("Event(name='{}', direction={})", e.name, static_cast<int>(e.direction)));
}

const PyMethodDef kEventMethods[] = {
    method_def<&event_new>("new", "new(name, condition, reset_map)\n--\n\nAn event with guard `condition` and the "
                                  "reset pairs (variable, new value); direction 0 (either).",
                           METH_STATIC),
    method_def<&event_rising>("rising", "rising($self)\n--\n\nFire only when the guard crosses upwards."),
    method_def<&event_falling>("falling", "falling($self)\n--\n\nFire only when the guard crosses downwards."),
};
// There is no Py_tp_new slot here, unlike for ODE: Python code obtains an event through the static
// method new().
const PyType_Slot kEventSlots[] = {{Py_tp_repr, slot<&event_repr>()}};
ItemTable kEventItems{kEventMethods, {}, {}, kEventSlots};

// --- HybridODE ----------------------------------------------------------------

constexpr Param kHybridParams[] = {{"ode", true}};
constexpr ArgSpec kHybridArgs{"HybridODE.new()", kHybridParams};

PyObject* hybrid_new(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kHybridArgs, args, kwargs, a)) return nullptr;
  // downcast_error raises the type error, and argument_error then runs with that error already
  // set, as it does after a failed PySequence_Fast. Keep this order.
  if (!is_instance(a[0], kOdeClass)) return downcast_error(a[0], "ODE"), argument_error("ode"), nullptr;
  const OdeValue& o = PyOde::value_of(a[0]);
  // The record is copied out of the ODE object, and the event list starts empty. The new object
  // shares only the pool with its source.
  return create_instance<PyHybrid>(kHybridOdeClass, o.pool, ode::HybridODE{o.record, {}});
}

constexpr Param kAddEventParams[] = {{"event", true}};
constexpr ArgSpec kAddEventArgs{"HybridODE.add_event()", kAddEventParams};

PyObject* hybrid_add_event(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (!check_instance(self, kHybridOdeClass)) return nullptr;
  Args a;
  if (!extract_arguments(kAddEventArgs, args, kwargs, a)) return nullptr;
  if (!is_instance(a[0], kEventClass)) return downcast_error(a[0], "Event"), argument_error("event"), nullptr;
  const HybridValue& h = PyHybrid::value_of(self);
  const EventValue& ev = PyEvent::value_of(a[0]);
  // The event's ids are about to be stored beside the system's ids under one pool. An event from
  // another pool would make them name unrelated expressions, so it is refused first.
  if (!check_same_pool("HybridODE.add_event", {{"self.pool", h.pool}, {"event", ev.pool}})) return nullptr;
  // A new model from copies of the ODE and the events; `self` is unchanged.
  return create_instance<PyHybrid>(kHybridOdeClass, h.pool, ode::HybridODE::with_event(h.model, ev.e));
}

PyObject* hybrid_n_events(PyObject* self, void*) {
  if (!check_instance(self, kHybridOdeClass)) return nullptr;
  return PyLong_FromSize_t(PyHybrid::value_of(self).model.events.size());
}
PyObject* hybrid_guards(PyObject* self, PyObject*) {
  if (!check_instance(self, kHybridOdeClass)) return nullptr;
  const HybridValue& h = PyHybrid::value_of(self);
  return wrap_expr_list(h.pool, h.model.guards());
}
// Prints the equations and then one line per event. Turning ids into text reads the pool, hence
// the shared borrow for the whole method.
PyObject* hybrid_repr(PyObject* self) {
  if (!check_instance(self, kHybridOdeClass)) return nullptr;
  const HybridValue& h = PyHybrid::value_of(self);
  Borrow borrow;
  if (!borrow.acquire(h.pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(h.pool);
  std::string s = "Continuous dynamics:\n" + h.model.ode.fmt_equations(pool);
  if (!h.model.events.empty()) {
    s += "\nEvents:";
    for (const EventRecord& e : h.model.events) {
      // Any positive direction prints as upward and any negative one as downward; zero means
      // either way.
      const char* arrow = e.direction > 0 ? "↑" : e.direction < 0 ? "↓" : "↕";
      std::string resets;
      // With symbols x, v and w, a falling event 'hit' with guard x and the one pair (v, w) gives:
      // event 'hit' ↓ [x]: v := w. Further pairs follow after a comma.
      for (const auto& [v, w] : e.reset_map) {
        if (!resets.empty()) resets += ", ";
        resets += to_plain_string(pool, v) + " := " + to_plain_string(pool, w);
      }
      if (resets.empty()) resets = "no reset";
      s += fmt::format("\n  event '{}' {} [{}]: {}", e.name, arrow, to_plain_string(pool, e.condition), resets);
    }
  }
  return str_from_utf8_lossy(s);
}

const PyMethodDef kHybridMethods[] = {
    method_def<&hybrid_new>("new", "new(ode)\n--\n\nA hybrid system with the dynamics of `ode` and no events.",
                            METH_STATIC),
    method_def<&hybrid_add_event>("add_event",
                                  "add_event($self, event)\n--\n\nA copy with a copy of `event` appended."),
    method_def<&hybrid_guards>("guards", "guards($self)\n--\n\nThe guard expressions, in event order."),
};
const PyGetSetDef kHybridGetters[] = {
    {"n_events", getter_fn<&hybrid_n_events>(), nullptr, "Number of registered discrete events.", nullptr},
};
const PyType_Slot kHybridSlots[] = {{Py_tp_repr, slot<&hybrid_repr>()}};
ItemTable kHybridItems{kHybridMethods, kHybridGetters, {}, kHybridSlots};

// --- SensitivitySystem ----------------------------------------------------------

PyObject* sens_extended(PyObject* self, void*) {
  if (!check_instance(self, kSensitivitySystemClass)) return nullptr;
  const SensValue& s = PySens::value_of(self);
  return create_instance<PyOde>(kOdeClass, s.pool, s.s.extended_ode);
}
// This counts the states of the input model, not those of the extended one. With 2 states and 3
// parameters the extended system has 2 + 2*3 = 8 states, while this stays 2.
PyObject* sens_dim(PyObject* self, void*) {
  if (!check_instance(self, kSensitivitySystemClass)) return nullptr;
  return PyLong_FromSize_t(PySens::value_of(self).s.original_dim);
}
PyObject* sens_np(PyObject* self, void*) {
  if (!check_instance(self, kSensitivitySystemClass)) return nullptr;
  return PyLong_FromSize_t(PySens::value_of(self).s.n_params);
}
PyObject* sens_repr(PyObject* self) {
  if (!check_instance(self, kSensitivitySystemClass)) return nullptr;
  const auto& s = PySens::value_of(self).s;
  return str_from_utf8_lossy(fmt::format("SensitivitySystem(dim={}, n_params={})", s.original_dim, s.n_params));
}
const PyGetSetDef kSensGetters[] = {
    {"extended_ode", getter_fn<&sens_extended>(), nullptr,
     "The states followed by the sensitivities, as a new ODE.", nullptr},
    {"original_dim", getter_fn<&sens_dim>(), nullptr, "Number of state variables of the input model.", nullptr},
    {"n_params", getter_fn<&sens_np>(), nullptr, "Number of parameters.", nullptr},
};
const PyType_Slot kSensSlots[] = {{Py_tp_repr, slot<&sens_repr>()}};
ItemTable kSensItems{{}, kSensGetters, {}, kSensSlots};

// --- OdeTrajectory ----------------------------------------------------------------

const numeric::OdeTrajectory& traj(PyObject* self) { return PyTraj::value_of(self).tr; }

// Copies the numbers into a new Python list and returns an owned reference, or nullptr with an
// exception set.
PyObject* float_list(std::span<const double> v) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(v.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < v.size(); ++i) {
    PyObject* f = PyFloat_FromDouble(v[i]);
    if (!f) return nullptr;
    // PyList_SET_ITEM takes over the reference to f, so f must not be released here. If a later
    // float fails, the Ref frees the partly filled list; slots not yet set are null, which list
    // destruction accepts.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), f);
  }
  return list.release();
}

PyObject* traj_t(PyObject* self, void*) {
  if (!check_instance(self, kOdeTrajectoryClass)) return nullptr;
  return float_list(traj(self).t);
}
// Builds one inner list per time point, so 3 points of a system with 2 states give 3 lists of 2
// floats. The whole trajectory is copied on every read; keep the result when it is used in a loop.
PyObject* traj_y(PyObject* self, void*) {
  if (!check_instance(self, kOdeTrajectoryClass)) return nullptr;
  const auto& tr = traj(self);
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(tr.size())));
  if (!list) return nullptr;
  for (std::size_t k = 0; k < tr.size(); ++k) {
    PyObject* row = float_list(tr.state(k));
    if (!row) return nullptr;
    // The outer list takes over the row, as float_list does with its floats.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), row);
  }
  return list.release();
}
PyObject* traj_t_final(PyObject* self, void*) {
  if (!check_instance(self, kOdeTrajectoryClass)) return nullptr;
  const auto& tr = traj(self);
  if (tr.t.empty()) Py_RETURN_NONE;
  return PyFloat_FromDouble(tr.t.back());
}
PyObject* traj_y_final(PyObject* self, PyObject*) {
  if (!check_instance(self, kOdeTrajectoryClass)) return nullptr;
  const auto& tr = traj(self);
  // This test must come before size() - 1: the size is unsigned, and for an empty trajectory the
  // subtraction would wrap to a huge index.
  if (tr.t.empty()) Py_RETURN_NONE;
  return float_list(tr.state(tr.size() - 1));
}
// A length slot reports failure with -1 and an exception set, not with a null pointer. As no truth
// slot is listed for the class, this length also makes an empty trajectory false in a Python
// condition.
Py_ssize_t traj_len(PyObject* self) {
  if (!check_instance(self, kOdeTrajectoryClass)) return -1;
  return static_cast<Py_ssize_t>(traj(self).size());
}
PyObject* traj_repr(PyObject* self) {
  if (!check_instance(self, kOdeTrajectoryClass)) return nullptr;
  const auto& tr = traj(self);
  std::string last = "None";
  if (!tr.t.empty()) {
    // Format 'r' gives the shortest digits that read back as the same double, and the flag adds
    // ".0" to whole numbers: a final time of 10 prints as Some(10.0). The buffer belongs to the
    // caller and has to go back through PyMem_Free.
    char* r = PyOS_double_to_string(tr.t.back(), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (!r) return nullptr;
    last = std::string("Some(") + r + ")";
    PyMem_Free(r);
  }
  // The value shown as steps is the number of stored points, so the starting point is counted too.
  return str_from_utf8_lossy(fmt::format("OdeTrajectory(steps={}, t_final={})", tr.size(), last));
}
const PyMethodDef kTrajMethods[] = {
    method_def<&traj_y_final>("y_final", "y_final($self)\n--\n\nThe last state vector, or None when empty."),
};
const PyGetSetDef kTrajGetters[] = {
    {"t", getter_fn<&traj_t>(), nullptr, "All time points.", nullptr},
    {"y", getter_fn<&traj_y>(), nullptr, "The state at each time point.", nullptr},
    {"t_final", getter_fn<&traj_t_final>(), nullptr,
     "The final time point, or ``None`` for an empty trajectory.", nullptr},
};
const PyType_Slot kTrajSlots[] = {{Py_tp_repr, slot<&traj_repr>()}, {Py_sq_length, slot<&traj_len>()}};
ItemTable kTrajItems{kTrajMethods, kTrajGetters, {}, kTrajSlots};

// --- integrators --------------------------------------------------------------------

// A budget stop is BudgetExceededError with the stop the error carries;
// every other failure is OdeError.
std::optional<std::vector<double>> float_sequence(PyObject* obj, const char* name) {
  // Both types are sequences and would get past PySequence_Fast. A bytes object would even yield
  // integers, so its raw byte values could be taken for a state vector.
  if (PyUnicode_Check(obj) || PyBytes_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "argument '%s': expected a sequence of floats, not str", name);
    return std::nullopt;
  }
  Ref seq = Ref::steal(PySequence_Fast(obj, "expected a sequence of floats"));
  if (!seq) return argument_error(name), std::nullopt;
  // The length is not capped before it is read (the integrator checks it
  // against the states): the read polls (conversion_may_go_on).
  std::vector<double> out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!conversion_may_go_on()) return std::nullopt;
    auto v = extract_f64(PySequence_Fast_GET_ITEM(seq.get(), i), name);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// Holds the four arguments that both integrators share. The ode pointer refers into the caller's
// argument object and owns nothing, so this struct must not outlive the call.
struct IntegrateCommon {
  const OdeValue* ode = nullptr;
  std::vector<double> y0;
  double t0 = 0, t1 = 0;
};

// Reads slots 0 to 3, so a parameter table used with it must begin with ode, y0, t_start, t_end in
// that order. On false an exception is set and c may be partly filled; callers return at once.
bool common_args(const Args& a, IntegrateCommon& c) {
  if (!is_instance(a[0], kOdeClass)) return downcast_error(a[0], "ODE"), argument_error("ode"), false;
  c.ode = &PyOde::value_of(a[0]);
  auto y0 = float_sequence(a[1], "y0");
  if (!y0) return false;
  c.y0 = std::move(*y0);
  auto t0 = extract_f64(a[2], "t_start");
  if (!t0) return false;
  auto t1 = extract_f64(a[3], "t_end");
  if (!t1) return false;
  c.t0 = *t0;
  c.t1 = *t1;
  return true;
}

// Common tail of both integrators. The callable gets the model and the pool and returns a
// trajectory or a core error. It runs without the GIL, so it must not touch Python objects; the
// lambdas passed in use plain C++ values only.
template <class Run>
PyObject* run_integrator(const IntegrateCommon& c, Run&& run) {
  // The borrow is a local of this function, so it covers the whole run. That matters because other
  // Python threads can execute while the GIL is released and the pool is still being read.
  Borrow borrow;
  if (!borrow.acquire(c.ode->pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const ExprPool& pool = pool_of(c.ode->pool);
  // The model is copied while the GIL is still held, so the run works on a local record and not on
  // one inside a Python object.
  const ode::ODE model = c.ode->record;
  auto r = without_gil([&] { return run(model, pool); });
  if (!r) return raise_core_error(Exc::OdeError, r.error()), nullptr;
  return create_instance<PyTraj>(kOdeTrajectoryClass, std::move(*r));
}

constexpr Param kRk4Params[] = {{"ode", true}, {"y0", true}, {"t_start", true}, {"t_end", true}, {"h"},
                                {"max_steps"}};
constexpr ArgSpec kRk4Args{"ode_integrate_rk4()", kRk4Params};

PyObject* py_rk4(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRk4Args, args, kwargs, a)) return nullptr;
  IntegrateCommon c;
  if (!common_args(a, c)) return nullptr;
  numeric::Rk4Options o;
  // An omitted optional argument leaves a null slot, and then the default in the options struct
  // stays in force. The same holds for max_steps and for the options of py_rk45.
  if (a[4] != nullptr) {
    auto h = extract_f64(a[4], "h");
    if (!h) return nullptr;
    o.h = *h;
  }
  if (a[5] != nullptr) {
    auto m = extract_u64(a[5], "max_steps");
    if (!m) return nullptr;
    o.max_steps = *m;
  }
  return run_integrator(c, [&](const ode::ODE& model, const ExprPool& pool) {
    return numeric::rk4(model, c.y0, o, pool, c.t0, c.t1);
  });
}

constexpr Param kRk45Params[] = {{"ode", true}, {"y0", true}, {"t_start", true}, {"t_end", true},
                                 {"h_init"},    {"h_min"},    {"h_max"},         {"rtol"},
                                 {"atol"},      {"max_steps"}};
constexpr ArgSpec kRk45Args{"ode_integrate_rk45()", kRk45Params};

PyObject* py_rk45(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kRk45Args, args, kwargs, a)) return nullptr;
  IntegrateCommon c;
  if (!common_args(a, c)) return nullptr;
  numeric::Rk45Options o;
  // The order must match entries 4 to 8 of kRk45Params, since the loop pairs them by position. For
  // i = 3 it reads a[7], reports errors under the name rtol and writes o.rtol. Inserting a
  // parameter means changing both lists and the index of max_steps.
  double* fields[] = {&o.h_init, &o.h_min, &o.h_max, &o.rtol, &o.atol};
  for (std::size_t i = 0; i < 5; ++i) {
    if (a[4 + i] == nullptr) continue;
    auto v = extract_f64(a[4 + i], kRk45Params[4 + i].name);
    if (!v) return nullptr;
    *fields[i] = *v;
  }
  // max_steps is handled outside the loop because it is an unsigned integer, not a double.
  if (a[9] != nullptr) {
    auto m = extract_u64(a[9], "max_steps");
    if (!m) return nullptr;
    o.max_steps = *m;
  }
  return run_integrator(c, [&](const ode::ODE& model, const ExprPool& pool) {
    return numeric::rk45(model, c.y0, o, pool, c.t0, c.t1);
  });
}

// --- sensitivity, adjoint, lowering ------------------------------------------------

struct OdeAndList {
  const OdeValue* ode = nullptr;
  std::vector<ExprId> ids;
};

// Expects the ODE in slot 0 and the expression list in slot 1. The names op and list_name let both
// callers share the code and still report their own wording.
bool ode_and_list(const char* op, const char* list_name, PyObject* const* a, OdeAndList& out) {
  if (!is_instance(a[0], kOdeClass)) return downcast_error(a[0], "ODE"), argument_error("ode"), false;
  out.ode = &PyOde::value_of(a[0]);
  auto items = expr_items_argument(a[1], list_name);
  if (!items) return false;
  PoolCheck check(op);
  check.visit("ode", out.ode->pool);
  // The ids are written to out before the verdict of finish(), so they may be used only when the
  // function returns true.
  out.ids = visit_expr_items(check, list_name, items->items);
  return check.finish();
}

constexpr Param kSensParams[] = {{"ode", true}, {"params", true}};
constexpr ArgSpec kSensArgs{"sensitivity_system()", kSensParams};

PyObject* py_sensitivity_system(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kSensArgs, args, kwargs, a)) return nullptr;
  OdeAndList in;
  if (!ode_and_list("sensitivity_system", "params", a.slot.data(), in)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(in.ode->pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  // This is a reference into the ODE object, not a copy. It is read while the GIL is released,
  // which relies on ODE methods changing only copies of a record; a method that edits one in place
  // would break this.
  const auto& record = in.ode->record;
  ExprPool& pool = pool_of(in.ode->pool);
  auto r = without_gil([&] { return sensitivity::sensitivity_system(record, in.ids, pool); });
  // A pending Python exception is looked at before the result. It wins over a core error, which
  // would otherwise replace it, and it must not be left set behind a successful return.
  if (PyErr_Occurred()) return nullptr;
  if (!r) return raise_core_error(Exc::OdeError, r.error()), nullptr;
  return create_instance<PySens>(kSensitivitySystemClass, in.ode->pool, std::move(*r));
}

constexpr Param kAdjParams[] = {{"ode", true}, {"objective_grad", true}};
constexpr ArgSpec kAdjArgs{"adjoint_system()", kAdjParams};

PyObject* py_adjoint_system(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kAdjArgs, args, kwargs, a)) return nullptr;
  OdeAndList in;
  if (!ode_and_list("adjoint_system", "objective_grad", a.slot.data(), in)) return nullptr;
  Borrow borrow;
  if (!borrow.acquire(in.ode->pool, kExprPoolClass, Borrow::kShared)) return nullptr;
  const auto& record = in.ode->record;
  ExprPool& pool = pool_of(in.ode->pool);
  auto r = without_gil([&] { return sensitivity::adjoint_system(record, in.ids, pool); });
  if (PyErr_Occurred()) return nullptr;
  if (!r) return raise_core_error(Exc::OdeError, r.error()), nullptr;
  // Only the adjoint system is moved out of the result and wrapped; the result object itself ends
  // with this call.
  return create_instance<PyOde>(kOdeClass, in.ode->pool, std::move(r->adjoint_ode));
}

constexpr Param kLowerParams[] = {{"var", true}, {"rhs", true}, {"order", true}, {"time_var", true}};
constexpr ArgSpec kLowerArgs{"lower_to_first_order()", kLowerParams};

// Replaces one equation of higher order by a chain of first-order ones. For x'' = -4x with order 2
// the states are x and x_1, with x' = x_1 and x_1' = -4x.
PyObject* py_lower_to_first_order(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kLowerArgs, args, kwargs, a)) return nullptr;
  auto var = expr_argument(a[0], "var");
  if (!var) return nullptr;
  auto rhs = expr_argument(a[1], "rhs");
  if (!rhs) return nullptr;
  auto order = extract_u64(a[2], "order");
  if (!order) return nullptr;
  auto t = expr_argument(a[3], "time_var");
  if (!t) return nullptr;
  if (!check_same_pool("lower_to_first_order",
                       {{"var", var->pool.get()}, {"rhs", rhs->pool.get()}, {"time_var", t->pool.get()}}))
    return nullptr;
  // Every state is a symbol of its own: refuse what the budget would not let
  // the lists hold. A refusal of the frame's byte limit is that stop; an
  // order past the largest dense size is too large under any budget.
  if (*order > 1) {
    // Three outcomes: an error is a budget stop and is raised as such, false means an order that
    // is too large and gives ValueError, and true lets the call go on. Asking before the lists are
    // built keeps a huge order from allocating memory first.
    const std::expected<bool, budget::BudgetError> admitted = budget::admit_terms_or_stop(*order);
    if (!admitted) return raise_carried_budget_stop(admitted.error()), nullptr;
    if (!*admitted) {
      PyErr_SetString(PyExc_ValueError, "lower_to_first_order: order too large for the memory budget");
      return nullptr;
    }
  }
  Borrow borrow;
  if (!borrow.acquire(var->pool.get(), kExprPoolClass, Borrow::kShared)) return nullptr;
  // Plain copies of the ids and the order are taken so that the lambda, which runs without the
  // GIL, does not use the ExprRef objects, whose pool members refer to Python objects.
  const ExprId vid = var->id, rid = rhs->id, tid = t->id;
  const uint64_t n = *order;
  ExprPool& pool = var->core();
  auto r = without_gil([&] { return ode::ODE::lower_to_first_order(vid, rid, n, tid, pool); });
  if (!r) return raise_core_error(Exc::OdeError, r.error()), nullptr;
  return create_instance<PyOde>(kOdeClass, var->pool.get(), std::move(*r));
}

}  // namespace

TESSARYN_PY_CLASS_ITEMS(Event, kEventClass, kEventItems);
TESSARYN_PY_CLASS(Event, kEventClass);
TESSARYN_PY_CLASS_ITEMS(HybridODE, kHybridOdeClass, kHybridItems);
TESSARYN_PY_CLASS(HybridODE, kHybridOdeClass);
TESSARYN_PY_CLASS_ITEMS(SensitivitySystem, kSensitivitySystemClass, kSensItems);
TESSARYN_PY_CLASS(SensitivitySystem, kSensitivitySystemClass);
TESSARYN_PY_CLASS_ITEMS(OdeTrajectory, kOdeTrajectoryClass, kTrajItems);
TESSARYN_PY_CLASS(OdeTrajectory, kOdeTrajectoryClass);

// The text before the "--" line is what CPython shows as the signature. Its defaults are only
// text: the values in force come from Rk4Options, so a change there must be repeated here.
TESSARYN_PY_FUNCTION(ode_integrate_rk4, py_rk4,
                     "ode_integrate_rk4(ode, y0, t_start, t_end, h=0.01, max_steps=1000000)\n--\n\n"
                     "Classical fixed-step fourth-order Runge–Kutta (experimental). The trajectory starts "
                     "with (t_start, y0); each step is the smaller of h and the distance to t_end. A step h that "
                     "is not positive and finite raises OdeError E-ODE-027.");
// The defaults in this signature must likewise agree with Rk45Options, and the parameter names
// with kRk45Params.
TESSARYN_PY_FUNCTION(ode_integrate_rk45, py_rk45,
                     "ode_integrate_rk45(ode, y0, t_start, t_end, h_init=0.01, h_min=1e-12, h_max=1.0, rtol=1e-6, "
                     "atol=1e-9, max_steps=1000000)\n--\n\n"
                     "Adaptive Dormand–Prince 5(4) (experimental); the trajectory holds the initial point "
                     "and every accepted step. A rejected step whose next size would fall below h_min raises "
                     "E-ODE-021; h_min > h_max or non-positive steps raise E-ODE-027.");
// For x' = -p*x with the parameter p, the matrix J is -p and ∂f/∂p is -x, so the added equation is
// S' = -p*S - x.
TESSARYN_PY_FUNCTION(sensitivity_system, py_sensitivity_system,
                     "sensitivity_system(ode, params)\n--\n\n"
                     "The forward sensitivity system: the states, then per parameter the sensitivities dS_<x>_<p> "
                     "with S' = J·S + ∂f/∂p.");
// For x' = a*x the matrix J is a, so the costate equation is λ' = -a*λ.
TESSARYN_PY_FUNCTION(adjoint_system, py_adjoint_system,
                     "adjoint_system(ode, objective_grad)\n--\n\n"
                     "The adjoint system λ' = −Jᵀλ with costates lambda_<x> and initial conditions from "
                     "objective_grad.");
TESSARYN_PY_FUNCTION(lower_to_first_order, py_lower_to_first_order,
                     "lower_to_first_order(var, rhs, order, time_var)\n--\n\n"
                     "The first-order system of var^(order) = rhs, with states x, x_1, ..., x_{order-1}; "
                     "for example x'' = -4x with order 2 gives a model of order 2.");

}  // namespace tessaryn::lib
