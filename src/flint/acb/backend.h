// The folder src/flint/acb holds the bridge between our balls and FLINT's arb/acb balls with the
// owners of FLINT's ball objects (`Arf`, `Arb`, `Acb`, `AcbVec`, `ArbMat`, `AcbMat`), the
// complex-ball services, `ThetaError`.
//
// The layout self-test of FLINT's ball structures and the backend check that
// guards every use of them.
//
// The ball bridge (flint/acb/bridge.h) assumes that a real ball (arb_struct)
// is 48 bytes with its midpoint first and its radius 32 bytes in, that a
// complex ball (acb_struct) is 96 bytes with the real part first and the
// imaginary part 48 bytes in, and that a ball matrix header is 32 bytes. The
// self-test checks this against the FLINT the process runs with, once per
// process; every operation that touches FLINT balls calls backend_check()
// before converting its arguments. This header includes no FLINT header.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "flint/acb/theta_error.h"

namespace tessaryn::acb {

// Sizes the bridge was built for.
inline constexpr int64_t kArbStructBytes = 48;
inline constexpr int64_t kAcbStructBytes = 96;
inline constexpr int64_t kMatStructBytes = 32;

// Nothing when the layout is as assumed, else the detail text of the first
// failed check. Computed once per process (the first caller runs it,
// concurrent callers wait), then read-only.
const std::optional<std::string>& layout_self_test();

// Success, or E-THETA-002 with a copy of the self-test's detail text.
std::expected<void, ThetaError> backend_check();

// Whether the self-test passed (runs it on first use).
bool arb_backend_available();

namespace detail {

// What one matrix step of the self-test measured: the distance in bytes
// between entries (0, 1) and (0, 0) of a 1 x 2 matrix, and whether its
// initialisation wrote into the 32 bytes after the assumed header.
struct MatrixMeasure {
  int64_t entry_distance;
  bool wrote_past_header;
};

// The measurements of the self-test, one function per step; each is called
// only when the steps before it passed.
struct LayoutProbe {
  MatrixMeasure (*acb_matrix)();
  MatrixMeasure (*arb_matrix)();
  // Midpoint and radius read at the assumed offsets from a real ball set to
  // exactly 1.5.
  std::pair<double, double> (*real_ball_one_and_a_half)();
  // Real and imaginary midpoints read at the assumed offsets from the
  // complex ball 2.25 - 3.5i.
  std::pair<double, double> (*complex_ball_two_and_a_quarter)();
};

// The self-test's checks over a probe, in order; the first failed check's
// text, or nothing.
std::optional<std::string> run_layout_checks(const LayoutProbe& probe);

// The probe that measures the FLINT this process is linked with.
const LayoutProbe& flint_layout_probe() noexcept;

}  // namespace detail

}  // namespace tessaryn::acb
