#include "lean/names.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_set>

#include "lean/mathlib.h"

namespace tessaryn::lean {

namespace {

// Words that Lean 4, its tactic language or Mathlib's notation reserve as
// tokens, and words that stand for a proof or a hole: none of them may be
// read as a bound variable, so a symbol of that name is quoted. (Quoting an
// ordinary word is harmless, so the list errs on the long side.)
constexpr std::string_view kReserved[] = {
    "Prop",     "Sort",       "Type",          "abbrev",    "admit",      "at",         "attribute", "break",
    "by",       "calc",       "catch",         "class",     "continue",   "decreasing_by", "def",   "deriving",
    "do",       "else",       "end",           "example",   "exists",     "export",     "extends",   "finally",
    "for",      "forall",     "from",          "fun",       "generalizing", "have",     "if",        "import",
    "in",       "induction",  "inductive",     "infix",     "infixl",     "infixr",     "instance",  "lemma",
    "let",      "local",      "macro",         "match",     "mut",        "mutual",     "namespace", "noncomputable",
    "notation", "obtain",     "omit",          "only",      "open",       "opaque",     "partial",   "postfix",
    "prefix",   "private",    "protected",     "rcases",    "return",     "says",       "section",   "set_option",
    "show",     "sorry",      "structure",     "suffices",  "syntax",     "termination_by", "then",  "theorem",
    "try",      "universe",   "unless",        "unsafe",    "using",      "variable",   "where",     "with",
    "λ",        "_",
};

// Decodes one UTF-8 code point at `s[i]`, advancing `i`; nothing for an
// ill-formed sequence (overlong forms and surrogates included).
std::optional<uint32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  uint32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F;
  else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F;
  else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07;
  else return std::nullopt;
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

bool is_greek_letter(uint32_t c) {
  // λ, Π and Σ are notation (fun, dependent products and sums).
  if (c == 0x03BB || c == 0x03A0 || c == 0x03A3) return false;
  return (c >= 0x0391 && c <= 0x03A9 && c != 0x03A2) || (c >= 0x03B1 && c <= 0x03C9);
}

bool is_ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool starts_identifier(uint32_t c) { return is_ascii_letter(c) || c == '_' || is_greek_letter(c); }

bool continues_identifier(uint32_t c) {
  return starts_identifier(c) || (c >= '0' && c <= '9') || c == '\'' || (c >= 0x2080 && c <= 0x2089);
}

// Whether Lean can read the name between « and »: well-formed UTF-8 without
// control characters and without the guillemets themselves.
bool quotable(std::string_view name) {
  if (name.empty()) return false;
  std::size_t i = 0;
  while (i < name.size()) {
    auto c = next_code_point(name, i);
    if (!c) return false;
    if (*c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c < 0xA0)) return false;
    if (*c == 0xAB || *c == 0xBB) return false;  // « »
  }
  return true;
}

}  // namespace

bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  if (std::find(std::begin(kReserved), std::end(kReserved), name) != std::end(kReserved)) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    auto c = next_code_point(name, i);
    if (!c) return false;
    if (first ? !starts_identifier(*c) : !continues_identifier(*c)) return false;
    first = false;
  }
  return true;
}

std::optional<std::string> identifier(std::string_view name) {
  if (is_plain_identifier(name)) return std::string(name);
  if (!quotable(name)) return std::nullopt;
  return "\xC2\xAB" + std::string(name) + "\xC2\xBB";
}

std::optional<std::string> prefixed_identifier(std::string_view prefix, std::string_view name) {
  if (!quotable(name)) return std::nullopt;
  return identifier(std::string(prefix) + std::string(name));
}

std::string_view unquoted(std::string_view id) {
  if (id.size() >= 4 && id.starts_with("\xC2\xAB") && id.ends_with("\xC2\xBB")) return id.substr(2, id.size() - 4);
  return id;
}

namespace {
// Names Lean resolves to a constant of the libraries in every certificate:
// the listed constants, their short forms under the opened namespaces, and
// a few names of Lean's core and of `open Real` (pi and its notation π). A
// symbol of such a name would not be a free variable of the statement
// (quoting does not help: «pi» is pi).
const std::unordered_set<std::string>& library_names() {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> out{"\xCF\x80", "pi", "id", "abs", "max", "min", "True", "False", "Nat", "Int",
                                        "Real", "Finset", "Filter", "Topology", "trivial"};  // π
    for (std::string_view c : mathlib_constants()) {
      out.emplace(c);
      for (std::string_view ns : opened_namespaces()) {
        if (c.size() > ns.size() + 1 && c.starts_with(ns) && c[ns.size()] == '.') out.emplace(c.substr(ns.size() + 1));
      }
    }
    return out;
  }();
  return names;
}

}  // namespace

bool is_library_name(std::string_view id) { return library_names().contains(std::string(unquoted(id))); }

}  // namespace tessaryn::lean
