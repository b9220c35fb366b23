// Joining the texts of a list of items.
#pragma once

#include <string>
#include <string_view>

namespace tessaryn::egraph {

// `open`, the texts of the items (`text(item)`) separated by `sep`, `close`.
template <class Range, class Text>
std::string join_texts(const Range& items, std::string_view sep, Text&& text, std::string_view open = {},
                       std::string_view close = {}) {
  std::string out(open);
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += text(item);
  }
  out += close;
  return out;
}

}  // namespace tessaryn::egraph
