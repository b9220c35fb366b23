#include "flint/acb/theta_error.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn {

namespace {

struct Row {
  std::string_view code;
  uint64_t category;
};

// By variant index.
constexpr Row kRows[] = {
    {"E-THETA-001", 2}, {"E-THETA-002", 4}, {"E-THETA-003", 0}, {"E-THETA-004", 3},
    {"E-THETA-005", 0}, {"E-THETA-006", 0}, {"E-THETA-007", 1}, {"E-THETA-008", 0},
    {"E-THETA-009", 1}, {"E-THETA-010", 3}, {"E-THETA-011", 1}, {"E-THETA-012", 3},
};
static_assert(std::size(kRows) == std::variant_size_v<ThetaError::Variant>);

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string_view ThetaError::code() const noexcept { return kRows[v_.index()].code; }

uint64_t ThetaError::category() const noexcept { return kRows[v_.index()].category; }

std::string ThetaError::message() const {
  using error_catalog::format_message;
  using error_catalog::format_message_form;
  const std::string_view c = code();
  return std::visit(
      Overload{
          [c](const FlintLayerMissing& e) { return format_message(c, {e.layer}); },
          [c](const AbiMismatch& e) { return format_message(c, {e.detail}); },
          [c](const PrecisionOutOfRange& e) { return format_message(c, {e.prec, e.max}); },
          [c](const GenusOutOfRange& e) { return format_message(c, {e.genus, e.max}); },
          [c](const WrongLength& e) { return format_message(c, {e.what, e.expected, e.given}); },
          [c](const NotSymmetric& e) { return format_message(c, {e.i, e.j, e.j, e.i}); },
          [c](const NotPositiveDefinite& e) { return format_message(c, {e.genus, e.prec}); },
          [c](const CharacteristicOutOfRange& e) { return format_message(c, {e.ab, e.genus}); },
          [c](const TauNotInUpperHalfPlane& e) { return format_message(c, {e.function}); },
          [c](const AccuracyNotReached& e) {
            if (e.achieved_bits) return format_message(c, {e.function, *e.achieved_bits, e.precision, e.requested});
            return format_message_form(c, "infinite", {e.function, e.precision, e.requested});
          },
          [c](const Unbounded& e) { return format_message(c, {e.function}); },
          [c](const ExponentOutOfRange& e) { return format_message(c, {e.what}); },
      },
      v_);
}

}  // namespace tessaryn
