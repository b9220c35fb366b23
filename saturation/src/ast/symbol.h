// Interned strings of the engine's process-wide symbol interner.
//
// Equal texts give equal symbols. Ids are 32-bit and never 0 (a String value
// of the engine holds the id, and the word 0 is reserved); the empty text is
// an ordinary symbol, the default-constructed one, and stands for "none" or
// for the default ruleset where a field says so. Interning is thread-safe and
// reading the text of a symbol takes no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tessaryn::egraph {

class Symbol {
 public:
  // The empty text.
  Symbol() noexcept : id_(kEmptyId) {}
  explicit Symbol(std::string_view text);

  // The symbol with this id; an id never handed out is a broken invariant.
  static Symbol from_id(std::uint64_t id);
  // Whether the interner has handed out this id.
  static bool is_valid_id(std::uint64_t id) noexcept;
  // How many texts the process-wide interner holds (it never shrinks).
  static std::size_t interned_count() noexcept;

  std::uint32_t id() const noexcept { return id_; }
  std::string_view str() const noexcept;
  std::string string() const { return std::string(str()); }
  bool empty() const noexcept { return id_ == kEmptyId; }

  friend bool operator==(Symbol a, Symbol b) noexcept { return a.id_ == b.id_; }
  friend bool operator!=(Symbol a, Symbol b) noexcept { return a.id_ != b.id_; }
  // Order of ids (interning order), not of texts.
  friend bool operator<(Symbol a, Symbol b) noexcept { return a.id_ < b.id_; }

 private:
  static constexpr std::uint32_t kEmptyId = 1;
  explicit Symbol(std::uint32_t id, int) noexcept : id_(id) {}
  std::uint32_t id_;
};

}  // namespace tessaryn::egraph

template <>
struct std::hash<tessaryn::egraph::Symbol> {
  std::size_t operator()(tessaryn::egraph::Symbol s) const noexcept {
    return static_cast<std::size_t>(s.id()) * 0x9E3779B97F4A7C15ull;
  }
};

template <>
struct fmt::formatter<tessaryn::egraph::Symbol> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(tessaryn::egraph::Symbol s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(s.str(), ctx);
  }
};
