// Lean 4 text that splits "not all variables are zero" into one case per
// variable and closes each case with nlinarith: the step of a certificate's
// Lean text with a multiplier (Σ xᵢ²)ᴺ that proves Σ xᵢ² > 0 away from the
// origin.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaryn::sos_cert {

// "nlinarith [sq_pos_of_ne_zero h, sq_nonneg v, ...]" with a sq_nonneg hint
// for every name except names[i]; no indentation, no final newline.
std::string nlinarith_line(const std::vector<std::string>& names, std::string_view h, std::size_t i);

// From hypothesis `h` (not all of names[i..] are zero) at `width` spaces:
// one rcases step per variable but the last, each h0 case closed by
// nlinarith, the deeper levels indented by two more spaces; every line ends
// with a newline.
std::string lean_case_split(const std::vector<std::string>& names, std::size_t i, std::string_view h,
                            std::size_t width);

}  // namespace tessaryn::sos_cert
