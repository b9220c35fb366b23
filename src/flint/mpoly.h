// FLINT multivariate integer polynomials: a shared context in
// lexicographic order and polynomials and factorisations that keep it
// alive. Includes FLINT: .cpp files only.
//
// A context is made for one operation and shared, by reference counting,
// by the polynomials and factorisations made in it; it is cleared when the
// last of them goes. Nothing here is kept between operations.
#pragma once

#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_mpoly_factor.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "budget/budget.h"

namespace tessaryn::flint {

class MpolyCtx {
 public:
  // A context of max(n, 1) variables in ORD_LEX, variable 0 the most
  // significant.
  static std::shared_ptr<MpolyCtx> make(std::size_t n);
  explicit MpolyCtx(std::size_t n);
  MpolyCtx(const MpolyCtx&) = delete;
  MpolyCtx& operator=(const MpolyCtx&) = delete;
  ~MpolyCtx();

  fmpz_mpoly_ctx_struct* get() noexcept { return ctx_; }
  std::size_t nvars() const noexcept { return n_; }

 private:
  fmpz_mpoly_ctx_struct ctx_[1];
  std::size_t n_;
};

class FlintMpoly {
 public:
  explicit FlintMpoly(std::shared_ptr<MpolyCtx> ctx);
  FlintMpoly(const FlintMpoly&) = delete;
  FlintMpoly& operator=(const FlintMpoly&) = delete;
  FlintMpoly(FlintMpoly&& o) noexcept;
  ~FlintMpoly();

  fmpz_mpoly_struct* get() noexcept { return p_; }
  const fmpz_mpoly_struct* get() const noexcept { return p_; }
  fmpz_mpoly_ctx_struct* ctx() const noexcept { return ctx_->get(); }
  const std::shared_ptr<MpolyCtx>& context() const noexcept { return ctx_; }
  std::size_t length() const noexcept { return static_cast<std::size_t>(fmpz_mpoly_length(p_, ctx_->get())); }
  bool is_zero() const noexcept { return fmpz_mpoly_is_zero(p_, ctx_->get()) != 0; }

 private:
  std::shared_ptr<MpolyCtx> ctx_;
  fmpz_mpoly_struct* p_;
};

class FlintMpolyFactor {
 public:
  explicit FlintMpolyFactor(std::shared_ptr<MpolyCtx> ctx);
  FlintMpolyFactor(const FlintMpolyFactor&) = delete;
  FlintMpolyFactor& operator=(const FlintMpolyFactor&) = delete;
  ~FlintMpolyFactor();

  fmpz_mpoly_factor_struct* get() noexcept { return f_; }
  fmpz_mpoly_ctx_struct* ctx() const noexcept { return ctx_->get(); }
  const std::shared_ptr<MpolyCtx>& context() const noexcept { return ctx_; }
  // The number of factors (at least 0).
  std::size_t count() const noexcept;
  // A copy of base i; stops with "factor index {} out of range (len {})".
  FlintMpoly base(std::size_t i) const;
  long exponent(std::size_t i) const;

 private:
  std::shared_ptr<MpolyCtx> ctx_;
  fmpz_mpoly_factor_struct* f_;
};

// A binary form of a polynomial for results that come back from a child
// process (flint/isolated.h): its exponent width, its length, its packed
// exponents and its coefficients (flint/poly_raw.h). The reader fills a
// polynomial of the writer's context (the child's copy of it) and advances
// `at`; false on a form it cannot read.
void append_fmpz_mpoly(std::string& out, const FlintMpoly& p);
bool read_fmpz_mpoly(std::string_view in, std::size_t& at, FlintMpoly& p);

// Stoppable forms of FLINT's multivariate product and power, single calls
// of seconds on large operands with no hook to poll from: with `large` the
// call runs in a child process (flint/isolated.h) while this thread polls
// the budget, and its result comes back in the binary form above; otherwise
// it runs directly. r is a polynomial of the operands' context. The answer
// is Done, Stopped (the refusal is in the budget's slot) or Failed (FLINT's
// power failed: an exponent past its bounds); std::bad_alloc when the
// child ran out of memory.
enum class PolledMpoly { Done, Stopped, Failed };
PolledMpoly mpoly_mul_polled(FlintMpoly& r, const FlintMpoly& a, const FlintMpoly& b, bool large);
PolledMpoly mpoly_pow_polled(FlintMpoly& r, const FlintMpoly& p, unsigned long n, bool large);
// The same answering true when done, false when FLINT failed, and a budget
// stop as its refusal (also recorded in the budget's slot).
std::expected<bool, budget::BudgetError> mpoly_mul_or_stop(FlintMpoly& r, const FlintMpoly& a, const FlintMpoly& b,
                                                           bool large);
std::expected<bool, budget::BudgetError> mpoly_pow_or_stop(FlintMpoly& r, const FlintMpoly& p, unsigned long n,
                                                           bool large);

}  // namespace tessaryn::flint
