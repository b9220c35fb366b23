// Reading the PARI/GP reference files of tests/cpp/nt/reference.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tessaryn::test {

inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  // getline reports no field after a final separator, so the empty last one is added here: "a|"
  // gives "a" and "", while an empty string gives no fields.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// The fields of every line of the file that starts with `name|`.
inline std::vector<std::vector<std::string>> reference_cases(const std::string& file, const std::string& name) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/nt/reference/" + file);
  std::vector<std::vector<std::string>> out;
  std::string line;
  // A file that cannot be opened ends this loop at once, so the result is empty, just as when no
  // line matches.
  while (std::getline(in, line)) {
    auto f = split(line, '|');
    // A blank line splits into no fields, hence the check before f[0].
    if (!f.empty() && f[0] == name) out.emplace_back(f.begin() + 1, f.end());
  }
  return out;
}

// Keeps file order and drops empty lines.
inline std::vector<std::string> reference_lines(const std::string& file) {
  std::ifstream in(std::string(TESSARYN_SOURCE_DIR) + "/tests/cpp/nt/reference/" + file);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace tessaryn::test
