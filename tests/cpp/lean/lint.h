// Checks of certificate texts without Lean: the structure every Lean file
// of ours must have, and a vocabulary check of every identifier against the
// names the certificates may use (lean/mathlib.h), the names a certificate
// binds itself, and the symbols of the test's expressions.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "lean/mathlib.h"

namespace tessaryn::lean::testing {

inline std::string golden(std::string_view name) {
  const std::string path = std::string(TESSARYN_SOURCE_DIR) + "/tests/lean/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing golden file " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace detail {

inline bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the UTF-8 sequence at s[i] when it is a Greek letter or a
// subscript digit (both continue identifiers), else 0.
inline std::size_t identifier_extra(std::string_view s, std::size_t i, bool start) {
  const auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
  if (b(i) == 0xCE || (b(i) == 0xCF && b(i + 1) <= 0x89)) return 2;         // Greek
  if (!start && b(i) == 0xE2 && b(i + 1) == 0x82 && b(i + 2) >= 0x80 && b(i + 2) <= 0x89) return 3;  // ₀..₉
  return 0;
}

inline std::set<std::string> vocabulary(std::span<const std::string_view> words) {
  return {words.begin(), words.end()};
}

}  // namespace detail

// The problems of `text` as a certificate (nothing for a clean one).
// `symbols` are the Lean names of the symbols the certificate may mention.
inline std::vector<std::string> lint(std::string_view text, const std::set<std::string>& symbols = {}) {
  std::vector<std::string> problems;
  if (text.empty()) return {"empty text"};
  if (text.back() != '\n') problems.push_back("the last line does not end with a newline");
  if (text.find("sorry") != std::string_view::npos) problems.push_back("holds sorry");
  if (text.find("admit") != std::string_view::npos) problems.push_back("holds admit");

  // Balanced brackets, over the whole text.
  std::string stack;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[' || c == '{') stack.push_back(c);
    else if (c == ')' || c == ']' || c == '}') {
      const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (stack.empty() || stack.back() != open) {
        problems.push_back("unbalanced '" + std::string(1, c) + "' at byte " + std::to_string(i));
        return problems;
      }
      stack.pop_back();
    }
  }
  if (!stack.empty()) problems.push_back("unclosed brackets: " + stack);

  // Every example's statement ends with ":=" or ":= by".
  for (std::size_t at = text.find("example"); at != std::string_view::npos; at = text.find("example", at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    const std::size_t eq = text.find(":=", at);
    if (eq == std::string_view::npos) {
      problems.push_back("an example without :=");
      continue;
    }
    const std::size_t eol = text.find('\n', eq);
    const std::string_view tail = text.substr(eq, eol - eq);
    if (tail != ":=" && tail != ":= by") problems.push_back("an example's statement ends with '" + std::string(tail) + "'");
  }

  // Vocabulary.
  const auto modules = detail::vocabulary(mathlib_modules());
  const auto namespaces = detail::vocabulary(opened_namespaces());
  const auto constants = detail::vocabulary(mathlib_constants());
  const auto fields = detail::vocabulary(mathlib_fields());
  const auto tactics = detail::vocabulary(tactic_words());
  const auto locals = detail::vocabulary(certificate_locals());
  const auto is_local = [&](const std::string& w) {
    if (locals.contains(w) || symbols.contains(w) || tactics.contains(w)) return true;
    // "_x": the binder of a function that does not depend on x.
    if (w.size() > 1 && w[0] == '_' && symbols.contains(w.substr(1))) return true;
    // "hx": the hypothesis that the symbol x is positive.
    if (w.size() > 1 && w[0] == 'h' && symbols.contains(w.substr(1))) return true;
    return w.size() > 3 && w.starts_with("hsc") && w.find_first_not_of("0123456789", 3) == std::string::npos;
  };
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t eol = text.find('\n', line_start);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(line_start, eol - line_start);
    line_start = eol + 1;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos || line.substr(first).starts_with("--")) continue;
    if (line.starts_with("import ")) {
      if (!modules.contains(std::string(line.substr(7)))) problems.push_back("unknown module " + std::string(line));
      continue;
    }
    if (line.starts_with("open ")) {
      std::istringstream words{std::string(line.substr(5))};
      for (std::string w; words >> w;)
        if (!namespaces.contains(w)) problems.push_back("unknown namespace " + w);
      continue;
    }
    std::size_t i = 0;
    while (i < line.size()) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c >= '0' && c <= '9') {
        // A numeral, decimals and exponent included.
        while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == '.' ||
                                   line[i] == 'e' || ((line[i] == '-' || line[i] == '+') && line[i - 1] == 'e')))
          ++i;
        continue;
      }
      const bool field = c == '.' && i > 0 && (line[i - 1] == ')' || line[i - 1] == ']');
      const std::size_t start = field ? i + 1 : i;
      const bool starts = start < line.size() &&
                          (detail::is_ascii_letter(static_cast<unsigned char>(line[start])) || line[start] == '_' ||
                           line.substr(start).starts_with("\xC2\xAB") || detail::identifier_extra(line, start, true));
      if (!starts) {
        ++i;
        continue;
      }
      // Read a dotted name; «...» is one segment.
      std::vector<std::string> segments{""};
      std::size_t j = start;
      while (j < line.size()) {
        if (line.substr(j).starts_with("\xC2\xAB")) {
          const std::size_t close = line.find("\xC2\xBB", j);
          if (close == std::string_view::npos) break;
          segments.back() += line.substr(j, close + 2 - j);
          j = close + 2;
          continue;
        }
        const unsigned char d = static_cast<unsigned char>(line[j]);
        if (detail::is_ascii_letter(d) || std::isdigit(d) || d == '_' || d == '\'') {
          segments.back() += static_cast<char>(d);
          ++j;
        } else if (std::size_t n = detail::identifier_extra(line, j, false)) {
          segments.back() += line.substr(j, n);
          j += n;
        } else if (d == '.' && j + 1 < line.size() && line[j + 1] != '.' && line[j + 1] != ' ') {
          segments.emplace_back();
          ++j;
        } else {
          break;
        }
      }
      i = j;
      std::size_t used = 0;
      if (field) {
        used = 0;
      } else {
        // The longest prefix that is a constant, else a local name.
        std::string prefix;
        for (std::size_t k = 0; k < segments.size(); ++k) {
          prefix += (k ? "." : "") + segments[k];
          if (constants.contains(prefix)) used = k + 1;
        }
        if (used == 0 && is_local(segments[0])) used = 1;
        if (used == 0) {
          std::string whole;
          for (std::size_t k = 0; k < segments.size(); ++k) whole += (k ? "." : "") + segments[k];
          problems.push_back("unknown identifier " + whole + " in: " + std::string(line));
          continue;
        }
      }
      for (std::size_t k = used; k < segments.size(); ++k)
        if (!fields.contains(segments[k])) problems.push_back("unknown field ." + segments[k] + " in: " + std::string(line));
    }
  }
  return problems;
}

// EXPECT that `text` is a clean certificate.
inline void expect_clean(std::string_view text, const std::set<std::string>& symbols = {}) {
  const auto problems = lint(text, symbols);
  for (const std::string& p : problems) ADD_FAILURE() << p << "\n--- text ---\n" << text;
}

}  // namespace tessaryn::lean::testing
