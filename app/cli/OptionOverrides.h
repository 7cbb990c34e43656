#pragma once

#include "parameters/CertificateOptions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright::cli {

// The certificate options given on the command line. Each one given replaces that option of
// the working folder's "sealbright.ini"; the others keep the file's value.
struct OptionOverrides {
    std::optional<KeyType> key;
    std::optional<std::vector<std::string>> subjectAltNames; // --san, in order
    std::optional<CertificatePurpose> purpose;
    std::optional<NameConstraintsChoice> constraints;
    std::vector<std::string> permittedNames; // --permit, in order

    // Takes one option of the table ("--key-type", "--san", "--purpose", "--permit",
    // "--permit-user-names") with its value. False for any other option; throws
    // std::invalid_argument with the usage message for a value that is no keyword, and for
    // "--permit" together with "--permit-user-names".
    bool Take(std::string_view option, const std::string& value);

    // The options of the file with these in their place.
    CertificateOptions Over(CertificateOptions options) const;
};

} // namespace sealbright::cli
