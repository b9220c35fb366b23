#include "stabilizer/errors.h"

#include "error_catalog/error_catalog.h"

namespace tessaryn::stabilizer {

namespace {

// The codes of the variants but the last two (a wrapped field error and a
// budget stop carry their own), in variant order.
constexpr std::string_view kCodes[] = {"E-STAB-001", "E-STAB-002", "E-STAB-003", "E-STAB-004", "E-STAB-005",
                                       "E-STAB-006", "E-STAB-007", "E-STAB-008", "E-STAB-009", "E-STAB-010",
                                       "E-STAB-011", "E-STAB-012", "E-STAB-013"};
static_assert(std::size(kCodes) + 2 == std::variant_size_v<StabilizerError::Variant>);

}  // namespace

StabilizerError field_error(ffield::FiniteFieldError e) {
  if (const budget::BudgetError* stop = e.budget_refusal()) return StabilizerError(*stop);
  return StabilizerError(StabilizerError::Field{std::move(e)});
}

std::string StabilizerError::code() const {
  if (const Field* f = get_if<Field>()) return std::string(f->error.code());
  if (const budget::BudgetError* stop = budget_refusal()) return std::string(stop->code());
  return std::string(kCodes[v_.index()]);
}

int StabilizerError::category() const noexcept {
  if (const Field* f = get_if<Field>()) return f->error.category();
  if (const budget::BudgetError* stop = budget_refusal())
    return static_cast<int>(error_catalog::find(stop->code())->category);
  return static_cast<int>(error_catalog::find(kCodes[v_.index()])->category);
}

std::string StabilizerError::message() const {
  using error_catalog::format_message;
  if (const Field* f = get_if<Field>()) return f->error.message();
  if (const budget::BudgetError* stop = budget_refusal()) return stop->message();
  const std::string c = code();
  struct Visit {
    const std::string& c;
    std::string operator()(const NotGf2& e) const { return format_message(c, {e.field}); }
    std::string operator()(const DimensionMismatch& e) const { return format_message(c, {e.op, e.expected, e.got}); }
    std::string operator()(const QubitMismatch& e) const { return format_message(c, {e.left, e.right}); }
    std::string operator()(const AnticommutingGenerators& e) const { return format_message(c, {e.first, e.second}); }
    std::string operator()(const CssConditionViolated& e) const {
      return format_message(c, {e.hx_row, e.hz_row, e.hx_row, e.hz_row});
    }
    std::string operator()(const MinusIdentity& e) const {
      std::string list = "[";
      for (std::size_t i = 0; i < e.indices.size(); ++i) {
        if (i != 0) list += ", ";
        list += std::to_string(e.indices[i]);
      }
      list += "]";
      return format_message(c, {list});
    }
    std::string operator()(const NoLogicalQubits& e) const { return format_message(c, {e.n}); }
    std::string operator()(const DistanceSearchTooLarge& e) const { return format_message(c, {e.exponent, e.cap}); }
    std::string operator()(const TooManyQubits& e) const { return format_message(c, {e.qubits, e.max}); }
    std::string operator()(const InvalidPauli& e) const { return format_message(c, {e.message}); }
    std::string operator()(const EnumerationTooLarge& e) const { return format_message(c, {e.candidates, e.cap}); }
    std::string operator()(const FieldMismatch& e) const { return format_message(c, {e.left, e.right}); }
    std::string operator()(const Internal& e) const { return format_message(c, {e.message}); }
    std::string operator()(const Field& e) const { return e.error.message(); }
    std::string operator()(const budget::BudgetError& e) const { return e.message(); }
  };
  return std::visit(Visit{c}, v_);
}

}  // namespace tessaryn::stabilizer
