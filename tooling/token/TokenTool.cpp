#include "token/TokenTool.h"

#include "base/SystemPrograms.h"
#include "base/TextLines.h"

#include <cstdlib>
#include <initializer_list>

namespace sealbright {
namespace {

Command Tool(std::string_view module, std::initializer_list<std::string> arguments) {
    Command command;
    command.arguments.push_back(TokenToolProgram());
    if (!module.empty()) {
        command.arguments.push_back("--provider");
        command.arguments.emplace_back(module);
    }
    command.arguments.insert(command.arguments.end(), arguments);
    command.environment = TokenEnvironment({});
    return command;
}

} // namespace

std::string TokenToolProgram() {
    return FindProgram("p11tool");
}

std::string MissingTokenToolMessage() {
    return "p11tool was not found: install the package gnutls-bin, which reaches keys on a token";
}

std::vector<std::string> TokenEnvironment(std::string_view module) {
    std::vector<std::string> environment;
    if (const char* configuration = std::getenv("SOFTHSM2_CONF")) {
        environment.push_back(std::string("SOFTHSM2_CONF=") + configuration);
    }
    if (!module.empty()) {
        environment.push_back("PKCS11_MODULE_PATH=" + std::string(module));
    }
    return environment;
}

std::string TokenPinInput(std::string_view pin) {
    return std::string(pin) + "\n";
}

Command ListTokensCommand(std::string_view module) {
    return Tool(module, {"--list-tokens"});
}

Command ListMechanismsCommand(std::string_view token, std::string_view module) {
    return Tool(module, {"--list-mechanisms", TokenUri(token)});
}

Command LoginCommand(std::string_view token, std::string_view module, std::string_view pin) {
    Command command = Tool(module, {"--login", "--list-privkeys", TokenUri(token)});
    command.standardInput = TokenPinInput(pin);
    return command;
}

Command ExportPublicKeyCommand(const TokenKey& key, std::string_view pin, const std::string& file) {
    Command command =
        Tool(key.module, {"--login", "--export-pubkey", TokenKeyUri(key), "--outfile", file});
    command.standardInput = TokenPinInput(pin);
    return command;
}

Command GenerateTokenKeyCommand(const TokenKey& key, KeyType type, std::string_view rsaBits,
                                const std::string& publicKeyFile) {
    Command command = Tool(key.module, {"--login"});
    switch (type) {
    case KeyType::Rsa:
        command.arguments.insert(command.arguments.end(),
                                 {"--generate-privkey", "RSA", "--bits", std::string(rsaBits)});
        break;
    case KeyType::EcdsaP256:
    case KeyType::EcdsaP384:
    case KeyType::Ed25519:
        command.arguments.insert(
            command.arguments.end(),
            {"--generate-privkey", "ECDSA", "--curve",
             type == KeyType::EcdsaP384 ? std::string("secp384r1") : std::string("secp256r1")});
        break;
    }
    command.arguments.insert(
        command.arguments.end(),
        {"--label", key.object, "--id", key.id, "--outfile", publicKeyFile, TokenUri(key.token)});
    return command;
}

std::vector<TokenListing> ParseTokenListing(std::string_view output) {
    std::vector<TokenListing> tokens;
    for (const std::string_view raw : SplitLines(output)) {
        const std::string_view line = Trimmed(raw);
        if (line.starts_with("Token ") && line.ends_with(":")) {
            tokens.emplace_back();
            continue;
        }
        if (tokens.empty()) {
            continue;
        }
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (line.starts_with(name)) {
                return std::string(Trimmed(line.substr(name.size())));
            }
            return std::nullopt;
        };
        if (auto label = value("Label:")) {
            tokens.back().label = *label;
        } else if (auto flags = value("Flags:")) {
            tokens.back().flags = *flags;
        } else if (auto module = value("Module:")) {
            tokens.back().module = *module;
        }
    }
    return tokens;
}

} // namespace sealbright
