#pragma once

#include <algorithm>
#include <string>

namespace sealbright {

// What one independent verifier says of a chain.
struct VerifierVerdict {
    std::string name;    // "OpenSSL", "GnuTLS", "NSS"
    std::string package; // the Debian package that brings it
    bool found = false;
    std::string version; // "3.0.19"; empty when it cannot be told
    bool accepted = false;
    std::string verdict; // "OK" or the verifier's own error text
    // What the verdict leaves out, said on its line: "run without the CRLs, ..."; empty for none.
    std::string note{};
};

// Whether the programs' verdicts prove something: at least one program was found, and every one
// found accepted. A verdict has `found` and `accepted`.
template <typename Verdicts> bool EveryFoundAccepted(const Verdicts& verdicts) {
    return std::any_of(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.found; }) &&
           std::all_of(verdicts.begin(), verdicts.end(),
                       [](const auto& v) { return !v.found || v.accepted; });
}

} // namespace sealbright
