/*
 * Decides whether an issuer can sign through checks that stop at the first failure. Both files
 * must exist as regular files, the certificate command must succeed and its output show CA rights,
 * the key command must succeed, and the key's public key must equal the certificate's. Each
 * failure returns a message naming the file as DisplayPath shows it, and success returns the empty
 * text. Both commands come from the Issuer and run under the caller's cancel token.
 */
#include "IssuerCheck.h"

#include "OperationSteps.h"

#include <sys/stat.h>

namespace sealbright {
namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    // A directory or other non-regular file at the path counts as not found.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string Shown(const std::string& path) {
    return std::string(DisplayPath(path));
}

// The line after the heading line `heading`, or the empty text.
std::string_view LineAfter(std::string_view text, std::string_view heading) {
    const std::size_t at = text.find(heading);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t start = text.find('\n', at);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find('\n', start + 1);
    // Example: for "X509v3 Key Usage: critical\n    Certificate Sign, CRL Sign\n" and that
    // heading, the result is "    Certificate Sign, CRL Sign". When the line is the last, end is
    // npos, and npos as the count takes the rest of the text.
    return text.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
}

} // namespace

bool IsCertificateAuthority(std::string_view text) {
    // Both lines must agree: "CA:TRUE" without "Certificate Sign" under Key Usage, or the reverse,
    // fails.
    return LineAfter(text, "X509v3 Basic Constraints:").find("CA:TRUE") != std::string_view::npos &&
           LineAfter(text, "X509v3 Key Usage:").find("Certificate Sign") != std::string_view::npos;
}

std::string CheckIssuer(const Issuer& issuer, const CertParameters& parameters,
                        const CancelToken* cancel, std::string* certificateText) {
    const CertificateFiles& files = issuer.files;
    for (const std::string* path : {&files.certificate, &files.key}) {
        if (!IsFile(*path)) {
            return Shown(*path) + " was not found: " + issuer.missingAdvice;
        }
    }
    RunOptions options;
    options.cancel = cancel;
    const RunResult certificate = RunAndCapture(issuer.readCertificate, options);
    if (certificate.ending == RunEnding::Cancelled) {
        return "Operation cancelled while trying to check " + Shown(files.certificate);
    }
    // Cancellation is tested before success, so a cancelled run gets its own message rather than
    // the read failure's.
    if (!certificate.Succeeded()) {
        return Shown(files.certificate) + " cannot be read: " + DescribeEnding(certificate);
    }
    if (!IsCertificateAuthority(certificate.output)) {
        return Shown(files.certificate) +
               " is not a certificate authority, so it cannot sign certificates";
    }
    const RunResult key = RunAndCapture(issuer.openKey, options);
    if (key.ending == RunEnding::Cancelled) {
        return "Operation cancelled while trying to check " + Shown(files.key);
    }
    if (!key.Succeeded()) {
        // A failing key command is reported as a password problem, worded by whether a password
        // was given.
        return parameters.KeyPasswd.empty()
                   ? Shown(files.key) + " cannot be read without a password"
                   : Shown(files.key) + " cannot be read with this password";
    }
    // Both outputs hold a public key: the certificate command prints it with -pubkey, the key
    // command with -pubout.
    if (PublicKeyIn(key.output) != PublicKeyIn(certificate.output)) {
        return Shown(files.key) + " does not belong to " + Shown(files.certificate);
    }
    // The text is handed out only after every check has passed.
    if (certificateText) {
        *certificateText = certificate.output;
    }
    return {};
}

} // namespace sealbright
