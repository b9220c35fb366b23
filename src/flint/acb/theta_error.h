// ThetaError: the refusals of the complex-ball code (the FLINT ball bridge,
// the complex-ball services of the ball arithmetic, and the theta, modular
// and elliptic functions built on them), codes E-THETA-001 ... E-THETA-012,
// and the budget stop (E-BUDGET-00n) that ends one of their computations.
//
// Each variant has a fixed code (the family's KindCodes table), the
// category of its code's catalogue row and a message built from its fields;
// the remediation is the error catalogue's raised text for the code
// (error_catalog::remediation_for). This header includes no FLINT header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn {

class ThetaError {
 public:
  // E-THETA-001: a FLINT layer this build does not have.
  struct FlintLayerMissing {
    std::string layer;
    friend bool operator==(const FlintLayerMissing&, const FlintLayerMissing&) = default;
  };
  // E-THETA-002: the layout self-test of FLINT's ball structures failed.
  struct AbiMismatch {
    std::string detail;
    friend bool operator==(const AbiMismatch&, const AbiMismatch&) = default;
  };
  // E-THETA-003: a working precision outside 2..=max bits.
  struct PrecisionOutOfRange {
    uint64_t prec;
    uint32_t max;
    friend bool operator==(const PrecisionOutOfRange&, const PrecisionOutOfRange&) = default;
  };
  // E-THETA-004
  struct GenusOutOfRange {
    std::size_t genus;
    std::size_t max;
    friend bool operator==(const GenusOutOfRange&, const GenusOutOfRange&) = default;
  };
  // E-THETA-005
  struct WrongLength {
    std::string what;
    std::size_t expected;
    std::size_t given;
    friend bool operator==(const WrongLength&, const WrongLength&) = default;
  };
  // E-THETA-006
  struct NotSymmetric {
    std::size_t i;
    std::size_t j;
    friend bool operator==(const NotSymmetric&, const NotSymmetric&) = default;
  };
  // E-THETA-007
  struct NotPositiveDefinite {
    std::size_t genus;
    uint32_t prec;
    friend bool operator==(const NotPositiveDefinite&, const NotPositiveDefinite&) = default;
  };
  // E-THETA-008
  struct CharacteristicOutOfRange {
    uint64_t ab;
    std::size_t genus;
    friend bool operator==(const CharacteristicOutOfRange&, const CharacteristicOutOfRange&) = default;
  };
  // E-THETA-009
  struct TauNotInUpperHalfPlane {
    std::string function;
    friend bool operator==(const TauNotInUpperHalfPlane&, const TauNotInUpperHalfPlane&) = default;
  };
  // E-THETA-010: `achieved_bits` is empty when the result had an infinite
  // radius.
  struct AccuracyNotReached {
    std::optional<int64_t> achieved_bits;
    std::string function;
    uint32_t requested;
    uint32_t precision;
    friend bool operator==(const AccuracyNotReached&, const AccuracyNotReached&) = default;
  };
  // E-THETA-011
  struct Unbounded {
    std::string function;
    friend bool operator==(const Unbounded&, const Unbounded&) = default;
  };
  // E-THETA-012: a float that cannot move between FLINT and MPFR exactly.
  struct ExponentOutOfRange {
    std::string what;
    friend bool operator==(const ExponentOutOfRange&, const ExponentOutOfRange&) = default;
  };

  // Variants in code order; Budget is a budget stop (E-BUDGET-00n), with its
  // own code and message.
  enum class Kind : uint8_t {
    FlintLayerMissing,
    AbiMismatch,
    PrecisionOutOfRange,
    GenusOutOfRange,
    WrongLength,
    NotSymmetric,
    NotPositiveDefinite,
    CharacteristicOutOfRange,
    TauNotInUpperHalfPlane,
    AccuracyNotReached,
    Unbounded,
    ExponentOutOfRange,
    Budget,
  };
  using Variant = std::variant<FlintLayerMissing, AbiMismatch, PrecisionOutOfRange, GenusOutOfRange, WrongLength,
                               NotSymmetric, NotPositiveDefinite, CharacteristicOutOfRange, TauNotInUpperHalfPlane,
                               AccuracyNotReached, Unbounded, ExponentOutOfRange, budget::BudgetError>;

  ThetaError(FlintLayerMissing v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(AbiMismatch v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(PrecisionOutOfRange v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(GenusOutOfRange v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(WrongLength v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(NotSymmetric v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(NotPositiveDefinite v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(CharacteristicOutOfRange v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(TauNotInUpperHalfPlane v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(AccuracyNotReached v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(Unbounded v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(ExponentOutOfRange v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)
  ThetaError(budget::BudgetError v) noexcept : v_(std::move(v)) {}  // NOLINT(implicit)

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const noexcept { return v_; }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&v_);
  }

  // The budget stop, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }

  // "E-THETA-001" ... "E-THETA-012"; for a budget stop its own "E-BUDGET-00n".
  std::string_view code() const noexcept;
  // The category of the code's catalogue row: 0 invalid input, 1
  // mathematical condition, 2 unsupported, 3 resource or environment limit,
  // 4 internal.
  uint64_t category() const noexcept;
  // The display text, e.g. "working precision 1 is outside 2..=1048576 bits".
  std::string message() const;

  friend bool operator==(const ThetaError&, const ThetaError&) = default;

 private:
  Variant v_;
};

}  // namespace tessaryn

// The codes of the variants, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::ThetaError::Kind> {
  static constexpr std::string_view codes[] = {"E-THETA-001", "E-THETA-002", "E-THETA-003", "E-THETA-004",
                                               "E-THETA-005", "E-THETA-006", "E-THETA-007", "E-THETA-008",
                                               "E-THETA-009", "E-THETA-010", "E-THETA-011", "E-THETA-012",
                                               ""};
};

namespace tessaryn {

namespace acb {

// The working precisions the complex-ball operations accept: 2 ..= 2^20 bits.
inline constexpr uint32_t kMinPrecision = 2;
inline constexpr uint32_t kMaxPrecision = 1048576;

}  // namespace acb

}  // namespace tessaryn
