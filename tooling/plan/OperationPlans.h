#pragma once

#include "parameters/CertParameters.h"
#include "plan/OperationPlan.h"

#include <string>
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
