/*
 * Compares and hashes literals by value and renders them as program text, display text or
 * debugging text. Both float printers start from the same shortest round-trip digits and differ in
 * when they use an exponent and when they add ".0". Strings have two escape sets: a small one for
 * program text, and a wider one for diagnostics that works on decoded characters. Equality and
 * hashing must change together, because literals that compare equal have to hash alike.
 */
#include "ast/literal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace tessaryn::egraph {

// Looks at the field that `kind` selects and ignores the rest. NaN is made equal to itself here,
// which plain `==` on doubles would deny, so a NaN literal can be found again as a key.
bool operator==(const Literal& a, const Literal& b) noexcept {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Literal::Kind::Int: return a.i == b.i;
    case Literal::Kind::Float: return (std::isnan(a.f) && std::isnan(b.f)) || a.f == b.f;
    case Literal::Kind::String: return a.s == b.s;
    case Literal::Kind::Bool: return a.b == b.b;
    case Literal::Kind::Unit: return true;
  }
  return false;
}

std::size_t hash_literal(const Literal& l) noexcept {
  // The kind takes part in the hash because payloads overlap: Int 1 and Bool true both give w ==
  // 1.
  std::uint64_t h = static_cast<std::uint64_t>(l.kind) * 0x100000001B3ull;
  std::uint64_t w = 0;
  switch (l.kind) {
    case Literal::Kind::Int: w = static_cast<std::uint64_t>(l.i); break;
    case Literal::Kind::Float: {
      double f = l.f;
      // The raw bits are hashed below, and NaN has many bit patterns. They are reduced to one
      // because operator== treats them all as equal.
      if (std::isnan(f)) f = std::numeric_limits<double>::quiet_NaN();
      if (f == 0.0) f = 0.0;  // -0.0 hashes as 0.0
      std::memcpy(&w, &f, sizeof w);
      break;
    }
    case Literal::Kind::String: w = l.s.id(); break;
    case Literal::Kind::Bool: w = l.b ? 1 : 0; break;
    case Literal::Kind::Unit: w = 0; break;
  }
  return static_cast<std::size_t>((h ^ w) * 0x517cc1b727220a95ull);
}

namespace {

// The shortest digits that read back as `v` (finite, non-zero or zero) and
// the decimal exponent: v = 0.d1d2d3... * 10^(exp10 + 1)... written as
// d1.d2d3... * 10^exp10.
struct ShortestDigits {
  bool negative = false;
  std::string digits;  // no leading zeros (except "0" for zero)
  // Power of ten of the first digit: 1500 has digits "15" and exp10 3, while 0.015 has digits "15"
  // and exp10 -2.
  int exp10 = 0;
};

// Splits the scientific form that to_chars writes when given no precision, which is the shortest
// one that reads back exactly. `v` must be finite: the text for NaN or infinity has no exponent
// part to find, so both callers handle those values first.
ShortestDigits shortest_digits(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  ShortestDigits d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  std::size_t e = text.find('e');
  for (; i < e; ++i)
    if (text[i] != '.') d.digits += text[i];
  int exp = 0;
  // from_chars accepts a minus sign but no plus sign, so the '+' of "1.5e+03" is stepped over
  // before 3 is read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exp);
  d.exp10 = exp;
  return d;
}

// Positional notation of the shortest digits, without exponent; an integral
// value has no fractional part.
std::string positional(const ShortestDigits& d) {
  std::string out = d.negative ? "-" : "";
  const std::string& g = d.digits;
  if (d.exp10 >= 0) {
    // Number of digits before the point. For 1500, exp10 3 gives 4, so "15" is padded to "1500";
    // for 1.5 it is 1, and "15" is split into "1.5".
    std::size_t int_len = static_cast<std::size_t>(d.exp10) + 1;
    if (g.size() <= int_len) {
      out += g;
      out.append(int_len - g.size(), '0');
    } else {
      out += g.substr(0, int_len);
      out += '.';
      out += g.substr(int_len);
    }
  } else {
    out += "0.";
    // Zeros between the point and the first digit: 0.00015 has exp10 -4, which gives three zeros
    // and then "15".
    out.append(static_cast<std::size_t>(-d.exp10 - 1), '0');
    out += g;
  }
  return out;
}

}  // namespace

std::string float_program_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::string text = positional(shortest_digits(v));
  // Text that would parse as a 64-bit integer needs ".0" to stay a float when read. 1e20 overflows
  // that parse and stays bare, while -0.0 arrives as "-0" and becomes "-0.0".
  if (text.find('.') == std::string::npos) {
    std::int64_t ignored = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), ignored);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) text += ".0";
  }
  return text;
}

std::string float_display_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  double mag = std::fabs(v);
  ShortestDigits d = shortest_digits(v);
  // Zero is excluded from the small range so that it prints as "0.0" and not in exponent form.
  if (mag >= 1e16 || (mag != 0.0 && mag < 1e-4)) {
    std::string out = d.negative ? "-" : "";
    out += d.digits.substr(0, 1);
    if (d.digits.size() > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += "e" + std::to_string(d.exp10);
    return out;
  }
  std::string text = positional(d);
  // Unlike program text, every whole number gets ".0" here; no 64-bit test is involved.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void append_string_literal(std::string& out, std::string_view text) {
  // Exactly the reader's escapes: every other character, control characters
  // and non-ASCII text included, reads back as itself.
  out += '"';
  // Going byte by byte is enough for UTF-8, since the bytes of a multi-byte character are 0x80 or
  // higher and match none of the cases.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
}

void append_literal_text(std::string& out, const Literal& l) {
  switch (l.kind) {
    case Literal::Kind::Int: out += fmt::format("{}", l.i); return;
    case Literal::Kind::Float: out += float_program_text(l.f); return;
    case Literal::Kind::String: append_string_literal(out, l.s.str()); return;
    case Literal::Kind::Bool: out += l.b ? "true" : "false"; return;
    case Literal::Kind::Unit: out += "()"; return;
  }
}

std::string literal_text(const Literal& l) {
  std::string out;
  append_literal_text(out, l);
  return out;
}

namespace {

// The ASCII control characters, DEL, and the control block from 0x80 to 0x9F.
bool is_unprintable(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Decodes one UTF-8 character at text[i]; invalid bytes are taken one by one.
char32_t decode(std::string_view text, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The high bits of the first byte give the length. For C3 A9 the length is 2, and the result is
  // (0x03 << 6) | 0x29 = 0xE9.
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is taken as one byte, so the loop below stays in
  // range. `i` still advances by at least one, which lets the loop in `escape` finish.
  if (i + len > text.size()) len = 1;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return cp;
}

std::string escape(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = decode(text, i);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_unprintable(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // Copies the source bytes instead of encoding `c` again, so printable text comes out
          // exactly as it went in.
          out.append(text.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string quote_string(std::string_view text) { return escape(text); }
std::string debug_string(std::string_view text) { return escape(text); }

std::string literal_debug(const Literal& l) {
  switch (l.kind) {
    case Literal::Kind::Int: return fmt::format("Int({})", l.i);
    case Literal::Kind::Float: return fmt::format("Float(OrderedFloat({}))", float_program_text(l.f));
    case Literal::Kind::String: return fmt::format("String({})", debug_string(l.s.str()));
    case Literal::Kind::Bool: return fmt::format("Bool({})", l.b ? "true" : "false");
    case Literal::Kind::Unit: return "Unit";
  }
  return "";
}

}  // namespace tessaryn::egraph
