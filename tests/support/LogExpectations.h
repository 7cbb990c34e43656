#pragma once

// The log text of each operation for one set of fields, with the real OpenSSL program: one
// expectation that the window's log pane and the command line's standard output must both meet.
// Header only, with neither GoogleTest nor Qt, so that both kinds of tests can include it.

#include <string>

namespace sealbright::test {

// A field as the window holds it and the command line's option that carries it.
struct SharedField {
    const char* windowField; // the QLineEdit's object name
    const char* option;
    const char* value;
};

inline constexpr SharedField kSharedFields[] = {
    {"eKeySize", "--key-size", "2048"}, // no advice asked: below 2048 bits it would be
    {"eCountry", "--country", "DE"},
    {"eOrganisation", "--organisation", "Sealbright Tests"},
    {"eCommonName", "--common-name", "localhost"},
};

// After the heading, the key and the request (or self-signed certificate) print nothing: each
// empty output still ends a line. Signing prints OpenSSL's report on the request and the subject.
inline const std::string kSharedRootLog = "Generate Root Certificate (CA) ...\n"
                                          "\n"
                                          "\n"
                                          "Root Certificate generated\n";
inline const std::string kSharedSubCALog = "Generate Sub CA ...\n"
                                           "\n"
                                           "\n"
                                           "Certificate request self-signature ok\n"
                                           "subject=C = DE, O = Sealbright Tests, CN = localhost\n"
                                           "\n"
                                           "Sub CA Certificate generated\n";
inline const std::string kSharedUserLog = "Generate User Certificate ...\n"
                                          "\n"
                                          "\n"
                                          "Certificate request self-signature ok\n"
                                          "subject=C = DE, O = Sealbright Tests, CN = localhost\n"
                                          "\n";

// "get version": the heading, then the program's report as `openssl version -a` prints it.
inline std::string ExpectedVersionLog(const std::string& report) {
    return "Get Version of OpenSSL ...\n" + report + (report.empty() ? "\n" : "");
}

} // namespace sealbright::test
