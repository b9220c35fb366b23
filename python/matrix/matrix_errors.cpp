/*
 * Turns the error values of the matrix core into pending Python exceptions. Each conversion that
 * takes a whole error acquires the interpreter lock and, except for quaternions, tests the error's
 * kind for an attached record. A record goes to one of two helpers, which build code, message and
 * remediation from it; everything else ends in raise_coded with the error's own three texts. The
 * helpers take no lock, so they rely on the caller holding it.
 */
#include "matrix/matrix_errors.h"

#include "matrix/spectrum.h"

namespace tessaryn::lib {

PyErrSet undecided_zero_to_py_exception(Exc cls, const zero_test::ZeroTestDetail& detail) {
  // This one string feeds both the exception and the remediation lookup, so the advice always
  // belongs to the code raised.
  const std::string_view code = zero_test::undecided_code(detail);
  return raise_coded(cls, code, zero_test::fmt_undecided(detail), family_remediation(code));
}

PyErrSet matrix_error_to_pyerr(const MatrixError& error) {
  GilGuard gil;
  if (error.kind() == MatrixError::Kind::SingularMatrix) {
    // A null record is the plain singular case: control falls through to the last line and the
    // error's own code is raised.
    if (const auto* detail = error.undecided()) return undecided_zero_to_py_exception(Exc::MatrixError, *detail);
  }
  return raise_coded(Exc::MatrixError, error.code(), error.message(), error.remediation());
}

PyErrSet linalg_error_to_pyerr(const LinearAlgebraError& error) {
  GilGuard gil;
  if (error.kind() == LinearAlgebraError::Kind::MinpolyFactorDegree) {
    if (const auto* refusal = error.spectrum_refusal())
      return spectrum_refusal_to_py_exception(Exc::LinearAlgebraError, *refusal);
  }
  if (error.kind() == LinearAlgebraError::Kind::FieldUnsupported) {
    if (const auto* detail = error.undecided())
      return undecided_zero_to_py_exception(Exc::LinearAlgebraError, *detail);
  }
  return raise_coded(Exc::LinearAlgebraError, error.code(), error.message(), error.remediation());
}

PyErrSet spectrum_refusal_to_py_exception(Exc cls, const spectrum::SpectrumRefusal& refusal) {
  constexpr std::string_view code = "E-EIGEN-008";
  return raise_coded(cls, code, refusal.fmt(), family_remediation(code));
}

PyErrSet eigen_error_to_pyerr(const EigenError& error) {
  GilGuard gil;
  if (error.kind() == EigenError::Kind::NoClosedForm) {
    if (const auto* refusal = error.spectrum_refusal())
      return spectrum_refusal_to_py_exception(Exc::EigenError, *refusal);
  }
  if (error.kind() == EigenError::Kind::Eigenvectors) {
    if (const auto* detail = error.undecided()) return undecided_zero_to_py_exception(Exc::EigenError, *detail);
  }
  return raise_coded(Exc::EigenError, error.code(), error.message(), error.remediation());
}

PyErrSet quaternion_error_to_pyerr(const QuaternionError& error) {
  GilGuard gil;
  return raise_coded(Exc::QuaternionError, error.code(), error.message(), error.remediation());
}

}  // namespace tessaryn::lib
