/*
 * Reads program text into s-expression trees and offers checked access to their nodes. All reading
 * goes through a Cursor whose offset moves forward past whatever was consumed, so the next step
 * starts where the last one stopped. read_all_sexprs calls read_sexpr until the text ends; that
 * function skips layout, keeps open lists on its own stack and leaves strings and bare words to
 * helpers that build literals or atoms. The expect functions test a node's shape and return its
 * content, or an error carrying the node's span. Errors travel as return values, and the first one
 * ends the read.
 */
#include "ast/reader.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include <fmt/format.h>

#include "util/internal_error.h"
#include "util/stop.h"
#include "util/tree.h"

namespace tessaryn::egraph {

// Supports assigning a node from one of its own descendants, as in e = std::move(e.items[0]).
// Moving the vector hands over its buffer without moving the elements, so `o` stays at a valid
// address inside `old` while its fields are taken.
SExpr& SExpr::operator=(SExpr&& o) noexcept {
  if (this == &o) return *this;
  std::vector<SExpr> old = std::move(items);
  kind = o.kind;
  span = std::move(o.span);
  lit = o.lit;
  atom = o.atom;
  items = std::move(o.items);
  // `o` may have been a child of ours; `old` is taken apart only now.
  if (!old.empty()) dismantle_children(old, &SExpr::items);
  return *this;
}

// Plain member destruction would recurse once per nesting level, and read_sexpr sets no limit on
// depth, so the children go to the shared helper first. Leaves have no items and skip it.
SExpr::~SExpr() {
  if (!items.empty()) dismantle_children(items, &SExpr::items);
}

std::expected<Symbol, ParseError> SExpr::expect_atom(std::string_view what) const {
  if (kind == Kind::Atom) return atom;
  return std::unexpected(ParseError{span, fmt::format("expected {}", what)});
}

// The pointer refers to this node's own vector: it is valid only while the node lives and its
// items are not replaced.
std::expected<const std::vector<SExpr>*, ParseError> SExpr::expect_list(std::string_view what) const {
  if (kind == Kind::List) return &items;
  return std::unexpected(ParseError{span, fmt::format("expected {}", what)});
}

// Accepts a list whose first item is an atom; () and ((f) x) are both errors. The arguments are a
// borrowed pointer and a count: (f a b) gives 2, and (f) gives 0 with a pointer that must not be
// read.
std::expected<SExpr::Call, ParseError> SExpr::expect_call(std::string_view what) const {
  if (kind == Kind::List && !items.empty() && items[0].kind == Kind::Atom)
    return Call{items[0].atom, span, items.data() + 1, items.size() - 1};
  return std::unexpected(ParseError{span, fmt::format("expected {}", what)});
}

// Integer literals are signed 64-bit, so the result lies between 0 and 2^63 - 1 and the cast
// cannot change the value.
std::expected<std::uint64_t, ParseError> SExpr::expect_uint(std::string_view what) const {
  if (kind == Kind::Literal && lit.kind == Literal::Kind::Int && lit.i >= 0)
    return static_cast<std::uint64_t>(lit.i);
  return std::unexpected(ParseError{span, fmt::format("expected {} to be a nonnegative integer literal", what)});
}

std::expected<std::string, ParseError> SExpr::expect_string(std::string_view what) const {
  if (kind == Kind::Literal && lit.kind == Literal::Kind::String) return lit.s.string();
  return std::unexpected(ParseError{span, fmt::format("expected {} to be a string literal", what)});
}

namespace {

// Decodes the character at `i`; returns it and its byte length. Invalid
// UTF-8 bytes are taken one at a time.
std::pair<char32_t, std::size_t> peek_char(std::string_view text, std::size_t i) {
  // The caller must make sure that `i` is inside the text, since this byte is read unchecked.
  unsigned char c = static_cast<unsigned char>(text[i]);
  // The high bits of the first byte give the length. For the bytes C3 A9, C3 >> 5 is 6, so the
  // length is 2; the low bits 3 and 29 (hex) then combine to 3 << 6 | 29 = E9, the letter é.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + len > text.size()) len = 1;
  // A byte that is not a continuation resets the length to 1, which also ends the loop. The
  // returned length is therefore at least 1, and loops that advance by it make progress on
  // malformed text too.
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, len};
}

// These are the code points with the Unicode White_Space property, so a no-break space (A0)
// separates words just as a blank does.
bool is_white(char32_t c) {
  return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The whole word must be an optional sign and digits. No value is returned for a lone sign, for
// other characters or for a number outside the signed 64-bit range.
std::optional<std::int64_t> parse_int_word(std::string_view w) {
  std::size_t i = 0;
  bool neg = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) neg = w[i++] == '-';
  if (i == w.size()) return std::nullopt;
  for (std::size_t k = i; k < w.size(); ++k)
    if (!is_digit(w[k])) return std::nullopt;
  // Accumulate the magnitude as unsigned, then check the signed range.
  unsigned __int128 mag = 0;
  // The bound is checked after each digit, so the magnitude is at most 2^63 before the next
  // multiplication and cannot overflow 128 bits, however long the word is.
  for (std::size_t k = i; k < w.size(); ++k) {
    mag = mag * 10 + static_cast<unsigned>(w[k] - '0');
    if (mag > (static_cast<unsigned __int128>(1) << 63)) return std::nullopt;
  }
  // The magnitude 2^63 is valid only with a minus sign. It has no positive signed counterpart to
  // negate, so the minimum is returned directly.
  if (neg) {
    if (mag == (static_cast<unsigned __int128>(1) << 63)) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(mag);
  }
  if (mag > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

// Digits are needed on at least one side of the point, and after an exponent mark: "5.", ".5" and
// "1e9" pass, while ".", "e5" and "1e" do not. This keeps out forms strtod would take by itself,
// such as hexadecimal numbers.
bool is_float_syntax(std::string_view w) {
  std::size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < w.size() && is_digit(w[i])) ++i, ++int_digits;
  if (i < w.size() && w[i] == '.') {
    ++i;
    while (i < w.size() && is_digit(w[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < w.size() && is_digit(w[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == w.size();
}

// strtod follows the process locale, where the decimal sign may be a comma; the fixed "C" locale
// makes "1.5" read the same everywhere. The end of the parse is not reported, so the syntax must
// be checked beforehand.
double parse_c_double(const std::string& w) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(w.c_str(), nullptr, c_locale);
}

// Classifies a bare word into a literal or an atom.
SExpr classify_word(std::string_view w, Span span) {
  SExpr e;
  e.span = std::move(span);
  e.kind = SExpr::Kind::Literal;
  if (w == "true") {
    e.lit = Literal::of_bool(true);
    return e;
  }
  if (w == "false") {
    e.lit = Literal::of_bool(false);
    return e;
  }
  // A lone sign is left to become an atom, so + and - can be used as names.
  if (w != "+" && w != "-") {
    if (auto i = parse_int_word(w)) {
      e.lit = Literal::of_int(*i);
      return e;
    }
    if (w == "NaN") {
      e.lit = Literal::of_float(std::numeric_limits<double>::quiet_NaN());
      return e;
    }
    if (w == "inf" || w == "-inf") {
      e.lit = Literal::of_float(w == "inf" ? std::numeric_limits<double>::infinity()
                                           : -std::numeric_limits<double>::infinity());
      return e;
    }
  }
  // Integers come first, so this sees only what they refused. Digits beyond the 64-bit range also
  // match: 9223372036854775808 becomes a float literal.
  if (is_float_syntax(w)) {
    double v = parse_c_double(std::string(w));
    // A number too large for a double, such as 1e999, comes back infinite and falls through to
    // become an atom; infinity as a literal is spelled inf or -inf.
    if (std::isfinite(v)) {
      e.lit = Literal::of_float(v);
      return e;
    }
  }
  e.kind = SExpr::Kind::Atom;
  e.atom = Symbol(w);
  return e;
}

// Expects the cursor just past the opening quote, with `open` at the quote itself, so the
// resulting span covers both quotes. Line breaks inside the string are kept as they are.
std::expected<SExpr, ParseError> read_string(Cursor& c, std::size_t open) {
  std::string_view text = c.file->text;
  std::string decoded;
  while (true) {
    if (c.offset >= text.size())
      return std::unexpected(ParseError{Span::text_span(c.file, open, text.size()), "string is missing end quote"});
    auto [ch, len] = peek_char(text, c.offset);
    if (ch == '"') {
      c.offset += len;
      break;
    }
    // The escaped character is consumed together with its backslash, so \" does not reach the
    // closing quote test above.
    if (ch == '\\') {
      c.offset += len;
      if (c.offset >= text.size())
        return std::unexpected(ParseError{Span::text_span(c.file, open, text.size()), "string is missing end quote"});
      auto [esc, elen] = peek_char(text, c.offset);
      switch (esc) {
        case '\\': decoded += '\\'; break;
        case '"': decoded += '"'; break;
        case 'n': decoded += '\n'; break;
        case 't': decoded += '\t'; break;
        default:
          return std::unexpected(ParseError{Span::text_span(c.file, open, c.offset),
                                            fmt::format("unrecognized escape character {}",
                                                        text.substr(c.offset, elen))});
      }
      c.offset += elen;
      continue;
    }
    // Copies the source bytes, not the decoded character, so text outside ASCII enters the string
    // unchanged.
    decoded.append(text.substr(c.offset, len));
    c.offset += len;
  }
  SExpr e;
  e.kind = SExpr::Kind::Literal;
  e.span = Span::text_span(c.file, open, c.offset);
  e.lit = Literal::of_string(Symbol(decoded));
  return e;
}

}  // namespace

// Stops at the first character that is neither white space nor part of a comment, or at the end of
// the text. A comment runs from ; to the line break, and one on the last line may end without it.
void skip_layout(Cursor& c) {
  std::string_view text = c.file->text;
  bool in_comment = false;
  while (c.offset < text.size()) {
    auto [ch, len] = peek_char(text, c.offset);
    if (in_comment) {
      if (ch == '\n') in_comment = false;
      c.offset += len;
      continue;
    }
    if (ch == ';') {
      in_comment = true;
      c.offset += len;
      continue;
    }
    if (!is_white(ch)) return;
    c.offset += len;
  }
}

constexpr std::size_t kStopCheckBytes = std::size_t{1} << 10;

// A finished item joins the innermost open list, or is the result if no list is open. In (f (g)
// 1), the first ) closes (g) and appends it to the outer list; the second closes the outer list,
// the stack is empty and the tree is returned.
std::expected<SExpr, ParseError> read_sexpr(Cursor& c) {
  std::string_view text = c.file->text;
  struct Open {
    std::size_t start;
    std::vector<SExpr> items;
  };
  std::vector<Open> stack;
  while (true) {
    skip_layout(c);
    std::size_t start = c.offset;
    // Reached when a list is still open at the end of the text, or when there was nothing to read,
    // so callers test for the end before asking for another expression.
    if (c.offset >= text.size())
      return std::unexpected(ParseError{Span::text_span(c.file, text.size(), text.size()), "unexpected end of file"});
    auto [ch, len] = peek_char(text, c.offset);
    c.offset += len;
    SExpr item;
    if (ch == '(') {
      // Reading costs about 16 operations per byte (a token is interned and
      // becomes a node): the stop check is asked at an opening once 2^10
      // bytes have been read since the last time, a step per 2^10 bytes.
      if (c.offset - c.asked >= kStopCheckBytes) {
        // With 2500 bytes read since the last check, this reports 2 steps. The mark lives in the
        // cursor, so many short expressions add up across calls.
        const std::uint64_t steps = (c.offset - c.asked) >> 10;
        c.asked = c.offset;
        if (stop_requested(steps)) return std::unexpected(ParseError{Span::text_span(c.file, start, c.offset), "stopped"});
      }
      stack.push_back(Open{start, {}});
      continue;
    } else if (ch == ')') {
      if (stack.empty())
        return std::unexpected(ParseError{Span::text_span(c.file, start, c.offset), "unexpected `)`"});
      // The start and the items are taken from the top entry before it is popped, as popping
      // destroys it.
      item.kind = SExpr::Kind::List;
      item.span = Span::text_span(c.file, stack.back().start, c.offset);
      item.items = std::move(stack.back().items);
      stack.pop_back();
    } else if (ch == '"') {
      auto s = read_string(c, start);
      if (!s) return std::unexpected(std::move(s.error()));
      item = std::move(*s);
    } else {
      // The first character is already consumed, so a word has at least one. A quote does not end
      // a word: x"y is a single atom.
      while (c.offset < text.size()) {
        auto [nc, nlen] = peek_char(text, c.offset);
        if (is_white(nc) || nc == '(' || nc == ')' || nc == ';') break;
        c.offset += nlen;
      }
      item = classify_word(text.substr(start, c.offset - start), Span::text_span(c.file, start, c.offset));
    }
    skip_layout(c);
    if (stack.empty()) return item;
    stack.back().items.push_back(std::move(item));
  }
}

std::expected<std::vector<SExpr>, ParseError> read_all_sexprs(std::shared_ptr<const SourceFile> file) {
  Cursor c{std::move(file), 0};
  std::vector<SExpr> out;
  // Needed before the first test: text holding only blanks or comments then gives an empty result,
  // not an end-of-file error.
  skip_layout(c);
  while (c.offset < c.file->text.size()) {
    auto e = read_sexpr(c);
    // Expressions read before the error are dropped with `out`; the caller gets all of them or
    // none.
    if (!e) return std::unexpected(std::move(e.error()));
    out.push_back(std::move(*e));
    skip_layout(c);
  }
  return out;
}

}  // namespace tessaryn::egraph
