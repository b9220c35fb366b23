// The extractor: the cheapest term of every e-class (internal).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/state.h"

namespace tessaryn::egraph::engine {

class Extractor final : public ExtractorAccess {
 public:
  // Computes the table of best terms over the current tables; the terms are
  // added to `dag`. The computation polls the caller's budget; after a
  // refusal (`refusal`) the table is incomplete and must not be used.
  Extractor(State& state, TermDag& dag);

  // The Budget error that stopped the computation, if one did.
  const std::optional<EngineError>& refusal() const noexcept { return refusal_; }

  // The sort's own term for a value of a non-e-class sort; the table's entry
  // for the class of an e-class value (nothing when it has none).
  std::optional<ExtractedTerm> best_term(Value v, TermDagAccess& dag, const SortRef& sort) override;
  // The function applied to the best terms of the inputs; nothing when one
  // of them has none.
  std::optional<TermId> term_from_node(const Function& f, std::span<const Value> inputs, TermDag& dag);
  // The entry of a class leader.
  std::optional<ExtractedTerm> entry(std::uint64_t leader) const;
  const std::vector<std::uint32_t>& ctors() const noexcept { return ctors_; }
  // Rows evaluated while the table was computed (for tests of the
  // worklist).
  std::size_t evaluations() const noexcept { return evaluations_; }
  std::size_t passes() const noexcept { return passes_; }

 private:
  void compute(TermDag& dag);

  State& state_;
  std::vector<std::uint32_t> ctors_;
  std::vector<Cost> cost_;
  std::vector<TermId> term_;
  std::vector<std::uint8_t> has_;
  std::size_t evaluations_ = 0;
  std::size_t passes_ = 0;
  std::optional<EngineError> refusal_;
};

}  // namespace tessaryn::egraph::engine
