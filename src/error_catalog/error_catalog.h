// The program-wide error catalogue.
//
// One static, read-only row per error code of the program: the code, the
// name of the core error type that carries it, the remediation sentence that
// tells the caller what to change (absent in some rows), a category, and the
// remediation a raised exception carries when that is not the row's sentence.
// The raised text is what `raised_remediation` gives; the binding layer
// attaches it to every coded exception whose error value has no
// remediation of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tessaryn::error_catalog {

enum Category : uint64_t {
  kInvalidInput = 0,           // the caller passed something the operation does not accept
  kMathematicalCondition = 1,  // singular, no solution, divergent, not proved
  kUnsupported = 2,            // not covered by the implemented methods
  kResourceLimit = 3,          // budgets, caps, sizes, files, back ends
  kInternal = 4,               // a result failed its own check and was withheld
};

struct ErrorCatalogEntry {
  std::string_view code;       // "E-<FAMILY>-<nnn>", unique in the table
  std::string_view type_name;  // the core error type that carries the code
  const char* remediation;     // UTF-8 text, or nullptr when the row has none
  uint64_t category;           // a Category
  // The remediation a raised exception carries when it is not `remediation`
  // (a text of its own, or kRaisedWithout for none); nullptr when it is.
  const char* raised = nullptr;
};

// The `raised` mark of a row whose exception carries no remediation.
inline constexpr char kRaisedWithout[] = "";

// All rows: the families in their fixed order, each family's codes ascending.
std::span<const ErrorCatalogEntry> entries() noexcept;

// The row of `code`, or nullptr when no row has it.
const ErrorCatalogEntry* find(std::string_view code) noexcept;

// The remediation of the row of `code`; nothing when no row has that code
// or the row has no remediation.
std::optional<std::string_view> remediation_for(std::string_view code) noexcept;

// The remediation an exception raised with `code` carries: the row's raised
// text when it has one, else its remediation; nothing when no row has the
// code or the row's exception carries none.
std::optional<std::string_view> raised_remediation(std::string_view code) noexcept;

// A remediation that replaces a row's raised text for one reading of an
// error's payload (which phrase its message holds, which operand failed).
// The text may hold `{}` fields that the error value fills from its
// payload, in order. Variants are listed in catalog_variants.cpp, each code's
// keys in the order its error value tries them.
struct RemediationVariant {
  std::string_view code;  // a code with a row
  std::string_view key;   // unique within the code
  std::string_view text;  // UTF-8
};

std::span<const RemediationVariant> variants() noexcept;

// The text of the variant `key` of `code`; nothing when there is none.
std::optional<std::string_view> raised_variant(std::string_view code, std::string_view key) noexcept;

}  // namespace tessaryn::error_catalog
