// The node-record codec shared by the DAG byte format and the pool file, the
// DAG writer and reader, and IoError.
#include "kernel/dag_format.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/panic.h"
#include "error_catalog/error_catalog.h"

namespace tessaryn::pool_persist {

namespace {

// A DAG byte string opens with these four bytes, a u32 version, a u32 written as zero and a u64
// node count: 4 + 4 + 4 + 8 = 20 bytes of header.
constexpr unsigned char kDagMagic[4] = {'T', 'S', 'R', 'D'};
constexpr uint64_t kDagHeaderSize = 20;
// The shortest record is a tag byte and one u32, such as a sum with a count of 0: 1 + 4 = 5 bytes.
// The readers bound a claimed node count with it, so a shorter kind of record would need a smaller
// value here.
constexpr uint64_t kMinRecordSize = 5;

// The file numbers predicate kinds in an order of its own.
constexpr PredicateKind kPredicateByCode[kPredicateKindCount] = {
    PredicateKind::Eq,  PredicateKind::Ne, PredicateKind::Lt,  PredicateKind::Le,
    PredicateKind::Gt,  PredicateKind::Ge, PredicateKind::And, PredicateKind::Or,
    PredicateKind::Not, PredicateKind::True, PredicateKind::False};

// Inverse of kPredicateByCode, which the reader indexes directly. Moving an entry of that array
// would change the meaning of codes already written to files.
uint8_t predicate_code(PredicateKind k) {
  for (uint8_t c = 0; c < kPredicateKindCount; ++c) {
    if (kPredicateByCode[c] == k) return c;
  }
  panic("ExprPool: predicate kind out of range");
}

std::string errno_text(int errnum) {
  char buf[256];
  // GNU strerror_r: returns a pointer to the text (in buf or static).
  const char* s = strerror_r(errnum, buf, sizeof(buf));
  return s;
}

// Clamps at the largest uint64_t instead of wrapping, as sat_mul does, so that an enormous size
// still fails the limit it is compared with.
uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

uint64_t sat_mul(uint64_t a, uint64_t b) {
  uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Fast path for ASCII: eight bytes are skipped at once when none has its top bit set. memcpy
    // makes the load valid at an unaligned address, and the mask reads the same in either byte
    // order.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // 0x80 to 0xBF are continuation bytes and cannot lead, 0xC0 and 0xC1 could only start overlong
    // forms, and 0xF5 and above would pass U+10FFFF. All of these end in the last else.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
    } else {
      return false;
    }
    // Must come before the loop, which would otherwise read past the end when the text stops
    // inside a sequence.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    // The second byte settles what the lead byte leaves open: E0 80..9F and F0 80..8F are
    // overlong, ED A0..BF gives the surrogates from U+D800 on, and F4 90..BF lies above U+10FFFF.
    if (len == 3 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0))) return false;
    if (len == 4 && ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] >= 0x90))) return false;
    i += len;
  }
  return true;
}

// The reader's decimal parse: an optional sign and decimal digits; ASCII
// white space is skipped anywhere, underscores after the first digit.
bool parse_decimal(std::string_view text, Integer& out) {
  // Only the digits are collected; the sign is applied at the end. For example " -1_000" gives
  // -1000 and "1 2" gives 12, while "_1", "+-1", "1-" and a text without digits are refused.
  std::string digits;
  digits.reserve(text.size());
  bool neg = false, sign_seen = false, digit_seen = false;
  for (char c : text) {
    if (is_ascii_space(c)) continue;
    if (c == '+' || c == '-') {
      if (sign_seen || digit_seen) return false;
      sign_seen = true;
      neg = c == '-';
    } else if (c == '_') {
      if (!digit_seen) return false;
    } else if (c >= '0' && c <= '9') {
      digits.push_back(c);
      digit_seen = true;
    } else {
      return false;
    }
  }
  if (!digit_seen) return false;
  if (mpz_set_str(out.get(), digits.c_str(), 10) != 0) return false;
  if (neg) mpz_neg(out.get(), out.get());
  return true;
}

// The reader's base-16 parse, rounding to nearest at the precision of `f`.
// Accepts what the writer produces, surrounding white space, a '+', and the
// special forms in any letter case (MPFR's own syntax for base 16).
bool parse_hex_float(const std::string& text, mpfr_ptr f) {
  // The conversion can raise MPFR's status flags, such as inexact. They are put back so that a
  // caller does not see flags from this parse.
  mpfr_flags_t saved = mpfr_flags_save();
  const char* s = text.c_str();
  char* end = nullptr;
  mpfr_strtofr(f, s, &end, 16, MPFR_RNDN);
  mpfr_flags_restore(saved, MPFR_FLAGS_ALL);
  // end == s means that MPFR found no number. Otherwise only white space may follow up to the full
  // size of the text, so trailing letters, or a zero byte at which MPFR stops early, make the
  // parse fail.
  if (end == s) return false;
  const char* stop = s + text.size();
  while (end < stop && is_ascii_space(*end)) ++end;
  return end == stop;
}

// --- writing -----------------------------------------------------------------

void put_u8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

// Little-endian on every host: 0x01020304 becomes the bytes 04 03 02 01. put_u64 keeps that order
// by writing the low half first.
void put_u32(std::string& out, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  out.append(b, 4);
}

void put_u64(std::string& out, uint64_t v) {
  put_u32(out, static_cast<uint32_t>(v));
  put_u32(out, static_cast<uint32_t>(v >> 32));
}

// Lengths, counts and positions take four bytes in the format. A larger one panics, because the
// writing functions return no error and a cut-off number would describe a different file.
uint32_t checked_u32(std::size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) panic("node too large for the pool file format");
  return static_cast<uint32_t>(n);
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, checked_u32(text.size()));
  out.append(text);
}

// Converts straight into `out`: room is made for the length and the text, the text is written,
// then the tail is cut and the length filled in. For -123 the estimate is 3 digits, cap is 5 with
// the sign and the terminating zero, and the result is the length 4 followed by "-123".
void put_integer(std::string& out, mpz_srcptr z) {
  std::size_t cap = mpz_sizeinbase(z, 10) + 2;
  std::size_t at = out.size();
  out.resize(at + 4 + cap);
  char* s = out.data() + at + 4;
  mpz_get_str(s, 10, z);
  std::size_t len = std::strlen(s);
  out.resize(at + 4 + len);
  uint32_t l = checked_u32(len);
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>(l >> (8 * k));
}

// A positive denominator and a gcd of 1 mean lowest terms, and both integers are written as they
// are. 6/-4 fails both tests and is written as -3/2.
void put_rational(std::string& out, mpq_srcptr q) {
  Integer g;
  mpz_gcd(g.get(), mpq_numref(q), mpq_denref(q));
  if (mpz_sgn(mpq_denref(q)) > 0 && mpz_cmp_ui(g.get(), 1) == 0) {
    put_integer(out, mpq_numref(q));
    put_integer(out, mpq_denref(q));
    return;
  }
  // A value stored as given (not in lowest terms, or with a negative
  // denominator, which GMP's mpq functions other than mpq_canonicalize do not
  // accept): write its canonical form, built from the two integers.
  Rational c(Integer(mpq_numref(q)), Integer(mpq_denref(q)));
  put_integer(out, c.num_ptr());
  put_integer(out, c.den_ptr());
}

// The value in base 16: digits from MPFR (as many as read back exactly),
// a '.' after the e-th digit when 1 <= e < n, bare digits when e == n, else
// a '.' after the first digit and "@<e-1>".
void put_float_text(std::string& out, mpfr_srcptr f) {
  // The special values leave first because the layout of digits and exponent below fits only
  // regular numbers. The sign bit is kept for all three.
  if (mpfr_nan_p(f)) return put_text(out, mpfr_signbit(f) ? "-@NaN@" : "@NaN@");
  if (mpfr_inf_p(f)) return put_text(out, mpfr_signbit(f) ? "-@inf@" : "@inf@");
  if (mpfr_zero_p(f)) return put_text(out, mpfr_signbit(f) ? "-0" : "0");
  // The value is 0.d1d2... times 16^e. With the digits 18, e = 1 is written "1.8" (1.5), e = 2 is
  // "18" (24), e = 3 is "1.8@2" (384) and e = 0 is "1.8@-1" (0.09375). The number after '@' is a
  // power of 16, itself in decimal.
  mpfr_exp_t e = 0;
  char* s = mpfr_get_str(nullptr, &e, 16, 0, f, MPFR_RNDN);
  if (s == nullptr) panic("float conversion failed");
  std::string_view all(s);
  bool neg = !all.empty() && all[0] == '-';
  std::string_view digits = all.substr(neg ? 1 : 0);
  auto n = static_cast<mpfr_exp_t>(digits.size());
  std::string text;
  text.reserve(digits.size() + 24);
  if (neg) text.push_back('-');
  if (e >= 1 && e < n) {
    text.append(digits.substr(0, static_cast<std::size_t>(e)));
    text.push_back('.');
    text.append(digits.substr(static_cast<std::size_t>(e)));
  } else if (e == n) {
    text.append(digits);
  } else {
    text.push_back(digits[0]);
    if (n > 1) {
      text.push_back('.');
      text.append(digits.substr(1));
    }
    text.push_back('@');
    text.append(fmt::format("{}", static_cast<long long>(e) - 1));
  }
  // `all` and `digits` are views into this string, so it is released only once the text has been
  // copied out of them.
  mpfr_free_str(s);
  put_text(out, text);
}

// One record. `refs` follows the ids() layout of the node's kind.
void put_record(std::string& out, Kind kind, std::string_view name, Domain domain, bool commutative,
                PredicateKind predicate, uint32_t prec, const Integer* integer, const Rational* rational,
                const Float* flt, std::span<const uint32_t> refs) {
  // For a number kind the matching pointer must not be null, since it is dereferenced unchecked.
  // Arguments the kind has no use for are ignored. The order of fields in each case has to match
  // decode_into.
  put_u8(out, static_cast<uint8_t>(kind));
  auto put_refs = [&] {
    // `p` is taken after the resize, which may move the buffer. On a little-endian host the
    // references already have the file's byte order and are copied in one go.
    std::size_t at = out.size();
    out.resize(at + 4 * refs.size());
    char* p = out.data() + at;
    if constexpr (std::endian::native == std::endian::little) {
      if (!refs.empty()) std::memcpy(p, refs.data(), 4 * refs.size());
    } else {
      for (uint32_t r : refs) {
        for (int k = 0; k < 4; ++k) *p++ = static_cast<char>(r >> (8 * k));
      }
    }
  };
  switch (kind) {
    case Kind::Symbol:
      put_u8(out, static_cast<uint8_t>(domain));
      put_u8(out, commutative ? 1 : 0);
      put_text(out, name);
      return;
    case Kind::Integer: put_integer(out, integer->get()); return;
    case Kind::Rational: put_rational(out, rational->get()); return;
    case Kind::Float:
      put_u32(out, prec);
      put_float_text(out, flt->get());
      return;
    case Kind::Func:
      put_text(out, name);
      put_u32(out, checked_u32(refs.size()));
      put_refs();
      return;
    case Kind::Predicate:
      put_u8(out, predicate_code(predicate));
      put_u32(out, checked_u32(refs.size()));
      put_refs();
      return;
    case Kind::Add:
    case Kind::Mul:
      put_u32(out, checked_u32(refs.size()));
      put_refs();
      return;
    case Kind::Piecewise:
      // Pairs of condition and value are followed by one default, so the number of references is
      // odd. Five references are written with the count 2, from which the reader gets back 2 * 2 +
      // 1 = 5.
      if (refs.empty() || refs.size() % 2 == 0) panic("malformed Piecewise node");
      put_u32(out, checked_u32(refs.size() / 2));
      put_refs();
      return;
    // The kind alone fixes the number of references, so no count is written; decode_into passes
    // the matching number to read_fixed_refs.
    case Kind::Pow:
    case Kind::Forall:
    case Kind::Exists:
    case Kind::BigO:
    case Kind::RootSum: put_refs(); return;
  }
  panic("ExprPool: node kind out of range");
}

// --- reading -----------------------------------------------------------------

using Status = std::expected<void, IoError>;

// BadNumeric with the description of the E-IO-009 form `key`, filled with `field`.
std::unexpected<IoError> bad_numeric(std::string_view key, error_catalog::MessageField field) {
  return std::unexpected(IoError::bad_numeric(error_catalog::format_message_form("E-IO-009", key, {field})));
}

// Asks the budget before memory is taken. A refusal becomes a stop, which stays distinct from an
// error in the input.
Status admit_bytes(uint64_t n) {
  if (auto r = budget::check_alloc_bytes(n); !r) return std::unexpected(IoError::stopped(r.error()));
  return {};
}

Status read_text(ByteSource& src, std::string& out) {
  uint32_t len;
  if (src.remaining() < 4 || !src.read_u32(len)) return std::unexpected(IoError::truncated());
  // Compared with the input left before the budget is asked and the string resized, so a short
  // input that claims four billion bytes is reported as truncated and costs no allocation.
  if (len > src.remaining()) return std::unexpected(IoError::truncated());
  if (auto r = admit_bytes(len); !r) return r;
  out.resize(len);
  if (!src.read(out.data(), len)) return std::unexpected(IoError::truncated());
  if (!valid_utf8(reinterpret_cast<const unsigned char*>(out.data()), out.size())) {
    return std::unexpected(IoError::bad_utf8());
  }
  return {};
}

// Reads `n` references (4n bytes, which must remain) into refs[at ...].
Status read_ref_block(ByteSource& src, std::vector<uint32_t>& refs, std::size_t at, uint64_t n) {
  // The caller has already sized `refs` to at least at + n; this only fills it, then swaps the
  // bytes in place on a host that is not little-endian.
  if (n == 0) return {};
  if (!src.read(refs.data() + at, static_cast<std::size_t>(4 * n))) return std::unexpected(IoError::truncated());
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = at; i < at + n; ++i) refs[i] = std::byteswap(refs[i]);
  }
  return {};
}

// Fixed references: k of them.
Status read_fixed_refs(ByteSource& src, std::vector<uint32_t>& refs, std::size_t k) {
  // No budget request is made here, since the callers ask for three references at most.
  if (src.remaining() < 4 * k) return std::unexpected(IoError::truncated());
  refs.resize(k);
  return read_ref_block(src, refs, 0, k);
}

// A counted list: count u32, then count references.
Status read_ref_list(ByteSource& src, std::vector<uint32_t>& refs) {
  uint32_t count;
  if (src.remaining() < 4 || !src.read_u32(count)) return std::unexpected(IoError::truncated());
  // Widened before multiplying: a count of 0x40000000 times 4 is 2^32, which would wrap to 0 in 32
  // bits and pass the next check.
  uint64_t bytes = uint64_t{count} * 4;
  if (bytes > src.remaining()) return std::unexpected(IoError::truncated());
  if (auto r = admit_bytes(bytes); !r) return r;
  refs.resize(count);
  return read_ref_block(src, refs, 0, count);
}

// Piecewise: count u32, count (condition, value) pairs, the default.
Status read_piecewise_refs(ByteSource& src, std::vector<uint32_t>& refs) {
  uint32_t count;
  if (src.remaining() < 4 || !src.read_u32(count)) return std::unexpected(IoError::truncated());
  // Covers the pairs only. The default's four bytes are added to the budget request and get a
  // length check of their own after the pairs.
  uint64_t bytes = uint64_t{count} * 8;
  if (bytes > src.remaining()) return std::unexpected(IoError::truncated());
  if (auto r = admit_bytes(bytes + 4); !r) return r;
  uint64_t pairs = uint64_t{count} * 2;
  refs.resize(static_cast<std::size_t>(pairs + 1));
  if (auto r = read_ref_block(src, refs, 0, pairs); !r) return r;
  if (src.remaining() < 4) return std::unexpected(IoError::truncated());
  return read_ref_block(src, refs, static_cast<std::size_t>(pairs), 1);
}

Status decode_into(ByteSource& src, uint32_t version, uint64_t position, ExpansionAllowance& allowance,
                   RawNode& raw) {
  // read_records passes the same RawNode for each record, which reuses its buffers, so every field
  // is reset first. Otherwise an Integer after a sum would keep the sum's references, and they
  // would be resolved again.
  raw.name.clear();
  raw.refs.clear();
  raw.number = std::monostate{};
  raw.prec = 0;
  raw.commutative = true;
  raw.domain = Domain::Real;
  raw.predicate = PredicateKind::Eq;

  uint8_t tag;
  if (src.remaining() < 1 || !src.read_u8(tag)) return std::unexpected(IoError::truncated());
  if (tag >= kKindCount) return std::unexpected(IoError::bad_tag(tag));
  auto kind = static_cast<Kind>(tag);
  // Forall and Exists need version 2, BigO version 3 and RootSum version 5. In an older file the
  // same byte counts as an unknown tag.
  if (((kind == Kind::Forall || kind == Kind::Exists) && version < 2) || (kind == Kind::BigO && version < 3) ||
      (kind == Kind::RootSum && version < 5)) {
    return std::unexpected(IoError::bad_tag(tag));
  }
  raw.kind = kind;

  switch (kind) {
    case Kind::Symbol: {
      uint8_t d;
      if (src.remaining() < 1 || !src.read_u8(d)) return std::unexpected(IoError::truncated());
      if (d >= kDomainCount) return std::unexpected(IoError::bad_domain(d));
      raw.domain = static_cast<Domain>(d);
      // Below version 4 the text follows the domain byte directly and the symbol stays
      // commutative, the default set above. Reading a flag there would swallow the first byte of
      // the text length.
      if (version >= 4) {
        uint8_t c;
        if (src.remaining() < 1 || !src.read_u8(c)) return std::unexpected(IoError::truncated());
        raw.commutative = c != 0;
      }
      return read_text(src, raw.name);
    }
    case Kind::Integer: {
      std::string text;
      if (auto r = read_text(src, text); !r) return r;
      Integer v;
      if (!parse_decimal(text, v)) return bad_numeric("integer", text);
      raw.number = std::move(v);
      return {};
    }
    case Kind::Rational: {
      std::string num_text, den_text;
      if (auto r = read_text(src, num_text); !r) return r;
      if (auto r = read_text(src, den_text); !r) return r;
      Integer num, den;
      if (!parse_decimal(num_text, num)) return bad_numeric("numer", num_text);
      if (!parse_decimal(den_text, den)) return bad_numeric("denom", den_text);
      // Has to come before the Rational is built, because bringing a fraction to lowest terms with
      // denominator 0 is a division by zero in GMP.
      if (den.is_zero()) return bad_numeric("rational", num_text);
      raw.number = Rational(num, den);
      return {};
    }
    case Kind::Float: {
      uint32_t p;
      if (src.remaining() < 4 || !src.read_u32(p)) return std::unexpected(IoError::truncated());
      if (p < 1 || p > kMaxFloatPrecision) {
        return bad_numeric("precision", p);
      }
      std::string text;
      if (auto r = read_text(src, text); !r) return r;
      // The significand MPFR allocates for p bits, whatever the text says.
      uint64_t significand = (uint64_t{p} + 63) / 64 * 8;
      // A few bytes of input can ask for a very long significand, so its size is charged before
      // Float allocates it. 53 bits give (53 + 63) / 64 * 8 = 8 bytes, 65 bits give 16. The
      // allowance adds up over the records of one read; the budget is asked about this allocation
      // alone.
      if (auto r = allowance.charge(significand, position); !r) return r;
      if (auto r = budget::check_bit_alloc(p, 1); !r) return std::unexpected(IoError::stopped(r.error()));
      Float f(static_cast<mpfr_prec_t>(p));
      if (!parse_hex_float(text, f.get())) return bad_numeric("float", text);
      raw.prec = p;
      raw.number = std::move(f);
      return {};
    }
    case Kind::Add:
    case Kind::Mul: return read_ref_list(src, raw.refs);
    case Kind::Pow:
    case Kind::Forall:
    case Kind::Exists: return read_fixed_refs(src, raw.refs, 2);
    case Kind::BigO: return read_fixed_refs(src, raw.refs, 1);
    case Kind::RootSum: return read_fixed_refs(src, raw.refs, 3);
    case Kind::Func:
      if (auto r = read_text(src, raw.name); !r) return r;
      return read_ref_list(src, raw.refs);
    case Kind::Piecewise: return read_piecewise_refs(src, raw.refs);
    case Kind::Predicate: {
      uint8_t code;
      if (src.remaining() < 1 || !src.read_u8(code)) return std::unexpected(IoError::truncated());
      if (code >= kPredicateKindCount) return std::unexpected(IoError::bad_predicate_kind(code));
      raw.predicate = kPredicateByCode[code];
      return read_ref_list(src, raw.refs);
    }
  }
  return std::unexpected(IoError::bad_tag(tag));
}

// The ids of raw's references, checked in field order.
Status resolve_refs(const RawNode& raw, std::span<const ExprId> table, uint64_t position,
                    std::vector<ExprId>& ids) {
  ids.resize(raw.refs.size());
  for (std::size_t j = 0; j < raw.refs.size(); ++j) {
    uint32_t k = raw.refs[j];
    // A record may refer only to earlier ones: record 3 can name 0, 1 or 2. This rules out cycles
    // and makes one forward pass enough. The second test protects the index when a caller's table
    // is shorter than `position`.
    if (k >= position || k >= table.size()) {
      return std::unexpected(
          IoError::invalid_data(error_catalog::format_message_form("E-IO-001", "refers", {position, k})));
    }
    ids[j] = table[k];
  }
  return {};
}

// The node of `raw` (its number moved out) with children `ids`.
ExprData build_node(RawNode& raw, const std::vector<ExprId>& ids) {
  // The kinds with a fixed number of children index `ids` unchecked and rely on decode_into having
  // read exactly that many references.
  switch (raw.kind) {
    case Kind::Symbol: return ExprData::symbol(raw.name, raw.domain, raw.commutative);
    case Kind::Integer: return ExprData::integer(std::move(std::get<Integer>(raw.number)));
    case Kind::Rational: return ExprData::rational(std::move(std::get<Rational>(raw.number)));
    case Kind::Float: return ExprData::floating(std::move(std::get<Float>(raw.number)), raw.prec);
    case Kind::Add: return ExprData::add(IdVec(ids));
    case Kind::Mul: return ExprData::mul(IdVec(ids));
    case Kind::Pow: return ExprData::pow(ids[0], ids[1]);
    case Kind::Func: return ExprData::func(raw.name, IdVec(ids));
    case Kind::Piecewise: {
      // The division drops the default: five ids give n = 2, the pairs (0, 1) and (2, 3), and the
      // last id as the default.
      std::size_t n = ids.size() / 2;
      std::vector<std::pair<ExprId, ExprId>> branches(n);
      for (std::size_t b = 0; b < n; ++b) branches[b] = {ids[2 * b], ids[2 * b + 1]};
      return ExprData::piecewise(branches, ids.back());
    }
    case Kind::Predicate: return ExprData::predicate(raw.predicate, IdVec(ids));
    case Kind::Forall: return ExprData::forall(ids[0], ids[1]);
    case Kind::Exists: return ExprData::exists(ids[0], ids[1]);
    case Kind::BigO: return ExprData::big_o(ids[0]);
    case Kind::RootSum: return ExprData::root_sum(ids[0], ids[1], ids[2]);
  }
  panic("ExprPool: node kind out of range");
}

// Before a sum or product is built: the operands that splicing nested nodes
// of the same kind produces are admitted first. Stored sums are flat, so
// this costs one look at each operand; only non-canonical input (or a
// non-canonical node already in the target pool) pays for the walk, which
// stops as soon as the growth exceeds what the allowance has left.
Status admit_splice(const ExprPool& pool, std::span<const ExprId> ops, Kind kind,
                    ExpansionAllowance& allowance, uint64_t position) {
  bool nested = false;
  for (ExprId id : ops) {
    if (pool.kind(id) == kind) {
      nested = true;
      break;
    }
  }
  if (!nested) return {};
  // Lets the walk end early, yet only after it has seen enough to be refused. With 2 operands and
  // 100 bytes left, cap is 2 + 25 + 1 = 28; the loop stops at 29, the growth is 27 and the charge
  // of 108 bytes fails.
  uint64_t cap = sat_add(ops.size(), allowance.left() / 4 + 1);
  uint64_t count = 0;
  // An explicit stack, so deep nesting does not use up the call stack. A shared node is counted at
  // each occurrence, since each one contributes its operands to the spliced list.
  std::vector<ExprId> stack(ops.rbegin(), ops.rend());
  while (!stack.empty() && count <= cap) {
    ExprId id = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(id);
    if (n.kind() == kind) {
      auto args = n.args();
      for (std::size_t i = args.size(); i-- > 0;) stack.push_back(args[i]);
    } else {
      ++count;
    }
  }
  // For x + (y + z) count is 3 against 2 operands, so the growth is 1 and 4 bytes are charged.
  // Nested sums without operands can make count the smaller number, and the subtraction would then
  // wrap.
  uint64_t growth = count > ops.size() ? count - ops.size() : 0;
  if (auto r = allowance.charge(sat_mul(growth, 4), position); !r) return r;
  if (!budget::admit_terms(count)) {
    return std::unexpected(
        IoError::invalid_data(error_catalog::format_message_form("E-IO-001", "splice", {position, count})));
  }
  return admit_bytes(sat_mul(count, 4));
}

}  // namespace

// ---------------------------------------------------------------------------
// IoError

IoError IoError::os(int errnum) {
  // debug() prints an Io payload with os_error 0 as invalid data, so a zero errnum is replaced by
  // EIO to keep the form of a system error.
  const int e = errnum != 0 ? errnum : EIO;
  return Io{e, errno_text(e)};
}

namespace {
// The text a stop shows inside the E-IO-001 form: the refusal under its
// bracketed code, after the "[[budget]]" prefix the form has always shown.
std::string stop_text(const budget::BudgetError& refusal) {
  return fmt::format("{}[{}] {}", budget::kBudgetMarker, refusal.code(), refusal.message());
}
}  // namespace

std::string IoErrorFields::Stopped::message() const {
  // A stop has a payload type of its own but is shown under the code of Io; debug() likewise
  // prints it in the invalid data form.
  return error_catalog::format_message(error_catalog::code_of(Kind::Io), {stop_text(refusal)});
}

std::string IoError::debug() const {
  struct Visit {
    std::string operator()(const Io& e) const {
      if (e.os_error != 0) return fmt::format("Io(os error {}: {})", e.os_error, e.text);
      return fmt::format("Io(invalid data: {})", e.text);
    }
    std::string operator()(const BadMagic&) const { return "BadMagic"; }
    std::string operator()(const UnsupportedVersion& e) const {
      return fmt::format("UnsupportedVersion({})", e.version);
    }
    std::string operator()(const Truncated&) const { return "Truncated"; }
    std::string operator()(const BadUtf8&) const { return "BadUtf8"; }
    std::string operator()(const BadDomain& e) const { return fmt::format("BadDomain({})", e.byte); }
    std::string operator()(const BadTag& e) const { return fmt::format("BadTag({})", e.tag); }
    std::string operator()(const BadPredicateKind& e) const { return fmt::format("BadPredicateKind({})", e.code); }
    std::string operator()(const BadNumeric& e) const { return fmt::format("BadNumeric({})", e.text); }
    std::string operator()(const Stopped& e) const { return fmt::format("Io(invalid data: {})", stop_text(e.refusal)); }
  };
  return std::visit(Visit{}, payload());
}

// ---------------------------------------------------------------------------
// Sources

bool ByteSource::read_slow(void* dst, std::size_t n) {
  // Empties the window between cur_ and end_, then gets the rest from the source. Requires n to be
  // at least the size of that window, which is copied out whole. A request beyond remaining_ is
  // refused before anything is consumed.
  if (n > remaining_) return false;
  auto* out = static_cast<unsigned char*>(dst);
  // After a failed fetch the position in the source is unknown, so the source is marked as used up
  // and later requests for data fail the length test.
  auto fail = [this] {
    cur_ = end_;
    remaining_ = 0;
    return false;
  };
  std::size_t avail = static_cast<std::size_t>(end_ - cur_);
  if (avail != 0) {
    std::memcpy(out, cur_, avail);
    cur_ += avail;
    remaining_ -= avail;
    out += avail;
    n -= avail;
  }
  // The window is empty here. A rest at least as long as the buffer goes directly to the
  // destination and saves a copy: with 3 bytes in the window and a buffer of 4, a read of 10 takes
  // the 3 and then 7 directly. With a buffer of 8 the loop below would fetch those 7.
  if (buffer_size_ != 0 && n >= buffer_size_) {
    if (!read_direct(out, n)) return fail();
    remaining_ -= n;
    return true;
  }
  while (n > 0) {
    if (!underflow()) return fail();
    std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - cur_));
    std::memcpy(out, cur_, take);
    cur_ += take;
    remaining_ -= take;
    out += take;
    n -= take;
  }
  return true;
}

// The window is the whole span from the start, so a read that is too long fails the length test in
// read_slow before underflow() is tried. The bytes are not copied, so `data` must outlive the
// source.
MemorySource::MemorySource(std::span<const uint8_t> data) noexcept : ByteSource(data.size()) {
  cur_ = data.data();
  end_ = data.data() + data.size();
}

// ---------------------------------------------------------------------------
// Records

ExpansionAllowance::ExpansionAllowance(uint64_t input_size) noexcept
    : input_size_(input_size),
      limit_(sat_add(kExpansionFixedBytes, sat_mul(kExpansionPerInputByte, input_size))),
      left_(limit_) {}

// Testing before subtracting keeps left_ from wrapping, and a refused charge leaves it unchanged.
// Nothing is ever given back, so many small expansions add up to the same limit as one large one.
std::expected<void, IoError> ExpansionAllowance::charge(uint64_t bytes, uint64_t position) {
  if (bytes > left_) {
    return std::unexpected(IoError::invalid_data(error_catalog::format_message_form(
        "E-IO-001", "expansion", {position, bytes, left_, limit_, input_size_})));
  }
  left_ -= bytes;
  return {};
}

void encode_record(const RawNode& raw, std::string& out) {
  const auto* integer = std::get_if<Integer>(&raw.number);
  const auto* rational = std::get_if<Rational>(&raw.number);
  const auto* flt = std::get_if<Float>(&raw.number);
  // put_record dereferences the pointer that belongs to the kind, so a missing number is caught
  // here.
  if ((raw.kind == Kind::Integer && integer == nullptr) || (raw.kind == Kind::Rational && rational == nullptr) ||
      (raw.kind == Kind::Float && flt == nullptr)) {
    panic("RawNode without its number");
  }
  put_record(out, raw.kind, raw.name, raw.domain, raw.commutative, raw.predicate, raw.prec, integer, rational, flt,
             raw.refs);
}

void encode_node_record(const ExprData& node, std::span<const uint32_t> refs, std::string& out) {
  Kind k = node.kind();
  // Name, domain, predicate kind and numbers are asked only of a kind that has them. The stand-by
  // values passed for other kinds are never written by put_record.
  bool named = k == Kind::Symbol || k == Kind::Func;
  put_record(out, k, named ? node.name() : std::string_view(), k == Kind::Symbol ? node.domain() : Domain::Real,
             k == Kind::Symbol ? node.symbol_commutative() : true,
             k == Kind::Predicate ? node.predicate_kind() : PredicateKind::Eq, node.prec(),
             k == Kind::Integer ? &node.integer() : nullptr, k == Kind::Rational ? &node.rational() : nullptr,
             k == Kind::Float ? &node.flt() : nullptr, refs);
}

// Checks a record only by itself. The references come back as positions in the file, and
// resolve_node later checks them against the table.
std::expected<RawNode, IoError> decode_record(ByteSource& src, uint32_t version, uint64_t position,
                                              ExpansionAllowance& allowance) {
  RawNode raw;
  if (auto r = decode_into(src, version, position, allowance, raw); !r) return std::unexpected(r.error());
  return raw;
}

// Turns positions into ids and builds the node without touching the pool. Success moves the number
// out of `raw`, so the same `raw` must not be resolved twice.
std::expected<ExprData, IoError> resolve_node(RawNode& raw, std::span<const ExprId> table, uint64_t position) {
  std::vector<ExprId> ids;
  if (auto r = resolve_refs(raw, table, position, ids); !r) return std::unexpected(r.error());
  return build_node(raw, ids);
}

std::expected<std::vector<ExprId>, IoError> read_records(ByteSource& src, ExprPool& pool, uint32_t version,
                                                         uint64_t count, ExpansionAllowance& allowance) {
  // Bounds the count before memory is reserved for it: with 17 bytes left, at most 17 / 5 = 3
  // records can follow. Dividing avoids a product that an unchecked count could overflow.
  if (count > src.remaining() / kMinRecordSize) return std::unexpected(IoError::truncated());
  if (auto r = admit_bytes(count * sizeof(ExprId)); !r) return std::unexpected(r.error());
  std::vector<ExprId> table;
  table.reserve(static_cast<std::size_t>(count));
  RawNode raw;
  for (uint64_t i = 0; i < count; ++i) {
    // Reading a large DAG is long work: it stops on a budget refusal (the
    // cancel flag, the wall clock, steps, memory) like any other.
    if (auto r = budget::check(); !r) return std::unexpected(IoError::stopped(r.error()));
    if (auto r = decode_into(src, version, i, allowance, raw); !r) return std::unexpected(r.error());
    std::expected<ExprData, IoError> node = resolve_node(raw, table, i);
    if (!node) return std::unexpected(std::move(node.error()));
    ExprId id;
    if (node->kind() == Kind::Add || node->kind() == Kind::Mul) {
      // Sums and products go through the canonical constructors, which
      // splice nested operands of the same kind.
      const std::span<const ExprId> ops = node->args();
      // Has to run before pool.add or pool.mul, since they do the splicing and the memory would
      // already be spent. `ops` points into `node`, which must stay alive until then.
      if (auto r = admit_splice(pool, ops, node->kind(), allowance, i); !r) return std::unexpected(r.error());
      id = node->kind() == Kind::Add ? pool.add(ops) : pool.mul(ops);
    } else {
      id = pool.intern(std::move(*node));
    }
    // One entry for each record, whatever id the pool returns, so that an index into `table`
    // remains the position in the file.
    table.push_back(id);
  }
  return table;
}

// ---------------------------------------------------------------------------
// The DAG byte string

namespace {

// Positions of the nodes emitted so far. Starts as a hash map, so that a
// small DAG of a large pool costs little; once it holds more than an eighth
// of the ids below the largest root it moves to a dense table indexed by id
// (every node of the DAG has an id at most the largest root's, children
// being interned before their parents). The output does not depend on it.
class PositionMap {
 public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  explicit PositionMap(std::span<const ExprId> roots) {
    for (ExprId r : roots) id_bound_ = std::max<uint64_t>(id_bound_, uint64_t{r} + 1);
  }
  uint32_t find(ExprId id) const {
    if (dense_) return id < table_.size() ? table_[id] : kNone;
    auto it = sparse_.find(id);
    return it == sparse_.end() ? kNone : it->second;
  }
  void set(ExprId id, uint32_t position) {
    if (dense_) {
      // Does not rely on the bound taken from the roots: a larger id makes the table grow.
      if (id >= table_.size()) table_.resize(uint64_t{id} + 1, kNone);
      table_[id] = position;
      return;
    }
    sparse_[id] = position;
    // With an id bound of 1000 the move comes at the 190th entry (1000 / 8 + 64 = 189). The fixed
    // 64 keeps small DAGs in the hash map. Filling the table with kNone lets ids not yet emitted
    // read as absent.
    if (sparse_.size() > id_bound_ / 8 + 64) {
      table_.assign(static_cast<std::size_t>(id_bound_), kNone);
      for (auto [k, v] : sparse_) {
        if (k >= table_.size()) table_.resize(uint64_t{k} + 1, kNone);
        table_[k] = v;
      }
      sparse_ = {};
      dense_ = true;
    }
  }

 private:
  uint64_t id_bound_ = 0;
  bool dense_ = false;
  absl::flat_hash_map<ExprId, uint32_t> sparse_;
  std::vector<uint32_t> table_;
};

}  // namespace

// Works in two passes: a depth-first walk fixes the node order and turns children into positions,
// then the records are written. The header holds the node count, so the walk must be finished
// before it is written.
std::string dag_to_bytes(const ExprPool& pool, std::span<const ExprId> roots) {
  PositionMap position(roots);
  std::vector<ExprId> order;
  // The children of node order[p] as positions: refs[offset[p] .. offset[p+1]).
  std::vector<uint32_t> refs;
  std::vector<std::size_t> offset{0};
  std::vector<std::pair<ExprId, bool>> stack;
  stack.reserve(roots.size() + 16);
  // Pushed in reverse because the stack is popped from the back, so the first root is visited
  // first. The children below are pushed in the same way.
  for (std::size_t i = roots.size(); i-- > 0;) stack.emplace_back(roots[i], false);
  // Written out: the order of first visits is the node order of the written file.
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    // A shared node can be on the stack several times. For Add(a, a), a is pushed twice, gets
    // position 0 at the first pop and is skipped at the second; the sum then gets position 1, with
    // refs {0, 0} and offset {0, 0, 2}.
    if (position.find(id) != PositionMap::kNone) continue;
    const ExprData& node = pool.node(id);
    auto ids = node.ids();
    if (!expanded) {
      // Goes under the children, so the node comes up again only when all of them have positions.
      stack.emplace_back(id, true);
      for (std::size_t j = ids.size(); j-- > 0;) {
        if (position.find(ids[j]) == PositionMap::kNone) stack.emplace_back(ids[j], false);
      }
    } else {
      for (ExprId c : ids) {
        uint32_t pc = position.find(c);
        if (pc == PositionMap::kNone) panic("every child was emitted before its parent");
        refs.push_back(pc);
      }
      position.set(id, checked_u32(order.size()));
      order.push_back(id);
      offset.push_back(refs.size());
    }
  }

  std::string out;
  out.append(reinterpret_cast<const char*>(kDagMagic), 4);
  put_u32(out, kFormatVersion);
  put_u32(out, 0);
  put_u64(out, order.size());
  for (std::size_t p = 0; p < order.size(); ++p) {
    encode_node_record(pool.node(order[p]),
                       std::span<const uint32_t>(refs.data() + offset[p], offset[p + 1] - offset[p]), out);
  }
  put_u32(out, checked_u32(roots.size()));
  // Each root was put on the stack and so has a position by now. A root given twice is written
  // twice, with the same position.
  for (ExprId root : roots) put_u32(out, position.find(root));
  return out;
}

std::expected<std::vector<ExprId>, IoError> read_dag_bytes(ExprPool& pool, std::span<const uint8_t> data) {
  auto le32 = [&](std::size_t at) {
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
           uint32_t{data[at + 3]} << 24;
  };
  // The magic is compared as soon as four bytes exist, and the version before the rest of the
  // header is required. A short foreign file is thus reported as bad magic, and an unknown version
  // as such, rather than as truncated.
  if (data.size() < 4) return std::unexpected(IoError::truncated());
  if (std::memcmp(data.data(), kDagMagic, 4) != 0) return std::unexpected(IoError::bad_magic());
  if (data.size() < 8) return std::unexpected(IoError::truncated());
  uint32_t version = le32(4);
  if (version == 0 || version > kFormatVersion) return std::unexpected(IoError::unsupported_version(version));
  if (data.size() < kDagHeaderSize) return std::unexpected(IoError::truncated());
  uint64_t n = uint64_t{le32(12)} | uint64_t{le32(16)} << 32;
  uint64_t after = data.size() - kDagHeaderSize;
  // The division guards the product against overflow. With 17 bytes after the header 3 nodes pass,
  // while 4 would need 20 bytes and count as truncated.
  if (n > std::numeric_limits<uint64_t>::max() / kMinRecordSize || n * kMinRecordSize > after) {
    return std::unexpected(IoError::truncated());
  }
  // References are u32 positions, so a larger count could not be addressed.
  if (n >= (uint64_t{1} << 32)) {
    return std::unexpected(IoError::invalid_data(error_catalog::format_message_form("E-IO-001", "nodes", {n})));
  }
  MemorySource src(data.subspan(kDagHeaderSize));
  // Based on the full input including the header, and shared by all records of this read.
  ExpansionAllowance allowance(data.size());
  auto table = read_records(src, pool, version, n, allowance);
  if (!table) return std::unexpected(table.error());

  uint32_t r;
  if (src.remaining() < 4 || !src.read_u32(r)) return std::unexpected(IoError::truncated());
  if (uint64_t{r} * 4 > src.remaining()) return std::unexpected(IoError::truncated());
  if (auto ok = admit_bytes(uint64_t{r} * sizeof(ExprId)); !ok) return std::unexpected(ok.error());
  std::vector<ExprId> roots;
  roots.reserve(r);
  for (uint32_t i = 0; i < r; ++i) {
    uint32_t k;
    if (!src.read_u32(k)) return std::unexpected(IoError::truncated());
    // Positions run from 0 to n - 1, and read_records returned one id for each of them, so this
    // test also keeps the table access in range. On an error here the nodes already interned stay
    // in the pool.
    if (k >= n) {
      return std::unexpected(IoError::invalid_data(error_catalog::format_message_form("E-IO-001", "root", {k, n})));
    }
    roots.push_back((*table)[k]);
  }
  return roots;
}

}  // namespace tessaryn::pool_persist
