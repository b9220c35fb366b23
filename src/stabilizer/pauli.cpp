/*
 * Builds, multiplies, parses and prints Pauli operators held as two 0/1 byte vectors and a power
 * of i. The factories refuse a register over the qubit limit; from_symplectic, hermitian and parse
 * end in from_xz, which also checks that the lengths agree and the entries are bits, so the
 * algebra uses them unchecked. The stored exponent belongs to X^x·Z^z, while the signs used by
 * hermitian, parse and text belong to the letters. The two differ by the number of Y positions,
 * which is added or subtracted at each such boundary.
 */
#include "stabilizer/pauli.h"

#include <fmt/format.h>

namespace tessaryn::stabilizer {
namespace {

constexpr std::string_view kBuild = "build a Pauli operator";

StabilizerError too_many(uint64_t n) { return StabilizerError::TooManyQubits{n, STABILIZER_MAX_QUBITS}; }

bool is_white_space(char32_t c) {
  // Unicode White_Space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One UTF-8 character at `i` (an invalid byte counts as U+FFFD) and its
// length.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the number of continuation bytes: 110 means one, 1110 two,
  // 11110 three. A continuation byte standing alone, such as 0xA0, fits none of them and gets −1.
  int need = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  // A sequence cut off by the end of the text gives U+FFFD with length 1, so the caller still
  // advances and no byte past the end is read.
  if (need < 0 || i + static_cast<std::size_t>(need) >= s.size() + (need == 0 ? 1 : 0)) {
    len = 1;
    return need == 0 ? b : 0xFFFD;
  }
  char32_t c = need == 0 ? b : need == 1 ? (b & 0x1F) : need == 2 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k <= need; ++k) {
    const unsigned char cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((cb >> 6) != 2) {
      len = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  len = static_cast<std::size_t>(need) + 1;
  return c;
}

// Returns a view into the caller's buffer, so it lives no longer than that text. Blank input gives
// an empty view.
std::string_view trim(std::string_view s) {
  std::size_t a = 0;
  while (a < s.size()) {
    std::size_t len = 1;
    if (!is_white_space(decode(s, a, len))) break;
    a += len;
  }
  std::size_t b = s.size();
  // A multi-byte space has to be decoded from its lead byte: for U+00A0, stored as C2 A0, start
  // moves back from A0 to C2.
  while (b > a) {
    // Step back to the start of the last character.
    std::size_t start = b - 1;
    while (start > a && (static_cast<unsigned char>(s[start]) >> 6) == 2) --start;
    std::size_t len = 1;
    if (!is_white_space(decode(s, start, len))) break;
    b = start;
  }
  return s.substr(a, b - a);
}

// The character in single quotes, control characters escaped.
std::string quoted(char32_t c) {
  std::string out = "'";
  switch (c) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\'': out += "\\'"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
      } else if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        // Re-encode as UTF-8.
        if (c < 0x800) {
          out += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
          out += static_cast<char>(0xE0 | (c >> 12));
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | (c >> 18));
          out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        if (c >= 0x800 && c < 0x10000) out += static_cast<char>(0x80 | (c & 0x3F));
        else out += static_cast<char>(0x80 | (c & 0x3F));
      }
  }
  return out + "'";
}

}  // namespace

std::expected<PauliOperator, StabilizerError> PauliOperator::identity(uint64_t n) {
  // Checked before the vectors are sized, so a huge n costs no memory.
  if (n > STABILIZER_MAX_QUBITS) return std::unexpected(too_many(n));
  return PauliOperator(std::vector<uint8_t>(n), std::vector<uint8_t>(n), 0);
}

std::expected<PauliOperator, StabilizerError> PauliOperator::from_xz(std::span<const uint8_t> x,
                                                                     std::span<const uint8_t> z, uint8_t phase) {
  if (x.size() != z.size())
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        "x and z of the same length", fmt::format("lengths {} and {}", x.size(), z.size()), kBuild}));
  if (x.size() > STABILIZER_MAX_QUBITS) return std::unexpected(too_many(x.size()));
  // The products below combine entries with bitwise operations, and text() uses 2x + z as an index
  // into four letters; both rely on entries of 0 or 1.
  for (std::size_t j = 0; j < x.size(); ++j)
    if (x[j] > 1 || z[j] > 1)
      return std::unexpected(StabilizerError(
          StabilizerError::InvalidPauli{fmt::format("bits must be 0 or 1; got {}", std::max(x[j], z[j]))}));
  return PauliOperator(std::vector<uint8_t>(x.begin(), x.end()), std::vector<uint8_t>(z.begin(), z.end()), phase);
}

std::expected<PauliOperator, StabilizerError> PauliOperator::from_symplectic(std::span<const uint8_t> bits,
                                                                             uint8_t phase) {
  if (bits.size() % 2 != 0)
    return std::unexpected(StabilizerError(StabilizerError::DimensionMismatch{
        "a symplectic vector of even length 2n", fmt::format("length {}", bits.size()), kBuild}));
  const std::size_t n = bits.size() / 2;
  return from_xz(bits.subspan(0, n), bits.subspan(n), phase);
}

// Each Y equals i·XZ, so the plain product of letters has exponent #Y, and a minus sign adds 2.
// For one Y with negative set, e = 1 + 2 = 3, and i^3·XZ = −Y.
std::expected<PauliOperator, StabilizerError> PauliOperator::hermitian(std::span<const uint8_t> x,
                                                                       std::span<const uint8_t> z, bool negative) {
  // This first construction validates the input and supplies the Y count; its phase of 0 is a
  // placeholder.
  auto p = from_xz(x, z, 0);
  if (!p) return p;
  return from_xz(x, z, static_cast<uint8_t>(p->y_count_mod4() + (negative ? 2 : 0)));
}

std::expected<PauliOperator, StabilizerError> PauliOperator::parse(std::string_view text) {
  std::string_view s = trim(text);
  uint8_t c = 0;
  // The two-character prefixes are tried first, otherwise "-iX" would lose its "-" and leave a
  // lower-case i to be read as an identity letter. A leading lower-case i is likewise a phase:
  // "ix" is i·X on one qubit, while "Ix" has two qubits.
  if (s.size() >= 2 && s.substr(0, 2) == "-i") {
    c = 3;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s.substr(0, 2) == "+i") {
    c = 1;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == '+' || s[0] == '-' || s[0] == 'i')) {
    c = s[0] == '+' ? 0 : s[0] == '-' ? 2 : 1;
    s.remove_prefix(1);
  }
  // Trimming again allows space between prefix and letters, as in "- XX". Space between letters is
  // refused as a non-Pauli character.
  s = trim(s);
  // Letters past the limit are only counted, never stored.
  std::vector<uint8_t> x, z;
  uint64_t count = 0;
  uint8_t ys = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    char32_t ch = decode(s, i, len);
    i += len;
    if (ch >= 'a' && ch <= 'z') ch = ch - 'a' + 'A';
    uint8_t bx, bz;
    switch (ch) {
      case 'I': bx = 0, bz = 0; break;
      case 'X': bx = 1, bz = 0; break;
      case 'Y': bx = 1, bz = 1; break;
      case 'Z': bx = 0, bz = 1; break;
      default:
        return std::unexpected(StabilizerError(StabilizerError::InvalidPauli{
            quoted(ch) + " is not a Pauli letter; expected one of I, X, Y, Z"}));
    }
    ++count;
    ys = static_cast<uint8_t>((ys + (bx & bz)) & 3);
    if (count <= STABILIZER_MAX_QUBITS) {
      x.push_back(bx);
      z.push_back(bz);
    }
  }
  // Reported after the whole text is read, so the error carries the full count, and a bad letter
  // past the limit is reported in its place.
  if (count > STABILIZER_MAX_QUBITS) return std::unexpected(too_many(count));
  // Converts the printed prefix to the stored exponent: "+iY" has c = 1 and one Y, so e = 2. Text
  // without letters gives a pure phase on zero qubits.
  return from_xz(x, z, static_cast<uint8_t>((c + ys) & 3));
}

// Modulo 4 is enough because the count serves as an exponent of i.
uint8_t PauliOperator::y_count_mod4() const {
  uint8_t y = 0;
  for (std::size_t j = 0; j < x_.size(); ++j) y = static_cast<uint8_t>((y + (x_[j] & z_[j])) & 3);
  return y;
}

std::vector<uint8_t> PauliOperator::symplectic() const {
  std::vector<uint8_t> out(x_);
  out.insert(out.end(), z_.begin(), z_.end());
  return out;
}

uint64_t PauliOperator::weight() const {
  uint64_t w = 0;
  for (std::size_t j = 0; j < x_.size(); ++j) w += (x_[j] | z_[j]);
  return w;
}

// The parity of x·z' + z·x' over all qubits. X against Z gives 1, while XX against ZZ gives 1 + 1
// = 0, so those commute.
std::expected<uint8_t, StabilizerError> PauliOperator::symplectic_product(const PauliOperator& q) const {
  if (qubits() != q.qubits()) return std::unexpected(StabilizerError(StabilizerError::QubitMismatch{qubits(), q.qubits()}));
  uint8_t s = 0;
  for (std::size_t j = 0; j < x_.size(); ++j) s ^= static_cast<uint8_t>((x_[j] & q.z_[j]) ^ (z_[j] & q.x_[j]));
  return s;
}

std::expected<bool, StabilizerError> PauliOperator::commutes_with(const PauliOperator& q) const {
  auto s = symplectic_product(q);
  if (!s) return std::unexpected(std::move(s.error()));
  return *s == 0;
}

std::expected<PauliOperator, StabilizerError> PauliOperator::mul(const PauliOperator& q) const {
  if (qubits() != q.qubits()) return std::unexpected(StabilizerError(StabilizerError::QubitMismatch{qubits(), q.qubits()}));
  const std::size_t n = x_.size();
  std::vector<uint8_t> x(n), z(n);
  uint8_t swaps = 0;
  for (std::size_t j = 0; j < n; ++j) {
    x[j] = x_[j] ^ q.x_[j];
    z[j] = z_[j] ^ q.z_[j];
    // Bringing the product into X-before-Z order moves this operator's Z past the X of q, at a
    // factor −1 for each qubit holding both. Z·X therefore gets exponent 2, that is −XZ. Parity
    // suffices, since two swaps cancel.
    swaps ^= static_cast<uint8_t>(z_[j] & q.x_[j]);
  }
  return PauliOperator(std::move(x), std::move(z), static_cast<uint8_t>(phase_ + q.phase_ + 2 * swaps));
}

// Reversing the factors gives i^(−e)·Z^z·X^x, and restoring the order costs −1 per Y position. For
// Y itself, e = 1 gives 2 + 4 − 1 = 5, which is 1 modulo 4, so Y is its own inverse. The added 4
// keeps the value positive.
PauliOperator PauliOperator::inverse() const {
  return PauliOperator(x_, z_, static_cast<uint8_t>(2 * y_count_mod4() + 4 - phase_));
}

PauliOperator PauliOperator::negate() const { return PauliOperator(x_, z_, static_cast<uint8_t>(phase_ + 2)); }

// The letters are Hermitian, so the operator is too when the factor i^(e − #Y) is real, that is
// when e and #Y have the same parity.
bool PauliOperator::is_hermitian() const { return ((phase_ ^ y_count_mod4()) & 1) == 0; }

bool PauliOperator::is_identity() const {
  if (phase_ != 0) return false;
  for (std::size_t j = 0; j < x_.size(); ++j)
    if ((x_[j] | z_[j]) != 0) return false;
  return true;
}

std::string PauliOperator::text() const {
  // Removes the i contributed by each Y, the reverse of parse. XZ with e = 0 has one Y, so s = 3
  // and the result is "-iY".
  const uint8_t s = static_cast<uint8_t>((phase_ + 4 - y_count_mod4()) & 3);
  constexpr const char* kPrefix[] = {"+", "+i", "-", "-i"};
  std::string out = kPrefix[s];
  out.reserve(out.size() + x_.size());
  for (std::size_t j = 0; j < x_.size(); ++j) out += "IZXY"[2 * x_[j] + z_[j]];
  return out;
}

}  // namespace tessaryn::stabilizer
