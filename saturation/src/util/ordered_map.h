// A small insertion-ordered map: iteration follows insertion order, lookups
// are hashed. Copies are deep (values are copied); removal is not supported.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaryn::egraph {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;

  V* find(const K& k) {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  const V* find(const K& k) const {
    auto it = index_.find(k);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  bool contains(const K& k) const { return index_.count(k) != 0; }
  // Position of the key in insertion order, or npos.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t position(const K& k) const {
    auto it = index_.find(k);
    return it == index_.end() ? npos : it->second;
  }

  // Inserts or replaces; a replaced key keeps its position. Returns whether
  // the key was new.
  bool insert_or_assign(const K& k, V v) {
    auto it = index_.find(k);
    if (it != index_.end()) {
      items_[it->second].second = std::move(v);
      return false;
    }
    index_.emplace(k, items_.size());
    items_.emplace_back(k, std::move(v));
    return true;
  }
  // Inserts when absent; returns the stored value.
  V& get_or_insert(const K& k, V v = V()) {
    auto it = index_.find(k);
    if (it != index_.end()) return items_[it->second].second;
    index_.emplace(k, items_.size());
    items_.emplace_back(k, std::move(v));
    return items_.back().second;
  }

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  const value_type& at_position(std::size_t i) const { return items_[i]; }

 private:
  std::vector<value_type> items_;
  std::unordered_map<K, std::size_t, Hash, Eq> index_;
};

// Insertion-ordered set.
template <class K, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class OrderedSet {
 public:
  bool insert(const K& k) {
    if (index_.count(k)) return false;
    index_.emplace(k, items_.size());
    items_.push_back(k);
    return true;
  }
  bool contains(const K& k) const { return index_.count(k) != 0; }
  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<K>& items() const noexcept { return items_; }

 private:
  std::vector<K> items_;
  std::unordered_map<K, std::size_t, Hash, Eq> index_;
};

}  // namespace tessaryn::egraph
