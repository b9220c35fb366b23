// Texts shown inside reprs and messages as double-quoted literals.
#pragma once

#include <string>
#include <string_view>

namespace tessaryn::lib {

// `s` between double quotes, with quotes, backslashes, \n, \r and \t escaped
// and other control characters written as \u{hex}.
std::string quoted(std::string_view s);

}  // namespace tessaryn::lib
