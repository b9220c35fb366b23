// The remediation variants of the error catalogue.
#include "error_catalog/error_catalog.h"

namespace tessaryn::error_catalog {
namespace {

constexpr RemediationVariant kVariants[] = {
    {"", "", ""},  // keeps the table non-empty; no code is empty
};

}  // namespace

std::span<const RemediationVariant> variants() noexcept { return std::span(kVariants).subspan(1); }

std::optional<std::string_view> raised_variant(std::string_view code, std::string_view key) noexcept {
  for (const RemediationVariant& v : variants()) {
    if (v.code == code && v.key == key) return v.text;
  }
  return std::nullopt;
}

}  // namespace tessaryn::error_catalog
