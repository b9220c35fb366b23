// The Python exceptions of the matrix error families.
//
// Each conversion first looks for the record the error carries that names
// the cause more precisely: a SingularMatrix, a LinearAlgebraError that
// cannot answer over the entries' field (E-LINALG-007) and an EigenError
// without eigenvectors (E-EIGEN-006) become the undecided-zero refusal of
// the zero test's record when they carry one ("E-MAT-004" for a
// determinant, "E-LINALG-010" for an entry), raised in the class of the
// family that found it; an EigenError without a closed form (E-EIGEN-004)
// and a minimal-polynomial factor refusal (E-LINALG-006) become
// "E-EIGEN-008" with the text of the spectrum refusal they carry. Without a
// record the variant's own code, text and remediation apply; the two factorisation
// refusals carry no remediation. A conversion may be called with or
// without the interpreter lock.
#pragma once

#include "lib/errors.h"
#include "matrix/matrix_error.h"
#include "matrix/spectrum.h"
#include "zero_test/zero_test.h"

namespace tessaryn::lib {

PyErrSet matrix_error_to_pyerr(const MatrixError& error);
PyErrSet linalg_error_to_pyerr(const LinearAlgebraError& error);
PyErrSet eigen_error_to_pyerr(const EigenError& error);
PyErrSet quaternion_error_to_pyerr(const QuaternionError& error);
// The undecided-zero refusal of `detail` in class `cls` (needs the lock).
PyErrSet undecided_zero_to_py_exception(Exc cls, const zero_test::ZeroTestDetail& detail);
// A spectrum refusal (matrix/spectrum.h) as "E-EIGEN-008" in class `cls`,
// with the refusal's own text (needs the lock).
PyErrSet spectrum_refusal_to_py_exception(Exc cls, const spectrum::SpectrumRefusal& refusal);

}  // namespace tessaryn::lib
