#pragma once

#include "CertParameters.h"
#include "OperationPlan.h"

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

} // namespace sealbright
