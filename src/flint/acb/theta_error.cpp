#include "flint/acb/theta_error.h"

#include <fmt/format.h>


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
  return std::visit(
      Overload{
          [](const FlintLayerMissing& e) {
            return fmt::format(
                "this build's FLINT does not provide the `{}` layer; theta and modular functions need FLINT >= 3.1 "
                "(>= 3.4 for acb_theta)",
                e.layer);
          },
          [](const AbiMismatch& e) { return fmt::format("FLINT ball ABI mismatch: {}", e.detail); },
          [](const PrecisionOutOfRange& e) {
            return fmt::format("working precision {} is outside 2..={} bits", e.prec, e.max);
          },
          [](const GenusOutOfRange& e) {
            return fmt::format(
                "genus {} is outside 1..={}; theta returns 4^g values, so the output alone is exponential in the "
                "genus",
                e.genus, e.max);
          },
          [](const WrongLength& e) {
            return fmt::format("{} needs {} entries but {} were given", e.what, e.expected, e.given);
          },
          [](const NotSymmetric& e) {
            return fmt::format(
                "the period matrix is not symmetric: entry ({}, {}) and ({}, {}) are different balls", e.i, e.j,
                e.j, e.i);
          },
          [](const NotPositiveDefinite& e) {
            return fmt::format(
                "the imaginary part of this genus-{} period matrix could not be proved positive definite at {} "
                "bits, so it is not certainly in the Siegel upper half-space",
                e.genus, e.prec);
          },
          [](const CharacteristicOutOfRange& e) {
            return fmt::format("theta characteristic {} is outside 0..4^{}", e.ab, e.genus);
          },
          [](const TauNotInUpperHalfPlane& e) {
            return fmt::format("{} needs tau with a certainly positive imaginary part", e.function);
          },
          [](const AccuracyNotReached& e) {
            if (e.achieved_bits) {
              return fmt::format(
                  "{} reached {} bits of relative accuracy at a working precision of {} bits, short of the {} "
                  "asked for",
                  e.function, *e.achieved_bits, e.precision, e.requested);
            }
            return fmt::format(
                "{} came back with an infinite radius at a working precision of {} bits, short of the {} bits "
                "asked for",
                e.function, e.precision, e.requested);
          },
          [](const Unbounded& e) {
            return fmt::format("{} could not be bounded at all: the result has an infinite radius", e.function);
          },
          [](const ExponentOutOfRange& e) {
            return fmt::format(
                "the {} has an exponent outside the range that can be moved between FLINT and MPFR without "
                "rounding",
                e.what);
          },
      },
      v_);
}

}  // namespace tessaryn
