#pragma once

#include "base/CancelToken.h"
#include "base/SystemPrograms.h"
#include "parameters/CertParameters.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"
#include "verify/CertificateRules.h"
#include "verify/Verdicts.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The chain of the certificate Certs/NAME.crt, from it up to its root, as Hierarchy finds its
// issuers: "./Certs/User.crt", "./Certs/sub_CA.crt", "./Certs/CA.crt", as long as the folder's
// hierarchy is; the certificate alone when it is a root or does not read (VerifyChain then says
// why).
struct CertificateChain {
    std::vector<std::string> paths;
    // Why the chain stops before a root: "The issuer of Certs/other_CA.crt (CN=Lab Root) is not in
    // Certs"; empty when it reaches one, or the certificate does not read.
    std::string problem;
};
CertificateChain ChainOf(std::string_view name);

// The independent verifiers' programs, found in the system's folders; empty where missing. The
// OpenSSL program is the one every operation runs.
struct VerifierPrograms {
    std::string certtool;  // GnuTLS, Debian package gnutls-bin
    std::string certutil;  // NSS, Debian package libnss3-tools
    std::string dpkgQuery; // tells NSS's version, which certutil does not
};
VerifierPrograms
FindVerifierPrograms(const std::vector<std::string>& folders = SystemProgramFolders());

struct ChainVerification {
    std::string error; // why the chain could not be checked at all; empty otherwise
    std::vector<VerifierVerdict> verdicts;
    std::vector<RuleFinding> findings;
    // What the CRLs of the folder say of the chain: "Certs/User.crt is revoked (keyCompromise)",
    // a CRL out of date.
    std::vector<std::string> revocations;
    bool revoked = false; // a CRL lists a certificate of the chain

    // The chain could be read, no CRL lists one of its certificates, and every verifier found
    // accepts it.
    bool Accepted() const;
};

// Verifies chain.front() up to the root chain.back(), trusting only the root, for the purpose
// of the first certificate (serverAuth first, then clientAuth), with each verifier: OpenSSL
// (verify -x509_strict -purpose), GnuTLS (certtool --verify --verify-purpose) and NSS (certutil
// -V on a database in a temporary folder), each given the CRLs of the folder (Certs/*.crl) that
// the chain's authorities signed. The verifiers run at the same time. Also checks the TLS rules
// and reads the CRLs itself.
ChainVerification VerifyChain(const std::vector<std::string>& chain,
                              const VerifierPrograms& programs, const CancelToken* cancel);

// The log lines: one per verifier, "GnuTLS 3.7.9: OK", "NSS: not found (Debian package
// libnss3-tools)", then what the CRLs say ("Certs/User.crt is revoked (keyCompromise)"), then one
// per rule broken.
std::vector<std::string> VerificationLines(const ChainVerification& verification);

// One line for the status bar: "Chain verified by OpenSSL, GnuTLS and NSS", "Chain rejected by
// NSS", "Chain not verified: ...", "Chain rejected: Certs/User.crt is revoked (keyCompromise)",
// with the number of rules broken.
std::string VerificationSummary(const ChainVerification& verification);

// "Verify Chain": the heading "Verify chain ...", then VerificationLines. Succeeds when the
// chain is accepted. Holds the working folder's lock for reading meanwhile: refused, with the
// message, while an operation writes there.
OperationOutcome VerifyChainOperation(const CertParameters& parameters, std::string_view name,
                                      OperationLog& log, UserDialogs& dialogs,
                                      const CancelToken* cancel,
                                      const VerifierPrograms& programs = FindVerifierPrograms());

} // namespace sealbright
