/*
 * Ties the lifetime of FLINT's multivariate objects to C++ owners. Each polynomial or
 * factorisation shares its context, since FLINT needs that context again to read and to clear it;
 * the destructors clear first, and the shared pointer is released after.
 */
#include "flint/mpoly.h"

#include <fmt/format.h>

#include "base/panic.h"
#include "budget/budget.h"
#include "flint/thread_cleanup.h"

namespace tessaryn::flint {

std::shared_ptr<MpolyCtx> MpolyCtx::make(std::size_t n) { return std::make_shared<MpolyCtx>(n); }

// Zero variables become one: n = 0 gives nvars() == 1.
MpolyCtx::MpolyCtx(std::size_t n) : n_(n == 0 ? 1 : n) {
  budget::ensure_gmp_accounting();
  register_thread_cleanup();
  fmpz_mpoly_ctx_init(ctx_, static_cast<slong>(n_), ORD_LEX);
}

MpolyCtx::~MpolyCtx() { fmpz_mpoly_ctx_clear(ctx_); }

FlintMpoly::FlintMpoly(std::shared_ptr<MpolyCtx> ctx) : ctx_(std::move(ctx)), p_(new fmpz_mpoly_struct) {
  fmpz_mpoly_init(p_, ctx_->get());
}

// Copies the context pointer rather than moving it, so the emptied source still answers ctx(); its
// null p_ makes the destructor skip the clear.
FlintMpoly::FlintMpoly(FlintMpoly&& o) noexcept : ctx_(o.ctx_), p_(o.p_) {
  o.p_ = nullptr;
}

FlintMpoly::~FlintMpoly() {
  if (p_ == nullptr) return;
  fmpz_mpoly_clear(p_, ctx_->get());
  delete p_;
}

FlintMpolyFactor::FlintMpolyFactor(std::shared_ptr<MpolyCtx> ctx)
    : ctx_(std::move(ctx)), f_(new fmpz_mpoly_factor_struct) {
  fmpz_mpoly_factor_init(f_, ctx_->get());
}

FlintMpolyFactor::~FlintMpolyFactor() {
  fmpz_mpoly_factor_clear(f_, ctx_->get());
  delete f_;
}

std::size_t FlintMpolyFactor::count() const noexcept {
  const slong n = fmpz_mpoly_factor_length(f_, ctx_->get());
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

FlintMpoly FlintMpolyFactor::base(std::size_t i) const {
  if (i >= count()) panic(fmt::format("factor index {} out of range (len {})", i, count()));
  // The result shares the context, so it can outlive this factorisation.
  FlintMpoly out(ctx_);
  fmpz_mpoly_factor_get_base(out.get(), f_, static_cast<slong>(i), ctx_->get());
  return out;
}

long FlintMpolyFactor::exponent(std::size_t i) const {
  return fmpz_mpoly_factor_get_exp_si(const_cast<fmpz_mpoly_factor_struct*>(f_), static_cast<slong>(i),
                                      ctx_->get());
}

}  // namespace tessaryn::flint
