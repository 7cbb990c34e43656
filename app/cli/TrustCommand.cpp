#include "TrustCommand.h"

#include "CertificatePaths.h"
#include "NssStore.h"

#include <cstdlib>
#include <optional>

namespace sealbright::cli {
namespace {

constexpr const char* kNssCaption =
    "This user's NSS database (Chromium, Chrome and other programs)";

std::optional<std::string> Value(const CommandOptions& options, std::string_view name) {
    std::optional<std::string> value;
    for (const auto& option : options) {
        if (option.first == name) {
            value = option.second;
        }
    }
    return value;
}

} // namespace

bool RunTrust(bool install, const CommandOptions& options, const CertParameters& parameters,
              OperationLog& log, UserDialogs& dialogs, const CancelToken& cancel) {
    bool list = false;
    for (const auto& [name, value] : options) {
        if (name == "--list") {
            list = true;
        } else if (name == "--store" && value != "nss") {
            dialogs.ShowMessage(value == "firefox" || value == "system" || value == "java"
                                    ? "The " + value + " store is not handled yet; nss is."
                                    : "Unknown store '" + value +
                                          "': nss, firefox, system or java.");
            return false;
        }
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        dialogs.ShowMessage("HOME is not set: no user's NSS database to use.");
        return false;
    }
    const NssStore store(std::string(home) + "/.pki/nssdb");
    if (NssStore::Tool().empty()) {
        log.SetHeading(std::string(kNssCaption) + ": certutil is missing (install libnss3-tools)");
        return false;
    }
    if (list) {
        log.SetHeading("Sealbright roots in the trust stores");
        const std::vector<std::string> roots = store.SealbrightRoots(&cancel);
        log.Append(std::string(kNssCaption) + ": " +
                   (roots.empty() ? std::string("none") : std::string()));
        for (const std::string& root : roots) {
            log.Append("  " + root);
        }
        return true;
    }
    const std::string certificate =
        CertificatePath(Value(options, "--name").value_or(parameters.CAName));
    std::string problem;
    const std::optional<RootIdentity> root = ReadRootIdentity(certificate, &cancel, problem);
    if (!root) {
        dialogs.ShowMessage(problem);
        return false;
    }
    if (install && !root->nameConstraints &&
        !dialogs.Confirm(root->commonName +
                         " has no name constraints: once trusted, it can vouch for any name. "
                         "Trust it?")) {
        return false;
    }
    log.SetHeading((install ? "Trust " : "Remove from the trust stores ") +
                   std::string(DisplayPath(certificate)) + " as \"" + root->Nickname() + "\"");
    const std::string state =
        install ? store.Install(certificate, *root, &cancel) : store.Remove(*root, &cancel);
    log.Append(std::string(kNssCaption) + ": " + state);
    return !state.starts_with("failed");
}

} // namespace sealbright::cli
