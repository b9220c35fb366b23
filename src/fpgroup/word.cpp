#include "fpgroup/word.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace tessaryn::fpgroup {
namespace {

// Pushes x onto a reduced letter stack, cancelling against the top.
inline void push_reduced(std::vector<int32_t>& stack, int32_t x) {
  if (!stack.empty() && stack.back() == -x) {
    stack.pop_back();
  } else {
    stack.push_back(x);
  }
}

bool is_bad_letter(int32_t x) { return x == 0 || x == std::numeric_limits<int32_t>::min(); }

uint64_t magnitude(int32_t x) {
  return x < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(x)) : static_cast<uint64_t>(x);
}

// One Unicode scalar value decoded from UTF-8 at `i` (advanced past it); an
// invalid byte is taken as the code point of that byte.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
  char32_t c = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    const int v = cont(k);
    if (v < 0) {
      len = 1;
      break;
    }
    c = (c << 6) | static_cast<char32_t>(v);
  }
  if (len == 1) {
    ++i;
    return b0;
  }
  i += static_cast<std::size_t>(len);
  return c;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_reserved(char32_t c) {
  switch (c) {
    case '(': case ')': case '*': case '+': case ',': case '-': case '.': case '^': return true;
    default: return is_unicode_space(c);
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// One scalar in escaped form; `quote` is the delimiter that must be escaped.
void append_escaped(std::string& out, char32_t c, char quote) {
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\\': out += "\\\\"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out.push_back('\\');
    out.push_back(quote);
    return;
  }
  const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  if (control || (c != ' ' && is_unicode_space(c))) {
    out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    return;
  }
  append_utf8(out, c);
}

std::string quoted_char(char32_t c) {
  std::string s = "'";
  append_escaped(s, c, '\'');
  s.push_back('\'');
  return s;
}

// --- the parser -----------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

class Parser {
 public:
  Parser(const std::vector<std::string>& names, std::string_view text) : names_(names), s_(text) {}

  std::expected<Word, FpGroupError> run() {
    auto w = product(0);
    if (!w) return w;
    skip_blanks();
    if (pos_ < s_.size()) {
      std::size_t j = pos_;
      const char32_t c = next_scalar(s_, j);
      return std::unexpected(FpGroupError::Parse{"unexpected " + quoted_char(c), pos_});
    }
    return w;
  }

 private:
  void skip_blanks() {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }
  std::unexpected<FpGroupError> fail(std::string detail, std::size_t at) const {
    return std::unexpected(FpGroupError(FpGroupError::Parse{std::move(detail), at}));
  }

  // The factors are pushed onto one reduced letter stack, so a product is
  // read in time linear in its length (multiplying word by word would copy
  // the product so far at every factor). The budget is polled once per
  // kPollBytes of text read.
  std::expected<Word, FpGroupError> product(int depth) {
    if (depth > kMaxParseDepth) return fail("parentheses nested more than 64 deep", pos_);
    std::vector<int32_t> w;
    while (pos_ < s_.size()) {
      if (pos_ >= next_poll_) {
        next_poll_ = pos_ + kPollBytes;
        if (std::optional<FpGroupError> stop = poll_budget()) return std::unexpected(std::move(*stop));
      }
      const char c = s_[pos_];
      if (is_blank(c)) {
        ++pos_;
        continue;
      }
      if (c == ')') break;
      if (c == '*') {
        ++pos_;
        skip_blanks();
        if (pos_ >= s_.size() || s_[pos_] == ')' || s_[pos_] == '*')
          return fail("`*` must be followed by a generator or a sub-word", pos_);
        continue;
      }
      auto f = factor(depth);
      if (!f) return f;
      // The cap of Word::mul: the unreduced length of the product.
      const uint64_t total = static_cast<uint64_t>(w.size()) + f->size();
      if (total > kWordLengthCap) return std::unexpected(FpGroupError::WordTooLong{total, kWordLengthCap});
      for (int32_t x : f->letters()) push_reduced(w, x);
    }
    return Word::from_valid(std::move(w));
  }

  std::expected<Word, FpGroupError> base(int depth) {
    const char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      auto inner = product(depth + 1);
      if (!inner) return inner;
      skip_blanks();
      if (pos_ >= s_.size() || s_[pos_] != ')') return fail("unclosed `(`", pos_);
      ++pos_;
      return inner;
    }
    if (c == '1') {
      ++pos_;
      return Word();
    }
    const std::string_view rest = s_.substr(pos_);
    std::size_t best = names_.size();
    std::size_t best_len = 0;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string& n = names_[i];
      if (n.size() > best_len && rest.starts_with(n)) {
        best = i;
        best_len = n.size();
      }
    }
    if (best == names_.size()) return fail("expected a generator name, `1`, or `(`", pos_);
    pos_ += best_len;
    return Word::letter(static_cast<int32_t>(best + 1));
  }

  std::expected<Word, FpGroupError> factor(int depth) {
    auto b = base(depth);
    if (!b) return b;
    skip_blanks();
    if (pos_ >= s_.size() || s_[pos_] != '^') return b;
    ++pos_;
    skip_blanks();
    const std::size_t sign_at = pos_;
    bool negative = false;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
      negative = s_[pos_] == '-';
      ++pos_;
    }
    const std::size_t digits_at = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == digits_at) return fail("`^` must be followed by an integer exponent", sign_at);
    const std::string_view digits = s_.substr(digits_at, pos_ - digits_at);
    // Read as a signed 64-bit value: at most 19 digits after leading zeros.
    std::size_t first = 0;
    while (first + 1 < digits.size() && digits[first] == '0') ++first;
    uint64_t value = 0;
    bool fits = digits.size() - first <= 19;
    if (fits) {
      for (std::size_t k = first; k < digits.size(); ++k) value = value * 10 + static_cast<uint64_t>(digits[k] - '0');
      fits = value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    }
    if (!fits) return fail(fmt::format("exponent {} does not fit", digits), digits_at);
    if (value > static_cast<uint64_t>(kExponentLiteralCap))
      return fail(fmt::format("exponent {} is above the literal cap {}", value, kExponentLiteralCap), digits_at);
    const auto n = static_cast<int32_t>(value);
    return b->pow(negative ? -n : n);
  }

  static constexpr std::size_t kPollBytes = 1024;

  const std::vector<std::string>& names_;
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t next_poll_ = kPollBytes;
};

}  // namespace

// --- words ----------------------------------------------------------------------

std::expected<Word, FpGroupError> Word::create(std::vector<int32_t> letters) {
  for (int32_t x : letters)
    if (is_bad_letter(x)) return std::unexpected(FpGroupError::BadLetter{0, x});
  return from_valid(std::move(letters));
}

Word Word::from_valid(std::vector<int32_t> letters) { return Word(word::free_reduce(letters)); }

uint64_t Word::max_generator() const noexcept {
  uint64_t m = 0;
  for (int32_t x : letters_) m = std::max(m, magnitude(x));
  return m;
}

std::expected<Word, FpGroupError> Word::mul(const Word& b) const {
  const uint64_t total = static_cast<uint64_t>(letters_.size()) + b.letters_.size();
  if (total > kWordLengthCap) return std::unexpected(FpGroupError::WordTooLong{total, kWordLengthCap});
  std::vector<int32_t> out;
  out.reserve(total);
  out = letters_;
  for (int32_t x : b.letters_) push_reduced(out, x);
  return Word(std::move(out));
}

std::expected<Word, FpGroupError> Word::pow(int32_t n) const {
  if (n == 0 || letters_.empty()) return Word();
  const Word base = n < 0 ? inverse() : *this;
  const uint64_t count = n < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
  const unsigned __int128 length = static_cast<unsigned __int128>(count) * base.letters_.size();
  if (length > kWordLengthCap) return std::unexpected(FpGroupError::WordTooLong{length, kWordLengthCap});
  std::vector<int32_t> out;
  out.reserve(static_cast<std::size_t>(length));
  for (uint64_t i = 0; i < count; ++i)
    for (int32_t x : base.letters_) push_reduced(out, x);
  return Word(std::move(out));
}

Word Word::inverse() const {
  std::vector<int32_t> out(letters_.rbegin(), letters_.rend());
  for (int32_t& x : out) x = -x;
  return Word(std::move(out));
}

std::expected<std::vector<int64_t>, FpGroupError> Word::exponent_sums(uint64_t rank) const {
  const uint64_t bytes = rank > std::numeric_limits<uint64_t>::max() / 8 ? std::numeric_limits<uint64_t>::max()
                                                                         : rank * 8;
  if (auto r = budget::check_alloc_bytes(bytes); !r) return std::unexpected(FpGroupError(r.error()));
  // A letter beyond the rank is refused before the counters are built, so a
  // huge rank with a valid word is the only way to a large allocation and it
  // has been admitted above.
  for (int32_t x : letters_)
    if (magnitude(x) > rank) return std::unexpected(FpGroupError::BadLetter{rank, x});
  std::vector<int64_t> sums(static_cast<std::size_t>(rank), 0);
  for (int32_t x : letters_) {
    int64_t& s = sums[magnitude(x) - 1];
    const int64_t d = x > 0 ? 1 : -1;
    if (__builtin_add_overflow(s, d, &s)) return std::unexpected(FpGroupError::Internal{"exponent sum overflowed i64"});
  }
  return sums;
}

std::string Word::fmt() const { return word::display(*this, {}); }

std::size_t WordHash::operator()(const Word& w) const noexcept {
  const auto& l = w.letters();
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(l.data()), l.size() * sizeof(int32_t)));
}

namespace word {

std::vector<int32_t> free_reduce(const std::vector<int32_t>& letters) {
  std::vector<int32_t> stack;
  stack.reserve(letters.size());
  for (int32_t x : letters) push_reduced(stack, x);
  return stack;
}

std::string display(const Word& w, const std::vector<std::string>& names) {
  const auto& l = w.letters();
  if (l.empty()) return "1";
  std::string out;
  std::size_t i = 0;
  while (i < l.size()) {
    std::size_t j = i;
    while (j < l.size() && l[j] == l[i]) ++j;
    const int32_t x = l[i];
    const uint64_t g = magnitude(x);
    const auto run = static_cast<int64_t>(j - i);
    const int64_t e = x > 0 ? run : -run;
    if (!out.empty()) out.push_back('*');
    if (g <= names.size()) {
      out += names[g - 1];
    } else {
      out += "x" + std::to_string(g);
    }
    if (e != 1) out += "^" + std::to_string(e);
    i = j;
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string s = "\"";
  std::size_t i = 0;
  while (i < text.size()) append_escaped(s, next_scalar(text, i), '"');
  s.push_back('"');
  return s;
}

}  // namespace word

// --- free groups ------------------------------------------------------------------

std::expected<FreeGroup, FpGroupError> FreeGroup::create(std::vector<std::string> names) {
  if (names.size() > kMaxFreeRank)
    return std::unexpected(FpGroupError::MalformedPresentation{
        fmt::format("rank {} exceeds MAX_FREE_RANK ({})", names.size(), kMaxFreeRank)});
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (n.empty())
      return std::unexpected(FpGroupError::MalformedPresentation{fmt::format("generator {} has an empty name", i)});
    std::size_t k = 0;
    while (k < n.size()) {
      const char32_t c = next_scalar(n, k);
      if (is_reserved(c))
        return std::unexpected(FpGroupError::MalformedPresentation{
            fmt::format("generator name {} contains the reserved character {}", word::quoted(n), quoted_char(c))});
    }
    if (n[0] >= '0' && n[0] <= '9')
      return std::unexpected(
          FpGroupError::MalformedPresentation{fmt::format("generator name {} starts with a digit", word::quoted(n))});
    for (std::size_t j = 0; j < i; ++j)
      if (names[j] == n)
        return std::unexpected(
            FpGroupError::MalformedPresentation{fmt::format("generator name {} is used twice", word::quoted(n))});
  }
  return FreeGroup(std::move(names));
}

std::expected<Word, FpGroupError> FreeGroup::word(std::vector<int32_t> letters) const {
  for (int32_t x : letters)
    if (is_bad_letter(x)) return std::unexpected(FpGroupError::BadLetter{0, x});
  for (int32_t x : letters)
    if (magnitude(x) > rank()) return std::unexpected(FpGroupError::BadLetter{rank(), x});
  return Word::from_valid(std::move(letters));
}

std::expected<Word, FpGroupError> FreeGroup::parse(std::string_view text) const { return Parser(names_, text).run(); }

}  // namespace tessaryn::fpgroup
