/*
 * Runs the three steps of a certificate chain (root, subordinate authority, user certificate)
 * through one shared path. Prepare makes every check that can refuse the operation, then writes
 * the request configuration, sets the log heading and deletes the name's old key and certificate.
 * GenerateRootCA then makes a key and self-signs it. The other two go through GenerateSigned,
 * which makes a key and a request and signs the request with the issuer's certificate. The
 * ChainKind constants supply each operation's request variant and texts, and Close reports the two
 * files made.
 */
#include "ChainOperations.h"

#include "CertificatePaths.h"
#include "OpenSSLCommands.h"
#include "OperationSteps.h"
#include "RequestConfiguration.h"
#include "SerialNumber.h"

#include <cstdio>

namespace sealbright {

namespace {

// Per-operation texts and request variant; a null closingLine makes Close log nothing after the
// steps.
struct ChainKind {
    RequestVariant variant;
    const char* emptyCommonNameMessage;
    const char* heading;
    const char* closingLine; // nullptr: none
};

constexpr ChainKind kRoot{RequestVariant::Root, "provide at least a CommonName for the CA",
                          "Generate Root Certificate (CA) ...", "Root Certificate generated"};
constexpr ChainKind kSubordinate{RequestVariant::SubordinateCA,
                                 "provide at least a CommonName for the Sub CA",
                                 "Generate Sub CA ...", "Sub CA Certificate generated"};
constexpr ChainKind kUser{RequestVariant::UserCertificate,
                          "provide at least a CommonName for the User Certificate",
                          "Generate User Certificate ...", nullptr};

// Turns DisplayPath's result into a std::string so it can be joined with + into log lines.
std::string Shown(const std::string& path) {
    return std::string(DisplayPath(path));
}

// The checks and the set-up every chain operation shares, up to its heading. False when the
// operation goes no further.
bool Prepare(const ChainKind& kind, const CertParameters& parameters, const std::string& name,
             OperationLog& log, UserDialogs& dialogs) {
    if (parameters.CommonName.empty()) {
        dialogs.ShowMessage(kind.emptyCommonNameMessage);
        return false;
    }
    // Password and configuration checks come before ConfirmReplace, so the user is not asked about
    // replacing files for an operation that would stop anyway.
    CheckPassword(parameters.KeyPasswd);
    RequestConfigurationText(parameters, kind.variant); // refuses unusable values up front
    // The same list is confirmed here and deleted at the end; deletion comes after the
    // configuration is written, so a failing write leaves the old key and certificate in place.
    const std::vector<std::string> ownFiles = {KeyPath(name), CertificatePath(name)};
    if (!ConfirmReplace(ownFiles, dialogs)) {
        return false;
    }
    WriteRequestConfiguration(parameters, kind.variant);
    log.SetHeading(kind.heading);
    log.Repaint();
    RemoveFiles(ownFiles);
    return true;
}

// Success outcome listing the key and then the certificate as shown paths; the closing line is
// logged only for kinds that have one.
OperationOutcome Close(const ChainKind& kind, const std::string& name, OperationLog& log) {
    if (kind.closingLine != nullptr) {
        log.Append(kind.closingLine);
    }
    return {true, {Shown(KeyPath(name)), Shown(CertificatePath(name))}};
}

// Key, request and signature of a certificate that `issuer` signs.
OperationOutcome GenerateSigned(const ChainKind& kind, const CertParameters& parameters,
                                const std::string& name, const std::string& issuer,
                                std::string_view extensions, OperationLog& log,
                                UserDialogs& dialogs, const CancelToken* cancel) {
    // A fresh random serial for each signed certificate, passed to SignCommand.
    const std::string serial = RandomSerialNumber();
    if (!Prepare(kind, parameters, name, log, dialogs)) {
        return {};
    }
    const std::string request = RequestPath(name);
    const std::string certificate = CertificatePath(name);
    // The && chain stops at the first step that fails or is cancelled, so a later step never runs
    // on a missing key or request.
    const bool done =
        RunStep(GenerateKeyStep(parameters, name), log, cancel) &&
        RunStep({"create the request " + Shown(request), RequestCommand(parameters, name), request},
                log, cancel) &&
        RunStep({"sign " + Shown(certificate) + " with " + Shown(CertificatePath(issuer)),
                 SignCommand(parameters, name, issuer, serial, extensions), certificate},
                log, cancel);
    // The request is only an intermediate file: it is removed whether or not the steps succeeded.
    // The result of std::remove is ignored, so a request that was never made is not an error.
    std::remove(request.c_str());
    return done ? Close(kind, name, log) : OperationOutcome{};
}

} // namespace

OperationOutcome GenerateRootCA(const CertParameters& parameters, OperationLog& log,
                                UserDialogs& dialogs, const CancelToken* cancel) {
    // The root is named by CAName and signs itself, so it needs no request file and no issuer.
    const std::string& name = parameters.CAName;
    if (!Prepare(kRoot, parameters, name, log, dialogs)) {
        return {};
    }
    const std::string certificate = CertificatePath(name);
    if (RunStep(GenerateKeyStep(parameters, name), log, cancel) &&
        RunStep({"self-sign the certificate " + Shown(certificate), SelfSignCommand(parameters),
                 certificate},
                log, cancel)) {
        return Close(kRoot, name, log);
    }
    return {};
}

OperationOutcome GenerateSubCA(const CertParameters& parameters, OperationLog& log,
                               UserDialogs& dialogs, const CancelToken* cancel) {
    // The subordinate authority is signed by CAName's certificate with the subordinate CA
    // extensions.
    return GenerateSigned(kSubordinate, parameters, parameters.SubCAName, parameters.CAName,
                          kSubordinateCAExtensions, log, dialogs, cancel);
}

OperationOutcome GenerateUserCert(const CertParameters& parameters, OperationLog& log,
                                  UserDialogs& dialogs, const CancelToken* cancel) {
    // The user certificate is signed by SubCAName's certificate, one level below the root.
    return GenerateSigned(kUser, parameters, parameters.UserName, parameters.SubCAName,
                          kUserCertificateExtensions, log, dialogs, cancel);
}

} // namespace sealbright
