/*
 * Turns pool nodes into self-contained views that the matchers can branch on, and decides which
 * symbols are wildcards. A wildcard is a symbol whose name starts with a lower-case letter, which
 * is tested by decoding the first UTF-8 code point and looking it up in fixed ranges, independent
 * of any locale. node_view gives the plain view, pattern_view puts the wildcard case in front of
 * it, and node_shape reduces that to what template building needs.
 */
#include "pattern/views.h"

#include <type_traits>
#include <utility>

#include "base/panic.h"

namespace tessaryn::matcher {
namespace {

// Decodes the first code point of a UTF-8 text; 0xFFFFFFFF when malformed.
uint32_t first_code_point(std::string_view s) noexcept {
  // char may be signed, so bytes from 0x80 up are made unsigned before they are compared or
  // shifted.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0xFFFFFFFFu;
  const unsigned c = b(0);
  if (c < 0x80) return c;
  // n is the number of continuation bytes; a text that starts with a continuation byte (0x80 to
  // 0xBF) gets 0 and is rejected below, as is one too short for its lead byte.
  std::size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (n == 0 || s.size() <= n) return 0xFFFFFFFFu;
  // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for n = 1, 2, 3. For the bytes
  // C3 A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = c & (0x3F >> n);
  for (std::size_t i = 1; i <= n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFFFFFFu;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return cp;
}

// Lower-case letters from U+00AA up, by block: the ranges where every code
// point is lower case, and the ranges where lower and upper case alternate
// (the lower-case member at odd or even code points).
bool is_lower_from_aa(uint32_t cp) noexcept {
  if (cp == 0xAA || cp == 0xB5 || cp == 0xBA) return true;
  // 0xF7 is the division sign, the one code point in this run that is not a letter.
  if (cp >= 0xDF && cp <= 0xFF) return cp != 0xF7;
  if (cp >= 0x100 && cp <= 0x137) return cp & 1;          // Latin Extended-A, first run
  if (cp == 0x138) return true;
  // The lone small letter 0x138 shifts the pairs by one, so the small member is even from here on,
  // until 0x149 shifts them back.
  if (cp >= 0x139 && cp <= 0x148) return !(cp & 1);
  if (cp == 0x149) return true;
  if (cp >= 0x14A && cp <= 0x177) return cp & 1;
  // 0x178 is a capital outside the pairs; it lies in no range and ends up as false.
  if (cp >= 0x179 && cp <= 0x17E) return !(cp & 1);
  if (cp == 0x17F || cp == 0x180) return true;
  if (cp >= 0x250 && cp <= 0x2AF) return true;             // IPA extensions
  if (cp >= 0x3AC && cp <= 0x3CE) return true;             // Greek small letters
  if (cp >= 0x3D0 && cp <= 0x3D1) return true;
  if (cp >= 0x3D5 && cp <= 0x3D7) return true;
  if (cp >= 0x3D8 && cp <= 0x3EF) return cp & 1;
  if (cp >= 0x430 && cp <= 0x45F) return true;             // Cyrillic small letters
  if (cp >= 0x460 && cp <= 0x481) return cp & 1;
  if (cp >= 0x48A && cp <= 0x4BF) return cp & 1;
  if (cp >= 0x4C1 && cp <= 0x4CE) return !(cp & 1) || cp == 0x4CE;
  if (cp >= 0x4CF && cp <= 0x52F) return cp & 1;
  if (cp >= 0x561 && cp <= 0x587) return true;             // Armenian small letters
  if (cp >= 0x1D00 && cp <= 0x1D2B) return true;
  if (cp >= 0x1E00 && cp <= 0x1E95) return cp & 1;         // Latin Extended Additional
  if (cp >= 0x1E96 && cp <= 0x1E9D) return true;
  if (cp >= 0x1EA0 && cp <= 0x1EFF) return cp & 1;
  if (cp >= 0x1F00 && cp <= 0x1FFF) {                      // Greek Extended: small in the first 8 of each 16
    const uint32_t low = cp & 0xF;
    // The row from 0x1F70 to 0x1F7F holds small letters throughout, so the test on the low digit
    // is skipped there: 0x1F08 is refused, 0x1F78 accepted.
    return cp < 0x1F70 ? low < 8 : cp < 0x1F80 ? true : low < 8;
  }
  if (cp >= 0x210A && cp <= 0x2113) return cp == 0x210A || cp == 0x210E || cp == 0x210F || cp == 0x2113;
  if (cp >= 0x2C30 && cp <= 0x2C5F) return true;           // Glagolitic small letters
  if (cp >= 0xFB00 && cp <= 0xFB06) return true;           // ligatures
  if (cp >= 0xFF41 && cp <= 0xFF5A) return true;           // full-width a to z
  if (cp >= 0x1D41A && cp <= 0x1D433) return true;         // mathematical bold small
  // A code point in none of the ranges counts as not lower case, so a symbol that starts with it
  // is matched literally.
  return false;
}

}  // namespace

// Only the first character decides: x1 is a wildcard, _x and X1 are literal. An empty or malformed
// name is literal too.
bool starts_lower_case(std::string_view name) noexcept {
  const uint32_t cp = first_code_point(name);
  if (cp == 0xFFFFFFFFu) return false;
  if (cp >= 'a' && cp <= 'z') return true;
  if (cp < 0xAA) return false;
  return is_lower_from_aa(cp);
}

bool is_wildcard(const ExprPool& pool, ExprId id, uint8_t flags) {
  if (!(flags & kWildcardsOn)) return false;
  const ExprData& n = pool.node(id);
  return n.kind() == Kind::Symbol && starts_lower_case(n.name());
}

// Names and operand lists are copied out, so a view stays valid when nodes are added to the pool
// later.
NodeView node_view(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  switch (n.kind()) {
    case Kind::Symbol: return SymbolView{std::string(n.name())};
    case Kind::Add: return AddView{{n.ids().begin(), n.ids().end()}};
    case Kind::Mul: return MulView{{n.ids().begin(), n.ids().end()}};
    case Kind::Pow: return PowView{n.base(), n.exp()};
    case Kind::Func: return FuncView{std::string(n.name()), {n.args().begin(), n.args().end()}};
    // The view does not say which kind it was, so callers have to compare such nodes by id.
    default: return OtherView{};
  }
}

PatternView pattern_view(const ExprPool& pool, ExprId id, uint8_t flags) {
  // This must come before the plain view, which would show the same node as an ordinary symbol.
  if (is_wildcard(pool, id, flags)) return Wildcard{std::string(pool.node(id).name())};
  // The two variants are different types, so the held alternative is moved across; the source is a
  // temporary, and its vectors need no second copy.
  return std::visit([](auto&& v) -> PatternView { return std::move(v); }, node_view(pool, id));
}

// Wildcards are on regardless of any search flags. A literal symbol becomes OtherView, because a
// template keeps it by id and has no use for its name.
NodeShape node_shape(const ExprPool& pool, ExprId id) {
  return std::visit(
      [](auto&& v) -> NodeShape {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, SymbolView>) return OtherView{};
        else return std::move(v);
      },
      pattern_view(pool, id, kWildcardsOn));
}

// The result follows the order of the positions, and a repeated position repeats its operand. An
// index past the end is a caller's error and panics.
std::vector<ExprId> gather_operands(std::span<const std::size_t> positions, std::span<const ExprId> operands) {
  std::vector<ExprId> out;
  out.reserve(positions.size());
  for (std::size_t p : positions) {
    if (p >= operands.size()) panic("gather_operands: index out of range");
    out.push_back(operands[p]);
  }
  return out;
}

}  // namespace tessaryn::matcher
