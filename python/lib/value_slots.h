// Slot functions of value classes, built from the value's own text,
// equality and hash.
//
// Most classes that wrap one C++ value give it the same few slots: str and
// repr are a text of the value (the repr often the text inside "Name(...)"),
// == and != compare two values of the class, and the hash is a hash of the
// value. `ValueSlots<Spec, Value>` makes those slot functions for the class
// `Spec`, whose instances' value `Value(self)` returns (the class's accessor,
// or `&PyThing::value_of`), and the type-slot entries that register them:
//
//   using PlaceSlots = ValueSlots<kPlaceClass, &plc>;
//   const PyType_Slot kPlaceSlots[] = {
//       PlaceSlots::str<&Place::fmt>(),                    // str(p) == p.fmt()
//       PlaceSlots::repr_in<"Place(", &Place::fmt>(),      // "Place(" + p.fmt() + ")"
//       PlaceSlots::bytes_hash<&place_hash_bytes>(),       // SipHash of the canonical bytes
//       PlaceSlots::equality<>(),                          // ==/!= by operator==
//   };
//
// - A text function is anything std::invoke can call with the value (a const
//   member function, a free function) that yields a std::string or a
//   std::string_view; the str is made strictly (TextForm::kStrict, the
//   default) or lossily (TextForm::kLossy) as in lib/py_text.h.
// - equality<Eq>() answers == and != with `Eq(a, b)` (operator== when Eq is
//   left out) and NotImplemented for the ordering operators. When the other
//   operand is not an instance of the class the answer is NotImplemented
//   (OtherOperand::kNotImplemented, the default), or "not equal"
//   (OtherOperand::kUnequal) for classes that have always answered so.
// - hash<Fn>() hashes to Fn(value) (an integer, cast to Py_hash_t);
//   bytes_hash<Fn>() to SipHash-1-3 (zero keys, the function CPython hashes
//   str and bytes with) of the bytes Fn(value) returns. Either maps -1, the
//   error value, to -2. Values that compare equal must give equal hashes;
//   unhashable classes keep {Py_tp_hash, PyObject_HashNotImplemented}.
// - Every slot function runs under the call guard (slot<&fn>()), and the
//   text and hash slots first check that the receiver is an instance.
// A slot that does more than this (orders values, compares across classes or
// pools, formats further data) is written by hand.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "lib/py_text.h"
#include "lib/registry.h"
#include "lib/siphash.h"
#include "lib/types.h"

namespace tessaryn::lib {

// A fixed text as a template argument: the "Place(" and ")" around a repr.
template <std::size_t N>
struct SlotText {
  char text[N]{};
  constexpr SlotText(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

enum class TextForm { kStrict, kLossy };
enum class OtherOperand { kNotImplemented, kUnequal };

template <ClassSpec& Spec, auto Value>
struct ValueSlots {
  // --- slot functions ---------------------------------------------------------------

  // str of Text(value).
  template <auto Text, TextForm Form = TextForm::kStrict>
  static PyObject* text_fn(PyObject* self) {
    if (!check_instance(self, Spec)) return nullptr;
    return make_str<Form>(std::invoke(Text, Value(self)));
  }

  // str of Open + Text(value) + Close.
  template <SlotText Open, auto Text, SlotText Close = ")", TextForm Form = TextForm::kStrict>
  static PyObject* text_in_fn(PyObject* self) {
    if (!check_instance(self, Spec)) return nullptr;
    std::string s(Open.view());
    s += std::invoke(Text, Value(self));
    s += Close.view();
    return make_str<Form>(s);
  }

  template <auto Eq = nullptr, OtherOperand Other = OtherOperand::kNotImplemented>
  static PyObject* equality_fn(PyObject* self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    if (!is_instance(self, Spec)) Py_RETURN_NOTIMPLEMENTED;
    bool equal = false;
    if (is_instance(other, Spec)) {
      if constexpr (std::is_null_pointer_v<decltype(Eq)>) {
        equal = Value(self) == Value(other);
      } else {
        equal = std::invoke(Eq, Value(self), Value(other));
      }
    } else if constexpr (Other == OtherOperand::kNotImplemented) {
      Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
  }

  template <auto Fn>
  static Py_hash_t hash_fn(PyObject* self) {
    if (!check_instance(self, Spec)) return -1;
    return finish_hash(static_cast<Py_hash_t>(std::invoke(Fn, Value(self))));
  }

  template <auto Fn>
  static Py_hash_t bytes_hash_fn(PyObject* self) {
    if (!check_instance(self, Spec)) return -1;
    const std::string bytes = std::invoke(Fn, Value(self));
    return finish_hash(static_cast<Py_hash_t>(
        siphash13_zero_key(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())));
  }

  // --- type-slot entries -------------------------------------------------------------

  template <auto Text, TextForm Form = TextForm::kStrict>
  static PyType_Slot str() {
    return {Py_tp_str, slot<&text_fn<Text, Form>>()};
  }
  template <SlotText Open, auto Text, SlotText Close = ")", TextForm Form = TextForm::kStrict>
  static PyType_Slot str_in() {
    return {Py_tp_str, slot<&text_in_fn<Open, Text, Close, Form>>()};
  }
  template <auto Text, TextForm Form = TextForm::kStrict>
  static PyType_Slot repr() {
    return {Py_tp_repr, slot<&text_fn<Text, Form>>()};
  }
  template <SlotText Open, auto Text, SlotText Close = ")", TextForm Form = TextForm::kStrict>
  static PyType_Slot repr_in() {
    return {Py_tp_repr, slot<&text_in_fn<Open, Text, Close, Form>>()};
  }
  template <auto Eq = nullptr, OtherOperand Other = OtherOperand::kNotImplemented>
  static PyType_Slot equality() {
    return {Py_tp_richcompare, slot<&equality_fn<Eq, Other>>()};
  }
  template <auto Fn>
  static PyType_Slot hash() {
    return {Py_tp_hash, slot<&hash_fn<Fn>>()};
  }
  template <auto Fn>
  static PyType_Slot bytes_hash() {
    return {Py_tp_hash, slot<&bytes_hash_fn<Fn>>()};
  }

 private:
  template <TextForm Form>
  static PyObject* make_str(std::string_view s) {
    if constexpr (Form == TextForm::kLossy) {
      return str_from_utf8_lossy(s);
    } else {
      return str_from_utf8(s);
    }
  }
  static Py_hash_t finish_hash(Py_hash_t h) { return h == -1 ? -2 : h; }
};

}  // namespace tessaryn::lib
