/*
 * Builds the OpenSSL steps and commands that make keys, requests and certificates, and that
 * convert or export them. A Step writes to one of the new names of CertificateFiles, names the
 * final target and sets readBack to say what to verify. Request steps are never put in place; they
 * only feed signing. SignStep stores a SigningCommand as data, so the issuer's key options and
 * password are added only when it is built. The plain Commands (version, show, unencrypted key,
 * PKCS #12, DER) are returned for the caller to run.
 */
#include "openssl/OpenSSLCommands.h"

#include "base/Paths.h"
#include "openssl/CommandParts.h"

namespace sealbright {
namespace {

// A request the operation makes and then signs: it is a means to the certificate, signed and
// removed, never put in place.
Step RequestMadeBy(std::string description, Command command, const CertificateFiles& files,
                   const EngineKey* onToken) {
    // tokenPin tells the operation that a PIN must be supplied before the command runs. The
    // request is private to its owner (0600) even though it is removed later.
    return {.description = std::move(description),
            .kind = StepCommand{.command = std::move(command), .tokenPin = onToken != nullptr},
            .madeFile = files.newRequest,
            .target = files.request,
            .putInPlace = false,
            .mode = 0600,
            .readBack = ReadBack::Request};
}

// The new key of `files` for a request or a self-signed certificate: in a file, opened with the
// key password, or that key of a token.
void UseNewKey(Command& command, const CertParameters& parameters, const CertificateFiles& files,
               const EngineKey* onToken) {
    // On a token the parameters' key password does not open the key, so an empty password is
    // passed, and UseKey writes no input; the PIN is added once the operation has it.
    UseKey(command, files.newKey, onToken != nullptr ? std::string() : parameters.KeyPasswd,
           onToken, "-keyform", "-key");
}

Command GenerateKeyCommand(const CertParameters& parameters, const CertificateFiles& files) {
    const bool encrypted = !parameters.KeyPasswd.empty();
    // RSA uses genrsa, whose bit count must stay the last argument. Every other key type takes all
    // its arguments after the program from GenerateKeyArguments.
    if (parameters.Options.Key == KeyType::Rsa) {
        Command command = OpenSSL({"genrsa"});
        if (encrypted) {
            Add(command, {"-aes256"});
        }
        // Adds nothing for an empty password, which matches the guard on `-aes256` above.
        PassPassword(command, parameters.KeyPasswd, "-passout");
        Add(command, {"-out", files.newKey, parameters.KeySize});
        return command;
    }
    // Only the program path; the subcommand and its options come from GenerateKeyArguments, which
    // is told whether to encrypt.
    Command command = OpenSSL({});
    const std::vector<std::string> arguments =
        GenerateKeyArguments(parameters.Options.Key, encrypted);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    Add(command, {"-out", files.newKey});
    if (encrypted) {
        // Only the password line is set here; the option that names standard input comes from
        // GenerateKeyArguments when `encrypted` is true.
        command.standardInput = parameters.KeyPasswd + "\n";
    }
    return command;
}

} // namespace

Step GenerateKeyStep(const CertParameters& parameters, const CertificateFiles& files) {
    // readBack Key with the same key password means the new key must open with it before it
    // replaces `files.key`.
    return {.description = "generate the key " + DisplayPath(files.key),
            .kind = StepCommand{GenerateKeyCommand(parameters, files)},
            .madeFile = files.newKey,
            .target = files.key,
            .mode = 0600,
            .readBack = ReadBack::Key,
            .keyPassword = parameters.KeyPasswd};
}

Step SelfSignStep(const CertParameters& parameters, const CertificateFiles& files,
                  const EngineKey* onToken) {
    // A self-signed certificate uses the CA validity period, ValidityCA, in days.
    Command command = OpenSSL({"req", "-new", "-x509", "-days", parameters.ValidityCA});
    UseNewKey(command, parameters, files, onToken);
    // The extensions come from the "v3_req" section of the configuration the program reads.
    Add(command, {"-out", files.newCertificate, "-extensions", "v3_req", "-utf8"});
    return {.description = "self-sign the certificate " + DisplayPath(files.certificate),
            .kind = StepCommand{.command = std::move(command), .tokenPin = onToken != nullptr},
            .madeFile = files.newCertificate,
            .target = files.certificate,
            .readBack = ReadBack::Certificate};
}

Step RequestStep(const CertParameters& parameters, const CertificateFiles& files,
                 const EngineKey* onToken) {
    Command command = OpenSSL({"req", "-new"});
    UseNewKey(command, parameters, files, onToken);
    Add(command, {"-out", files.newRequest, "-utf8"});
    return RequestMadeBy("create the request " + DisplayPath(files.request), std::move(command),
                         files, onToken);
}

Step RenewalRequestStep(const std::string& oldCertificate, const std::string& key,
                        const std::string& keyPassword, const CertificateFiles& files,
                        const EngineKey* onToken) {
    // "copy" takes over every extension but the key identifiers, which belong to the key.
    Command command =
        OpenSSL({"x509", "-x509toreq", "-copy_extensions", "copy", "-in", oldCertificate});
    // Unlike UseNewKey, the given password is passed through even for a token key, where it serves
    // as the PIN.
    UseKey(command, key, keyPassword, onToken, "-keyform", "-key");
    Add(command, {"-out", files.newRequest});
    return RequestMadeBy("create the request " + DisplayPath(files.request) + " from " +
                             DisplayPath(oldCertificate),
                         std::move(command), files, onToken);
}

Step RequestCopyStep(const std::string& requestPem, const CertificateFiles& files,
                     const std::string& shown) {
    Command command = OpenSSL({"req", "-out", files.newRequest});
    // The request arrives on standard input, so later steps read the bytes that were shown, not
    // the file again.
    command.standardInput = requestPem;
    return {.description = "copy the request " + shown,
            .kind = StepCommand{std::move(command)},
            .madeFile = files.newRequest,
            .target = files.request,
            .putInPlace = false,
            .readBack = ReadBack::Request};
}

Step SignStep(const CertificateFiles& files, const IssuerFiles& issuer,
              const std::string& issuerPassword, const SigningProfile& profile,
              std::string_view days, std::string_view serial) {
    // ownKey selects the description and leaves `signer` empty, so no issuer certificate is
    // recorded for the read-back.
    const bool ownKey = profile.ownKey;
    return {.description = ownKey ? "self-sign the certificate " + DisplayPath(files.certificate)
                                  : "sign " + DisplayPath(files.certificate) + " with " +
                                        DisplayPath(issuer.shown),
            .kind =
                StepCommand{.command =
                                SigningCommand{
                                    .issuer = issuer,
                                    .password = issuerPassword,
                                    .job = RequestSignature{.profile = profile,
                                                            .days = std::string(days),
                                                            .serial = std::string(serial),
                                                            .request = files.newRequest,
                                                            .certificate = files.newCertificate}},
                            .tokenPin = issuer.engine.has_value()},
            .madeFile = files.newCertificate,
            .target = files.certificate,
            .readBack = ReadBack::Certificate,
            .signer = ownKey ? std::string() : issuer.certificate};
}

Command VersionCommand() {
    return OpenSSL({"version", "-a"});
}

Command ShowCertificateCommand(std::string_view name) {
    return OpenSSL({"x509", "-noout", "-text", "-in", CertificatePath(name)});
}

Command UnencryptedKeyCommand(const std::string& key, const std::string& out,
                              const std::string& keyPassword) {
    Command command = OpenSSL({"pkey", "-in", key, "-out", out});
    // The key password, if there is one, is the only input line; `-out` is written unencrypted.
    PassPassword(command, keyPassword, "-passin");
    return command;
}

Command Pkcs12Command(const Pkcs12Contents& contents, const std::string& out) {
    Command command = OpenSSL({"pkcs12", "-export", "-in", contents.certificate, "-inkey",
                               contents.key, "-name", contents.name, "-out", out});
    // A root has no issuer bundle, so `-certfile` is left out.
    if (!contents.issuers.empty()) {
        Add(command, {"-certfile", contents.issuers});
    }
    if (contents.legacy) {
        // What Windows Server 2016 and 2019, the macOS keychain and Java 8 open: their readers
        // know neither PBES2 nor a SHA-256 MAC.
        Add(command, {"-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1"});
    }
    // With "stdin" for both, the OpenSSL program reads the key's password from the first line
    // and the export password from the next.
    PassPassword(command, contents.keyPassword, "-passin");
    // `-passout stdin` is always present: key password "k" and export password "e" give "k\ne\n",
    // and with no key password the input is just "e\n".
    Add(command, {"-passout", "stdin"});
    command.standardInput =
        command.standardInput.value_or(std::string()) + contents.exportPassword + "\n";
    return command;
}

Command DerCommand(const std::string& certificate, const std::string& out) {
    // Converts the PEM certificate to DER, which the DER output format yields.
    return OpenSSL({"x509", "-in", certificate, "-outform", "DER", "-out", out});
}

Command CrlDerCommand(const std::string& crl, const std::string& out) {
    // The CRL gets the same PEM-to-DER conversion.
    return OpenSSL({"crl", "-in", crl, "-outform", "DER", "-out", out});
}

} // namespace sealbright
