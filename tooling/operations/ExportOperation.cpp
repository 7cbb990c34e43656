#include "operations/ExportOperation.h"

#include "base/FileError.h"
#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/TemporaryNames.h"
#include "base/UniqueFd.h"
#include "openssl/OpenSSLProgram.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/PlanExecution.h"
#include "process/RunAndCapture.h"
#include "storage/Staging.h"
#include "x509/CertificateReader.h"
#include "x509/Pkcs12Reader.h"
#include "x509/PrivateKey.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

Command OpenSSL(std::initializer_list<std::string> arguments) {
    Command command;
    command.arguments.push_back(OpenSSLProgram());
    command.arguments.insert(command.arguments.end(), arguments);
    return command;
}

// One file of the export: made by a command, or written with a text gathered before; then read
// back by `readBack`, which says what is wrong with it, or nothing.
struct ExportStep {
    std::string description{};
    std::optional<Command> command{};
    std::string text{};
    std::string target{};
    std::string madeFile{};
    mode_t mode = 0666;
    bool putInPlace = true;
    std::function<std::string()> readBack{};
};

void WriteText(const std::string& path, std::string_view text, std::string_view shown) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen()) {
        throw FileError::InWords(errno, "write", shown);
    }
    while (!text.empty()) {
        const ssize_t written = ::write(file.Get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError::InWords(errno, "write", shown);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(file.Release()) != 0) {
        throw FileError::InWords(errno, "write", shown);
    }
}

// Runs a step as the other operations do: its output in the log, and on failure one line that
// names the step and how it ended.
bool RunExportStep(const ExportStep& step, OperationLog& log, const CancelToken* cancel) {
    std::string failure;
    if (step.command) {
        const RunResult result = RunCancellable(*step.command, cancel);
        log.Append(result.output);
        if (result.ending == RunEnding::Cancelled) {
            failure = "Operation cancelled while trying to " + step.description;
        } else if (!result.Succeeded()) {
            failure = "Failed to " + step.description + ": " + DescribeEnding(result);
        }
    } else {
        try {
            WriteText(step.madeFile, step.text, Shown(step.target));
        } catch (const FileError& error) {
            failure = "Failed to " + step.description + ": " + FileProblemWords(error.Errno());
        }
    }
    if (failure.empty()) {
        struct stat info {};
        if (::lstat(step.madeFile.c_str(), &info) != 0 || info.st_size == 0) {
            failure =
                "Failed to " + step.description + ": " + Shown(step.target) + " was not written";
        }
    }
    if (failure.empty()) {
        try {
            if (const std::string wrong = step.readBack(); !wrong.empty()) {
                failure = "Failed to " + step.description + ": " + wrong;
            }
        } catch (const ReadError& error) {
            failure = "Failed to " + step.description + ": the new file does not read back (" +
                      error.what() + ")";
        }
    }
    if (failure.empty()) {
        return true;
    }
    log.Append(failure);
    return false;
}

std::vector<std::string> Fingerprints(const std::vector<CertificateFacts>& certificates) {
    std::vector<std::string> fingerprints;
    for (const CertificateFacts& certificate : certificates) {
        fingerprints.push_back(certificate.fingerprint);
    }
    return fingerprints;
}

// What a bundle must hold, in order; what is wrong with the one made, or nothing.
std::function<std::string()> HoldsInOrder(const std::string& made, const std::string& shown,
                                          std::vector<std::string> expected) {
    return [made, shown, expected = std::move(expected)]() -> std::string {
        return Fingerprints(ReadCertificates(made, shown)) == expected
                   ? ""
                   : "it does not hold exactly the certificates it should, in their order";
    };
}

std::string JoinedShown(const std::vector<CertificateFacts>& certificates) {
    std::string text;
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        text += (i == 0 ? "" : ", ") + certificates[i].path;
    }
    return text;
}

// The certificate's key, opened, or the message that says why not.
std::string KeyProblem(const std::string& key, const std::string& password,
                       const CertificateFacts& certificate) {
    try {
        if (!OpenPrivateKey(key, password).Belongs(certificate)) {
            return Shown(key) + " is not the key of " + certificate.path + ".";
        }
    } catch (const ReadError& error) {
        if (error.Problem() == ReadProblem::Missing) {
            return Shown(key) + " was not found: the key and the PKCS #12 file need it.";
        }
        return std::string(error.what()) + ".";
    }
    return {};
}

} // namespace

std::string ExportFile(std::string_view folder, std::string_view name, std::string_view suffix) {
    std::string path(folder);
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path.append("/").append(name).append(suffix);
}

OperationOutcome ExportCertificate(const ExportChoice& choice, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel) {
    if (!(choice.fullchain || choice.chain || choice.key || choice.p12 || choice.der)) {
        dialogs.ShowMessage("Choose at least one file to export.");
        return {};
    }
    if (choice.name.empty() || choice.name.find('/') != std::string::npos ||
        choice.name.starts_with('.')) {
        dialogs.ShowMessage("Choose a certificate of " + Shown(kCertificateFolder) + " to export.");
        return {};
    }
    if (choice.folder.empty()) {
        dialogs.ShowMessage("Choose a folder to export to.");
        return {};
    }
    if (choice.p12 && choice.exportPassword.empty()) {
        dialogs.ShowMessage("The PKCS #12 file needs an export password.");
        return {};
    }
    try {
        CheckCharacters("export folder", choice.folder);
        if (choice.p12) {
            // What OpenSSL reads of one line on its standard input: a longer password would be
            // cut short without a word.
            CheckCharacters("export password", choice.exportPassword);
            if (choice.exportPassword.size() > kMaxPasswordBytes) {
                throw InputError("The export password must not be longer than " +
                                 std::to_string(kMaxPasswordBytes) + " bytes");
            }
        }
    } catch (const InputError& error) {
        dialogs.ShowMessage(std::string(error.what()) + ".");
        return {};
    }
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }

    // What the files are made of, read first: the certificate, its key, and its issuers (the
    // nearest first, the root last), each signed by the next.
    const std::string certificatePath = CertificatePath(choice.name);
    const std::string key = KeyPath(choice.name);
    std::vector<std::string> issuerPaths;
    if (choice.name != choice.caName) {
        if (choice.name != choice.subCAName) {
            issuerPaths.push_back(CertificatePath(choice.subCAName));
        }
        issuerPaths.push_back(CertificatePath(choice.caName));
    }
    CertificateFacts certificate;
    try {
        certificate = ReadCertificate(certificatePath);
    } catch (const ReadError& error) {
        dialogs.ShowMessage(std::string(error.what()) + ".");
        return {};
    }
    if (choice.key || choice.p12) {
        if (const std::string problem = KeyProblem(key, choice.keyPassword, certificate);
            !problem.empty()) {
            dialogs.ShowMessage(problem);
            return {};
        }
    }
    std::vector<CertificateFacts> issuers;
    if (choice.fullchain || choice.chain || choice.p12) {
        for (const std::string& path : issuerPaths) {
            try {
                issuers.push_back(ReadCertificate(path));
            } catch (const ReadError& error) {
                dialogs.ShowMessage(error.Problem() == ReadProblem::Missing
                                        ? Shown(path) + ", an issuer of " + certificate.path +
                                              ", was not found."
                                        : std::string(error.what()) + ".");
                return {};
            }
            const CertificateFacts& signedOne =
                issuers.size() == 1 ? certificate : issuers[issuers.size() - 2];
            if (!IsSignedBy(signedOne, issuers.back())) {
                dialogs.ShowMessage(signedOne.path + " is not signed by " + issuers.back().path +
                                    ": they are not one chain.");
                return {};
            }
        }
        if (choice.chain && issuers.empty()) {
            dialogs.ShowMessage(certificate.path +
                                " is the root: it has no issuers for a chain file.");
            return {};
        }
    }

    const std::string fullchainFile = ExportFile(choice.folder, choice.name, ".fullchain.pem");
    const std::string chainFile = ExportFile(choice.folder, choice.name, ".chain.pem");
    const std::string keyFile = ExportFile(choice.folder, choice.name, ".key.pem");
    const std::string p12File = ExportFile(choice.folder, choice.name, ".p12");
    const std::string derFile = ExportFile(choice.folder, choice.name, ".der");

    if (choice.key &&
        !dialogs.Confirm(Shown(keyFile) +
                         " will hold the private key without a password: anyone who can read "
                         "the file can use the key. Write it?")) {
        return {};
    }
    std::vector<std::string> targets;
    for (const auto& [chosen, file] :
         {std::pair{choice.fullchain, &fullchainFile}, std::pair{choice.chain, &chainFile},
          std::pair{choice.key, &keyFile}, std::pair{choice.p12, &p12File},
          std::pair{choice.der, &derFile}}) {
        if (chosen) {
            targets.push_back(*file);
        }
    }
    if (!ConfirmReplace(targets, dialogs)) {
        return {};
    }
    struct stat folderInfo {};
    if (::stat(choice.folder.c_str(), &folderInfo) == 0) {
        if (!S_ISDIR(folderInfo.st_mode)) {
            throw FileError::Described(ENOTDIR, "Cannot export to " + Shown(choice.folder) +
                                                    ": it is a file, not a folder");
        }
    } else if (::mkdir(choice.folder.c_str(), 0777) != 0 && errno != EEXIST) {
        throw FileError::InWords(errno, "make the folder", Shown(choice.folder));
    }

    log.SetHeading("Export " + certificate.path + " to " + Shown(choice.folder));
    log.Repaint();

    std::string intermediatesPem;
    std::string issuersPem;
    std::vector<std::string> intermediates;
    for (const CertificateFacts& issuer : issuers) {
        issuersPem += issuer.pem;
        if (&issuer != &issuers.back()) {
            intermediatesPem += issuer.pem;
            intermediates.push_back(issuer.fingerprint);
        }
    }

    std::vector<ExportStep> steps;
    if (choice.fullchain) {
        steps.push_back({.description = "write the full chain " + Shown(fullchainFile),
                         .text = certificate.pem + intermediatesPem,
                         .target = fullchainFile});
    }
    if ((choice.chain || choice.p12) && !issuersPem.empty()) {
        // The issuers for the p12 come from the chain file, or one of its own that goes again;
        // a root exported as p12 has none.
        steps.push_back({.description = "write the issuer chain " + Shown(chainFile),
                         .text = issuersPem,
                         .target = chainFile,
                         .putInPlace = choice.chain});
    }
    if (choice.key) {
        steps.push_back({.description = "write the key without password " + Shown(keyFile),
                         .target = keyFile,
                         .mode = 0600});
    }
    if (choice.p12) {
        steps.push_back({.description = "write the PKCS #12 file " + Shown(p12File),
                         .target = p12File,
                         .mode = 0600});
    }
    if (choice.der) {
        steps.push_back(
            {.description = "write the DER certificate " + Shown(derFile), .target = derFile});
    }

    Staging staging;
    std::string issuersBundle;
    for (ExportStep& step : steps) {
        step.madeFile = TemporaryNameFor(step.target);
        try {
            staging.Create(step.madeFile, step.target, step.mode, step.putInPlace);
        } catch (const FileError& error) {
            throw FileError::InWords(error.Errno(), "write", Shown(step.target));
        }
        if (step.target == chainFile) {
            issuersBundle = step.madeFile;
        }
    }
    const std::string keyPasswordLine =
        choice.keyPassword.empty() ? std::string() : choice.keyPassword + "\n";
    const std::vector<std::string> issuerFingerprints = Fingerprints(issuers);
    for (ExportStep& step : steps) {
        const std::string made = step.madeFile;
        const std::string shown = Shown(step.target);
        if (step.target == fullchainFile) {
            std::vector<std::string> expected{certificate.fingerprint};
            expected.insert(expected.end(), intermediates.begin(), intermediates.end());
            step.readBack = HoldsInOrder(made, shown, expected);
        } else if (step.target == chainFile) {
            step.readBack = HoldsInOrder(made, shown, issuerFingerprints);
        } else if (step.target == keyFile) {
            step.command = OpenSSL({"pkey", "-in", key, "-out", made});
            if (!keyPasswordLine.empty()) {
                step.command->arguments.insert(step.command->arguments.end(), {"-passin", "stdin"});
                step.command->standardInput = keyPasswordLine;
            }
            step.readBack = [made, shown, &certificate]() -> std::string {
                return OpenPrivateKey(made, "", shown).Belongs(certificate)
                           ? ""
                           : "it does not hold the certificate's key";
            };
        } else if (step.target == p12File) {
            Command command = OpenSSL({"pkcs12", "-export", "-in", certificatePath, "-inkey", key,
                                       "-name", choice.name, "-out", made});
            auto& arguments = command.arguments;
            if (!issuersBundle.empty()) {
                arguments.insert(arguments.end(), {"-certfile", issuersBundle});
            }
            if (choice.p12Legacy) {
                // What Windows Server 2016 and 2019, the macOS keychain and Java 8 open: their
                // readers know neither PBES2 nor a SHA-256 MAC.
                arguments.insert(arguments.end(), {"-keypbe", "PBE-SHA1-3DES", "-certpbe",
                                                   "PBE-SHA1-3DES", "-macalg", "sha1"});
            }
            // With "stdin" for both, the OpenSSL program reads the key's password from the
            // first line and the export password from the next.
            if (!keyPasswordLine.empty()) {
                arguments.insert(arguments.end(), {"-passin", "stdin"});
            }
            arguments.insert(arguments.end(), {"-passout", "stdin"});
            command.standardInput = keyPasswordLine + choice.exportPassword + "\n";
            step.command = std::move(command);
            step.readBack = [made, shown, &certificate, &choice,
                             issuerFingerprints]() -> std::string {
                const Pkcs12Facts p12 = ReadPkcs12(made, choice.exportPassword, shown);
                std::vector<std::string> others = p12.otherFingerprints;
                std::vector<std::string> expected = issuerFingerprints;
                std::sort(others.begin(), others.end());
                std::sort(expected.begin(), expected.end());
                if (p12.certificateFingerprint != certificate.fingerprint || !p12.keyBelongs ||
                    others != expected) {
                    return "it does not hold the certificate, its key and its issuers";
                }
                const bool sha1Mac = p12.macAlgorithm == "sha1";
                const bool allTripleDes =
                    !p12.encryptions.empty() &&
                    std::all_of(p12.encryptions.begin(), p12.encryptions.end(),
                                [](const std::string& pbe) { return pbe == "PBE-SHA1-3DES"; });
                const bool anyTripleDes = std::find(p12.encryptions.begin(), p12.encryptions.end(),
                                                    "PBE-SHA1-3DES") != p12.encryptions.end();
                if (choice.p12Legacy && !(sha1Mac && allTripleDes)) {
                    return "it is not protected with PBE-SHA1-3DES and a SHA-1 MAC";
                }
                if (!choice.p12Legacy && (sha1Mac || anyTripleDes)) {
                    return "it is protected with the old PBE-SHA1-3DES or a SHA-1 MAC";
                }
                return {};
            };
        } else if (step.target == derFile) {
            step.command =
                OpenSSL({"x509", "-in", certificatePath, "-outform", "DER", "-out", made});
            step.readBack = [made, shown, &certificate]() -> std::string {
                return ReadCertificate(made, shown).fingerprint == certificate.fingerprint
                           ? ""
                           : "it does not hold the certificate";
            };
        }
    }

    for (const ExportStep& step : steps) {
        if (!RunExportStep(step, log, cancel)) {
            return {};
        }
    }
    try {
        staging.Commit();
    } catch (const FileError& error) {
        log.Append("Failed to put the new files in place in " + Shown(choice.folder) + ": " +
                   FileProblemWords(error.Errno()));
        return {};
    }
    OperationOutcome outcome{true, {}};
    for (const ExportStep& step : steps) {
        if (step.putInPlace) {
            outcome.writtenFiles.push_back(Shown(step.target));
            log.Append("Wrote " + Shown(step.target));
        }
    }
    if (!issuers.empty()) {
        log.Append("Issuers: " + JoinedShown(issuers));
    }
    return outcome;
}

} // namespace sealbright
