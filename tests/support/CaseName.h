#pragma once

#include <ostream>
#include <string_view>

namespace sealbright::test {

// Rows of a table of cases print as their name, so that test listings stay readable. A test file
// brings this into the namespace of its rows with a using-declaration.
template <typename Case>
requires requires(const Case& c) {
    std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

} // namespace sealbright::test
