#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace sealbright::test {

// The name of a parameterised test's case: its row's `name`, so that a test reads, for instance,
// "Commands/CommandSucceeds.WithTheRealOpenSSLProgram/ChainWithTheDefaults". The last argument of
// INSTANTIATE_TEST_SUITE_P, as CaseName().
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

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
