/*
 * Builds the three steps of a renewal as OpenSSL x509 commands: a request made from the old
 * certificate, then its signature either by an issuer or by the key it holds. Each step wraps its
 * Command in a StepCommand, names the temporary file it writes and the file it stands for, and
 * says how that file is read back. A non-empty password goes on standard input after "-passin
 * stdin", and a token key sets tokenPin. The request step must run first, since both signing steps
 * read files.newRequest.
 */
#include "openssl/RenewCommands.h"

#include "base/Paths.h"
#include "openssl/OpenSSLProgram.h"

#include <initializer_list>

namespace sealbright {
namespace {

// The program is the first argument, ahead of the given ones.
Command OpenSSL(std::initializer_list<std::string> arguments) {
    Command command;
    command.arguments.push_back(OpenSSLProgram());
    command.arguments.insert(command.arguments.end(), arguments);
    return command;
}

void Add(Command& command, std::initializer_list<std::string> arguments) {
    command.arguments.insert(command.arguments.end(), arguments);
}

// An empty password adds nothing, so a key without a password is read with no -passin; the newline
// ends the line that OpenSSL reads from stdin.
void PassPassword(Command& command, const std::string& password) {
    if (!password.empty()) {
        Add(command, {"-passin", "stdin"});
        command.standardInput = password + "\n";
    }
}

// "-key <key> [-passin stdin]", or the key on the token through the engine.
void UseKey(Command& command, const std::string& key, const std::string& keyPassword,
            const EngineKey* onToken) {
    // A token key replaces both the key path and its password.
    if (onToken != nullptr) {
        UseEngineKey(command, *onToken, "-keyform", "-key");
        return;
    }
    Add(command, {"-key", key});
    PassPassword(command, keyPassword);
}

// What both signing commands end with: the serial, the new certificate and the key identifiers.
void AddSerialAndExtensions(Command& command, std::string_view serial,
                            const CertificateFiles& files) {
    // Self-signed and issuer-signed renewals both end this way, so the key identifiers come from
    // the renewal section in either case.
    Add(command, {"-set_serial", std::string(serial), "-out", files.newCertificate, "-extfile",
                  kRequestConfigurationFile, "-extensions", std::string(kRenewalExtensions)});
}

} // namespace

std::string RenewalConfigurationText() {
    // The subject key identifier first: the authority key identifier of a root is its own.
    return "[" + std::string(kRenewalExtensions) +
           "]\n"
           "subjectKeyIdentifier = hash\n"
           "authorityKeyIdentifier = keyid:always\n";
}

Step RenewalRequestStep(const std::string& oldCertificate, const std::string& key,
                        const std::string& keyPassword, const CertificateFiles& files,
                        const EngineKey* onToken) {
    // "copy" takes over every extension but the key identifiers, which belong to the key.
    Command command =
        OpenSSL({"x509", "-x509toreq", "-copy_extensions", "copy", "-in", oldCertificate});
    UseKey(command, key, keyPassword, onToken);
    Add(command, {"-out", files.newRequest});
    // putInPlace false: the request serves only while the operation runs, and mode 0600 keeps it
    // readable by its owner alone.
    return {.description =
                "create the request " + Shown(files.request) + " from " + Shown(oldCertificate),
            .kind = StepCommand{.command = std::move(command), .tokenPin = onToken != nullptr},
            .madeFile = files.newRequest,
            .target = files.request,
            .putInPlace = false,
            .mode = 0600,
            .readBack = ReadBack::Request};
}

Step RenewalSignStep(std::string_view days, const CertificateFiles& files,
                     const IssuerFiles& issuer, const std::string& issuerPassword,
                     std::string_view serial) {
    Command command =
        OpenSSL({"x509", "-req", "-copy_extensions", "copy", "-days", std::string(days), "-in",
                 files.newRequest, "-CA", issuer.certificate});
    // A set engine means the issuer's key is on a token; tokenPin below follows the same test.
    if (issuer.engine) {
        UseEngineKey(command, *issuer.engine, "-CAkeyform", "-CAkey");
    } else {
        Add(command, {"-CAkey", issuer.key});
        PassPassword(command, issuerPassword);
    }
    AddSerialAndExtensions(command, serial, files);
    // signer names the issuer's certificate, so the read-back checks that its key signed the new
    // certificate.
    return {.description = "sign " + Shown(files.certificate) + " with " + Shown(issuer.shown),
            .kind =
                StepCommand{.command = std::move(command), .tokenPin = issuer.engine.has_value()},
            .madeFile = files.newCertificate,
            .target = files.certificate,
            .readBack = ReadBack::Certificate,
            .signer = issuer.certificate};
}

Step RenewalSelfSignStep(std::string_view days, const CertificateFiles& files,
                         const std::string& key, const std::string& keyPassword,
                         std::string_view serial, const EngineKey* onToken) {
    Command command = OpenSSL({"x509", "-req", "-copy_extensions", "copy", "-days",
                               std::string(days), "-in", files.newRequest});
    UseKey(command, key, keyPassword, onToken);
    AddSerialAndExtensions(command, serial, files);
    // With no signer, the read-back checks the certificate against the key it holds.
    return {.description = "self-sign the certificate " + Shown(files.certificate),
            .kind = StepCommand{.command = std::move(command), .tokenPin = onToken != nullptr},
            .madeFile = files.newCertificate,
            .target = files.certificate,
            .readBack = ReadBack::Certificate};
}

} // namespace sealbright
