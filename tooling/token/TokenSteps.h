#pragma once

#include "openssl/OpenSSLCommands.h"
#include "parameters/CertParameters.h"
#include "parameters/CertificatePaths.h"
#include "step/Step.h"
#include "token/KeyPlace.h"

#include <optional>
#include <string>
#include <string_view>

namespace sealbright {

// The key of the authority `name` as the options place it: on their token (labelled `name`,
// with a fresh random id, so that a key made before under the same label stays the old
// certificate's until the new one is in place), in the options' module or else the one of
// p11-kit's list that holds the token (WithModule), or nothing for a key file. Throws
// std::system_error when the random source fails.
std::optional<TokenKey> NewTokenKey(std::string_view name, const CertificateOptions& options);

// The key as the engine reaches it.
EngineKey EngineKeyOf(const TokenKey& key);

// The key pair made inside the token (GenerateTokenKeyCommand), of the parameters' key type; its
// public half, written to a temporary file beside the certificate that is never put in place, is
// read back as the new key's public key. The PIN goes on standard input.
Step GenerateTokenKeyStep(const TokenKey& key, const CertParameters& parameters,
                          const CertificateFiles& files);

// The step that writes Certs/NAME.keyref (KeyPlace.h) with the operation's other files.
Step KeyPlaceStep(std::string_view name, const std::optional<TokenKey>& key);

} // namespace sealbright
