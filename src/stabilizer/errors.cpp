#include "stabilizer/errors.h"

#include <fmt/format.h>

namespace tessaryn::stabilizer {

std::string StabilizerError::code() const {
  if (const Field* f = get_if<Field>()) return f->error.code();
  return fmt::format("E-STAB-{:03}", v_.index() + 1);
}

int StabilizerError::category() const noexcept {
  constexpr int kCategory[] = {2, 0, 0, 1, 1, 1, 1, 3, 3, 0, 3, 0, 4};
  if (const Field* f = get_if<Field>()) return f->error.category();
  return kCategory[v_.index()];
}

std::string StabilizerError::message() const {
  struct Visit {
    std::string operator()(const NotGf2& e) const {
      return "the Pauli and stabilizer surface is defined over GF(2) only; got " + e.field +
             ". Qudit stabilizer codes are a different theory, not a generalisation applied here";
    }
    std::string operator()(const DimensionMismatch& e) const {
      return fmt::format("{} needs {}, but got {}", e.op, e.expected, e.got);
    }
    std::string operator()(const QubitMismatch& e) const {
      return fmt::format("Pauli operators are on {} and {} qubits; counts are not padded with identities automatically",
                         e.left, e.right);
    }
    std::string operator()(const AnticommutingGenerators& e) const {
      return fmt::format(
          "generators {} and {} anticommute, so they generate no abelian group and stabilize no non-zero state",
          e.first, e.second);
    }
    std::string operator()(const CssConditionViolated& e) const {
      return fmt::format(
          "the CSS condition H_X · H_Zᵀ = 0 fails at entry ({}, {}): the X-type stabilizer from row {} of H_X "
          "anticommutes with the Z-type stabilizer from row {} of H_Z",
          e.hx_row, e.hz_row, e.hx_row, e.hz_row);
    }
    std::string operator()(const MinusIdentity& e) const {
      std::string list = "[";
      for (std::size_t i = 0; i < e.indices.size(); ++i) {
        if (i != 0) list += ", ";
        list += std::to_string(e.indices[i]);
      }
      list += "]";
      return "the product of generators " + list +
             " is −I, so the +1 eigenspace is {0} and the code encodes nothing";
    }
    std::string operator()(const NoLogicalQubits& e) const {
      return fmt::format(
          "this [[{}, 0]] code has no logical qubits, so it has no minimum distance: N(S) \\ S is empty", e.n);
    }
    std::string operator()(const DistanceSearchTooLarge& e) const {
      return fmt::format("an exhaustive distance search would enumerate 2^{} centralizer elements, past the cap of 2^{}",
                         e.exponent, e.cap);
    }
    std::string operator()(const TooManyQubits& e) const {
      return fmt::format("{} qubits exceeds this module's limit of {}", e.qubits, e.max);
    }
    std::string operator()(const InvalidPauli& e) const { return "malformed Pauli operator: " + e.message; }
    std::string operator()(const EnumerationTooLarge& e) const {
      return fmt::format("listing this group would filter {} candidate matrices, past the cap of {}", e.candidates,
                         e.cap);
    }
    std::string operator()(const FieldMismatch& e) const {
      return "operands live over different fields: " + e.left + " and " + e.right;
    }
    std::string operator()(const Internal& e) const {
      return "a result failed its own consistency check and was withheld: " + e.message +
             ". This is a bug in tessaryn's stabilizer layer, not in the input";
    }
    std::string operator()(const Field& e) const { return e.error.message(); }
  };
  return std::visit(Visit{}, v_);
}

}  // namespace tessaryn::stabilizer
