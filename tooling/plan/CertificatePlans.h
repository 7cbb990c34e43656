#pragma once

#include "openssl/OpenSSLCommands.h"
#include "parameters/CertParameters.h"
#include "plan/OperationPlan.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The plan of each operation that writes files, from the window's values. Each first checks
// every value it uses (ParameterChecks.h) and throws InputError for one it cannot use; the
// common-name message comes before, from the operation.

// "Generate Key": the key KeyName.
OperationPlan KeyPlan(const CertParameters& parameters);
// "Gen Root CA": the self-signed root CAName.
OperationPlan RootCAPlan(const CertParameters& parameters);
// "Gen Sub CA": SubCAName, signed by CAName.
OperationPlan SubCAPlan(const CertParameters& parameters);
// "Gen User Cert": UserName, signed by SubCAName.
OperationPlan UserCertPlan(const CertParameters& parameters);

// The authority `name`, made before, that signs for an operation: its files, and where its key
// lives (Certs/NAME.keyref). `missingAdvice` ends the message for a missing certificate. Throws
// InputError for a place of the key that cannot be used.
Issuer ExistingIssuer(std::string_view name, std::string missingAdvice);
// How the commands of an operation sign as that authority: with its key file, or with its key on
// the token through the engine.
IssuerFiles SigningFilesOf(const Issuer& issuer);
// The password that opens the key in those commands: the issuer's (IssuerPassword), or none for
// a key on a token, whose commands read the token's PIN (StepCommand::tokenPin).
std::string SigningPassword(const IssuerFiles& signing, const CertParameters& parameters);

// What the chain gives its two authorities beyond the window's values: a distinguished name
// and a lifetime of their own, so that no authority has its issuer's name (which would make it
// self-issued, RFC 5280 6.1) and no certificate ends after its issuer.
struct ChainChoice {
    std::string rootCommonName; // empty: the common name followed by " Root CA"
    std::string subCommonName;  // empty: the common name followed by " Sub CA"
    std::string rootDays = "3650";
    std::string subDays = "1825";
};

// One level of an operation that makes several certificates at once, with the values it is made
// from.
struct PlannedLevel {
    OperationPlan plan;
    CertParameters parameters;
};

// The root CAName, the sub CA SubCAName that it signs, and the user certificate UserName that
// the sub CA signs, as one operation: each level signed with the new files of the level above.
// Every value of every level is checked here, before anything runs: a certificate that would end
// after its issuer, and a user certificate with a name outside the new sub CA's name
// constraints, are refused (InputError).
std::vector<PlannedLevel> ChainPlans(const CertParameters& parameters, const ChainChoice& choice);

} // namespace sealbright
