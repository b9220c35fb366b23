// Stand-ins for the runtime services the sorts call (union-find, term DAG,
// extractor, engine), for tests of the sorts on their own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ast/literal.h"
#include "ast/typecheck.h"
#include "sort/engine_access.h"
#include "sort/primitive.h"

namespace tessaryn::egraph::testing {

// Ids are indexes into parent_, and a root is its own parent. Links are not shortened on find, so
// parents change through unite alone.
class FakeUnionFind : public UnionFindAccess {
 public:
  std::uint64_t make() {
    parent_.push_back(parent_.size());
    return parent_.size() - 1;
  }
  // The class of `a` keeps its root.
  void unite(std::uint64_t a, std::uint64_t b) { parent_[find(b)] = find(a); }
  // An id that was not made throws std::out_of_range through at().
  std::uint64_t find(std::uint64_t id) override {
    while (parent_.at(id) != id) id = parent_[id];
    return id;
  }

 private:
  std::vector<std::uint64_t> parent_;
};

// Terms are kept as their text; equal texts are one term.
class FakeDag : public TermDagAccess {
 public:
  // Literals and applications share one text table, so two terms are the same exactly when they
  // print the same.
  TermId add_literal(const Literal& lit) override { return intern(literal_text(lit)); }
  TermId app(Symbol head, std::span<const TermId> children) override {
    std::string s = "(" + head.string();
    for (TermId c : children) s += " " + text_.at(c);
    return intern(s + ")");
  }
  const std::string& text(TermId id) const { return text_.at(id); }

 private:
  // The id is the index of the text in text_, so the text is pushed first and size() - 1 then
  // names it in both places.
  TermId intern(std::string s) {
    auto it = ids_.find(s);
    if (it != ids_.end()) return it->second;
    text_.push_back(s);
    ids_.emplace(std::move(s), text_.size() - 1);
    return text_.size() - 1;
  }
  std::vector<std::string> text_;
  std::map<std::string, TermId> ids_;
};

// E-classes get the terms given to `define`; other values their sort's.
class FakeExtractor : public ExtractorAccess {
 public:
  explicit FakeExtractor(FakeUnionFind& uf) : uf_(uf) {}
  // The term is filed under the root at the time of this call. Do the unions first: if the class
  // later loses its root, best_term looks under the new one and misses the entry.
  void define(std::uint64_t cls, Cost cost, TermId term) { classes_[uf_.find(cls)] = ExtractedTerm{cost, term}; }
  std::optional<ExtractedTerm> best_term(Value v, TermDagAccess& dag, const SortRef& sort) override {
    // Other sorts build their own term and get this extractor passed in, so they can ask it for
    // the values they contain.
    if (!sort->is_eq_sort()) return sort->extract_term(v, *this, dag);
    auto it = classes_.find(uf_.find(v.bits));
    if (it == classes_.end()) return std::nullopt;
    return it->second;
  }

 private:
  FakeUnionFind& uf_;
  std::map<std::uint64_t, ExtractedTerm> classes_;
};

// Set eval before anything calls eval_expr, since an empty std::function throws when called. The
// registry is held by reference and has to outlive the engine.
class FakeEngine : public EngineAccess {
 public:
  explicit FakeEngine(TypeRegistry& reg) : reg_(reg) {}
  UnionFindAccess& union_find() override { return uf; }
  const TypeRegistry& type_registry() const override { return reg_; }
  NameGenerator& name_generator() override { return gen; }
  std::expected<Value, RunError> eval_expr(const ResolvedExpr& expr, const std::vector<ResolvedVar>& binding,
                                           std::span<const Value> values) override {
    return eval(expr, binding, values);
  }

  FakeUnionFind uf;
  NameGenerator gen;
  std::function<std::expected<Value, RunError>(const ResolvedExpr&, const std::vector<ResolvedVar>&,
                                               std::span<const Value>)>
      eval;

 private:
  TypeRegistry& reg_;
};

}  // namespace tessaryn::egraph::testing
