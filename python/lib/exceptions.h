// The module's exception classes.
//
// 60 classes below the root TessarynError (itself below ValueError). Each
// is created on first use and kept for the life of the process; a derived
// class creates its base first. A class reports the qualified name
// "tessaryn.Py" + its registered name, so the class registered as PoolError
// calls itself "PyPoolError" and reports __module__ "tessaryn".
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/ref.h"

namespace tessaryn::lib {

// In the order in which the module adds them: the builder's 48 first, then
// the twelve of the area registrations.
enum class Exc : uint8_t {
  VectorError,
  QuaternionError,
  TessarynError,
  ConversionError,
  DomainError,
  DiffError,
  PoolError,
  AssumptionError,
  DepthLimitError,
  IntegrationError,
  SeriesError,
  LimitError,
  MatrixError,
  EigenError,
  LinearAlgebraError,
  ModularError,
  OdeError,
  DaeError,
  JitError,
  SolverError,
  HomotopyError,
  CudaError,
  IoError,
  ParseError,
  TransformError,
  AsymptoticError,
  FpsError,
  FactorError,
  ResultantError,
  SparseInterpError,
  SparseGcdError,
  RealRootError,
  LatticeError,
  PslqError,
  CadError,
  LogicError,
  ValidatedError,
  SosError,
  SumError,
  ProductError,
  HolonomicError,
  ProbabilityError,
  NumberTheoryError,
  LinearRecurrenceError,
  RsolveError,
  DiophantineError,
  ParamGroebnerError,
  BudgetExceededError,
  ThetaError,
  FunctionFieldError,
  StabilizerError,
  GroupError,
  CharacterError,
  CodingError,
  FiniteFieldError,
  FpGroupError,
  LatticeGeometryError,
  MatGroupError,
  NumberFieldError,
  ArithmeticError,
};
inline constexpr int kExceptionCount = 60;

// The class object (a borrowed reference), created on first use. Needs the
// interpreter lock. A refusal of the interpreter to create it is an internal
// failure ("Failed to initialize new exception type." and the interpreter's
// error).
PyObject* exception_class(Exc which);

// The registered name ("PoolError") of a class.
std::string_view exception_name(Exc which) noexcept;
// The class with the registered name `name`, if there is one.
bool exception_by_name(std::string_view name, Exc& out) noexcept;

}  // namespace tessaryn::lib
