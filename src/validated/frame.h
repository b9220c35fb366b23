// The frame the one-argument Taylor-model rules share: the argument split at
// its expansion point and the enclosure of its range. Private to this folder.
#pragma once

#include <cstdint>
#include <expected>

#include "ball/validated_error.h"
#include "validated/taylor_model.h"

namespace tessaryn::taylor {

// Frame steps 1 to 3 for the argument model: order n, precision p, the
// expansion point x0 (X0 as a ball), the centred model t = arg - x0, B the
// enclosure of t over the box, A = X0 + B the enclosure of the argument, and
// lo, hi the ends of padded(A) on which the domain tests are made.
struct Frame {
  // The frame of a finite argument, every part built in place.
  explicit Frame(const TaylorModel& arg);

  uint64_t n;
  uint32_t p;
  Float x0;
  ArbBall X0;
  TaylorModel t;
  ArbBall B;
  ArbBall A;
  Float lo;
  Float hi;

 private:
  Frame(const TaylorModel& arg, TaylorModel::Split split);
};

// The frame of arg; the error of arg.check_finite(label) when its model is
// not finite.
std::expected<Frame, ValidatedError> open_frame(const TaylorModel& arg, const char* label);

}  // namespace tessaryn::taylor
