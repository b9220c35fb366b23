/*
 * Keeps divisors as sparse maps from place to multiplicity, where a missing place stands for zero.
 * Merging and cancelling happen in add_term, through which involution and plus build their
 * results; neg and scale edit the multiplicities directly, since a nonzero factor turns no nonzero
 * entry into zero. Equality compares the stored entries, so code that writes terms directly must
 * not leave a zero there.
 */
#include "funcfield/divisor_record.h"

#include <set>

namespace tessaryn {

std::string Place::fmt() const {
  if (at_infinity) return "∞";
  return "(" + x.to_string() + ", " + y.to_string() + ")";
}

bool Divisor::eq(const Divisor& a, const Divisor& b) {
  if (a.curve != b.curve) return false;
  if (a.terms.size() != b.terms.size()) return false;
  for (auto i = a.terms.begin(), j = b.terms.begin(); i != a.terms.end(); ++i, ++j)
    if (!(i->first == j->first) || !(i->second == j->second)) return false;
  return true;
}

DivisorOrder Divisor::partial_cmp(const Divisor& a, const Divisor& b) {
  if (a.curve != b.curve) return DivisorOrder::Incomparable;
  std::set<Place> places;
  for (const auto& [p, m] : a.terms) places.insert(p);
  for (const auto& [p, m] : b.terms) places.insert(p);
  bool smaller = false, larger = false;
  // Walking the union lets a place held by one side count as 0 on the other: 2·P against P + Q
  // gives 2 > 1 at P and 0 < 1 at Q, hence Incomparable.
  for (const Place& p : places) {
    const Integer ma = a.coefficient(p), mb = b.coefficient(p);
    if (ma < mb) smaller = true;
    if (mb < ma) larger = true;
  }
  if (smaller && larger) return DivisorOrder::Incomparable;
  if (smaller) return DivisorOrder::Less;
  if (larger) return DivisorOrder::Greater;
  return DivisorOrder::Equal;
}

void Divisor::add_term(const Place& p, const Integer& m) {
  auto [it, inserted] = terms.try_emplace(p, m);
  if (!inserted) it->second = it->second + m;
  if (it->second.sign() == 0) terms.erase(it);
}

Integer Divisor::degree() const {
  Integer d(0);
  for (const auto& [p, m] : terms) d = d + m;
  return d;
}

bool Divisor::is_effective() const {
  for (const auto& [p, m] : terms)
    if (m.sign() < 0) return false;
  return true;
}

Integer Divisor::coefficient(const Place& p) const {
  auto it = terms.find(p);
  return it == terms.end() ? Integer(0) : it->second;
}

std::vector<Place> Divisor::support() const {
  std::vector<Place> out;
  for (const auto& [p, m] : terms) out.push_back(p);
  return out;
}

std::vector<std::pair<Place, Integer>> Divisor::term_list() const { return {terms.begin(), terms.end()}; }

Divisor Divisor::involution() const {
  Divisor out{{}, curve};
  // Negating y changes the keys and their order, so the map is rebuilt rather than edited.
  for (const auto& [p, m] : terms) out.add_term(p.involution(), m);
  return out;
}

Divisor Divisor::neg() const {
  Divisor out{terms, curve};
  for (auto& [p, m] : out.terms) m = -m;
  return out;
}

Divisor Divisor::scale(const Integer& k) const {
  Divisor out{{}, curve};
  // Multiplying by 0 in the loop below would leave entries of 0 in the map, while is_zero and fmt
  // test only for an empty one.
  if (k.sign() == 0) return out;
  out.terms = terms;
  for (auto& [p, m] : out.terms) m = m * k;
  return out;
}

Divisor Divisor::plus(const Divisor& other) const {
  Divisor out{terms, curve};
  for (const auto& [p, m] : other.terms) out.add_term(p, m);
  return out;
}

std::string Divisor::fmt() const {
  if (terms.empty()) return "0";
  std::string out;
  for (const auto& [p, m] : terms) {
    if (!out.empty()) out += " + ";
    if (!(m == Integer(1))) out += m.to_string() + "·";
    out += p.fmt();
  }
  return out;
}

}  // namespace tessaryn
