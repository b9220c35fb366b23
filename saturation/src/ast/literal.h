// Literals of the engine's program text: Int, Float, String, Bool, Unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/symbol.h"

namespace tessaryn::egraph {

struct Literal {
  enum class Kind : std::uint8_t { Int, Float, String, Bool, Unit };

  Kind kind = Kind::Unit;
  std::int64_t i = 0;  // Int
  double f = 0.0;      // Float (NaN and the infinities are ordinary values)
  Symbol s;            // String: the decoded text
  bool b = false;      // Bool

  static Literal of_int(std::int64_t v) { Literal l; l.kind = Kind::Int; l.i = v; return l; }
  static Literal of_float(double v) { Literal l; l.kind = Kind::Float; l.f = v; return l; }
  static Literal of_string(Symbol v) { Literal l; l.kind = Kind::String; l.s = v; return l; }
  static Literal of_bool(bool v) { Literal l; l.kind = Kind::Bool; l.b = v; return l; }
  static Literal unit() { return Literal{}; }
};

// Same kind and equal values; two floats are equal when both are NaN or when
// they compare equal (so 0.0 equals -0.0). `hash_literal` agrees with it.
bool operator==(const Literal& a, const Literal& b) noexcept;
std::size_t hash_literal(const Literal& l) noexcept;

// Program text of a literal, which the reader reads back as the same literal:
// Int in decimal, Float by `float_program_text`, String by
// `append_string_literal`, true/false, "()".
void append_literal_text(std::string& out, const Literal& l);
// A string literal: the text between double quotes, with a backslash before
// each backslash and double quote, line feeds as \n and tabs as \t (the
// escapes the reader knows); every other byte as it is.
void append_string_literal(std::string& out, std::string_view text);
std::string literal_text(const Literal& l);
// Debugging text: Int(5), Float(OrderedFloat(1.5)), String("a"), Bool(true), Unit.
std::string literal_debug(const Literal& l);

// The shortest positional decimal text that reads back as `v`, with ".0"
// appended when that text is a signed decimal integer fitting 64 bits
// (1.0, -0.0, 0.5, 1000000000000000.0, 100000000000000000000); NaN, inf, -inf.
std::string float_program_text(double v);
// The text of the f64 primitive "to-string": shortest digits, exponent form
// (1e16, 1.5e-5) when |v| >= 1e16 or 0 < |v| < 1e-4, else plain decimal with
// at least one fractional digit; NaN, inf, -inf.
std::string float_display_text(double v);
// A double-quoted string with backslash escapes for every control character
// (\t, \r, \n, \0, \u{hex}): for diagnostics; program text uses
// `append_string_literal`, whose escapes are the reader's.
std::string quote_string(std::string_view text);
// Debugging text of a text (names and texts in diagnostics): the text between
// double quotes with the escapes of `quote_string`.
std::string debug_string(std::string_view text);

}  // namespace tessaryn::egraph
