#include "token/TokenChecks.h"

#include "base/ReadError.h"
#include "base/TextLines.h"
#include "token/TokenTool.h"
#include "x509/PublicKeyReader.h"

#include <cstdlib>

namespace sealbright {
namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::optional<std::vector<TokenListing>>
ListTokens(std::string_view module, const CancelToken* cancel, std::string& problem) {
    if (TokenToolProgram().empty()) {
        problem = MissingTokenToolMessage();
        return std::nullopt;
    }
    const RunResult result = RunCancellable(ListTokensCommand(module), cancel);
    if (result.ending == RunEnding::Cancelled) {
        problem = "Cancelled while looking for the tokens";
        return std::nullopt;
    }
    if (!result.Succeeded()) {
        problem = "The tokens could not be listed" +
                  (module.empty() ? std::string() : " in the module " + std::string(module)) +
                  ": p11tool ended with " + DescribeEnding(result);
        return std::nullopt;
    }
    return ParseTokenListing(result.output);
}

std::string Quoted(const std::vector<std::string>& labels) {
    std::string text;
    for (const std::string& label : labels) {
        text += (text.empty() ? "'" : ", '") + label + "'";
    }
    return text;
}

// How many tries the token says are left, after a wrong PIN.
std::string TriesLeft(std::string_view output) {
    if (Contains(output, "final try")) {
        return ": one try is left before it locks the PIN";
    }
    if (Contains(output, "few tries left")) {
        return ": few tries are left before it locks the PIN";
    }
    return "";
}

std::string LockedMessage(std::string_view token) {
    return "The token '" + std::string(token) +
           "' has locked its PIN after too many wrong tries: unlock it with its security "
           "officer's PIN (PUK) first";
}

bool IsKeyToken(const TokenListing& token) {
    return !Contains(token.module, "p11-kit-trust");
}

// The PEM public key among the tool's output.
std::string PublicKeyPem(const std::string& output) {
    static constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    static constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
    const std::size_t begin = output.find(kBegin);
    const std::size_t end = output.find(kEnd, begin == std::string::npos ? 0 : begin);
    if (begin == std::string::npos || end == std::string::npos) {
        return {};
    }
    return output.substr(begin, end + kEnd.size() - begin) + "\n";
}

// SoftHSM2 reads its token folder from SOFTHSM2_CONF, else from the configuration its package
// installs, which names a folder of the system's (/var/lib/softhsm/tokens) that a user's own
// token is not in: said when a token is missing, as the module itself says nothing.
constexpr const char* kSoftHsmSystemConfiguration = "/etc/softhsm/softhsm2.conf";

std::string WhereSoftHsmLooked(std::string_view module) {
    const char* configuration = std::getenv("SOFTHSM2_CONF");
    if ((configuration != nullptr && *configuration != '\0') ||
        (!module.empty() && !Contains(module, "softhsm"))) {
        return {};
    }
    return std::string(module.empty() ? ". If it is a SoftHSM2 token: SoftHSM2" : ". SoftHSM2") +
           " looked in the token folder that " + kSoftHsmSystemConfiguration +
           " names, as SOFTHSM2_CONF is not set: set it to the softhsm2.conf of your token's "
           "folder";
}

} // namespace

std::string TokenShown(std::string_view token) {
    return "the token '" + std::string(token) + "'";
}

std::vector<std::string> FindTokenLabels(std::string_view module, const CancelToken* cancel) {
    std::string problem;
    std::vector<std::string> labels;
    if (const auto tokens = ListTokens(module, cancel, problem)) {
        for (const TokenListing& token : *tokens) {
            if (IsKeyToken(token) && !token.label.empty()) {
                labels.push_back(token.label);
            }
        }
    }
    return labels;
}

std::string TokenPresenceProblem(std::string_view token, std::string_view module,
                                 const CancelToken* cancel) {
    std::string problem;
    const auto tokens = ListTokens(module, cancel, problem);
    if (!tokens) {
        return problem;
    }
    return PresenceProblemIn(token, module, *tokens);
}

std::string PresenceProblemIn(std::string_view token, std::string_view module,
                              const std::vector<TokenListing>& tokens) {
    std::vector<std::string> others;
    for (const TokenListing& listed : tokens) {
        if (listed.label == token) {
            if (Contains(listed.flags, "uPIN locked")) {
                return LockedMessage(token);
            }
            if (Contains(listed.flags, "uPIN uninitialized")) {
                return "The token '" + std::string(token) + "' has no PIN set yet";
            }
            return {};
        }
        if (IsKeyToken(listed) && !listed.label.empty()) {
            others.push_back(listed.label);
        }
    }
    return "The token '" + std::string(token) + "' was not found" +
           (module.empty() ? std::string() : " in the module " + std::string(module)) +
           ": is it inserted?" +
           (others.empty() ? std::string(" No token was found")
                           : " Tokens found: " + Quoted(others)) +
           WhereSoftHsmLooked(module);
}

std::string PinProblemIn(std::string_view token, std::string_view output) {
    if (Contains(output, "Wrong PIN")) {
        return "The token '" + std::string(token) + "' refused the PIN" + TriesLeft(output);
    }
    if (Contains(output, "PIN locked") || Contains(output, "PIN is locked")) {
        return LockedMessage(token);
    }
    return {};
}

std::string PinProblem(std::string_view token, std::string_view module, std::string_view pin,
                       const CancelToken* cancel) {
    const RunResult result = RunCancellable(LoginCommand(token, module, pin), cancel);
    if (result.ending == RunEnding::Cancelled) {
        return "Cancelled while logging in to " + TokenShown(token);
    }
    if (std::string problem = PinProblemIn(token, result.output); !problem.empty()) {
        return problem;
    }
    // With no key on it yet, the listing finds nothing: that is no failure of the login.
    if (!result.Succeeded() && !Contains(result.output, "No matching objects")) {
        return "Logging in to " + TokenShown(token) + " failed: p11tool ended with " +
               DescribeEnding(result);
    }
    return {};
}

std::string KeyTypeProblem(std::string_view token, std::string_view module, KeyType type,
                           std::string_view rsaBits, const CancelToken* cancel) {
    if (type == KeyType::Ed25519) {
        return "Ed25519 keys cannot be made on a token: the PKCS #11 engine of the OpenSSL "
               "program signs with RSA and ECDSA keys only; choose RSA, ECDSA P-256 or P-384";
    }
    const RunResult result = RunCancellable(ListMechanismsCommand(token, module), cancel);
    if (!result.Succeeded()) {
        return "The mechanisms of " + TokenShown(token) +
               " could not be listed: p11tool ended with " + DescribeEnding(result);
    }
    const std::string_view mechanism =
        type == KeyType::Rsa ? "CKM_RSA_PKCS_KEY_PAIR_GEN" : "KEY_PAIR_GEN";
    for (const std::string_view line : SplitLines(result.output)) {
        const bool ecdsa =
            Contains(line, "CKM_EC_KEY_PAIR_GEN") || Contains(line, "CKM_ECDSA_KEY_PAIR_GEN");
        if (type == KeyType::Rsa ? !Contains(line, mechanism) : !ecdsa) {
            continue;
        }
        // "keysize range (512, 16384)": the RSA size must fall in it.
        const std::size_t open = line.find("range (");
        if (type == KeyType::Rsa && open != std::string_view::npos) {
            try {
                const std::string range(line.substr(open + 7));
                const long low = std::stol(range);
                const long high = std::stol(range.substr(range.find(',') + 1));
                const long bits = std::stol(std::string(rsaBits));
                if (bits < low || bits > high) {
                    return "The token '" + std::string(token) + "' cannot make RSA keys of " +
                           std::string(rsaBits) + " bits: it makes " + std::to_string(low) +
                           " to " + std::to_string(high);
                }
            } catch (const std::exception&) {
                // A range the tool writes otherwise: the token's own refusal will say.
            }
        }
        return {};
    }
    return "The token '" + std::string(token) + "' cannot make " + KeyTypeName(type) + " key pairs";
}

TokenPublicKey ReadTokenPublicKey(const TokenKey& key, std::string_view pin,
                                  const CancelToken* cancel) {
    if (std::string problem = TokenPresenceProblem(key.token, key.module, cancel);
        !problem.empty()) {
        return {std::move(problem), {}};
    }
    const std::string missing = "The token '" + key.token + "' holds no key '" + key.object + "'" +
                                (key.id.empty() ? std::string() : " with the id " + key.id);
    const RunResult found = RunCancellable(FindKeyCommand(key, pin), cancel);
    if (found.ending == RunEnding::Cancelled) {
        return {"Cancelled while reading " + TokenShown(key.token), {}};
    }
    if (std::string problem = PinProblemIn(key.token, found.output); !problem.empty()) {
        return {std::move(problem), {}};
    }
    if (!found.Succeeded() || !Contains(found.output, "Object 0:")) {
        return {missing, {}};
    }
    const RunResult result = RunCancellable(ExportPublicKeyCommand(key, pin), cancel);
    if (result.ending == RunEnding::Cancelled) {
        return {"Cancelled while reading " + TokenShown(key.token), {}};
    }
    const std::string pem = PublicKeyPem(result.output);
    if (!result.Succeeded() || pem.empty()) {
        return {missing, {}};
    }
    try {
        return {{}, ReadPublicKeyText(pem, "the public key of '" + key.object + "'")};
    } catch (const ReadError& error) {
        return {error.what(), {}};
    }
}

} // namespace sealbright
