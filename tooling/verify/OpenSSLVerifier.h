#pragma once

#include "base/CancelToken.h"
#include "verify/Verdicts.h"
#include "verify/VerifierRuns.h"

#include <string>
#include <vector>

namespace sealbright {

// OpenSSL's verdict: `verify -x509_strict` with the purpose, trusting only the root
// chain.back(), the certificates between as untrusted ones.
VerifierVerdict OpenSSLVerdict(const std::vector<std::string>& chain, Purpose purpose,
                               const CancelToken* cancel);

} // namespace sealbright
