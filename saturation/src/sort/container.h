// Pieces shared by the container sorts (internal).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ast/printer.h"
#include "ast/typecheck.h"
#include "sort/mod.h"
#include "util/intern_table.h"

namespace tessaryn::egraph::container {

inline std::uint64_t hash_words(const std::vector<Value>& v) {
  std::uint64_t h = 0;
  for (Value w : v) h = (((h << 5) | (h >> 59)) ^ w.bits) * 0x517cc1b727220a95ull;
  return h;
}

// Interning of shared, immutable contents: loading is a reference-count copy.
template <class Content>
struct SharedHash {
  std::uint64_t operator()(const std::shared_ptr<const Content>& c) const { return c->hash(); }
};
template <class Content>
struct SharedEq {
  bool operator()(const std::shared_ptr<const Content>& a, const std::shared_ptr<const Content>& b) const {
    return *a == *b;
  }
};
template <class Content>
using SharedTable = InternTable<std::shared_ptr<const Content>, SharedHash<Content>, SharedEq<Content>>;

// A list of value words.
struct Words {
  std::vector<Value> items;
  std::uint64_t hash() const { return hash_words(items); }
  friend bool operator==(const Words& a, const Words& b) { return a.items == b.items; }
};

// "[Var(span, i64), ...]" for refusal messages.
inline std::string args_debug(const std::vector<ProgramExpr>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    print_expr_debug(out, args[i]);
  }
  return out + "]";
}

// The span to report for a malformed declaration.
inline Span decl_span(const std::vector<ProgramExpr>& args) {
  return args.empty() ? Span::here() : args.front().span;
}

inline void add_fixed(TypeRegistry& reg, Symbol name, std::vector<SortRef> sorts, FixedPrimitive::Fn fn) {
  reg.add_primitive(std::make_shared<FixedPrimitive>(name, std::move(sorts), std::move(fn)));
}

}  // namespace tessaryn::egraph::container
