// CodingError: the one error of the classical-code operations (linear codes,
// weight enumerators, Krawtchouk values and the code bounds), codes
// "E-CODE-001" to "E-CODE-008" in variant order.
//
// LpTooLong has a second use: the Singleton and Hamming bounds (and the
// Delsarte programme when its simplex is stopped) return it after placing a
// budget refusal in the calling thread's pending-refusal slot; whoever
// reports the error takes that refusal first and reports it instead.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "error_catalog/error_catalog.h"
#include "ffield/errors.h"

namespace tessaryn::coding {

class CodingError {
 public:
  struct NonPositiveLength {
    uint64_t n;
  };
  struct DistanceOutOfRange {
    uint64_t d;
    uint64_t n;
  };
  struct FieldBackend {
    std::string message;
    std::string_view op;  // the label of the failing step (static text)
    bool after_refused_allocation = false;  // the field error may follow a budget stop
  };
  struct EnumerationTooLarge {
    std::string count;
    std::string cap;
    uint64_t n;
  };
  struct LpTooLong {
    uint64_t n;
    uint64_t max;
  };
  struct NotAWeightDistribution {
    std::string detail;
  };
  struct SimplexUncertified {
    std::string detail;
  };
  struct UnusableAlphabet {
    std::string q;
    std::string reason;
  };
  using Variant = std::variant<NonPositiveLength, DistanceOutOfRange, FieldBackend, EnumerationTooLarge, LpTooLong,
                               NotAWeightDistribution, SimplexUncertified, UnusableAlphabet>;
  // The kinds, in the order of the variant's alternatives.
  enum class Kind : uint8_t {
    NonPositiveLength,
    DistanceOutOfRange,
    FieldBackend,
    EnumerationTooLarge,
    LpTooLong,
    NotAWeightDistribution,
    SimplexUncertified,
    UnusableAlphabet,
  };

  template <class T>
    requires std::is_constructible_v<Variant, T>
  CodingError(T v) : v_(std::move(v)) {}  // NOLINT(implicit)

  // FieldBackend with the step's label and "{E-GFQ code}: {field message}".
  static CodingError from_field_error(std::string_view op, const ffield::FiniteFieldError& error);

  const Variant& variant() const noexcept { return v_; }
  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&v_);
  }
  // The Delsarte length cap stands in for a stopped bound, and a refused
  // allocation of the GF(q) layer may follow a budget stop: either may be the
  // consequence of a refusal left pending on the thread.
  bool may_follow_budget_stop() const noexcept {
    if (std::holds_alternative<LpTooLong>(v_)) return true;
    const auto* f = std::get_if<FieldBackend>(&v_);
    return f != nullptr && f->after_refused_allocation;
  }
  // "E-CODE-001" … "E-CODE-008", from the family's table.
  std::string_view code() const noexcept;
  std::string message() const;

 private:
  Variant v_;
};

}  // namespace tessaryn::coding

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::coding::CodingError::Kind> {
  static constexpr std::string_view codes[] = {"E-CODE-001", "E-CODE-002", "E-CODE-003", "E-CODE-004",
                                               "E-CODE-005", "E-CODE-006", "E-CODE-007", "E-CODE-008"};
};

static_assert(std::variant_size_v<tessaryn::coding::CodingError::Variant> ==
                  std::size(tessaryn::error_catalog::KindCodes<tessaryn::coding::CodingError::Kind>::codes),
              "a code per alternative of the variant");
