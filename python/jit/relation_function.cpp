// The module function guess_relation(constants, precision_bits=664,
// max_abs_coeff=None): a small integer relation among real constants.
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "expr/args.h"
#include "jit/pslq.h"
#include "lib/exceptions.h"
#include "lib/registry.h"
#include "lib/py_list.h"

namespace tessaryn::lib {
namespace {

// The bits that the significant digits of a decimal text carry: the digits
// from the first nonzero one to the last one written (before an exponent),
// times log2(10), rounded up.
mpfr_prec_t decimal_string_bits(const char* s) {
  int digits = 0;
  bool started = false;
  for (const char* p = s; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (*p != '0') started = true;
    if (started) ++digits;
  }
  return static_cast<mpfr_prec_t>(std::ceil(std::max(digits, 1) * 3.321928094887362));
}

constexpr Param kParams[] = {{"constants", true}, {"precision_bits"}, {"max_abs_coeff"}};
constexpr ArgSpec kArgs{"guess_relation()", kParams};

PyObject* py_guess_relation(PyObject*, PyObject* args, PyObject* kwargs) {
  Args a;
  if (!extract_arguments(kArgs, args, kwargs, a)) return nullptr;
  uint32_t bits = 664;
  if (a[1] != nullptr) {
    auto v = extract_u64(a[1], "precision_bits");
    if (!v) return nullptr;
    if (*v > 0xFFFFFFFFu) {
      PyErr_SetString(PyExc_OverflowError, "precision_bits must fit in 32 bits");
      return argument_error("precision_bits"), nullptr;
    }
    bits = static_cast<uint32_t>(*v);
  }
  std::optional<Integer> bound;
  if (a[2] != nullptr) {
    auto z = integer_from_py_int(a[2]);
    if (!z) return argument_error("max_abs_coeff"), nullptr;
    if (z->sign() < 0 || z->bit_length() > 128) {
      PyErr_SetString(PyExc_OverflowError, "max_abs_coeff must lie between 0 and 2**128 - 1");
      return argument_error("max_abs_coeff"), nullptr;
    }
    bound = std::move(*z);
  }
  if (!check_precision_bits(bits)) return nullptr;
  PyObject* list = a[0];
  if (!PyList_Check(list)) {
    PyErr_SetString(PyExc_TypeError, "constants must be a list");
    return nullptr;
  }
  // Each constant at the precision it carries: an int exactly (rounded to
  // precision_bits), a decimal string to the bits of its significant
  // digits (an integer text exactly), a float to its 53 bits.
  // The number of constants is not capped before they are read (the
  // lattice's size is admitted by the search): the read polls, a unit per
  // constant and one more per 64 bits it is read at (conversion_may_go_on).
  std::vector<Float> values;
  values.reserve(static_cast<std::size_t>(PyList_GET_SIZE(list)));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    Ref item = Ref::borrow(PyList_GET_ITEM(list, i));
    if (!conversion_may_go_on(conversion_work(item.get()) + bits / 64)) return nullptr;
    Float f(static_cast<mpfr_prec_t>(bits));
    if (PyLong_Check(item.get())) {
      auto z = integer_from_py_int(item.get());
      if (!z) return nullptr;
      mpfr_set_z(f.get(), z->get(), MPFR_RNDN);
    } else if (PyUnicode_Check(item.get())) {
      const char* s = PyUnicode_AsUTF8(item.get());
      if (s == nullptr) return nullptr;
      // Read first at the bits its digits carry: a parse at precision_bits
      // (up to 2^24) is a division of that size, most of a second for each
      // constant. An integer text (an integer parses to an integer at any
      // precision) is read again at the bits its value needs, at most
      // precision_bits: the value a parse at precision_bits gives.
      const mpfr_prec_t carried = std::clamp<mpfr_prec_t>(decimal_string_bits(s), MPFR_PREC_MIN, bits);
      Float g(carried);
      char* end = nullptr;
      mpfr_strtofr(g.get(), s, &end, 10, MPFR_RNDN);
      if (end == s || *end != '\0') {
        PyErr_SetString(PyExc_ValueError, "could not parse decimal string as floating constant");
        return nullptr;
      }
      if (mpfr_zero_p(g.get())) {
        mpfr_set(f.get(), g.get(), MPFR_RNDN);
      } else if (mpfr_integer_p(g.get())) {
        const mpfr_prec_t need = std::clamp<mpfr_prec_t>(mpfr_get_exp(g.get()) + 1, MPFR_PREC_MIN, bits);
        Float h(need);
        mpfr_strtofr(h.get(), s, nullptr, 10, MPFR_RNDN);
        if (mpfr_integer_p(h.get())) {
          mpfr_set(f.get(), h.get(), MPFR_RNDN);  // exact: need <= precision_bits
        } else {
          f = std::move(g);
        }
      } else {
        f = std::move(g);
      }
    } else {
      const double d = PyFloat_AsDouble(item.get());
      if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "each constant must be a float or decimal string");
        return nullptr;
      }
      Float g(std::min<mpfr_prec_t>(53, bits));
      mpfr_set_d(g.get(), d, MPFR_RNDN);
      f = std::move(g);
    }
    values.push_back(std::move(f));
  }
  auto r = without_gil([&] { return pslq::guess_relation(values, bits, bound); });
  if (!r) {
    // A refusal of the lattice reduction keeps its own code, and with it
    // the reduction's catalogue texts.
    return raise_core_error(Exc::PslqError, r.error()), nullptr;
  }
  if (!*r) Py_RETURN_NONE;
  return list_from(**r, [](const Integer& c) -> PyObject* {
    if (!c.fits_i64()) {
      PyErr_SetString(PyExc_OverflowError, "coefficient overflows i64; report for bigint output");
      return nullptr;
    }
    return PyLong_FromLongLong(c.to_i64());
  });
}

}  // namespace

TESSARYN_PY_FUNCTION(guess_relation, py_guess_relation,
                     "guess_relation(constants, precision_bits=664, max_abs_coeff=None)\n--\n\n"
                     "Small integers a_i, not all zero, with sum a_i * constants[i] = 0 to the working precision "
                     "(LLL reduction), as a list of ints, or None when there is none. Constants are floats, ints "
                     "or decimal strings; the search works at no more precision than they carry (53 bits for a "
                     "float, the significant digits of a string), and a relation must hold far below the residual "
                     "that its coefficient size reaches by chance.");

}  // namespace tessaryn::lib
