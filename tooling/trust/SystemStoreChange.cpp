/*
 * Runs inside the privileged helper. It checks the helper's arguments, writes or deletes one
 * certificate file in Sealbright's folder of the system store, then regenerates the system bundle
 * with update-ca-certificates. The file name is checked against a fixed pattern before any path is
 * built from it. For an install, the PEM on standard input must parse to exactly one self-signed
 * CA whose slug gives that same name. Writes go through a dot-named temporary file, which is read
 * back, made readable to all and renamed over the target. A prefix, accepted only outside pkexec,
 * moves every store path, including those handed to update-ca-certificates.
 */
#include "trust/SystemStoreChange.h"

#include "base/FileError.h"
#include "base/ReadError.h"
#include "base/SystemPrograms.h"
#include "base/TextLines.h"
#include "process/RunAndCapture.h"
#include "trust/RootIdentity.h"
#include "x509/CertificateReader.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#ifndef SEALBRIGHT_OPENSSL_PROGRAM
#error "SEALBRIGHT_OPENSSL_PROGRAM must name the OpenSSL program found at build time"
#endif

namespace sealbright {
namespace {

// The search path update-ca-certificates, a shell script, needs for the tools it runs.
const std::vector<std::string> kToolEnvironment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};

// Joins the program's ending with its trimmed output, as in "openssl x509: <ending> (message)";
// empty output adds no parentheses.
std::string Failure(const std::string& what, const RunResult& result) {
    std::string text = what + ": " + DescribeEnding(result);
    if (const std::string_view output = Trimmed(result.output); !output.empty()) {
        text += " (" + std::string(output) + ")";
    }
    return text;
}

// Makes the folder and those above it that are missing, readable by everyone as the store's own.
std::string MakeFolders(const std::string& folder) {
    // The search starts at index 1, so the leading "/" never yields an empty path; the last pass,
    // with no slash left, makes the folder itself. EEXIST is accepted at every level, so an
    // existing tree passes.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return FileProblemMessage("make the folder", part, errno);
        }
        if (slash == std::string::npos) {
            return {};
        }
    }
}

std::string Install(const SystemStoreRequest& request, const std::string& folder) {
    std::vector<CertificateFacts> certificates;
    try {
        certificates = ParseCertificates(request.pem, "the certificate on standard input");
    } catch (const ReadError& error) {
        return error.what();
    }
    // Besides holding exactly one certificate, the input must carry a PEM header; input without
    // one is refused even when it parses.
    if (certificates.size() != 1 || request.pem.find("-----BEGIN ") == std::string::npos) {
        return "standard input must hold one PEM certificate";
    }
    const CertificateFacts& root = certificates.front();
    // Both are required: a CA that is not self-signed cannot anchor a chain, and a self-signed
    // certificate that is not a CA is no authority.
    if (!root.IsCA() || !root.selfSigned) {
        return "the certificate is not a self-signed certificate authority";
    }
    // The asked-for name must be the one derived from this very certificate, so one root is never
    // written under another root's name. The path is left empty because only the name and
    // fingerprint matter here.
    if (IdentityOf(root, {}).Slug() + ".crt" != request.fileName) {
        return "the certificate's file name would be " + IdentityOf(root, {}).Slug() +
               ".crt, not " + request.fileName;
    }
    if (std::string problem = MakeFolders(folder); !problem.empty()) {
        return problem;
    }
    const std::string file = folder + "/" + request.fileName;
    // The leading dot and ".new" keep the unfinished file apart from the certificates
    // update-ca-certificates reads. A leftover from an earlier run is removed first.
    const std::string temporary = folder + "/." + request.fileName + ".new";
    ::unlink(temporary.c_str());
    // openssl writes the file itself from the root's PEM, which it gets on its standard input.
    const RunResult written =
        RunAndCapture({{SEALBRIGHT_OPENSSL_PROGRAM, "x509", "-out", temporary}, root.pem});
    std::string problem;
    if (!written.Succeeded()) {
        problem = Failure("openssl x509", written);
    } else {
        try {
            // Read back from the temporary but reported under the final name, and compared by
            // fingerprint, so a write that produced another certificate or a broken one stops
            // here.
            if (ReadCertificate(temporary, file).fingerprint != root.fingerprint) {
                problem = file + " does not hold the root after it was written";
            }
        } catch (const ReadError& error) {
            problem = error.what();
        }
    }
    // 0644 whatever the umask, so unprivileged programs can read the store. Each step runs only
    // when every step before it succeeded.
    if (problem.empty() && ::chmod(temporary.c_str(), 0644) != 0) {
        problem = FileProblemMessage("make readable", temporary, errno);
    }
    // A rename within one folder replaces any existing file in a single step, so readers see the
    // old file or the new one, never a partial one.
    if (problem.empty() && ::rename(temporary.c_str(), file.c_str()) != 0) {
        problem = FileProblemMessage("put in place", file, errno);
    }
    // On any failure the temporary is removed, leaving the folder's certificates as they were.
    if (!problem.empty()) {
        ::unlink(temporary.c_str());
    }
    return problem;
}

std::string Remove(const SystemStoreRequest& request, const std::string& folder) {
    const std::string file = folder + "/" + request.fileName;
    // A file that is already gone counts as removed, so removing twice succeeds.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return FileProblemMessage("remove", file, errno);
    }
    ::rmdir(folder.c_str()); // only once empty
    return {};
}

} // namespace

SystemStoreRequest ParseSystemStoreArguments(const std::vector<std::string>& arguments,
                                             bool fromPkexec) {
    SystemStoreRequest request;
    // Exactly two or four words: the action and the name, optionally followed by the option and
    // its value.
    if (arguments.size() != 2 && arguments.size() != 4) {
        throw std::invalid_argument("install|remove FILE-NAME [--prefix PREFIX]");
    }
    if (arguments[0] != "install" && arguments[0] != "remove") {
        throw std::invalid_argument("the action is install or remove, not '" + arguments[0] + "'");
    }
    request.install = arguments[0] == "install";
    request.fileName = arguments[1];
    if (arguments.size() == 4) {
        if (arguments[2] != "--prefix") {
            throw std::invalid_argument("unknown option '" + arguments[2] + "'");
        }
        // Under pkexec a prefix is refused outright, so a run with administrator rights only ever
        // works on the machine's own store.
        if (fromPkexec) {
            throw std::invalid_argument("--prefix is refused with administrator rights");
        }
        // Absolute, so the prefix joined to the store's absolute paths never depends on the
        // working folder.
        if (!arguments[3].starts_with('/')) {
            throw std::invalid_argument("the prefix must be an absolute path");
        }
        request.prefix = arguments[3];
    }
    return request;
}

bool IsSystemStoreFileName(std::string_view name) {
    constexpr std::string_view kStart = "sealbright-";
    constexpr std::string_view kEnd = ".crt";
    // The shortest name accepted is "sealbright-", 16 digits and ".crt": 31 characters.
    if (!name.starts_with(kStart) || !name.ends_with(kEnd) ||
        name.size() < kStart.size() + 16 + kEnd.size()) {
        return false;
    }
    const std::string_view middle =
        name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    // "sealbright-lab-root-3f2a9c01d4e5b677.crt" leaves middle "lab-root-3f2a9c01d4e5b677", digits
    // "3f2a9c01d4e5b677" and words "lab-root-". "sealbright-3f2a9c01d4e5b677.crt" passes with
    // empty words.
    const std::string_view digits = middle.substr(middle.size() - 16);
    const std::string_view words = middle.substr(0, middle.size() - 16);
    // Only lower-case hexadecimal digits are accepted, and words must end in "-" and not start
    // with it. The allowed characters include neither "/" nor ".", so the name holds no path
    // separator.
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
           (words.empty() || words.ends_with('-')) &&
           words.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
               std::string_view::npos &&
           !words.starts_with('-');
}

std::string ChangeSystemStore(const SystemStoreRequest& request) {
    // Checked before anything else, so neither Install nor Remove builds a path from an unchecked
    // name.
    if (!IsSystemStoreFileName(request.fileName)) {
        return "'" + request.fileName + "' is not the file name of a Sealbright root";
    }
    const std::string update = FindProgram("update-ca-certificates", {"/usr/sbin", "/sbin"});
    if (update.empty()) {
        return "update-ca-certificates is missing (install ca-certificates)";
    }
    // With an empty prefix this is the machine's own folder.
    const std::string folder = request.prefix + kSystemStoreFolder;
    if (std::string problem = request.install ? Install(request, folder) : Remove(request, folder);
        !problem.empty()) {
        return problem;
    }
    std::vector<std::string> arguments = {update};
    // With a prefix, every place update-ca-certificates reads or writes is moved under it, so the
    // prefixed tree is updated instead of the machine's.
    if (!request.prefix.empty()) {
        const std::string& prefix = request.prefix;
        arguments.insert(arguments.end(),
                         {"--certsconf", prefix + "/etc/ca-certificates.conf", "--certsdir",
                          prefix + "/usr/share/ca-certificates", "--localcertsdir",
                          prefix + "/usr/local/share/ca-certificates", "--etccertsdir",
                          prefix + "/etc/ssl/certs", "--hooksdir",
                          prefix + "/etc/ca-certificates/update.d"});
    }
    RunOptions options;
    // Gives the script a fixed search path for the tools it runs.
    options.environment = kToolEnvironment;
    const RunResult result = RunAndCapture({std::move(arguments), std::nullopt}, options);
    // Runs after a removal too, so the regenerated bundle drops the removed root.
    return result.Succeeded() ? std::string() : Failure("update-ca-certificates", result);
}

} // namespace sealbright
