// The folder src/fps holds lazy formal power series with exact rational coefficients (`Fps`,
// `FpsError`), asymptotic reports with the numeric gate and the shared fraction and root routines,
// singularity analysis of rational generating functions, Euler–Maclaurin summation.
//
// Lazy formal power series Σ aₙ xⁿ with exact rational coefficients.
//
// A series is a rule that produces the coefficient of index n plus a memo of
// the coefficients already produced; nothing is computed until a coefficient
// is asked for, and then only up to that index. Operations build new series
// whose rules read their operands on demand, so a chain of operations costs
// only what the requested prefix needs.
//
// Coefficient access can fail: a re-expansion of an expression series that
// meets a non-rational coefficient, a budget refusal (composition and
// reversion admit the cost of each coefficient before they start it), a
// cancelled computation. The failure is returned, never read as a zero, and
// the memo keeps only what was computed before it.
//
// A series belongs to the thread that created it: its memo is not guarded
// for concurrent use, so every access from another thread is a broken
// invariant (panic). Derived series inherit the thread of their creator.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "budget/budget.h"
#include "error_catalog/error_catalog.h"
#include "kernel/numbers.h"
#include "kernel/pool.h"

namespace tessaryn::fps {

// The kinds of an FpsError and their payloads, in kind order.
struct FpsErrorFields {
  enum class Kind : uint8_t {
    DenominatorVanishes,     // E-FPS-001
    NotAnalytic,             // E-FPS-002
    NonRationalCoefficient,  // E-FPS-003
    NeedsZeroConstant,       // E-FPS-004
    NeedsUnitConstant,       // E-FPS-005
    NeedsNonzeroConstant,    // E-FPS-006
    SeriesFailed,            // E-FPS-007, with the expansion's own message
    Budget,                  // the budget refused the work (its own code)
  };
  using DenominatorVanishes = error_catalog::NoFields<struct DenominatorVanishesTag>;
  using NotAnalytic = error_catalog::NoFields<struct NotAnalyticTag>;
  using NonRationalCoefficient = error_catalog::NoFields<struct NonRationalCoefficientTag>;
  using NeedsZeroConstant = error_catalog::NoFields<struct NeedsZeroConstantTag>;
  using NeedsUnitConstant = error_catalog::NoFields<struct NeedsUnitConstantTag>;
  using NeedsNonzeroConstant = error_catalog::NoFields<struct NeedsNonzeroConstantTag>;
  using SeriesFailed = error_catalog::TextField<struct SeriesFailedTag>;
  using Payload = std::variant<DenominatorVanishes, NotAnalytic, NonRationalCoefficient, NeedsZeroConstant,
                               NeedsUnitConstant, NeedsNonzeroConstant, SeriesFailed, budget::BudgetError>;
};

// code() is "E-FPS-001" … "E-FPS-007", for a budget refusal its own code;
// message() the code's form (a refusal's own text).
class FpsError : public error_catalog::FieldedError<FpsErrorFields> {
 public:
  using FieldedError::FieldedError;

  // The budget refusal, for Kind::Budget; nullptr otherwise.
  const budget::BudgetError* budget_refusal() const noexcept { return get_if<budget::BudgetError>(); }
};

}  // namespace tessaryn::fps

// The codes of the kinds, in the order of the kind enum.
template <>
struct tessaryn::error_catalog::KindCodes<tessaryn::fps::FpsError::Kind> {
  static constexpr std::string_view codes[] = {"E-FPS-001", "E-FPS-002", "E-FPS-003", "E-FPS-004", "E-FPS-005",
                                               "E-FPS-006", "E-FPS-007", ""};
};

namespace tessaryn::fps {

using CoeffResult = std::expected<Rational, FpsError>;

// The coefficients a₀ … aₙ₋₁ already produced for the series whose rule runs.
// Entries are read through the memo, which only grows at its end, so a view
// stays valid while the rule runs (even when the rule reads other series).
class Prefix {
 public:
  Prefix(const std::vector<Rational>* memo, uint64_t n) noexcept : memo_(memo), n_(n) {}
  uint64_t size() const noexcept { return n_; }
  const Rational& operator[](uint64_t i) const noexcept { return (*memo_)[i]; }

 private:
  const std::vector<Rational>* memo_;
  uint64_t n_;
};

// A coefficient rule: (n, a₀ … aₙ₋₁) → aₙ.
using Rule = std::function<CoeffResult(uint64_t n, const Prefix& prefix)>;

class Fps {
 public:
  // Wraps a rule with an empty memo, owned by the calling thread.
  static Fps from_fn(Rule rule);

  static Fps zero();
  static Fps x();
  static Fps constant(Rational c);
  static Fps from_coeffs(std::span<const Rational> coeffs);
  // p(x)/q(x); refused with E-FPS-001 when q is empty or q₀ = 0.
  static std::expected<Fps, FpsError> from_rational(std::span<const Rational> num, std::span<const Rational> den);
  static Fps exp_series();
  static Fps sin_series();
  static Fps cos_series();
  static Fps log1p_series();
  static Fps atan_series();
  static Fps binomial_series(Rational alpha);
  // The Taylor series of `expr` in `var` about 0, expanded at doubling
  // orders as coefficients are asked for. One expansion of order 1 runs at
  // construction and its failure is returned. The pool must outlive the
  // series.
  static std::expected<Fps, FpsError> from_expr(ExprId expr, ExprId var, ExprPool& pool);

  static Fps add(const Fps& f, const Fps& g);
  static Fps sub(const Fps& f, const Fps& g);
  static Fps scale(const Fps& f, Rational c);
  static Fps mul(const Fps& f, const Fps& g);
  static std::expected<Fps, FpsError> inverse(const Fps& f);
  static std::expected<Fps, FpsError> div(const Fps& f, const Fps& g);
  static std::expected<Fps, FpsError> compose(const Fps& f, const Fps& g);
  static std::expected<Fps, FpsError> revert(const Fps& f);
  static Fps derivative(const Fps& f);
  static Fps integral(const Fps& f);
  static Fps shift(const Fps& f, uint64_t k);

  // The coefficient rules of three constructors: (n + 1)·f₍ₙ₊₁₎, f₍ₙ₋₁₎/n
  // (0 at n = 0), Σᵢ fᵢ·g₍ₙ₋ᵢ₎.
  static CoeffResult derivative_coeff(const Fps& f, uint64_t n);
  static CoeffResult integral_coeff(const Fps& f, uint64_t n);
  static CoeffResult mul_coeff(const Fps& f, const Fps& g, uint64_t n);

  // aₙ (computing and remembering every missing coefficient below it).
  CoeffResult coeff(uint64_t n) const;
  std::expected<std::vector<Rational>, FpsError> coeffs(uint64_t n) const;
  std::expected<std::vector<Rational>, FpsError> coeffs_range(uint64_t lo, uint64_t hi) const;
  // The memo after every coefficient below n has been produced (its first n
  // entries are a₀ … aₙ₋₁), read in place. The vector stays where it is;
  // its entries move when it grows, so hold them only while no coefficient
  // of this series is produced.
  std::expected<const std::vector<Rational>*, FpsError> filled(uint64_t n) const;
  // Σ_{j<order} aⱼ varʲ + O(var^order), built with ExprPool::add.
  std::expected<ExprId, FpsError> to_expr(ExprId var, uint64_t order, ExprPool& pool) const;

  // How many coefficients the memo holds.
  std::size_t memo_length() const;
  // The thread the series belongs to.
  std::thread::id owner() const noexcept;

 private:
  struct State;
  explicit Fps(std::shared_ptr<State> s) noexcept : s_(std::move(s)) {}
  void check_thread() const;
  std::shared_ptr<State> s_;
};

// The exact Taylor coefficients of index 0 … m−1 of `expr` in `var` about 0
// (one expansion of order m).
std::expected<std::vector<Rational>, FpsError> taylor_coefficients(ExprId expr, ExprId var, uint32_t m,
                                                                   ExprPool& pool);
// The exact rational value of a constant node built from numbers, sums,
// products, integer powers and elementary functions at 0 (or ln at 1);
// nothing otherwise; the refusal when the budget stops the walk (left
// pending on the thread as well).
std::expected<std::optional<Rational>, budget::BudgetError> rational_value(ExprId id, const ExprPool& pool);

// Work units of coefficient n of a composition or reversion: about n³/2
// coefficient products, saturating. A series admits the running total of
// its coefficients' work against the budget before computing each one.
uint64_t power_work(uint64_t n) noexcept;
// The total admitted without a frame step limit (about a second of work).
inline constexpr uint64_t kDefaultPowerWork = uint64_t{1} << 22;

}  // namespace tessaryn::fps
