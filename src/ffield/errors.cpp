/*
 * Builds the message for a characteristic that is not prime, picking a catalogue form by whether
 * it is a prime power and how large the suggested degree becomes.
 */
#include "ffield/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::ffield {

std::string FiniteFieldErrorFields::NotPrime::message(std::string_view c) const {
  using error_catalog::format_message;
  using error_catalog::format_message_form;
  if (root == 0) return format_message(c, {modulus});
  // A prime power: name the field GF(modulus^degree) = GF(root^(exponent*degree)).
  const uint64_t k = exponent * degree;
  if (degree == 1) {
    if (k <= 64) return format_message_form(c, "power", {modulus, modulus, root, exponent, modulus, root, k});
    return format_message_form(c, "wide", {modulus, modulus, root, exponent, modulus, k, root});
  }
  if (k <= 64) return format_message_form(c, "powerdeg", {modulus, modulus, root, exponent, modulus, degree, root, k});
  // The wide forms take k before root: 2^40 in degree 2 gives k = 80.
  return format_message_form(c, "widedeg", {modulus, modulus, root, exponent, modulus, degree, k, root});
}

}  // namespace tessaryn::ffield
