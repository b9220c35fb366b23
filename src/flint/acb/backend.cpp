/*
 * Checks that FLINT's real and complex balls and matrix headers have the sizes and offsets assumed
 * here, first at compile time against the headers and then at run time against the library in use.
 * The run-time half lets FLINT build small known objects, reads them back as raw bytes and passes
 * the measurements through a table of function pointers to a checker that returns the first
 * mismatch as text. That result is computed once and kept for the process, and the public
 * functions at the end only translate it into an error or a bool.
 */
#include "flint/acb/backend.h"

#include <acb.h>
#include <acb_mat.h>
#include <arb.h>
#include <arb_mat.h>
#include <fmt/format.h>

#include <cstddef>
#include <cstring>

#include "flint/thread_cleanup.h"

namespace tessaryn::acb {

// The layout the conversions assume, checked when this file is compiled
// against the installed FLINT headers (the self-test below checks the
// library that is loaded at run time).
static_assert(sizeof(arb_struct) == kArbStructBytes, "arb_struct is not 48 bytes");
static_assert(sizeof(acb_struct) == kAcbStructBytes, "acb_struct is not two arb_structs");
static_assert(offsetof(arb_struct, mid) == 0, "arb midpoint not at the start of arb_struct");
static_assert(offsetof(arb_struct, rad) == 32, "arb radius not 32 bytes into arb_struct");
static_assert(offsetof(acb_struct, real) == 0, "acb real part not at the start of acb_struct");
static_assert(offsetof(acb_struct, imag) == kArbStructBytes, "acb imaginary part not after the real part");
// Ball sizes must match exactly because they set the distance between array entries, while a
// header only has to fit its reserved space, so a smaller one is accepted.
static_assert(sizeof(arb_mat_struct) <= kMatStructBytes, "arb_mat_struct larger than its header space");
static_assert(sizeof(acb_mat_struct) <= kMatStructBytes, "acb_mat_struct larger than its header space");

namespace detail {

namespace {

constexpr unsigned char kFill = 0xAA;
// Twice the assumed header size: 32 bytes for the header and 32 bytes of tail that must keep the
// fill pattern.
constexpr std::size_t kHeaderBuffer = 64;

bool all_fill(const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != kFill) return false;
  }
  return true;
}

// Initialises a 1 x 2 matrix whose header occupies the first 32 bytes of a
// 64-byte buffer filled with 0xAA, measures the entry distance and whether
// the header spilled over, and releases it.
template <class Mat, class Init, class Entry, class Clear>
MatrixMeasure measure_matrix(Init init, Entry entry, Clear clear) {
  flint::register_thread_cleanup();
  // The matrix header is built directly in this raw storage, so the buffer needs alignment that
  // suits its pointer and integer members.
  alignas(std::max_align_t) unsigned char buffer[kHeaderBuffer];
  std::memset(buffer, kFill, sizeof buffer);
  Mat* m = reinterpret_cast<Mat*>(buffer);
  init(m, 1, 2);
  // Byte pointers make the subtraction below give bytes rather than a count of entries. The two
  // entries are neighbours in one row, so their distance is the entry size the loaded library
  // uses.
  const auto* e00 = reinterpret_cast<const unsigned char*>(entry(m, 0, 0));
  const auto* e01 = reinterpret_cast<const unsigned char*>(entry(m, 0, 1));
  unsigned char tail[kHeaderBuffer - kMatStructBytes];
  // The tail is saved before the matrix is cleared, so the verdict reflects initialisation alone.
  std::memcpy(tail, buffer + kMatStructBytes, sizeof tail);
  const int64_t distance = static_cast<int64_t>(e01 - e00);
  clear(m);
  return {distance, !all_fill(tail, sizeof tail)};
}

MatrixMeasure measure_acb_matrix() {
  return measure_matrix<acb_mat_struct>([](acb_mat_struct* m, slong r, slong c) { acb_mat_init(m, r, c); },
                                        [](acb_mat_struct* m, slong i, slong j) { return acb_mat_entry_ptr(m, i, j); },
                                        [](acb_mat_struct* m) { acb_mat_clear(m); });
}

MatrixMeasure measure_arb_matrix() {
  return measure_matrix<arb_mat_struct>([](arb_mat_struct* m, slong r, slong c) { arb_mat_init(m, r, c); },
                                        [](arb_mat_struct* m, slong i, slong j) { return arb_mat_entry_ptr(m, i, j); },
                                        [](arb_mat_struct* m) { arb_mat_clear(m); });
}

// Reads the midpoint at the start of a ball's bytes and the radius 32 bytes
// in, as FLINT's own accessors would if the layout is the assumed one.
double midpoint_at(const unsigned char* bytes) {
  return arf_get_d(reinterpret_cast<const arf_struct*>(bytes), ARF_RND_NEAR);
}

std::pair<double, double> measure_real_ball() {
  flint::register_thread_cleanup();
  arb_t x;
  arb_init(x);
  arb_set_d(x, 1.5);
  const auto* bytes = reinterpret_cast<const unsigned char*>(x);
  const double mid = midpoint_at(bytes);
  // Setting a ball from a double is exact, so a radius read from the right place is 0.
  const double rad = mag_get_d(reinterpret_cast<const mag_struct*>(bytes + 32));
  arb_clear(x);
  return {mid, rad};
}

std::pair<double, double> measure_complex_ball() {
  flint::register_thread_cleanup();
  acb_t z;
  acb_init(z);
  // The two parts differ in size and sign, so swapped or misplaced parts cannot pass for the
  // expected pair. Both are exact in binary and survive the conversion back to double unchanged.
  acb_set_d_d(z, 2.25, -3.5);
  const auto* bytes = reinterpret_cast<const unsigned char*>(z);
  const double re = midpoint_at(bytes);
  const double im = midpoint_at(bytes + kArbStructBytes);
  acb_clear(z);
  return {re, im};
}

// The initialisers are positional and must follow the member order of LayoutProbe; the two matrix
// functions share one type, as do the two ball functions, so the compiler would accept a swap.
constexpr LayoutProbe kFlintProbe{&measure_acb_matrix, &measure_arb_matrix, &measure_real_ball,
                                  &measure_complex_ball};

}  // namespace

std::optional<std::string> run_layout_checks(const LayoutProbe& probe) {
  const MatrixMeasure acb = probe.acb_matrix();
  // With the assumed layout the distance is 96; a library whose entries were 112 bytes apart would
  // stop here and report 112.
  if (acb.entry_distance != kAcbStructBytes) {
    return fmt::format("FLINT's acb_struct is {} bytes, this build assumes {}", acb.entry_distance,
                       kAcbStructBytes);
  }
  if (acb.wrote_past_header) {
    return std::string(
        "acb_mat_init wrote past the 32 bytes acb_mat_struct is assumed to occupy; the opaque matrix buffer of the "
        "ball bridge needs enlarging");
  }
  const MatrixMeasure arb = probe.arb_matrix();
  if (arb.entry_distance != kArbStructBytes) {
    return fmt::format("FLINT's arb_struct is {} bytes, this build assumes {}", arb.entry_distance,
                       kArbStructBytes);
  }
  if (arb.wrote_past_header) {
    return std::string(
        "arb_mat_init wrote past the 32 bytes arb_mat_struct is assumed to occupy; the opaque matrix buffer of the "
        "ball bridge needs enlarging");
  }
  const auto [mid, rad] = probe.real_ball_one_and_a_half();
  // Exact comparison is right for these values, and negating the whole condition makes a NaN
  // reading fail too.
  if (!(mid == 1.5 && rad == 0.0)) {
    return fmt::format("arb_struct field offsets disagree with FLINT: read mid={}, rad={} from a ball set to exactly 1.5",
                       mid, rad);
  }
  const auto [re, im] = probe.complex_ball_two_and_a_quarter();
  if (!(re == 2.25 && im == -3.5)) {
    return fmt::format("acb_struct field offsets disagree with FLINT: read re={}, im={} from 2.25 - 3.5i", re, im);
  }
  return std::nullopt;
}

const LayoutProbe& flint_layout_probe() noexcept { return kFlintProbe; }

}  // namespace detail

const std::optional<std::string>& layout_self_test() {
  // Initialisation of a local static runs once even when threads arrive together; the others wait
  // for it, and later calls only read the stored result.
  static const std::optional<std::string> result = detail::run_layout_checks(detail::flint_layout_probe());
  return result;
}

std::expected<void, ThetaError> backend_check() {
  const std::optional<std::string>& failure = layout_self_test();
  if (failure) return std::unexpected(ThetaError(ThetaError::AbiMismatch{*failure}));
  return {};
}

bool arb_backend_available() { return !layout_self_test().has_value(); }

}  // namespace tessaryn::acb
