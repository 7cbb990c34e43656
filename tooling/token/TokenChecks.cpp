#include "token/TokenChecks.h"

#include "base/FileError.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/ScratchFolder.h"
#include "base/TextLines.h"
#include "token/ModuleList.h"
#include "token/TokenTool.h"
#include "x509/PublicKeyReader.h"

#include <chrono>
#include <cstdlib>

namespace sealbright {
namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// How long one module may take to list its tokens: p11tool answers at once, but a module may
// wait (a card reader waiting for a device), and it must not hold the others or the caller.
constexpr std::chrono::seconds kListTimeLimit{3};

// The tokens of one module, each with that module as its own.
std::optional<std::vector<TokenListing>>
ListTokensOf(const std::string& module, const CancelToken* cancel, std::string& problem) {
    const RunResult result =
        RunCancellable(ListTokensCommand(module), cancel, DeadlineIn(kListTimeLimit));
    if (result.ending == RunEnding::Cancelled) {
        problem = "Cancelled while looking for the tokens";
        return std::nullopt;
    }
    if (result.ending == RunEnding::TimedOut) {
        problem = "The module " + module + " gave no answer within " +
                  std::to_string(kListTimeLimit.count()) + " seconds when asked for its tokens";
        return std::nullopt;
    }
    if (!result.Succeeded()) {
        problem = "The tokens could not be listed in the module " + module +
                  ": p11tool ended with " + DescribeEnding(result);
        return std::nullopt;
    }
    std::vector<TokenListing> tokens = ParseTokenListing(result.output);
    for (TokenListing& token : tokens) {
        token.module = module;
    }
    return tokens;
}

// The tokens of `module`, or of every module of p11-kit's list when it is empty, each module
// asked alone. Through the list, a module that cannot list its tokens is passed over: the
// others' tokens are still there.
std::optional<std::vector<TokenListing>>
ListTokens(std::string_view module, const CancelToken* cancel, std::string& problem) {
    if (TokenToolProgram().empty()) {
        problem = MissingTokenToolMessage();
        return std::nullopt;
    }
    if (!module.empty()) {
        return ListTokensOf(std::string(module), cancel, problem);
    }
    std::vector<TokenListing> tokens;
    for (const std::string& registered : RegisteredModules()) {
        std::string passedOver;
        if (auto listed = ListTokensOf(registered, cancel, passedOver)) {
            tokens.insert(tokens.end(), listed->begin(), listed->end());
        }
        if (cancel != nullptr && cancel->IsCancelled()) {
            problem = "Cancelled while looking for the tokens";
            return std::nullopt;
        }
    }
    return tokens;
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

std::vector<TokenListing> FindTokens(const std::vector<std::string>& modules,
                                     const CancelToken* cancel) {
    std::vector<TokenListing> found;
    for (const std::string& module : modules) {
        std::string problem;
        if (const auto tokens = ListTokens(module, cancel, problem)) {
            for (const TokenListing& token : *tokens) {
                if (IsKeyToken(token) && !token.label.empty()) {
                    found.push_back(token);
                }
            }
        }
    }
    return found;
}

std::string ModuleOfToken(std::string_view token, const CancelToken* cancel) {
    std::string problem;
    if (const auto tokens = ListTokens({}, cancel, problem)) {
        for (const TokenListing& listed : *tokens) {
            if (listed.label == token && IsKeyToken(listed)) {
                return listed.module;
            }
        }
    }
    return {};
}

std::optional<TokenKey> WithModule(std::optional<TokenKey> key) {
    if (key && key->module.empty()) {
        key->module = ModuleOfToken(key->token, nullptr);
    }
    return key;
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
    return "The token '" + std::string(token) + "' was not found: is it inserted?" +
           (others.empty() ? std::string(" No token was found")
                           : " Tokens found: " + Quoted(others)) +
           (module.empty() ? std::string() : " (in the module " + std::string(module) + ")") +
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
    // One call of the tool does it all when all is well: it logs in, finds the key and writes
    // its public half into a file (printed on screen instead, the tool waits three seconds on
    // purpose). Only when it fails are the token and the tool's words asked why.
    std::optional<ScratchFolder> scratch;
    try {
        scratch.emplace();
    } catch (const FileError& failure) {
        return {"Cannot make a temporary folder for the public key of '" + key.object +
                    "': " + std::string(failure.what()),
                {}};
    }
    const std::string file = scratch->Path() + "/public.pem";
    const RunResult result = RunCancellable(ExportPublicKeyCommand(key, pin, file), cancel);
    if (result.ending == RunEnding::Cancelled) {
        return {"Cancelled while reading " + TokenShown(key.token), {}};
    }
    const std::string shown = "the public key of '" + key.object + "'";
    if (result.Succeeded()) {
        try {
            return {
                {},
                ReadPublicKeyText(ReadRegularFile(file, kLargestCertificateFile, shown), shown)};
        } catch (const ReadError& error) {
            return {error.what(), {}};
        }
    }
    if (std::string problem = TokenPresenceProblem(key.token, key.module, cancel);
        !problem.empty()) {
        return {std::move(problem), {}};
    }
    if (std::string problem = PinProblemIn(key.token, result.output); !problem.empty()) {
        return {std::move(problem), {}};
    }
    return {"The token '" + key.token + "' holds no key '" + key.object + "'" +
                (key.id.empty() ? std::string() : " with the id " + key.id),
            {}};
}

} // namespace sealbright
