/*
 * Stores each distinct term once and hands out its position in `terms_` as its id; `index_` maps a
 * term's hash to candidate ids, and the stored terms settle collisions. Additions pass through
 * `add_node`, which hashes, searches and appends only on a miss. Because children are named by id,
 * comparing or hashing a term looks one level deep. Printing walks the ids with an explicit stack
 * and reuses text already written.
 */
#include "engine/termdag.h"

#include <fmt/format.h>

#include "util/internal_error.h"

namespace tessaryn::egraph {

bool operator==(const Term& a, const Term& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Term::Kind::Lit: return a.lit == b.lit;
    case Term::Kind::Var: return a.name == b.name;
    case Term::Kind::App: return a.name == b.name && a.children == b.children;
  }
  return false;
}

std::uint64_t TermDag::hash_term(const Term& t) {
  std::uint64_t h = static_cast<std::uint64_t>(t.kind) + 1;
  switch (t.kind) {
    case Term::Kind::Lit: h ^= static_cast<std::uint64_t>(hash_literal(t.lit)); break;
    case Term::Kind::Var: h ^= engine::hash_word(t.name.id()); break;
    case Term::Kind::App:
      h ^= engine::hash_word(t.name.id());
      // The rotation makes the hash depend on child order, so (f a b) and (f b a) normally land
      // apart.
      for (TermId c : t.children) h = (((h << 5) | (h >> 59)) ^ c) * engine::kWordHashFactor;
      break;
  }
  return h * engine::kWordHashFactor;
}

TermId TermDag::add_node(Term term) {
  std::uint64_t h = hash_term(term);
  std::uint32_t found = index_.find(h, [&](std::uint32_t id) { return terms_[id] == term; });
  if (found != engine::HashIndex::kEmpty) return found;
  // Ids stay below the index's `kTomb` marker, so a stored id can't be mistaken for it.
  if (terms_.size() >= engine::HashIndex::kTomb) internal_error("the term DAG is full");
  TermId id = terms_.size();
  terms_.push_back(std::move(term));
  index_.insert(h, static_cast<std::uint32_t>(id));
  return id;
}

TermId TermDag::lookup(const Term& term) const {
  std::uint32_t found = index_.find(hash_term(term), [&](std::uint32_t id) { return terms_[id] == term; });
  if (found == engine::HashIndex::kEmpty) internal_error("a term looked up in the term DAG is not stored in it");
  return found;
}

// The reference points into `terms_`, so a later `add_node` may invalidate it.
const Term& TermDag::get(TermId id) const {
  if (id >= terms_.size())
    internal_error(fmt::format("index out of bounds: the len is {} but the index is {}", terms_.size(), id));
  return terms_[id];
}

TermId TermDag::app(Symbol head, std::span<const TermId> children) {
  // `get` is called only for its bounds check: children must already be stored, which keeps the
  // graph acyclic.
  for (TermId c : children) get(c);
  return add_node(Term::app(head, std::vector<TermId>(children.begin(), children.end())));
}

std::string TermDag::to_string(TermId root) const {
  struct Item {
    TermId id;
    bool space;
    bool closing;
    std::size_t start;
  };
  constexpr std::size_t kUnprinted = static_cast<std::size_t>(-1);
  std::string out;
  // The range of the output that holds the text of each printed term.
  engine::ValueMap printed;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  auto range_of = [&](TermId id) -> std::pair<std::size_t, std::size_t> {
    std::uint32_t k = printed.find(id);
    return k == engine::ValueMap::npos ? std::make_pair(kUnprinted, kUnprinted) : ranges[k];
  };
  auto record = [&](TermId id, std::size_t s, std::size_t e) {
    ranges.emplace_back(s, e);
    printed.insert(id, static_cast<std::uint32_t>(ranges.size() - 1));
  };
  get(root);
  std::vector<Item> work{{root, false, false, 0}};
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    if (it.space) out += ' ';
    auto [ps, pe] = range_of(it.id);
    // `out` only grows, so recorded ranges stay valid. For (f a a), the first a is recorded as [3,
    // 4) and the second is copied from there.
    if (ps != kUnprinted) {
      out.append(out, ps, pe - ps);
      continue;
    }
    const Term& t = get(it.id);
    switch (t.kind) {
      case Term::Kind::Lit: {
        std::size_t s = out.size();
        append_literal_text(out, t.lit);
        record(it.id, s, out.size());
        break;
      }
      case Term::Kind::Var: {
        std::size_t s = out.size();
        out += t.name.str();
        record(it.id, s, out.size());
        break;
      }
      case Term::Kind::App:
        if (it.closing) {
          out += ')';
          record(it.id, it.start, out.size());
          break;
        }
        // The closing item goes below the children, so it pops after them; its start is taken
        // before the '(' is written.
        work.push_back(Item{it.id, false, true, out.size()});
        out += '(';
        out += t.name.str();
        // Pushed in reverse, so the first child is popped first.
        for (std::size_t i = t.children.size(); i-- > 0;) work.push_back(Item{t.children[i], true, false, 0});
        break;
    }
  }
  return out;
}

}  // namespace tessaryn::egraph
