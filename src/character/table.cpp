/*
 * Builds a character table modulo p, lifts it to exact cyclotomic values and proves it before
 * handing it out. create obtains the classes; compute turns each common eigenline from the dixon
 * functions into a degree, residues modulo p, eigenvalue multiplicities and finally field
 * elements, then sorts the rows. checked assembles the object and runs verify, which works only on
 * the exact values and so does not rely on the modular steps. Class 0 must be the class of the
 * identity throughout, since the degree is read there.
 */
#include "character/table.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>

#include "character/dixon.h"
#include "gfp/gfp.h"

namespace tessaryn::character {

using numfield::NumberField;
using numfield::NumberFieldElement;

namespace {

// The budget's poll: a stop (also left pending, for enclosing work without
// an error channel) as the family's Budget kind.
std::expected<void, CharacterError> poll() {
  if (auto r = budget::poll(); !r) return std::unexpected(CharacterError(r.error()));
  return {};
}

std::string rational_text(const Rational& q) { return q.to_string(); }

// Row order: the trivial character first, then degree, then the values
// coordinate by coordinate, then the position in the splitting.
struct Keyed {
  // False sorts before true, which puts the trivial character first even among the other
  // characters of degree 1.
  bool nontrivial;
  uint64_t degree;
  // The rational coordinates of each value, one vector per class. They give the values an exact
  // order that does not depend on a complex embedding.
  std::vector<std::vector<Rational>> coords;
  // Index of the eigenline the row came from; being distinct for each row, it settles any
  // remaining tie.
  std::size_t position;
  CharacterTable::Row row;
};

bool key_less(const Keyed& a, const Keyed& b) {
  if (a.nontrivial != b.nontrivial) return !a.nontrivial;
  if (a.degree != b.degree) return a.degree < b.degree;
  // The loops stop at the shorter length, and the size comparisons after them decide when one
  // sequence is a prefix of the other, which keeps this a strict ordering.
  for (std::size_t c = 0; c < a.coords.size() && c < b.coords.size(); ++c) {
    const auto& x = a.coords[c];
    const auto& y = b.coords[c];
    for (std::size_t t = 0; t < x.size() && t < y.size(); ++t)
      if (x[t] != y[t]) return x[t] < y[t];
    if (x.size() != y.size()) return x.size() < y.size();
  }
  if (a.coords.size() != b.coords.size()) return a.coords.size() < b.coords.size();
  return a.position < b.position;
}

}  // namespace

std::expected<CharacterTable, CharacterError> CharacterTable::create(const group::PermutationGroup& group,
                                                                    uint64_t cap) {
  auto classes = ConjugacyClasses::of_with_cap(group, cap);
  if (!classes) return std::unexpected(classes.error());
  return compute(std::move(*classes));
}

// Works in a fixed order: a cheap refusal by field degree, the modular setup, the splitting, the
// tables shared by all rows, then one lift per eigenline. The classes are read until the last
// statement, where they are moved into the result.
std::expected<CharacterTable, CharacterError> CharacterTable::compute(ConjugacyClasses classes) {
  const uint64_t r = classes.count();
  const uint64_t e = classes.exponent();
  // 1. The field ceiling, from the exponent alone.
  uint64_t phi = e;
  // Euler's phi: each prime q of e contributes a factor (1 - 1/q). For e = 12 this goes 12 -> 6 ->
  // 4. Dividing first is exact and keeps the number from growing past e.
  for (uint64_t q : gfp::distinct_prime_factors_u64(e)) phi = phi / q * (q - 1);
  if (phi > kMaxExponentFieldDegree)
    return std::unexpected(CharacterError::ExponentFieldCeiling{e, phi, kMaxExponentFieldDegree});
  // 2. Q(zeta_e).
  auto field = NumberField::cyclotomic(e);
  if (!field) return std::unexpected(CharacterError::number_field(field.error()));
  const NumberField& k = *field;
  // 3-4. The working prime and a root of unity of order e.
  if (!classes.order().fits_u64())
    return std::unexpected(
        CharacterError::Internal{"|G| = " + classes.order().to_string() + " does not fit a 64-bit word"});
  const uint64_t order = classes.order().to_u64();
  auto prime = dixon::find_working_prime(e, order);
  if (!prime) return std::unexpected(prime.error());
  const uint64_t p = *prime;
  auto omega = dixon::root_of_unity_mod_p(p, e);
  if (!omega) return std::unexpected(omega.error());
  // 5-6. The common eigenlines of the class matrices, each matrix built
  // only when the splitting reaches it.
  auto lines = dixon::split_class_space(p, r, r, [&](uint64_t j) { return classes.multiplication_matrix(j); });
  if (!lines) return std::unexpected(lines.error());
  // 7. Per class: 1/|K_j| mod p, the inverse class and the power map.
  std::vector<uint64_t> inv_size(r), inv_class(r);
  std::vector<std::vector<uint32_t>> power_map(r);
  for (uint64_t j = 0; j < r; ++j) {
    const ConjugacyClass& cl = classes.classes()[j];
    // A class size lies between 1 and |G|, which is below p, so it is invertible modulo p.
    auto s = dixon::inverse_mod_p(cl.size, p);
    if (!s) return std::unexpected(s.error());
    inv_size[j] = *s;
    inv_class[j] = *classes.inverse_class(j);
    if (auto q = poll(); !q) return std::unexpected(q.error());
    const uint64_t o = cl.element_order;
    // power_map[j][l] will hold the class of g^l for the representative g, for l below the order
    // of g. It lets the lift read chi(g^l) from the row of residues.
    power_map[j].resize(o);
    group::Permutation pw = group::Permutation::identity_of(classes.degree());
    for (uint64_t l = 0; l < o; ++l) {
      // The lookup comes before the multiplication, so entry 0 belongs to the identity.
      auto c = classes.class_of(pw);
      if (!c) return std::unexpected(c.error());
      power_map[j][l] = static_cast<uint32_t>(*c);
      pw = pw.then(cl.representative);
    }
  }
  // The coordinates of zeta^t, t < e (integers: Phi_e is monic).
  std::vector<std::vector<Integer>> zeta_pow(e);
  {
    NumberFieldElement z = k.one();
    const NumberFieldElement gen = k.generator();
    // Repeated multiplication by the generator lets the field do the reduction. For e = 6, zeta^2
    // = zeta - 1 is stored as (-1, 1). Taking only the numerator is exact because the denominators
    // are 1.
    for (uint64_t t = 0; t < e; ++t) {
      std::vector<Rational> c = z.coefficients();
      zeta_pow[t].resize(c.size());
      for (std::size_t i = 0; i < c.size(); ++i) zeta_pow[t][i] = c[i].num();
      z.mul_assign(gen);
    }
  }
  // 8. One character per eigenline.
  std::vector<Keyed> rows;
  rows.reserve(r);
  // p is greater than |G|, so the reduction leaves the order as it is.
  const uint64_t order_mod_p = order % p;
  const std::size_t deg_k = k.degree();
  for (std::size_t pos = 0; pos < lines->size(); ++pos) {
    if (auto q = poll(); !q) return std::unexpected(q.error());
    const std::vector<uint64_t>& v = (*lines)[pos];
    if (v.size() != r)
      return std::unexpected(CharacterError::Internal{"an eigenvector has length " + std::to_string(v.size()) +
                                                      ", not " + std::to_string(r)});
    // An eigenvector is known only up to a factor. Scaling entry 0, the identity class, to 1 gives
    // w[j] = |K_j| chi(g_j) / chi(1) modulo p.
    auto n0 = dixon::inverse_mod_p(v[0], p);
    if (!n0) return std::unexpected(n0.error());
    std::vector<uint64_t> w(r);
    for (uint64_t j = 0; j < r; ++j) w[j] = gfp::mul_mod(v[j], *n0, p);
    uint64_t s = 0;
    // Row orthogonality turns this sum of w[j] · w[j*] / |K_j| into |G| / chi(1)^2, where j* is
    // the class of inverses.
    for (uint64_t j = 0; j < r; ++j) s = gfp::add_mod(s, gfp::mul_mod(gfp::mul_mod(w[j], w[inv_class[j]], p), inv_size[j], p), p);
    auto is = dixon::inverse_mod_p(s, p);
    if (!is) return std::unexpected(is.error());
    // |G| / s is the squared degree, and since chi(1)^2 is at most |G| < p, the residue is that
    // integer itself. For the degree 2 character of S3 modulo 13, the class sizes 1, 3, 2 go with
    // w = 1, 0, 12; then s = 1 + 0 + 7 = 8, its inverse is 5, and 5 · 6 = 30 leaves 4, so d = 2.
    const uint64_t delta = gfp::mul_mod(*is, order_mod_p, p);
    const uint64_t d = dixon::isqrt(delta);
    if (d == 0 || d * d != delta || order % d != 0)
      return std::unexpected(CharacterError::CheckFailed{
          "degree", "chi(1)^2 lifted to " + std::to_string(delta) +
                        ", which is not the square of a divisor of |G| = " + std::to_string(order)});
    std::vector<uint64_t> cmod(r);
    // Solves the relation for w[j] the other way round: chi(g_j) = d · w[j] / |K_j| modulo p.
    for (uint64_t j = 0; j < r; ++j) cmod[j] = gfp::mul_mod(gfp::mul_mod(d % p, w[j], p), inv_size[j], p);
    // The flag is only a placeholder here; it is set once all values of the row are known.
    Keyed kr{false, d, {}, pos, {}};
    kr.row.reserve(r);
    for (uint64_t j = 0; j < r; ++j) {
      const uint64_t o = classes.classes()[j].element_order;
      if (o == 0 || e % o != 0)
        return std::unexpected(CharacterError::Internal{"an element order of " + std::to_string(o) +
                                                        " does not divide exp G = " + std::to_string(e)});
      // omega has order e, so this power has order exactly o and plays the part of zeta_o modulo
      // p. With e = 6, o = 3, p = 13 and omega = 4 it is 4^2 = 3.
      const uint64_t eta = gfp::pow_mod(*omega, e / o, p);
      auto io = dixon::inverse_mod_p(o, p);
      if (!io) return std::unexpected(io.error());
      std::vector<uint64_t> eta_pow(o);
      eta_pow[0] = 1;
      for (uint64_t t = 1; t < o; ++t) eta_pow[t] = gfp::mul_mod(eta_pow[t - 1], eta, p);
      std::vector<Integer> coords(deg_k, Integer(0));
      uint64_t total = 0;
      // A discrete Fourier transform over the powers of g: the multiplicity of zeta_o^k as an
      // eigenvalue of g is (1/o) · sum over l of chi(g^l) · zeta_o^(-l·k). For the degree 2
      // character of S3 at an element of order 3, the values 2, -1, -1 give the multiplicities 0,
      // 1, 1.
      for (uint64_t kk = 0; kk < o; ++kk) {
        uint64_t acc = 0;
        for (uint64_t l = 0; l < o; ++l) {
          // The outer remainder turns o into 0 when l·k is a multiple of o; with o = 4, l = 2, k =
          // 2 the inner part is 4 and the index must be 0.
          const uint64_t ex = (o - (l * kk) % o) % o;  // (-l·k) mod o
          acc = gfp::add_mod(acc, gfp::mul_mod(cmod[power_map[j][l]], eta_pow[ex], p), p);
        }
        const uint64_t m = gfp::mul_mod(*io, acc, p);
        // A true multiplicity lies between 0 and d, and d < p, so the residue can be taken as the
        // integer. Anything above d shows that the lift went wrong.
        if (m > d)
          return std::unexpected(CharacterError::CheckFailed{
              "eigenvalue multiplicity", "the multiplicity of zeta_" + std::to_string(o) + "^" + std::to_string(kk) +
                                             " lifted to " + std::to_string(m) + ", above the character degree " +
                                             std::to_string(d)});
        total += m;
        if (m != 0) {
          const Integer mz(m);
          // zeta_o^k equals zeta_e^(k·e/o), so the index stays below e. For e = 6, o = 3, k = 2 it
          // is entry 4.
          for (std::size_t t = 0; t < deg_k; ++t) coords[t] += mz * zeta_pow[kk * (e / o)][t];
        }
      }
      // An element acting in degree d has d eigenvalues, counted with multiplicity.
      if (total != d)
        return std::unexpected(CharacterError::CheckFailed{
            "eigenvalue multiplicity", "the eigenvalue multiplicities of an element of order " + std::to_string(o) +
                                           " sum to " + std::to_string(total) + ", not to the character degree " +
                                           std::to_string(d)});
      std::vector<Rational> q;
      q.reserve(deg_k);
      for (const Integer& z : coords) q.emplace_back(z);
      // The field element must be made first, because the coordinates are moved into the sort key
      // right after it.
      auto val = k.element(q);
      if (!val) return std::unexpected(CharacterError::number_field(val.error()));
      kr.coords.push_back(std::move(q));
      kr.row.push_back(std::move(*val));
    }
    // A character is trivial when its value is 1 on every class; degree 1 alone would not tell it
    // from the other linear characters.
    kr.nontrivial = !std::all_of(kr.row.begin(), kr.row.end(), [](const NumberFieldElement& x) { return x.is_one(); });
    rows.push_back(std::move(kr));
  }
  // 9. Canonical order.
  std::stable_sort(rows.begin(), rows.end(), key_less);
  std::vector<uint64_t> degrees;
  std::vector<Row> out_rows;
  degrees.reserve(rows.size());
  out_rows.reserve(rows.size());
  for (Keyed& kr : rows) {
    degrees.push_back(kr.degree);
    out_rows.push_back(std::move(kr.row));
  }
  // 10. Assemble and verify; a table that fails is withheld.
  return checked(std::move(classes), std::move(degrees), std::move(out_rows), k, e, p);
}

// The constructor is private and is called here, so a table built from parts passes through verify
// before a caller sees it.
std::expected<CharacterTable, CharacterError> CharacterTable::checked(ConjugacyClasses classes,
                                                                      std::vector<uint64_t> degrees,
                                                                      std::vector<Row> rows, NumberField field,
                                                                      uint64_t exponent, uint64_t prime) {
  CharacterTable table(std::move(classes), std::move(degrees), std::move(rows), std::move(field), exponent, prime);
  if (auto ok = table.verify(); !ok) return std::unexpected(ok.error());
  return table;
}

// The pointer refers to storage inside the table and must not outlive it. The row index is checked
// first, as the column check needs that row.
std::expected<const NumberFieldElement*, CharacterError> CharacterTable::value(uint64_t i, uint64_t c) const {
  if (i >= rows_.size()) return std::unexpected(CharacterError::ClassIndex{i, rows_.size()});
  if (c >= rows_[i].size()) return std::unexpected(CharacterError::ClassIndex{c, rows_[i].size()});
  return &rows_[i][c];
}

std::expected<const CharacterTable::Row*, CharacterError> CharacterTable::character(uint64_t i) const {
  if (i >= rows_.size()) return std::unexpected(CharacterError::ClassIndex{i, rows_.size()});
  return &rows_[i];
}

std::expected<Rational, CharacterError> CharacterTable::inner_product(uint64_t i, uint64_t j) const {
  if (i >= rows_.size()) return std::unexpected(CharacterError::ClassIndex{i, rows_.size()});
  if (j >= rows_.size()) return std::unexpected(CharacterError::ClassIndex{j, rows_.size()});
  const Row& a = rows_[i];
  const Row& b = rows_[j];
  NumberFieldElement acc = field_.zero();
  const auto& cls = classes_.classes();
  for (std::size_t c = 0; c < a.size() && c < cls.size(); ++c) {
    // The value at the inverse class is the complex conjugate of the value at the class, so no
    // conjugation in the field is needed.
    const uint64_t cs = *classes_.inverse_class(c);
    if (cs >= b.size()) return std::unexpected(CharacterError::ClassIndex{cs, b.size()});
    NumberFieldElement t = a[c].mul_same(b[cs]);
    t.mul_assign(field_.from_integer(Integer(cls[c].size)));
    acc.add_assign(t);
  }
  Rational inv_order;
  // Stores |G| as a rational and inverts it in place, giving 1/|G| without any rounding.
  mpq_set_z(inv_order.get(), classes_.order().get());
  mpq_inv(inv_order.get(), inv_order.get());
  acc.mul_assign(field_.from_rational(inv_order));
  std::vector<Rational> coords = acc.coefficients();
  // Coordinate 0 belongs to 1 and the rest to higher powers of zeta, so the sum is rational
  // exactly when all the others vanish. A nonzero one is reported as a failed check and not cut
  // off.
  for (std::size_t t = 1; t < coords.size(); ++t)
    if (!coords[t].is_zero())
      return std::unexpected(CharacterError::CheckFailed{
          "row orthogonality", "<chi_" + std::to_string(i) + ", chi_" + std::to_string(j) + "> came out as " +
                                   acc.fmt() + ", which is not a rational number"});
  return coords.empty() ? Rational() : coords[0];
}

// The checks run from cheap to costly, and later ones build on earlier ones: the row count is
// compared with r before the orthogonality loops use r as the bound for rows.
std::expected<void, CharacterError> CharacterTable::verify() const {
  const uint64_t r = classes_.count();
  const Integer& order = classes_.order();
  // 1. Character count.
  if (rows_.size() != r)
    return std::unexpected(CharacterError::CheckFailed{
        "character count",
        std::to_string(rows_.size()) + " irreducible characters for " + std::to_string(r) + " conjugacy classes"});
  // 2. Degrees.
  Integer sum(0);
  for (std::size_t i = 0; i < degrees_.size(); ++i) {
    const uint64_t d = degrees_[i];
    if (d == 0 || !mpz_divisible_ui_p(order.get(), d))
      return std::unexpected(CharacterError::CheckFailed{
          "degree",
          "chi_" + std::to_string(i) + "(1) = " + std::to_string(d) + " does not divide |G| = " + order.to_string()});
    // Row i needs at least one entry before its value at class 0 is compared with the recorded
    // degree.
    if (i >= rows_.size() || rows_[i].empty())
      return std::unexpected(
          CharacterError::ClassIndex{i >= rows_.size() ? i : 0, i >= rows_.size() ? rows_.size() : 0});
    if (!rows_[i][0].equals(field_.from_integer(Integer(d))))
      return std::unexpected(CharacterError::CheckFailed{"degree", "chi_" + std::to_string(i) + "(1) is recorded as " +
                                                                       std::to_string(d) + " but the table holds " +
                                                                       rows_[i][0].fmt()});
    // Summed as big integers, so the squares cannot overflow. For S3 it is 1 + 1 + 4 = 6.
    sum += Integer(d) * Integer(d);
  }
  // 3. Degree sum.
  if (sum != order)
    return std::unexpected(CharacterError::CheckFailed{
        "degree sum", "the squared degrees sum to " + sum.to_string() + ", not to |G| = " + order.to_string()});
  // 4. Row orthogonality: |G| <chi_i, chi_j> = sum_c |K_c| chi_i(g_c) chi_j(g_c*), compared with |G| or 0
  // exactly; a failure is reported through inner_product, which also names a non-rational value.
  const auto& cls = classes_.classes();
  std::vector<uint64_t> inv(r);
  for (uint64_t c = 0; c < r; ++c) inv[c] = *classes_.inverse_class(c);
  NumberFieldElement scratch = field_.zero();
  const NumberFieldElement order_elem = field_.from_integer(order);
  const NumberFieldElement zero = field_.zero();
  // Runs only after a mismatch: it repeats the product with the division by |G|, so that the
  // message shows the familiar 1 or 0 as the expected value.
  const auto row_failure = [&](uint64_t i, uint64_t j) -> CharacterError {
    auto q = inner_product(i, j);
    if (!q) return q.error();
    return CharacterError::CheckFailed{"row orthogonality", "<chi_" + std::to_string(i) + ", chi_" + std::to_string(j) +
                                                                "> = " + rational_text(*q) + ", expected " +
                                                                (i == j ? "1" : "0")};
  };
  for (uint64_t i = 0; i < r; ++i) {
    if (auto q = poll(); !q) return std::unexpected(q.error());
    Row weighted;
    weighted.reserve(r);
    // The factor |K_c| depends only on row i, so it is multiplied in once and reused for all r
    // rows j.
    for (uint64_t c = 0; c < r; ++c) weighted.push_back(rows_[i][c].mul_same(field_.from_integer(Integer(cls[c].size))));
    for (uint64_t j = 0; j < r; ++j) {
      NumberFieldElement acc = field_.zero();
      for (uint64_t c = 0; c < r; ++c) acc.add_product(weighted[c], rows_[j][inv[c]], scratch);
      // Comparing with |G| instead of 1 avoids a division for every pair.
      if (!acc.equals(i == j ? order_elem : zero)) return std::unexpected(row_failure(i, j));
    }
  }
  // 5. Column orthogonality.
  for (uint64_t a = 0; a < r; ++a) {
    if (auto q = poll(); !q) return std::unexpected(q.error());
    for (uint64_t b = 0; b < r; ++b) {
      const uint64_t bs = inv[b];
      NumberFieldElement s = field_.zero();
      // Multiplies column a by the conjugate of column b, taken from the inverse class. The sum
      // must be the centraliser order when a = b and 0 otherwise; in S3 the column of the 3-cycles
      // gives 1 + 1 + 1 = 3 = 6 / 2.
      for (uint64_t i = 0; i < r; ++i) s.add_product(rows_[i][a], rows_[i][bs], scratch);
      const Integer expected = a == b ? cls[a].centraliser_order : Integer(0);
      if (!s.equals(field_.from_integer(expected)))
        return std::unexpected(CharacterError::CheckFailed{
            "column orthogonality", "sum_i chi_i(g_" + std::to_string(a) + ") conj(chi_i(g_" + std::to_string(b) +
                                        ")) = " + s.fmt() + ", expected " + expected.to_string()});
    }
  }
  return {};
}

// Collects all cells as text first, because a column's width is known only after its longest cell
// has been seen.
std::string CharacterTable::render() const {
  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> header{"Q(zeta_" + std::to_string(exponent_) + ")"};
  for (const ConjugacyClass& c : classes_.classes())
    header.push_back(std::to_string(c.element_order) + "^" + std::to_string(c.size));
  grid.push_back(std::move(header));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    std::vector<std::string> line{"chi_" + std::to_string(i)};
    for (const NumberFieldElement& v : rows_[i]) line.push_back(v.fmt());
    grid.push_back(std::move(line));
  }
  // Widths in characters (code points), not bytes.
  const auto width = [](const std::string& s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
    // as one character.
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
  };
  std::vector<std::size_t> widths;
  for (const auto& line : grid)
    for (std::size_t c = 0; c < line.size(); ++c) {
      // The width list grows with the longest line, so lines of different length are accepted.
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], width(line[c]));
    }
  std::string out;
  for (const auto& line : grid) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (c > 0) text += "  ";
      text += line[c];
      // The width is the maximum over this column, so the subtraction cannot go below 0. The last
      // column is padded too, and the trailing spaces are then stripped.
      text.append(widths[c] - width(line[c]), ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text;
    out += '\n';
  }
  return out;
}

}  // namespace tessaryn::character
