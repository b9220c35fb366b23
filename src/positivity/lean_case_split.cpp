#include "positivity/lean_case_split.h"

namespace tessaryn::sos_cert {

std::string nlinarith_line(const std::vector<std::string>& names, std::string_view h, std::size_t i) {
  std::string line = "nlinarith [sq_pos_of_ne_zero ";
  line += h;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k == i) continue;
    line += ", sq_nonneg ";
    line += names[k];
  }
  line += "]";
  return line;
}

std::string lean_case_split(const std::vector<std::string>& names, std::size_t i, std::string_view h,
                            std::size_t width) {
  // Iterative over the levels: level k sits at width + 2k spaces and splits
  // its hypothesis into h0 (names[k] is non-zero) and hz' (the rest are not
  // all zero); the names are reused, Lean shadows the earlier ones.
  const std::size_t n = names.size();
  std::string out;
  std::string hyp(h);
  std::size_t w = width;
  for (;; ++i, w += 2, hyp = "hz'") {
    const std::string indent(w, ' ');
    if (i + 1 >= n) {
      out += indent + nlinarith_line(names, hyp, i) + "\n";
      return out;
    }
    out += indent + "rcases not_and_or.mp " + hyp + " with h0 | hz'\n";
    out += indent + "· " + nlinarith_line(names, "h0", i) + "\n";
    if (i + 2 < n) {
      out += indent + "·\n";
      continue;
    }
    out += indent + "· " + nlinarith_line(names, "hz'", i + 1) + "\n";
    return out;
  }
}

}  // namespace tessaryn::sos_cert
