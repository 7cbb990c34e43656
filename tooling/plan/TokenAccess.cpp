#include "plan/TokenAccess.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "parameters/ParameterChecks.h"
#include "token/TokenChecks.h"
#include "x509/CertificateReader.h"

namespace sealbright {

TokenAccess::Result TokenAccess::HavePin(const std::string& token, const std::string& module) {
    if (!pin_) {
        // The PIN is asked only of a token that is there.
        if (std::string problem = TokenPresenceProblem(token, module, cancel_); !problem.empty()) {
            return {false, std::move(problem)};
        }
        std::optional<std::string> pin = dialogs_.AskPin("PIN of " + TokenShown(token) + ":");
        if (!pin) {
            return {false, {}};
        }
        // As a password: the OpenSSL program reads no more than a line of 1023 bytes.
        CheckPassword(*pin);
        pin_ = std::move(pin);
    }
    if (pin_->empty()) {
        return {false, "The PIN of " + TokenShown(token) + " is empty"};
    }
    return {};
}

TokenAccess::Result TokenAccess::LogIn(const std::string& token, const std::string& module) {
    if (loggedIn_.contains(module + "\n" + token)) {
        return {};
    }
    // Asking the PIN checks this first.
    if (pin_) {
        if (std::string problem = TokenPresenceProblem(token, module, cancel_); !problem.empty()) {
            return {false, std::move(problem)};
        }
    }
    if (Result pin = HavePin(token, module); !pin.ok) {
        return pin;
    }
    if (std::string problem = PinProblem(token, module, *pin_, cancel_); !problem.empty()) {
        return {false, std::move(problem)};
    }
    loggedIn_.insert(module + "\n" + token);
    return {};
}

TokenAccess::Result TokenAccess::IssuerSigns(const Issuer& issuer, CertificateFacts& certificate) {
    const CertificateFiles& files = issuer.files;
    const TokenKey& key = *issuer.token;
    CertificateFacts read;
    try {
        read = ReadCertificate(files.certificate);
    } catch (const ReadError& error) {
        return {false,
                error.Problem() == ReadProblem::Missing
                    ? DisplayPath(files.certificate) + " was not found: " + issuer.missingAdvice
                    : std::string(error.what())};
    }
    if (!read.MaySignCertificates()) {
        return {false, DisplayPath(files.certificate) +
                           " is not a certificate authority, so it cannot sign certificates"};
    }
    // Reading the key logs in too: one call of the token's tool when all is well.
    if (Result pin = HavePin(key.token, key.module); !pin.ok) {
        return pin;
    }
    const TokenPublicKey found = ReadTokenPublicKey(key, *pin_, cancel_);
    if (!found.refusal.empty()) {
        return {false, found.refusal};
    }
    loggedIn_.insert(key.module + "\n" + key.token);
    if (found.key != read.key) {
        return {false, "The key '" + key.object + "' on " + TokenShown(key.token) +
                           " does not belong to " + DisplayPath(files.certificate)};
    }
    certificate = std::move(read);
    return {};
}

TokenAccess::Result TokenAccess::CanMake(const TokenKey& key, KeyType type,
                                         const std::string& rsaBits) {
    // Before the PIN is asked: a key the token cannot make needs none.
    if (std::string problem = TokenPresenceProblem(key.token, key.module, cancel_);
        !problem.empty()) {
        return {false, std::move(problem)};
    }
    if (std::string problem = KeyTypeProblem(key.token, key.module, type, rsaBits, cancel_);
        !problem.empty()) {
        return {false, std::move(problem)};
    }
    return LogIn(key.token, key.module);
}

} // namespace sealbright
