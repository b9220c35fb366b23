#include "coding/errors.h"

#include <fmt/format.h>

namespace tessaryn::coding {

CodingError CodingError::from_field_error(std::string_view op, const ffield::FiniteFieldError& error) {
  return FieldBackend{error.code() + ": " + error.message(), op};
}

std::string CodingError::code() const { return fmt::format("E-CODE-{:03}", v_.index() + 1); }

std::string CodingError::message() const {
  struct Visit {
    std::string operator()(const NonPositiveLength& e) const {
      return fmt::format(
          "a linear code needs a positive length; got n = {}, which leaves no coordinate for a weight to count", e.n);
    }
    std::string operator()(const DistanceOutOfRange& e) const {
      return fmt::format("the minimum distance must lie in 1..={}; got d = {}", e.n, e.d);
    }
    std::string operator()(const FieldBackend& e) const {
      return fmt::format("the GF(q) backend refused `{}`: {}", e.op, e.message);
    }
    std::string operator()(const EnumerationTooLarge& e) const {
      return fmt::format(
          "exhaustive enumeration of {} codewords of length {} is past the cap ({}); there is no partial answer, "
          "because a minimum distance from a truncated search is an upper bound on the distance wearing the "
          "distance's name",
          e.count, e.n, e.cap);
    }
    std::string operator()(const LpTooLong& e) const {
      return fmt::format("the Delsarte programme is capped at length {}; got n = {}", e.max, e.n);
    }
    std::string operator()(const NotAWeightDistribution& e) const {
      return "this is not the weight distribution of a linear code: " + e.detail;
    }
    std::string operator()(const SimplexUncertified& e) const {
      return "the exact simplex did not certify a bound: " + e.detail +
             "; the Delsarte programme is feasible and bounded by construction, so this is a bug and the "
             "(uncertified) number is withheld rather than returned";
    }
    std::string operator()(const UnusableAlphabet& e) const {
      return fmt::format("unusable alphabet size q = {}: {}", e.q, e.reason);
    }
  };
  return std::visit(Visit{}, v_);
}

}  // namespace tessaryn::coding
