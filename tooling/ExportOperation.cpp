/*
 * Exports one certificate of the certificate folder to a chosen folder as any mix of full-chain
 * PEM, issuer-chain PEM, key without password, PKCS #12 and DER files. ExportCertificate checks
 * the choice, takes the folder lock, recovers an interrupted operation, checks the source files
 * and confirms overwrites. It then reads the certificate's public key and the PEM text of the
 * certificate and its issuers. Next it builds one ExportStep per file, each with a temporary name
 * from Staging. RunExportStep produces each file with an OpenSSL command or by writing the
 * gathered text, then reads it back. Only when every step passes does Staging.Commit put the files
 * in place.
 */
#include "ExportOperation.h"

#include "CertificatePaths.h"
#include "FileError.h"
#include "FolderLock.h"
#include "OpenSSLProgram.h"
#include "OperationSteps.h"
#include "PlanExecution.h"
#include "RunAndCapture.h"
#include "Staging.h"
#include "UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

// Exact markers, newline included, used by PemOf to accept output holding exactly one certificate.
constexpr std::string_view kBeginCertificate = "-----BEGIN CERTIFICATE-----\n";
constexpr std::string_view kEndCertificate = "-----END CERTIFICATE-----\n";

std::string Shown(std::string_view path) {
    return std::string(DisplayPath(path));
}

// Any stat failure counts as absent, not only a missing file. stat follows symbolic links.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The program path comes first, then the given arguments in order.
Command OpenSSL(std::initializer_list<std::string> arguments) {
    Command command;
    command.arguments.push_back(OpenSSLProgram());
    command.arguments.insert(command.arguments.end(), arguments);
    return command;
}

// Only cancellation is set; every other run option keeps its default.
RunResult Run(const Command& command, const CancelToken* cancel) {
    RunOptions options;
    options.cancel = cancel;
    return RunAndCapture(command, options);
}

// One file of the export: made by a command, or written with a text gathered before; then read
// back by `check`, whose output `judge` turns into the empty text (good) or what is wrong.
struct ExportStep {
    // Completes the sentences "Failed to ..." and "Operation cancelled while trying to ...".
    std::string description;
    // Absent for the PEM chain files, whose text is written directly instead.
    std::optional<Command> command;
    std::string text;
    // Final path. madeFile is the temporary name the step writes to, assigned before any step
    // runs.
    std::string target;
    std::string madeFile;
    // Passed to Staging.Create. The key and PKCS #12 steps lower it to 0600.
    mode_t mode = 0666;
    // False only for an issuer bundle made for the PKCS #12 file when no chain file was chosen:
    // the bundle is used, then never put in place.
    bool putInPlace = true;
    Command check;
    // May be empty, in which case a check that succeeds is enough.
    std::function<std::string(const std::string& output)> judge;
};

// No O_CREAT: the temporary file must already exist, made by Staging.Create with the step's mode.
// O_TRUNC empties it first. The loop continues after partial writes and retries EINTR.
void WriteText(const std::string& path, std::string_view text) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen()) {
        throw FileError(errno, Shown(path));
    }
    while (!text.empty()) {
        const ssize_t written = ::write(file.Get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(errno, Shown(path));
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Runs a step as the other operations do: its output in the log, and on failure one line that
// names the step and how it ended.
bool RunExportStep(const ExportStep& step, OperationLog& log, const CancelToken* cancel) {
    // Stays empty while all is well, and each later phase runs only then, so the first problem
    // found is the one reported.
    std::string failure;
    if (step.command) {
        const RunResult result = Run(*step.command, cancel);
        log.Append(result.output);
        if (result.ending == RunEnding::Cancelled) {
            failure = "Operation cancelled while trying to " + step.description;
        } else if (!result.Succeeded()) {
            failure = "Failed to " + step.description + ": " + DescribeEnding(result);
        }
    } else {
        try {
            WriteText(step.madeFile, step.text);
        } catch (const FileError& error) {
            failure = "Failed to " + step.description + ": " + error.what();
        }
    }
    if (failure.empty()) {
        struct stat info {};
        // A missing or empty temporary file fails the step even when the command reported success.
        // The message names the target, not the temporary name.
        if (::lstat(step.madeFile.c_str(), &info) != 0 || info.st_size == 0) {
            failure =
                "Failed to " + step.description + ": " + Shown(step.target) + " was not written";
        }
    }
    if (failure.empty()) {
        // The check's output reaches the log only when the check fails.
        const RunResult check = Run(step.check, cancel);
        if (check.ending == RunEnding::Cancelled) {
            failure = "Operation cancelled while trying to " + step.description;
        } else if (!check.Succeeded()) {
            log.Append(check.output);
            failure = "Failed to " + step.description + ": the new file does not read back (" +
                      DescribeEnding(check) + ")";
        } else if (const std::string wrong = step.judge ? step.judge(check.output) : "";
                   !wrong.empty()) {
            failure = "Failed to " + step.description + ": " + wrong;
        }
    }
    if (failure.empty()) {
        return true;
    }
    log.Append(failure);
    return false;
}

// The certificate of `file` as one PEM block, as the OpenSSL program writes it.
std::optional<std::string> PemOf(const std::string& file, OperationLog& log,
                                 const CancelToken* cancel) {
    // Without -out, the x509 command writes the PEM certificate to its output.
    const RunResult result = Run(OpenSSL({"x509", "-in", file}), cancel);
    const std::string& text = result.output;
    if (result.ending == RunEnding::Cancelled) {
        log.Append("Operation cancelled while trying to read " + Shown(file));
        return std::nullopt;
    }
    // The first END marker must also be the last thing in the text. Two concatenated certificates
    // fail: find stops at the first END, so its position plus the marker length falls short of the
    // size.
    if (!result.Succeeded() || !text.starts_with(kBeginCertificate) ||
        !text.ends_with(kEndCertificate) ||
        text.find(kEndCertificate) + kEndCertificate.size() != text.size()) {
        log.Append(text);
        log.Append(
            "Failed to read the certificate " + Shown(file) + ": " +
            (result.Succeeded() ? std::string("not one PEM certificate") : DescribeEnding(result)));
        return std::nullopt;
    }
    return text;
}

// Captures the key by value, so the judge stays valid after this call returns and can run later in
// RunExportStep.
std::function<std::string(const std::string&)> SamePublicKey(const std::string& publicKey) {
    return [publicKey](const std::string& output) -> std::string {
        return PublicKeyIn(output) == publicKey ? ""
                                                : "it does not hold the certificate's public key";
    };
}

// Comma-separated shown paths; an empty list gives empty text.
std::string JoinedShown(const std::vector<std::string>& files) {
    std::string text;
    for (std::size_t i = 0; i < files.size(); ++i) {
        text += (i == 0 ? "" : ", ") + Shown(files[i]);
    }
    return text;
}

} // namespace

// Strips trailing slashes but keeps a lone "/". For example, "out//", "web", ".p12" becomes
// "out/web.p12".
std::string ExportFile(std::string_view folder, std::string_view name, std::string_view suffix) {
    std::string path(folder);
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path.append("/").append(name).append(suffix);
}

OperationOutcome ExportCertificate(const ExportChoice& choice, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel) {
    // Every refusal that needs only the choice comes before the lock is taken.
    if (!(choice.fullchain || choice.chain || choice.key || choice.p12 || choice.der)) {
        dialogs.ShowMessage("Choose at least one file to export.");
        return {};
    }
    // The name must be a plain file name in the certificate folder: no slash, and no leading dot,
    // which also rules out "..".
    if (choice.name.empty() || choice.name.find('/') != std::string::npos ||
        choice.name.starts_with('.')) {
        dialogs.ShowMessage("Choose a certificate of " + Shown(kCertificateFolder) + " to export.");
        return {};
    }
    if (choice.folder.empty()) {
        dialogs.ShowMessage("Choose a folder to export to.");
        return {};
    }
    // The PKCS #12 command reads its export password from a line of standard input.
    if (choice.p12 && choice.exportPassword.empty()) {
        dialogs.ShowMessage("The PKCS #12 file needs an export password.");
        return {};
    }
    // The lock stays held until the function returns, whatever the path out.
    const std::optional<FolderLock> lock = FolderLock::TryAcquire();
    if (!lock) {
        dialogs.ShowMessage(kFolderBusyMessage);
        return {};
    }
    // Runs under the lock, before any source file is looked at.
    RecoverInterruptedOperation();

    const std::string certificate = CertificatePath(choice.name);
    const std::string key = KeyPath(choice.name);
    if (!Exists(certificate)) {
        dialogs.ShowMessage(Shown(certificate) + " was not found.");
        return {};
    }
    if ((choice.key || choice.p12) && !Exists(key)) {
        dialogs.ShowMessage(Shown(key) + " was not found: the key and the PKCS #12 file need it.");
        return {};
    }
    // The issuers, nearest first, the root last.
    std::vector<std::string> issuers;
    // The root has no issuers. The subordinate authority has only the root. Any other name gets
    // the subordinate authority, then the root. For example, user "web" with "sub" and "ca" gives
    // [CertificatePath("sub"), CertificatePath("ca")].
    if (choice.name != choice.caName) {
        if (choice.name != choice.subCAName) {
            issuers.push_back(CertificatePath(choice.subCAName));
        }
        issuers.push_back(CertificatePath(choice.caName));
    }
    // Issuers are needed only by the files that carry them; DER and key exports work without them.
    if (choice.fullchain || choice.chain || choice.p12) {
        for (const std::string& issuer : issuers) {
            if (!Exists(issuer)) {
                dialogs.ShowMessage(Shown(issuer) + ", an issuer of " + Shown(certificate) +
                                    ", was not found.");
                return {};
            }
        }
        if (choice.chain && issuers.empty()) {
            dialogs.ShowMessage(Shown(certificate) +
                                " is the root: it has no issuers for a chain file.");
            return {};
        }
    }
    // The last issuer, or the certificate itself when it is the root; used as -CAfile when
    // verifying the chain files.
    const std::string root = issuers.empty() ? certificate : issuers.back();

    const std::string fullchainFile = ExportFile(choice.folder, choice.name, ".fullchain.pem");
    const std::string chainFile = ExportFile(choice.folder, choice.name, ".chain.pem");
    const std::string keyFile = ExportFile(choice.folder, choice.name, ".key.pem");
    const std::string p12File = ExportFile(choice.folder, choice.name, ".p12");
    const std::string derFile = ExportFile(choice.folder, choice.name, ".der");

    // Writing a key without a password gets its own confirmation, before the overwrite question.
    if (choice.key &&
        !dialogs.Confirm(Shown(keyFile) +
                         " will hold the private key without a password: anyone who can read "
                         "the file can use the key. Write it?")) {
        return {};
    }
    std::vector<std::string> targets;
    // A fixed order, which is also the order of steps below.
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
    // Creates a single level only. EEXIST is accepted in case the folder appears between the check
    // and mkdir.
    if (!Exists(choice.folder) && ::mkdir(choice.folder.c_str(), 0777) != 0 && errno != EEXIST) {
        throw FileError(errno, Shown(choice.folder));
    }

    log.SetHeading("Export " + Shown(certificate) + " to " + Shown(choice.folder));
    log.Repaint();

    // What the files are made of: the certificates as PEM, and the certificate's public key.
    const RunResult publicKeyRun =
        Run(OpenSSL({"x509", "-in", certificate, "-noout", "-pubkey"}), cancel);
    // Cancellation is tested before failure, so a cancelled run logs only the cancellation line.
    const std::string publicKey = PublicKeyIn(publicKeyRun.output);
    if (publicKeyRun.ending == RunEnding::Cancelled) {
        log.Append("Operation cancelled while trying to read " + Shown(certificate));
        return {};
    }
    if (!publicKeyRun.Succeeded() || publicKey.empty()) {
        log.Append(publicKeyRun.output);
        log.Append("Failed to read the certificate " + Shown(certificate) + ": " +
                   DescribeEnding(publicKeyRun));
        return {};
    }
    std::string leafPem;
    std::string intermediatesPem;
    std::string issuersPem;
    // The leaf's PEM is needed only for the full chain; the PKCS #12 and DER commands read the
    // certificate file themselves.
    if (choice.fullchain) {
        const std::optional<std::string> pem = PemOf(certificate, log, cancel);
        if (!pem) {
            return {};
        }
        leafPem = *pem;
    }
    if (choice.fullchain || choice.chain || choice.p12) {
        for (const std::string& issuer : issuers) {
            const std::optional<std::string> issuerPem = PemOf(issuer, log, cancel);
            if (!issuerPem) {
                return {};
            }
            issuersPem += *issuerPem;
            // The full chain is the leaf plus the intermediates, leaving out the root. The issuer
            // chain includes the root. For a user certificate: full chain = user + sub, chain =
            // sub + root.
            if (issuer != root) {
                intermediatesPem += *issuerPem;
            }
        }
    }

    std::vector<ExportStep> steps;
    // The file serves as both the untrusted set and the certificate to verify, so its first
    // certificate must chain through the others up to root.
    const auto verifiesAgainstRoot = [&](const std::string& file) {
        return OpenSSL({"verify", "-x509_strict", "-CAfile", root, "-untrusted", file, file});
    };
    if (choice.fullchain) {
        ExportStep step;
        step.description = "write the full chain " + Shown(fullchainFile);
        step.text = leafPem + intermediatesPem;
        step.target = fullchainFile;
        steps.push_back(std::move(step));
    }
    std::string issuersBundle; // the issuers for the p12, in the chain file or one of its own
    if (choice.chain || choice.p12) {
        ExportStep step;
        step.description = "write the issuer chain " + Shown(chainFile);
        step.text = issuersPem;
        step.target = chainFile;
        // When only the PKCS #12 file was chosen, the bundle is still staged and written, but it
        // is not put in place.
        step.putInPlace = choice.chain;
        // A root exported as p12 has no issuers: no bundle.
        if (!issuersPem.empty()) {
            steps.push_back(std::move(step));
        }
    }
    if (choice.key) {
        ExportStep step;
        step.description = "write the key without password " + Shown(keyFile);
        step.target = keyFile;
        step.mode = 0600;
        steps.push_back(std::move(step));
    }
    if (choice.p12) {
        ExportStep step;
        step.description = "write the PKCS #12 file " + Shown(p12File);
        step.target = p12File;
        step.mode = 0600;
        steps.push_back(std::move(step));
    }
    if (choice.der) {
        ExportStep step;
        step.description = "write the DER certificate " + Shown(derFile);
        step.target = derFile;
        steps.push_back(std::move(step));
    }

    Staging staging;
    // Every temporary file is created before any step runs. issuersBundle takes the chain step's
    // temporary name so the PKCS #12 command can read it with -certfile.
    for (ExportStep& step : steps) {
        step.madeFile = TemporaryNameFor(step.target);
        staging.Create(step.madeFile, step.target, step.mode, step.putInPlace);
        if (step.target == chainFile) {
            issuersBundle = step.madeFile;
        }
    }
    // Empty for a key without a password, in which case no -passin is added anywhere.
    const std::string keyPasswordLine =
        choice.keyPassword.empty() ? std::string() : choice.keyPassword + "\n";
    for (ExportStep& step : steps) {
        // These steps have no command, so RunExportStep writes their gathered text.
        if (step.target == fullchainFile || step.target == chainFile) {
            step.check = verifiesAgainstRoot(step.madeFile);
        } else if (step.target == keyFile) {
            step.command = OpenSSL({"pkey", "-in", key, "-out", step.madeFile});
            if (!keyPasswordLine.empty()) {
                step.command->arguments.insert(step.command->arguments.end(), {"-passin", "stdin"});
                step.command->standardInput = keyPasswordLine;
            }
            // Reading the new key back must yield the certificate's public key, which proves the
            // right key was written.
            step.check = OpenSSL({"pkey", "-in", step.madeFile, "-pubout"});
            step.judge = SamePublicKey(publicKey);
        } else if (step.target == p12File) {
            Command command = OpenSSL({"pkcs12", "-export", "-in", certificate, "-inkey", key,
                                       "-name", choice.name, "-out", step.madeFile});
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
            // The key password line comes first when there is one, then the export password. For
            // example, "k" and "e" give "k\ne\n", and no key password gives "e\n".
            command.standardInput = keyPasswordLine + choice.exportPassword + "\n";
            step.command = std::move(command);
            // Opens the new file with the export password; -info prints the algorithms the judge
            // looks for.
            step.check =
                OpenSSL({"pkcs12", "-in", step.madeFile, "-info", "-noout", "-passin", "stdin"});
            step.check.standardInput = choice.exportPassword + "\n";
            const bool legacy = choice.p12Legacy;
            // Legacy output must show both the SHA-1 MAC and triple DES; a non-legacy file must
            // show neither.
            step.judge = [legacy](const std::string& output) -> std::string {
                const bool sha1Mac = output.find("MAC: sha1,") != std::string::npos;
                const bool tripleDes =
                    output.find("pbeWithSHA1And3-KeyTripleDES-CBC") != std::string::npos;
                if (legacy && !(sha1Mac && tripleDes)) {
                    return "it is not protected with PBE-SHA1-3DES and a SHA-1 MAC";
                }
                if (!legacy && (sha1Mac || tripleDes)) {
                    return "it is protected with the old PBE-SHA1-3DES or a SHA-1 MAC";
                }
                return {};
            };
        } else if (step.target == derFile) {
            step.command =
                OpenSSL({"x509", "-in", certificate, "-outform", "DER", "-out", step.madeFile});
            step.check =
                OpenSSL({"x509", "-inform", "DER", "-in", step.madeFile, "-noout", "-pubkey"});
            step.judge = SamePublicKey(publicKey);
        }
    }

    // Steps run in order; the first failure returns before staging.Commit is reached.
    for (const ExportStep& step : steps) {
        if (!RunExportStep(step, log, cancel)) {
            return {};
        }
    }
    try {
        // Moves the staged files whose putInPlace is set onto their targets.
        staging.Commit();
    } catch (const FileError& error) {
        log.Append("Failed to put the new files in place: " + std::string(error.what()));
        return {};
    }
    OperationOutcome outcome{true, {}};
    // Only files put in place are reported, so an issuer bundle made just for the PKCS #12 file is
    // not listed.
    for (const ExportStep& step : steps) {
        if (step.putInPlace) {
            outcome.writtenFiles.push_back(Shown(step.target));
            log.Append("Wrote " + Shown(step.target));
        }
    }
    // Lists the issuers read for the export, nearest first, the root last.
    if (!issuers.empty()) {
        log.Append("Issuers: " + JoinedShown(issuers));
    }
    return outcome;
}

} // namespace sealbright
