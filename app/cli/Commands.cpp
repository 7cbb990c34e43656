#include "cli/Commands.h"

#include "cli/ExportCommand.h"
#include "cli/ImportCommand.h"
#include "cli/ListCommand.h"
#include "cli/TrustCommand.h"
#include "inventory/Inventory.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"
#include "operations/OcspOperation.h"
#include "operations/RenewOperation.h"
#include "operations/RevocationOperations.h"
#include "operations/SignRequestOperation.h"
#include "parameters/CertificatePaths.h"
#include "plan/CommandHistory.h"
#include "verify/ChainVerification.h"
#include "verify/TlsHandshake.h"

#include <filesystem>
#include <string_view>

namespace sealbright::cli {

namespace {

// The certificate that --name names; the user certificate without it.
std::string NamedCertificate(const Invocation& invocation) {
    return invocation.name.value_or(invocation.parameters.UserName);
}

// "sealbright sign": the request of --csr; the names of --san, when given, instead of the
// request's (those of sealbright.ini are the folder's user certificates', not this one's).
bool RunSign(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
             const CancelToken& cancel) {
    SignRequestChoice choice;
    choice.request = invocation.signing.csr;
    choice.name = invocation.name.value_or(std::string());
    choice.subCA = invocation.signing.subCA;
    choice.names = invocation.certificateOptions.subjectAltNames;
    return SignRequest(invocation.parameters, choice, log, dialogs, &cancel).succeeded;
}

// "sealbright ocsp": serves until SIGINT or SIGTERM cancels it.
bool RunOcsp(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
             const CancelToken& cancel) {
    OcspChoice choice;
    choice.authority = invocation.name;
    if (invocation.port) {
        const std::string& port = *invocation.port;
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos) {
            dialogs.ShowMessage("The port must be a whole number from 1 to 65535, not \"" + port +
                                "\".");
            return false;
        }
        choice.port = std::stoi(port);
    }
    return ServeOcsp(invocation.parameters, choice, log, dialogs, cancel).succeeded;
}

// The window's message for an empty common name, with the option that gives one.
bool HasCommonName(const CertParameters& parameters, const char* message, UserDialogs& dialogs) {
    if (!parameters.CommonName.empty()) {
        return true;
    }
    dialogs.ShowMessage(std::string(message) + " (--common-name)");
    return false;
}

// "Wrote Certs/www.crt and Certs/www.key": the files of the outcome, each certificate before its
// own key, as a reader looks for them.
std::string WroteLine(std::vector<std::string> files) {
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        const std::filesystem::path first(files[i]);
        const std::filesystem::path second(files[i + 1]);
        if (first.extension() == ".key" && second.extension() == ".crt" &&
            first.stem() == second.stem()) {
            std::swap(files[i], files[i + 1]);
        }
    }
    std::string line = "Wrote ";
    for (std::size_t i = 0; i < files.size(); ++i) {
        line += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
    }
    return line;
}

// Run on the command line, the window's user certificate and chain end with the files they wrote,
// as the root and the sub CA end with their own line; the window's log keeps the form's ending.
bool EndsWithTheFiles(const OperationOutcome& outcome, OperationLog& log) {
    if (outcome.succeeded && !outcome.writtenFiles.empty()) {
        log.Append(WroteLine(outcome.writtenFiles));
    }
    return outcome.succeeded;
}

// When the certificate that verify or handshake should take is not there (a folder whose leaf is
// not "User"), how to name one that is.
void SayWhichCertificates(const std::string& name, std::string_view doing, UserDialogs& dialogs) {
    if (std::filesystem::exists(CertificatePath(name))) {
        return;
    }
    std::string leaves;
    for (const InventoryEntry& entry : ReadInventory(std::time(nullptr)).entries) {
        if (entry.role == Role::Leaf && entry.status != Status::Superseded) {
            leaves += (leaves.empty() ? "" : ", ") + entry.name;
        }
    }
    dialogs.ShowMessage(leaves.empty()
                            ? "Certs holds no certificate to " + std::string(doing) +
                                  ": make one first (sealbright chain --common-name HOST)."
                            : "Name the certificate to " + std::string(doing) +
                                  " with --name NAME; the certificates here: " + leaves +
                                  " (sealbright list shows them all).");
}

// Every command but list, which has an end of its own.
bool RunOperation(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
                  const CancelToken& cancel) {
    const CertParameters& parameters = invocation.parameters;
    switch (invocation.command) {
    case CommandName::Key:
        return GenerateKey(parameters, log, dialogs, &cancel).succeeded;
    case CommandName::Root:
        return HasCommonName(parameters, kRootNeedsCommonName, dialogs) &&
               GenerateRootCA(parameters, log, dialogs, &cancel).succeeded;
    case CommandName::Sub:
        return HasCommonName(parameters, kSubNeedsCommonName, dialogs) &&
               GenerateSubCA(parameters, log, dialogs, &cancel).succeeded;
    case CommandName::User:
        return HasCommonName(parameters, kUserNeedsCommonName, dialogs) &&
               EndsWithTheFiles(GenerateUserCert(parameters, log, dialogs, &cancel), log);
    case CommandName::Chain:
        return HasCommonName(parameters, kRootNeedsCommonName, dialogs) &&
               EndsWithTheFiles(GenerateChain(parameters, invocation.chain, log, dialogs, &cancel),
                                log);
    case CommandName::Version:
        return GetVersion(parameters, log, &cancel).succeeded;
    case CommandName::ShowRoot:
        return CheckRootCA(parameters, log, &cancel).succeeded;
    case CommandName::Verify:
        if (!VerifyChainOperation(parameters, NamedCertificate(invocation), log, dialogs, &cancel)
                 .succeeded) {
            SayWhichCertificates(NamedCertificate(invocation), "verify", dialogs);
            return false;
        }
        return true;
    case CommandName::Commands:
        return ShowCommandsOperation(log).succeeded;
    case CommandName::Handshake:
        if (!HandshakeOperation(parameters, NamedCertificate(invocation), log, dialogs, &cancel)
                 .succeeded) {
            SayWhichCertificates(NamedCertificate(invocation), "serve", dialogs);
            return false;
        }
        return true;
    case CommandName::Export:
        return RunExport(invocation, log, dialogs, cancel);
    case CommandName::Trust:
    case CommandName::Untrust:
        return RunTrust(invocation, log, dialogs, cancel);
    case CommandName::Sign:
        return RunSign(invocation, log, dialogs, cancel);
    case CommandName::List:
        break;
    case CommandName::Renew:
        return RenewCertificate(
                   parameters,
                   {NamedCertificate(invocation), parameters.ValidityCA, invocation.newKey}, log,
                   dialogs, &cancel)
            .succeeded;
    case CommandName::Revoke:
        if (!invocation.name) {
            dialogs.ShowMessage("Name the certificate to revoke: --name NAME.");
            return false;
        }
        return RevokeCertificate(parameters, *invocation.name, invocation.reason, log, dialogs,
                                 &cancel)
            .succeeded;
    case CommandName::Crl:
        // Without --name, every authority of the folder that can sign one publishes its CRL.
        return PublishCrl(parameters, invocation.name.value_or(std::string()), invocation.crlDays,
                          log, dialogs, &cancel)
            .succeeded;
    case CommandName::Import:
        return RunImport(invocation, log, dialogs, cancel);
    case CommandName::Ocsp:
        return RunOcsp(invocation, log, dialogs, cancel);
    }
    return false;
}

} // namespace

CommandEnd RunCommand(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
                      const CancelToken& cancel) {
    if (invocation.command == CommandName::List) {
        switch (RunList(invocation, log, dialogs, std::time(nullptr))) {
        case ListEnd::Listed:
            return CommandEnd::Succeeded;
        case ListEnd::Expiring:
            return CommandEnd::Found;
        case ListEnd::Failed:
            break;
        }
        return CommandEnd::Failed;
    }
    return RunOperation(invocation, log, dialogs, cancel) ? CommandEnd::Succeeded
                                                          : CommandEnd::Failed;
}

} // namespace sealbright::cli
