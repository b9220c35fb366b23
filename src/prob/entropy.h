// Entropies and divergences: the entropy of a law (Shannon on a discrete
// support, differential on a continuous one, not clamped), the
// Kullback–Leibler divergence and the cross entropy of two laws of one
// family, and the mutual information of two laws assumed independent (0).
// Every closed form is checked by the gate against its defining integral or
// sum; a divergence whose support containment is decided false is +∞ and
// refused (E-PROB-006), an undecided containment travels as side
// conditions. A base b divides by log b.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "prob/dists.h"

namespace tessaryn::prob::entropy {

inline constexpr uint32_t MAX_BINOMIAL_ENTROPY_N = 64;

struct ContainmentCondition {
  std::string_view label;
  ExprId difference = 0;
  bool strict = false;
};

std::expected<ProbResult, ProbError> entropy(const Distribution& law, std::optional<ExprId> base, ExprPool& pool);
std::expected<ProbResult, ProbError> kl_divergence(const Distribution& p, const Distribution& q,
                                                   std::optional<ExprId> base, ExprPool& pool);
std::expected<ProbResult, ProbError> cross_entropy(const Distribution& p, const Distribution& q,
                                                   std::optional<ExprId> base, ExprPool& pool);
std::expected<ProbResult, ProbError> mutual_information_independent(const Distribution& x, const Distribution& y,
                                                                    std::optional<ExprId> base, ExprPool& pool);

// The tables (nats).
std::expected<ExprId, ProbError> entropy_closed_form(const Distribution& law, ExprPool& pool);
std::expected<ExprId, ProbError> kl_closed_form(const Distribution& p, const std::vector<ExprId>& q_params,
                                                ExprPool& pool);
// The factor 1/log(base) with the conditions an undecided base needs.
std::expected<std::pair<std::optional<ExprId>, std::vector<SideCondition>>, ProbError> base_factor(
    std::optional<ExprId> base, ExprPool& pool);
// Whether the law is decidedly a point mass, or the budget's stop.
std::expected<bool, ProbError> is_point_mass(const Distribution& law, ExprPool& pool);
// The containment conditions of supp P ⊆ supp Q still undecided.
std::expected<std::vector<ContainmentCondition>, ProbError> support_containment(const Distribution& p,
                                                                                const Distribution& q, ExprPool& pool);

}  // namespace tessaryn::prob::entropy
