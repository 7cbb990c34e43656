#include "token/TokenSteps.h"

#include "base/Paths.h"
#include "base/TemporaryNames.h"
#include "token/TokenChecks.h"
#include "token/TokenTool.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace sealbright {

std::optional<TokenKey> NewTokenKey(std::string_view name, const CertificateOptions& options) {
    if (options.Token.empty()) {
        return std::nullopt;
    }
    unsigned char random[8];
    if (::getentropy(random, sizeof random) != 0) {
        throw std::system_error(errno, std::generic_category(), "getentropy");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char byte : random) {
        id += kDigits[byte >> 4];
        id += kDigits[byte & 0x0f];
    }
    // Its module named from the start, and kept with it in Certs/NAME.keyref.
    return WithModule(TokenKey{options.Token, std::string(name), id, options.Pkcs11Module});
}

EngineKey EngineKeyOf(const TokenKey& key) {
    return {TokenKeyUri(key), TokenEnvironment(key.module)};
}

Step GenerateTokenKeyStep(const TokenKey& key, const CertParameters& parameters,
                          const CertificateFiles& files) {
    const std::string publicKey = TemporaryNameFor(files.key + ".pub");
    Step step;
    step.description = "make the key '" + key.object + "' on " + TokenShown(key.token);
    step.kind = StepCommand{.command = GenerateTokenKeyCommand(key, parameters.Options.Key,
                                                               parameters.KeySize, publicKey),
                            .tokenPin = true};
    step.madeFile = publicKey;
    step.target = files.key + ".pub";
    step.putInPlace = false;
    step.readBack = ReadBack::PublicKey;
    return step;
}

Step KeyPlaceStep(std::string_view name, const std::optional<TokenKey>& key) {
    const std::string target = KeyPlacePath(name);
    Step step;
    step.description = "write " + DisplayPath(target);
    step.kind = StepText{KeyPlaceText(name, key)};
    step.madeFile = TemporaryNameFor(target);
    step.target = target;
    step.mode = 0644;
    return step;
}

} // namespace sealbright
