// The folder python/stabilizer holds `PauliOperator`, `StabilizerGroup`, `StabilizerCode`,
// `CssCode`, `Distance`, `MatrixGroup`, `symplectic_form`, `symplectic_gram_matrix`,
// `is_symplectic`, `symplectic_complement`, `symplectic_gram_schmidt`; the GF(2) bit-list
// conversion and the conversion of `StabilizerError`.
//
// The stabilizer area of the module: PauliOperator, the conversions the
// area shares (GF(2) bit lists); StabilizerError is raised through
// raise_core_error.
#pragma once

#include <optional>
#include <vector>

#include "lib/errors.h"
#include "lib/types.h"
#include "stabilizer/errors.h"
#include "stabilizer/pauli.h"

namespace tessaryn::lib {


// A sequence (not a str) of ints 0 or 1 as bytes; ValueError "symplectic
// vectors are over GF(2): every entry must be 0 or 1, got {v}" for the first
// other value; the argument errors naming `name` otherwise.
std::optional<std::vector<uint8_t>> bits_from_ints(PyObject* obj, const char* name);
// A sequence (not a str) of bit sequences, each read by bits_from_ints.
std::optional<std::vector<std::vector<uint8_t>>> bit_rows_from_sequence(PyObject* obj, const char* name);
// A new list of ints 0/1; a new list of such lists.
PyObject* bit_list(const std::vector<uint8_t>& bits);
PyObject* bit_rows_list(const std::vector<std::vector<uint8_t>>& rows);

// A new PauliOperator object; a new list of them.
PyObject* wrap_pauli(stabilizer::PauliOperator p);
PyObject* pauli_list(const std::vector<stabilizer::PauliOperator>& ops);
// The operator of a PauliOperator argument, or nullptr with the argument
// error naming `name` pending.
const stabilizer::PauliOperator* pauli_argument(PyObject* obj, const char* name);
// A sequence (not a str) of PauliOperator objects.
std::optional<std::vector<stabilizer::PauliOperator>> pauli_list_from_sequence(PyObject* obj, const char* name);

}  // namespace tessaryn::lib
