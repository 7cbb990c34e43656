#pragma once

#include "parameters/CertificateOptions.h"

#include <string>

namespace sealbright {

// The texts of the window's input fields at the moment an operation starts, unchanged:
// no trimming, and a text of blanks counts as filled. All texts are UTF-8.
struct CertParameters {
    std::string KeySize;
    std::string KeyPasswd;  // empty: the keys are not encrypted
    std::string ValidityCA; // days
    std::string Country;
    std::string State;
    std::string Location;
    std::string Organisation;
    std::string OrganisationalUnit;
    std::string CommonName;
    std::string EmailAddress;
    std::string KeyName;
    std::string CAName;
    std::string SubCAName;
    std::string UserName;
    // The certificate options of the working folder; the defaults keep the behaviour without
    // options.
    CertificateOptions Options;
    // Whether the operations ask the questions of advice first (AdviceQuestions.h), as the window
    // and the command line do.
    bool Advise = false;
};

} // namespace sealbright
