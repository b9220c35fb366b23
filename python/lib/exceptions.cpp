/*
 * Creates the module's exception classes on demand from a constant table and caches them in a
 * process-wide array. The enum value is the index into both, so table order and enum order must
 * stay identical. exception_class follows a definition's base index up to ValueError, creating
 * missing ancestors on the way, while the two name functions read only the table and need no
 * interpreter lock.
 */
#include "lib/exceptions.h"

#include <string>

#include "base/panic.h"
#include "lib/convert.h"

namespace tessaryn::lib {
namespace {

struct ExcDef {
  const char* name;       // registered name
  const char* qualified;  // name given to the interpreter
  // An index into kDefs. The chain of bases must end at -1 without a cycle, because
  // exception_class recurses along it.
  int base;               // index of the base class; -1: ValueError
};

// TSR_EXC(PoolError, kRoot) becomes {"PoolError", "tessaryn.PyPoolError", 2}, the 2 being the
// position of TessarynError in the enum.
#define TSR_EXC(NAME, BASE) {#NAME, "tessaryn.Py" #NAME, BASE}
constexpr int kRoot = static_cast<int>(Exc::TessarynError);
// A new class goes at the same position here and in Exc, with kExceptionCount raised to match.
// Surplus entries fail to compile, but missing ones would leave null names at the end, and swapped
// ones would raise the wrong class.
constexpr ExcDef kDefs[kExceptionCount] = {
    TSR_EXC(VectorError, kRoot),
    TSR_EXC(QuaternionError, kRoot),
    TSR_EXC(TessarynError, -1),
    TSR_EXC(ConversionError, kRoot),
    TSR_EXC(DomainError, kRoot),
    TSR_EXC(DiffError, kRoot),
    TSR_EXC(PoolError, kRoot),
    TSR_EXC(AssumptionError, kRoot),
    TSR_EXC(DepthLimitError, kRoot),
    TSR_EXC(IntegrationError, kRoot),
    TSR_EXC(SeriesError, kRoot),
    TSR_EXC(LimitError, kRoot),
    TSR_EXC(MatrixError, kRoot),
    TSR_EXC(EigenError, static_cast<int>(Exc::MatrixError)),
    TSR_EXC(LinearAlgebraError, static_cast<int>(Exc::MatrixError)),
    TSR_EXC(ModularError, kRoot),
    TSR_EXC(OdeError, kRoot),
    TSR_EXC(DaeError, kRoot),
    TSR_EXC(JitError, kRoot),
    TSR_EXC(SolverError, kRoot),
    TSR_EXC(HomotopyError, kRoot),
    TSR_EXC(CudaError, kRoot),
    TSR_EXC(IoError, kRoot),
    TSR_EXC(ParseError, kRoot),
    TSR_EXC(TransformError, kRoot),
    TSR_EXC(AsymptoticError, kRoot),
    TSR_EXC(FpsError, kRoot),
    TSR_EXC(FactorError, kRoot),
    TSR_EXC(ResultantError, kRoot),
    TSR_EXC(SparseInterpError, kRoot),
    TSR_EXC(SparseGcdError, kRoot),
    TSR_EXC(RealRootError, kRoot),
    TSR_EXC(LatticeError, kRoot),
    TSR_EXC(PslqError, kRoot),
    TSR_EXC(CadError, kRoot),
    TSR_EXC(LogicError, kRoot),
    TSR_EXC(ValidatedError, kRoot),
    TSR_EXC(SosError, kRoot),
    TSR_EXC(SumError, kRoot),
    TSR_EXC(ProductError, kRoot),
    TSR_EXC(HolonomicError, kRoot),
    TSR_EXC(ProbabilityError, kRoot),
    TSR_EXC(NumberTheoryError, kRoot),
    TSR_EXC(LinearRecurrenceError, kRoot),
    TSR_EXC(RsolveError, kRoot),
    TSR_EXC(DiophantineError, kRoot),
    TSR_EXC(ParamGroebnerError, kRoot),
    TSR_EXC(BudgetExceededError, kRoot),
    TSR_EXC(ThetaError, kRoot),
    TSR_EXC(FunctionFieldError, kRoot),
    TSR_EXC(StabilizerError, kRoot),
    TSR_EXC(GroupError, kRoot),
    TSR_EXC(CharacterError, kRoot),
    TSR_EXC(CodingError, kRoot),
    TSR_EXC(FiniteFieldError, kRoot),
    TSR_EXC(FpGroupError, kRoot),
    TSR_EXC(LatticeGeometryError, static_cast<int>(Exc::LatticeError)),
    TSR_EXC(MatGroupError, kRoot),
    TSR_EXC(NumberFieldError, kRoot),
    TSR_EXC(ArithmeticError, static_cast<int>(Exc::NumberTheoryError)),
};
#undef TSR_EXC

PyObject* g_classes[kExceptionCount] = {};  // strong references, never released

// Fetching also clears the pending error and hands over the three references, any of which may be
// null, hence the Py_XDECREF calls.
std::string interpreter_error_text() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  const std::string text = value != nullptr ? str_or(value, "") : std::string();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return text;
}

}  // namespace

PyObject* exception_class(Exc which) {
  const int i = static_cast<int>(which);
  if (g_classes[i] != nullptr) return g_classes[i];
  // For EigenError on first use, this creates TessarynError below ValueError, then MatrixError,
  // then EigenError itself.
  const ExcDef& def = kDefs[i];
  // The base first; hold it for the duration of the creation.
  PyObject* base = def.base < 0 ? PyExc_ValueError : exception_class(static_cast<Exc>(def.base));
  Py_INCREF(base);
  PyObject* cls = PyErr_NewExceptionWithDoc(def.qualified, nullptr, base, nullptr);
  Py_DECREF(base);
  if (cls == nullptr) panic("Failed to initialize new exception type." + interpreter_error_text());
  // Creating a class runs interpreter code, during which another thread may get the lock and fill
  // the slot. Discarding the newcomer keeps one class object per entry, without which an except
  // clause could miss an exception of the same name.
  if (g_classes[i] != nullptr) {  // filled meanwhile: the first stored wins
    Py_DECREF(cls);
  } else {
    g_classes[i] = cls;
  }
  return g_classes[i];
}

std::string_view exception_name(Exc which) noexcept { return kDefs[static_cast<int>(which)].name; }

// Matches the registered name exactly, so "PoolError" is found and "PyPoolError" is not. On
// failure `out` is left untouched.
bool exception_by_name(std::string_view name, Exc& out) noexcept {
  for (int i = 0; i < kExceptionCount; ++i) {
    if (name == kDefs[i].name) {
      out = static_cast<Exc>(i);
      return true;
    }
  }
  return false;
}

}  // namespace tessaryn::lib
