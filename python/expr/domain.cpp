// The Python class Domain.
//
// The six members are class attributes made once, when the type object is
// built; reading a member always gives that one object. A member equals its
// own number (Domain.Integer == 2) and another Domain of the same member; the
// class defines equality and no hash, so members are not hashable.
#include "expr/domain.h"

#include <array>
#include <string_view>

#include "lib/registry.h"
#include "lib/py_text.h"

namespace tessaryn::lib {

constinit ClassSpec kDomainClass = {
    "Domain", nullptr,
    "Python-visible symbol domain: Real, Complex, Integer, Positive, NonNegative or NonZero.",
    nullptr, TESSARYN_INSTANCE_LAYOUT(PyDomain), nullptr,
};

namespace {

struct MemberText {
  std::string_view str;   // str(): the domain text that domain_from_python reads back
  std::string_view repr;  // repr()
};
constexpr std::array<MemberText, kDomainCount> kTexts = {{
    {"real", "Domain.Real"},
    {"complex", "Domain.Complex"},
    {"integer", "Domain.Integer"},
    {"positive", "Domain.Positive"},
    {"nonneg", "Domain.NonNegative"},
    {"nonzero", "Domain.NonZero"},
}};

template <Domain D>
PyObject* make_member() {
  return create_instance<PyDomain>(kDomainClass, D);
}

PyObject* domain_str(PyObject* self) {
  Borrow b;
  if (!b.acquire(self, kDomainClass, Borrow::kShared)) return nullptr;
  return str_from_utf8(kTexts[static_cast<int>(domain_of(self))].str);
}

PyObject* domain_repr(PyObject* self) {
  Borrow b;
  if (!b.acquire(self, kDomainClass, Borrow::kShared)) return nullptr;
  return str_from_utf8(kTexts[static_cast<int>(domain_of(self))].repr);
}

PyObject* domain_int(PyObject* self) {
  Borrow b;
  if (!b.acquire(self, kDomainClass, Borrow::kShared)) return nullptr;
  return PyLong_FromLong(static_cast<long>(domain_of(self)));
}

PyObject* domain_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  Borrow b;
  if (!b.acquire(self, kDomainClass, Borrow::kShared)) return nullptr;
  const long mine = static_cast<long>(domain_of(self));
  bool equal;
  // An integer (or anything with __index__) compares by value.
  Py_ssize_t n = -1;
  bool is_number = false;
  if (PyIndex_Check(other)) {
    n = PyNumber_AsSsize_t(other, PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred()) {
      PyErr_Clear();
    } else {
      is_number = true;
    }
  }
  if (is_number) {
    equal = n == mine;
  } else if (is_domain_object(other)) {
    Borrow ob;
    if (!ob.acquire(other, kDomainClass, Borrow::kShared)) return nullptr;
    equal = static_cast<long>(domain_of(other)) == mine;
  } else {
    Py_RETURN_NOTIMPLEMENTED;
  }
  return PyBool_FromLong((op == Py_EQ) == equal);
}

constexpr ClassAttrDef kMembers[] = {
    {"Real", &make_member<Domain::Real>},
    {"Complex", &make_member<Domain::Complex>},
    {"Integer", &make_member<Domain::Integer>},
    {"Positive", &make_member<Domain::Positive>},
    {"NonNegative", &make_member<Domain::NonNegative>},
    {"NonZero", &make_member<Domain::NonZero>},
};
const PyType_Slot kDomainSlots[] = {
    {Py_tp_str, slot<&domain_str>()},
    {Py_tp_repr, slot<&domain_repr>()},
    {Py_nb_int, slot<&domain_int>()},
    {Py_tp_richcompare, slot<&domain_richcompare>()},
};
ItemTable kDomainItems{{}, {}, kMembers, kDomainSlots};

}  // namespace

TESSARYN_PY_CLASS_ITEMS(domain, kDomainClass, kDomainItems);
TESSARYN_PY_CLASS(Domain, kDomainClass);

}  // namespace tessaryn::lib
