// Words of a free group (signed 1-based letters, always freely reduced), the
// free group on named generators, the text syntax of words and its parser,
// and the display of words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fpgroup/fp_error.h"

namespace tessaryn::fpgroup {

// The largest rank of a free group, and so of a presentation.
inline constexpr uint64_t kMaxFreeRank = 1024;
// The largest unreduced length of a power or a product.
inline constexpr uint64_t kWordLengthCap = 10'000'000;
// The largest magnitude of an exponent written in word text.
inline constexpr int64_t kExponentLiteralCap = 100'000;
// The deepest nesting of parentheses in word text.
inline constexpr int kMaxParseDepth = 64;

// A freely reduced word: letter +k is generator k (1-based), -k its inverse.
class Word {
 public:
  Word() = default;

  // The reduced word of `letters`; a letter 0 or INT32_MIN is refused with
  // BadLetter and a rank of 0 (a bare word has no rank).
  static std::expected<Word, FpGroupError> create(std::vector<int32_t> letters);
  // A word from letters the caller knows to be valid (reduced here).
  static Word from_valid(std::vector<int32_t> letters);
  // The one-letter word of a letter the caller knows to be valid.
  static Word letter(int32_t x) { return Word(std::vector<int32_t>{x}); }

  const std::vector<int32_t>& letters() const noexcept { return letters_; }
  std::size_t size() const noexcept { return letters_.size(); }
  bool is_identity() const noexcept { return letters_.empty(); }
  // The largest letter magnitude (0 for the identity).
  uint64_t max_generator() const noexcept;

  // The reduced product; refused with WordTooLong when the unreduced length
  // exceeds kWordLengthCap (checked before anything is allocated).
  std::expected<Word, FpGroupError> mul(const Word& b) const;
  // The n-th power; refused with WordTooLong when |n| * length exceeds the
  // cap (the unreduced length, so conjugates are refused too).
  std::expected<Word, FpGroupError> pow(int32_t n) const;
  Word inverse() const;
  // rank counters: entry k-1 is the count of +k minus the count of -k. The
  // counters are admitted by the budget before they are built.
  std::expected<std::vector<int64_t>, FpGroupError> exponent_sums(uint64_t rank) const;

  // word::display with no names: "x1^2*x2^-1*x1".
  std::string fmt() const;

  friend bool operator==(const Word&, const Word&) = default;

 private:
  explicit Word(std::vector<int32_t> letters) noexcept : letters_(std::move(letters)) {}
  std::vector<int32_t> letters_;
};

struct WordHash {
  std::size_t operator()(const Word& w) const noexcept;
};

namespace word {

// One pass with a stack; the letters are not checked.
std::vector<int32_t> free_reduce(const std::vector<int32_t>& letters);
// The text of a word in the given names; a letter beyond the names is
// written "x" and its number. The identity is "1".
std::string display(const Word& w, const std::vector<std::string>& names);
// A text between double quotes with quotes, backslashes and control
// characters shown as backslash escapes.
std::string quoted(std::string_view text);

}  // namespace word

// The free group on an ordered list of checked generator names.
class FreeGroup {
 public:
  FreeGroup() = default;
  // At most kMaxFreeRank names; each non-empty, free of white space and of
  // ( ) * + , - . ^, not starting with an ASCII digit, pairwise distinct.
  static std::expected<FreeGroup, FpGroupError> create(std::vector<std::string> names);

  const std::vector<std::string>& names() const noexcept { return names_; }
  uint64_t rank() const noexcept { return names_.size(); }

  // Word::create, and every letter's magnitude at most the rank.
  std::expected<Word, FpGroupError> word(std::vector<int32_t> letters) const;
  // The word of a text in these names.
  std::expected<Word, FpGroupError> parse(std::string_view text) const;

  friend bool operator==(const FreeGroup&, const FreeGroup&) = default;

 private:
  explicit FreeGroup(std::vector<std::string> names) : names_(std::move(names)) {}
  std::vector<std::string> names_;
};

}  // namespace tessaryn::fpgroup
