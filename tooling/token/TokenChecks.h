#pragma once

#include "base/CancelToken.h"
#include "parameters/CertificateOptions.h"
#include "token/KeyPlace.h"
#include "token/TokenTool.h"
#include "x509/CertificateFacts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The checks of a token before the engine signs with it: the engine of Debian 12 crashes on a
// wrong PIN or a missing key and leaves an empty file, so each of these is asked of the token's
// tool first, and a refusal says which in words. Each returns the empty text when all is well.

// The tokens the tool finds in each of `modules` (an empty one: every module of p11-kit's list),
// each module asked alone, in a time limit of its own, each token with the module that holds it;
// a module that fails or gives no answer in time adds none. Those that cannot hold keys
// (p11-kit's trust module) are left out.
std::vector<TokenListing> FindTokens(const std::vector<std::string>& modules,
                                     const CancelToken* cancel);

// The module of p11-kit's list that holds the token labelled `token`; empty when none does.
std::string ModuleOfToken(std::string_view token, const CancelToken* cancel);
// The key with its module named: the one it names, or else the one p11-kit's list resolves its
// token to (ModuleOfToken), so that no command loads every module of the machine. It stays
// without one when no module holds the token: the checks then say that it was not found.
std::optional<TokenKey> WithModule(std::optional<TokenKey> key);

// That the token is there ("The token 'rootca' was not found: is it inserted? Tokens found:
// 'rootca2'") and its PIN is not locked.
std::string TokenPresenceProblem(std::string_view token, std::string_view module,
                                 const CancelToken* cancel);
// That the token takes the PIN: "The token 'rootca' refused the PIN" (and how many tries are
// left, when the token says: "one try is left before it locks the PIN").
std::string PinProblem(std::string_view token, std::string_view module, std::string_view pin,
                       const CancelToken* cancel);
// That the token can make a key pair of the type (ECDSA P-256 or P-384, or RSA of the size), as
// its mechanisms say; Ed25519 keys on a token are refused: the engine cannot sign with them.
std::string KeyTypeProblem(std::string_view token, std::string_view module, KeyType type,
                           std::string_view rsaBits, const CancelToken* cancel);

// The public key of a key pair on the token, read with the PIN, by one call of the token's tool
// when all is well (that one call also proves that the token is there and takes the PIN); or
// the refusal that says why not: the token missing or locked, the PIN refused, no such key on
// the token.
struct TokenPublicKey {
    std::string refusal;
    PublicKeyFacts key;
};
TokenPublicKey ReadTokenPublicKey(const TokenKey& key, std::string_view pin,
                                  const CancelToken* cancel);

// "the token 'rootca'"
std::string TokenShown(std::string_view token);

// What the checks make of the tool's words: the presence of `token` among those listed, and a
// login's output ("*** Wrong PIN has been provided!", "*** This is the final try before
// locking!"). The empty text when all is well.
std::string PresenceProblemIn(std::string_view token, std::string_view module,
                              const std::vector<TokenListing>& tokens);
std::string PinProblemIn(std::string_view token, std::string_view output);

} // namespace sealbright
