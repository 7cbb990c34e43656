#pragma once

#include "base/CancelToken.h"
#include "parameters/CertificateOptions.h"
#include "plan/OperationPlan.h"
#include "report/UserDialogs.h"
#include "x509/CertificateFacts.h"

#include <optional>
#include <set>
#include <string>

namespace sealbright {

// The tokens one operation uses, before its first command: each is there, its PIN is not
// locked, and it takes the PIN, which is asked once (UserDialogs::AskPin) unless the operation
// was given it.
class TokenAccess {
public:
    TokenAccess(std::optional<std::string> pin, UserDialogs& dialogs, const CancelToken* cancel)
        : pin_(std::move(pin)), dialogs_(dialogs), cancel_(cancel) {}

    // What a check found: whether to go on, and otherwise the refusal, shown to the user (empty
    // when the user cancelled the PIN's question).
    struct Result {
        bool ok = true;
        std::string refusal;
    };

    // The token is there and takes the PIN.
    Result LogIn(const std::string& token, const std::string& module);
    // The issuer's key on its token: the certificate is an authority's, the token takes the
    // PIN, holds the key, and the key is the certificate's. `certificate` then receives the
    // certificate's facts.
    Result IssuerSigns(const Issuer& issuer, CertificateFacts& certificate);
    // The token can make the new key pair, of the type and size, and takes the PIN.
    Result CanMake(const TokenKey& key, KeyType type, const std::string& rsaBits);

    // The PIN, once a check has had it.
    const std::optional<std::string>& Pin() const { return pin_; }

private:
    // The PIN, asked once (of a token that is there) unless the operation was given it.
    Result HavePin(const std::string& token, const std::string& module);

    std::optional<std::string> pin_;
    UserDialogs& dialogs_;
    const CancelToken* cancel_;
    std::set<std::string> loggedIn_;
};

} // namespace sealbright
