/*
 * Computes pi and the unary and binary complex-ball operations through FLINT. Each entry point
 * checks the precision, then the backend, and then converts any operands, so the first failure in
 * that order is the one reported. Cheap operations fill a local FLINT ball that is converted at
 * the end, while exp, log and pow return through long_op, which can also answer with a budget
 * refusal.
 */
#include "flint/acb/services.h"

#include "flint/acb/backend.h"
#include "flint/acb/bridge.h"
#include "flint/acb/isolated_balls.h"

#include <functional>
#include <optional>
#include <utility>

namespace tessaryn::ball {

std::expected<ArbBall, ThetaError> pi_enclosure(uint32_t prec) {
  if (prec < acb::kMinPrecision || prec > acb::kMaxPrecision) {
    return std::unexpected(ThetaError(ThetaError::PrecisionOutOfRange{prec, acb::kMaxPrecision}));
  }
  if (auto ok = acb::backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  acb::Arb pi;
  arb_const_pi(pi.get(), static_cast<slong>(prec));
  return acb::arb_to_real_ball(pi.get(), prec);
}

namespace {

// FLINT aborts the process for some functions at precision 0, so the
// dispatchers refuse what their callers are meant to have refused already.
std::optional<ThetaError> precision_error(uint32_t prec) {
  // Both bounds are accepted: 2 and 1048576 pass, 1 and 1048577 are refused.
  if (prec >= acb::kMinPrecision && prec <= acb::kMaxPrecision) return std::nullopt;
  return ThetaError(ThetaError::PrecisionOutOfRange{prec, acb::kMaxPrecision});
}

// exp, log and pow at a precision where one call takes long run in a child
// process that a stop kills; a stop is answered as the budget's refusal.
std::expected<ComplexBall, ThetaError> long_op(acb::Acb& r, uint32_t prec,
                                               const std::function<void()>& compute) {
  // Only balls listed here come back from a child process, so compute must put its result in this
  // same r.
  const acb_ptr out[] = {r.get()};
  // The threshold itself is isolated: 262143 bits runs directly, 262144 asks for a child.
  if (auto run = acb::fill_balls(out, prec >= acb::kIsolatedElementaryPrecision, compute); !run)
    return std::unexpected(ThetaError(std::move(run.error())));
  return acb::to_complex_ball(r.get(), prec);
}

}  // namespace

std::expected<ComplexBall, ThetaError> acb_unary_op(uint8_t code, const ComplexBall& z, uint32_t prec) {
  if (auto e = precision_error(prec)) return std::unexpected(std::move(*e));
  if (auto ok = acb::backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  auto a = acb::from_complex_ball(z);
  if (!a) return std::unexpected(std::move(a.error()));
  acb::Acb r;
  // The range check above keeps this cast lossless.
  const slong p = static_cast<slong>(prec);
  switch (code) {
    // Negation and conjugation are exact on a ball, so FLINT takes no precision for them.
    case UnaryCode::kNeg: acb_neg(r.get(), a->get()); break;
    case UnaryCode::kConj: acb_conj(r.get(), a->get()); break;
    case UnaryCode::kSqrt: acb_sqrt(r.get(), a->get(), p); break;
    // Capturing by reference is sound because long_op finishes with the closure before this frame
    // ends.
    case UnaryCode::kExp: return long_op(r, prec, [&] { acb_exp(r.get(), a->get(), p); });
    default: return long_op(r, prec, [&] { acb_log(r.get(), a->get(), p); });
  }
  return acb::to_complex_ball(r.get(), prec);
}

std::expected<ComplexBall, ThetaError> acb_binary_op(uint8_t code, const ComplexBall& x, const ComplexBall& y,
                                                     uint32_t prec) {
  if (auto e = precision_error(prec)) return std::unexpected(std::move(*e));
  if (auto ok = acb::backend_check(); !ok) return std::unexpected(std::move(ok.error()));
  auto a = acb::from_complex_ball(x);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = acb::from_complex_ball(y);
  if (!b) return std::unexpected(std::move(b.error()));
  acb::Acb r;
  const slong p = static_cast<slong>(prec);
  switch (code) {
    case BinaryCode::kAdd: acb_add(r.get(), a->get(), b->get(), p); break;
    case BinaryCode::kSub: acb_sub(r.get(), a->get(), b->get(), p); break;
    case BinaryCode::kMul: acb_mul(r.get(), a->get(), b->get(), p); break;
    // A divisor ball containing zero is not an error here; acb_div then gives a non-finite ball.
    case BinaryCode::kDiv: acb_div(r.get(), a->get(), b->get(), p); break;
    default: return long_op(r, prec, [&] { acb_pow(r.get(), a->get(), b->get(), p); });
  }
  return acb::to_complex_ball(r.get(), prec);
}

}  // namespace tessaryn::ball
