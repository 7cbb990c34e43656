/*
 * Decides whether an authority may sign. CheckIssuerWith reads the issuer's certificate and then
 * checks, in order, that the key file exists, that the certificate may sign certificates, that its
 * path length allows a sub CA when one is to be signed, and that the password opens a key matching
 * the certificate. It returns the first refusal found. CheckIssuer runs the same check with
 * IssuerPassword(parameters) and keeps only the refusal text. IssuerStandingRefusal is separate:
 * it walks the issuer and the authorities above it in the folder's hierarchy, looking for one that
 * has ended or is revoked.
 */
#include "plan/IssuerCheck.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "inventory/Hierarchy.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <cerrno>
#include <sys/stat.h>

namespace sealbright {
std::string CheckIssuer(const Issuer& issuer, const CertParameters& parameters,
                        CertificateFacts& certificate) {
    return CheckIssuerWith(issuer, IssuerPassword(parameters), certificate).refusal;
}

IssuerCheck CheckIssuerWith(const Issuer& issuer, const std::string& password,
                            CertificateFacts& certificate) {
    const CertificateFiles& files = issuer.files;
    // A missing file gets the issuer's advice; any other read problem keeps the reader's own
    // message.
    const auto refusal = [&](const ReadError& error, const std::string& path) {
        return error.Problem() == ReadProblem::Missing
                   ? DisplayPath(path) + " was not found: " + issuer.missingAdvice
                   : std::string(error.what());
    };
    CertificateFacts read;
    try {
        read = ReadCertificate(files.certificate);
    } catch (const ReadError& error) {
        return {refusal(error, files.certificate)};
    }
    struct stat info {};
    // Only a missing key refuses here; other lstat failures fall through to OpenPrivateKey, whose
    // error then names the problem.
    if (::lstat(files.key.c_str(), &info) != 0 && errno == ENOENT) {
        return {DisplayPath(files.key) + " was not found: " + issuer.missingAdvice};
    }
    if (!read.MaySignCertificates()) {
        return {DisplayPath(files.certificate) +
                " is not a certificate authority, so it cannot sign certificates"};
    }
    // A verifier refuses an authority below one whose path length is 0 (mkcert's root is one):
    // such a root signs leaves alone.
    if (issuer.signsAuthority && read.basicConstraints->pathLength &&
        *read.basicConstraints->pathLength == 0) {
        // "Certs/CA.crt" names the authority CA.
        const std::string shown = DisplayPath(files.certificate);
        // Drops the 6-character prefix and the 4-character suffix, so "Certs/CA.crt" (12
        // characters) becomes substr(6, 2), which is "CA".
        const std::string name = shown.substr(6, shown.size() - 6 - 4);
        return {DisplayPath(files.certificate) +
                " may sign no sub CA: its path length is 0 (basicConstraints pathlen:0), so "
                "verifiers would refuse a sub CA below it. Sign user certificates with it "
                "directly: give its name as the Sub CA Name (user --sub-ca-name " +
                name + ")"};
    }
    try {
        if (!OpenPrivateKey(files.key, password).Belongs(read)) {
            return {DisplayPath(files.key) + " does not belong to " +
                    DisplayPath(files.certificate)};
        }
    } catch (const ReadError& error) {
        // Both password problems set the flag, so a caller can ask for another password and check
        // again.
        switch (error.Problem()) {
        case ReadProblem::NeedsPassword:
            return {DisplayPath(files.key) + " cannot be read without a password", true};
        case ReadProblem::WrongPassword:
            return {DisplayPath(files.key) + " cannot be read with this password", true};
        default:
            return {refusal(error, files.key)};
        }
    }
    // The caller's facts are filled only after every check passed; a refusal leaves them
    // untouched.
    certificate = std::move(read);
    return {};
}

std::string IssuerStandingRefusal(const CertificateFacts& issuer, std::time_t now) {
    Hierarchy hierarchy = Hierarchy::OfFolder();
    // The chain starts with the issuer itself, followed by each authority above it in the order
    // IssuersOf gives; the first refusal along it wins.
    std::vector<const CertificateFacts*> chain{&issuer};
    for (const Authority* above : hierarchy.IssuersOf(issuer)) {
        chain.push_back(&above->facts);
    }
    for (const CertificateFacts* authority : chain) {
        const std::string which = authority == &issuer
                                      ? authority->path
                                      : authority->path + ", an issuer of " + issuer.path + ",";
        // An end equal to now already counts as ended.
        if (authority->notAfter <= now) {
            return which + " ended on " + TimeText(authority->notAfter) +
                   ": an authority that has ended signs nothing, as clients refuse what it "
                   "signed. Renew it first";
        }
        // A renewal supersedes an authority without a word against its key: what it signed
        // still verifies against it.
        if (const Standing standing = hierarchy.StandingOf(*authority);
            standing.revoked && !standing.Superseded()) {
            // The reason is added in parentheses only when the record gives one.
            return which + " is revoked" +
                   (standing.reason.empty() ? std::string() : " (" + standing.reason + ")") +
                   " in its issuer's record: a revoked authority signs nothing, as clients "
                   "refuse what it signed";
        }
    }
    return {};
}

} // namespace sealbright
