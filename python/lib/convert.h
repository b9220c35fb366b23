// Exact numbers across the boundary: Python int and fractions.Fraction
// to and from the library's big integers and rationals. Nothing is rounded
// and no size is limited; values of one 64-bit limb take fast paths that
// build no byte strings. Every function needs the interpreter lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/numbers.h"
#include "lib/ref.h"

namespace tessaryn::lib {

template <class T>
using PyResult = std::expected<T, PyErrSet>;

// An int (also bool, int subclasses and objects with __index__) as a big
// integer; TypeError "expected an int, got <qualname>" otherwise.
PyResult<Integer> integer_from_py_int(PyObject* obj);
// A new Python int.
PyResult<Ref> integer_to_py_int(const Integer& z);
// fractions.Fraction(num, den) of two big integers.
PyResult<Ref> rational_to_py_fraction(const Integer& num, const Integer& den);
// An int when the denominator is 1, else a Fraction.
PyResult<Ref> rational_to_py_number(const Rational& q);
// An int, or an object whose `numerator` and `denominator` are ints (a
// Fraction), as a canonical rational; nothing for anything else, and for a
// zero denominator.
PyResult<std::optional<Rational>> fraction_to_rational(PyObject* obj);
// str(obj) as UTF-8, a lone surrogate replaced by U+FFFD.
PyResult<std::string> str_utf8(PyObject* obj);
// The same for texts inside messages: `fallback` when str() fails, and no
// error left pending either way.
std::string str_or(PyObject* obj, std::string_view fallback);
// The decimal text of an int, else str(obj) as UTF-8 (invalid sequences
// replaced), unchecked.
PyResult<std::string> extract_integer_text(PyObject* obj);
// As extract_integer_text, but a rational (Fraction) gives "n/d" ("n" when
// d is 1).
PyResult<std::string> extract_rational_text(PyObject* obj);
// The int of a decimal numeral: surrounding white space is removed; before
// the first digit ASCII white space and one sign may appear, after it ASCII
// white space and '_' are skipped. ValueError "invalid decimal integer: <s>"
// otherwise, with s as received.
PyResult<Ref> decimal_text_to_py_int(std::string_view s);
// Parses such a numeral (nullopt when it is malformed).
std::optional<Integer> parse_decimal_integer(std::string_view s);
// The integer literal grammar of the Python-side parser, the same numeral
// without the removal of surrounding white space: ASCII white space and at
// most one sign before the first digit; after it, ASCII white space and '_'
// are skipped (nullopt when it is malformed).
std::optional<Integer> parse_integer_literal(std::string_view text);
// Machine integers: nothing when the value is negative or too large (an
// OverflowError is discarded); other errors (TypeError for a str) propagate.
PyResult<std::optional<uint64_t>> extract_u64_or_overflow(PyObject* obj);
PyResult<std::optional<uint64_t>> extract_usize_or_overflow(PyObject* obj);
PyResult<std::optional<uint32_t>> extract_u32_or_overflow(PyObject* obj);
// The class decimal.Decimal (borrowed), imported once.
PyResult<PyObject*> decimal_class();

}  // namespace tessaryn::lib
