/*
 * Fills the catalogue's "builtin" remediation text with the function's name, and yields nothing
 * for other functions or a missing variant.
 */
#include "diff/diff_error.h"

#include <fmt/format.h>

namespace tessaryn {

std::optional<std::string> DiffErrorFields::UnknownFunction::remediation_text(std::string_view code) const {
  if (!builtin) return std::nullopt;
  auto text = error_catalog::raised_variant(code, "builtin");
  if (!text) return std::nullopt;
  return fmt::format(fmt::runtime(*text), name);
}

}  // namespace tessaryn
