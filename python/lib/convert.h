// Exact numbers across the boundary: Python int and fractions.Fraction
// to and from the library's big integers and rationals. Nothing is rounded
// and no size is limited; values of one 64-bit limb take fast paths that
// build no byte strings. Every function needs the interpreter lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/numbers.h"
#include "lib/ref.h"

namespace tessaryn::lib {

template <class T>
using PyResult = std::expected<T, PyErrSet>;

// Sets `type` with `message` (UTF-8, invalid sequences replaced, a NUL kept)
// and returns the marker of the pending error; raise_value_error is the
// ValueError.
PyErrSet raise_message(PyObject* type, std::string_view message);
PyErrSet raise_value_error(std::string_view message);

// The error value of a failure whose Python exception is already pending.
inline std::unexpected<PyErrSet> error_pending() { return std::unexpected(PyErrSet{}); }
// Sets `type` with `message` (UTF-8, invalid sequences replaced) and returns
// the error value.
std::unexpected<PyErrSet> error_with(PyObject* type, std::string_view message);

// An int (also bool, int subclasses and objects with __index__) as a big
// integer; TypeError "expected an int, got <qualname>" otherwise.
PyResult<Integer> integer_from_py_int(PyObject* obj);
// The value of an int (bool and int subclasses included; PyLong_Check must
// hold) in one pass: the machine word when it fits in 64 bits, else nothing.
std::optional<int64_t> py_int_word(PyObject* int_obj) noexcept;
// The big integer of an exact int (PyLong_CheckExact must hold) of any
// size, read from its digits in place.
Integer big_int_from_exact_int(PyObject* int_obj);
// The magnitude of an exact int (PyLong_CheckExact) as 64-bit limbs, least
// significant first, written to `limbs`, and its sign: the number of limbs
// written (the top one may be zero), or nothing when `limbs` is too short.
std::optional<std::size_t> exact_int_limbs(PyObject* int_obj, std::span<uint64_t> limbs, bool& negative) noexcept;
// A new Python int.
PyResult<Ref> integer_to_py_int(const Integer& z);
// The work of converting a value, in the units of conversion_may_go_on
// (lib/call.h): one, and one more per 64-bit limb of the magnitude of an int
// (any other object counts one) or of a big integer.
std::uint64_t conversion_work(PyObject* obj) noexcept;
std::uint64_t conversion_work(const Integer& z) noexcept;
// The number of items that iterating `obj` gives when it is a list or a
// tuple, and 0 for any other iterable (whose length is not known before it
// is read): the reserve of a vector the items are read into, so that a long
// read does not move a growing vector of everything read while it holds the
// interpreter lock.
std::size_t known_item_count(PyObject* obj) noexcept;
// fractions.Fraction(num, den) of two big integers.
PyResult<Ref> rational_to_py_fraction(const Integer& num, const Integer& den);
// The numerator and denominator of an instance of exactly fractions.Fraction
// (no subclass), read from the slots its properties return; nothing for any
// other object, or when the class's slots are not the ones expected.
std::optional<std::pair<Ref, Ref>> exact_fraction_parts(PyObject* obj);
// An int when the denominator is 1, else a Fraction.
PyResult<Ref> rational_to_py_number(const Rational& q);
// A new list of the ints of `zs`, in order (nullptr with the error pending
// on failure).
PyObject* integer_list_to_py(std::span<const Integer> zs);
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
// s without the Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_space(std::string_view s);
// The int of a decimal numeral: surrounding white space is removed; before
// the first digit ASCII white space and one sign may appear, after it ASCII
// white space and '_' are skipped. ValueError "invalid decimal integer: <s>"
// otherwise, with s as received.
PyResult<Ref> decimal_text_to_py_int(std::string_view s);
// Parses such a numeral (nullopt when it is malformed).
std::optional<Integer> parse_decimal_integer(std::string_view s);
// The numeral of parse_decimal_integer (`trim`) or parse_integer_literal,
// called with the lock held: a long text is read with the lock released and
// polled, so an error is pending only after a budget stop; nothing (no error)
// when it is malformed.
PyResult<std::optional<Integer>> read_integer_literal(std::string_view text, bool trim);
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
// The attribute `name` of obj (a new reference), an empty Ref when obj has
// none (no exception is created for a missing attribute, which keeps the
// probing of number types cheap), or the error of the lookup.
// `name` is an interned str (interned_name).
PyResult<Ref> lookup_attribute(PyObject* obj, PyObject* name);
// The interned str of a static attribute name, made once per name (the
// address of `text` identifies it); borrowed, kept for the process.
PyObject* interned_name(const char* text);

// The class decimal.Decimal (borrowed), imported once.
PyResult<PyObject*> decimal_class();

// --- argument readers shared by the module functions ----------------------------------
//
// Each returns its value or an error value with the Python exception already
// pending; none raises by itself or keeps state.

inline constexpr uint32_t kMaxPrecisionBits = 16777216;  // 2^24
inline constexpr uint64_t kMaxOrder = 1048576;           // 2^20

// Accepts 1 <= bits <= 2^24; otherwise ValueError "precision must be between
// 1 and 16777216 bits (got <bits>)".
PyResult<uint32_t> check_precision_bits(uint32_t bits);

// Accepts n <= 2^20; otherwise ValueError "<name> must be at most 1048576
// (got <n>)".
PyResult<uint64_t> check_max_order(std::string_view name, uint64_t n);

// The OverflowError "integer literal out of range or invalid: <text>" and the
// TypeError "cannot coerce <text> to a rational", set as the pending error.
PyErrSet integer_literal_error(std::string_view text);
PyErrSet rational_coerce_error(std::string_view text);

// A Python integer as a big integer: a machine integer, an int (or
// subclass) or an object with __index__ through integer_from_py_int; any
// other object through the base-10 text of its str() (white space and one
// leading sign allowed, '_' and white space skipped after the first digit),
// so that "1_000" and Fraction(4, 1) are accepted. When that text is no
// numeral: integer_literal_error of it (so 2.5 fails naming "2.5").
PyResult<Integer> index_to_big_int(PyObject* obj);

// A big integer argument given as an int (or an object with __index__) or
// as a str holding a decimal numeral by the rules of index_to_big_int; any
// other object, a numeral that does not parse, or a failing conversion is
// ValueError "invalid integer for <label>". A str without a UTF-8 form keeps
// its encoding error.
PyResult<Integer> extract_big_int_arg(PyObject* obj, std::string_view label);

// A coefficient of a power series as a reduced rational, trying in order: a
// machine integer; a tuple of two machine integers (numerator, denominator);
// an object with `numerator` and `denominator` (each through
// integer_from_py_int: TypeError "invalid numerator: expected an int" /
// "invalid denominator: expected an int"); an int; the base-10 text of its
// str() (rational_coerce_error otherwise). A zero denominator is the
// ZeroDivisionError "Fps coefficient denominator is zero".
PyResult<Rational> extract_fps_coefficient(PyObject* obj);

// Every item of an iterable through extract_fps_coefficient, in order; the
// first failing item or iteration step is the error.
PyResult<std::vector<Rational>> extract_rational_list(PyObject* obj);

}  // namespace tessaryn::lib
