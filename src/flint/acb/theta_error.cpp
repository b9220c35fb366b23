/*
 * Derives the code, category and message of a ThetaError from the alternative it holds. The code
 * comes first: the category is looked up by it and the message is formatted under it. A budget
 * stop supplies its own code and message instead.
 */
#include "flint/acb/theta_error.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn {

namespace {

// This compares counts only; kind() casts the variant index, so the enum, the variant and the
// codes must also keep the same order.
static_assert(std::size(error_catalog::KindCodes<ThetaError::Kind>::codes) ==
              std::variant_size_v<ThetaError::Variant>);

// Merges the lambdas into one visitor, so an alternative without a handler fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string_view ThetaError::code() const noexcept {
  if (const budget::BudgetError* stop = budget_refusal()) return stop->code();
  return error_catalog::code_of(kind());
}

// Every code that code() can return needs a catalogue row, since the lookup result is dereferenced
// directly.
uint64_t ThetaError::category() const noexcept { return error_catalog::find(code())->category; }

std::string ThetaError::message() const {
  using error_catalog::format_message;
  using error_catalog::format_message_form;
  // Handlers capture this view by value; arguments are positional, so NotSymmetric with i=0, j=1
  // passes 0, 1, 1, 0.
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
            // This tests presence, not value: an achieved count of 0 still uses the ordinary form.
            if (e.achieved_bits) return format_message(c, {e.function, *e.achieved_bits, e.precision, e.requested});
            return format_message_form(c, "infinite", {e.function, e.precision, e.requested});
          },
          [c](const Unbounded& e) { return format_message(c, {e.function}); },
          [c](const ExponentOutOfRange& e) { return format_message(c, {e.what}); },
          [](const budget::BudgetError& e) { return e.message(); },
      },
      v_);
}

}  // namespace tessaryn
