/*
 * Builds the OpenSSL argument vectors and the Steps that run them. Every command starts with
 * OpenSSLProgram() and grows by appended arguments. A password reaches the program only on
 * standard input, set by PassPassword or by the key-type branch. Each Step pairs the command that
 * writes a temporary file with its final path, its file mode, and a read-back command aimed at the
 * temporary file.
 */
#include "OpenSSLCommands.h"

#include "OpenSSLProgram.h"

#include <initializer_list>

namespace sealbright {
namespace {

Command OpenSSL(std::initializer_list<std::string> arguments) {
    Command command;
    // Leaves room for the arguments the helpers append afterwards, such as -passin stdin and -out
    // with its path.
    command.arguments.reserve(arguments.size() + 8);
    command.arguments.push_back(OpenSSLProgram());
    command.arguments.insert(command.arguments.end(), arguments);
    return command;
}

void Add(Command& command, std::initializer_list<std::string> arguments) {
    command.arguments.insert(command.arguments.end(), arguments);
}

// Hands the password to the program on standard input, when one is set.
void PassPassword(Command& command, const CertParameters& parameters, const char* option) {
    if (!parameters.KeyPasswd.empty()) {
        // With an empty password, neither the option nor standard input is set.
        Add(command, {option, "stdin"});
        // The line feed ends the line the program reads the password from.
        command.standardInput = parameters.KeyPasswd + "\n";
    }
}

Command ReadKeyCommand(const CertParameters& parameters, const std::string& key) {
    Command command = OpenSSL({"pkey", "-in", key, "-pubout"});
    PassPassword(command, parameters, "-passin");
    return command;
}

Command ReadCertificateCommand(const std::string& certificate) {
    return OpenSSL({"x509", "-in", certificate, "-noout", "-pubkey"});
}

std::string Shown(const std::string& path) {
    return std::string(DisplayPath(path));
}

Command GenerateKeyCommand(const CertParameters& parameters, const CertificateFiles& files) {
    const bool encrypted = !parameters.KeyPasswd.empty();
    // RSA keys use genrsa with the size as a trailing argument; every other key type takes its
    // arguments from GenerateKeyArguments.
    if (parameters.Options.Key == KeyType::Rsa) {
        Command command = OpenSSL({"genrsa"});
        if (encrypted) {
            // -aes256 needs the password that PassPassword supplies next, which is always present
            // here because encrypted means it is not empty.
            Add(command, {"-aes256"});
        }
        PassPassword(command, parameters, "-passout");
        // The key size goes after -out so that it stays the last argument, where genrsa reads it.
        Add(command, {"-out", files.newKey, parameters.KeySize});
        return command;
    }
    // OpenSSL({}) gives the program alone; the subcommand and options come from
    // GenerateKeyArguments.
    Command command = OpenSSL({});
    const std::vector<std::string> arguments =
        GenerateKeyArguments(parameters.Options.Key, encrypted);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    Add(command, {"-out", files.newKey});
    if (encrypted) {
        // Only standard input is set here: the option that reads it is among the arguments from
        // GenerateKeyArguments.
        command.standardInput = parameters.KeyPasswd + "\n";
    }
    return command;
}

} // namespace

Step GenerateKeyStep(const CertParameters& parameters, const CertificateFiles& files) {
    Command command = GenerateKeyCommand(parameters, files);
    // Fields in order: description, command, temporary file, final file, whether the file is put
    // in place, mode 0600 so only the owner can read the key, what is read back, and the command
    // that reads it back from the temporary name.
    return {"generate the key " + Shown(files.key),
            std::move(command),
            files.newKey,
            files.key,
            true,
            0600,
            ReadBack::Key,
            ReadKeyCommand(parameters, files.newKey)};
}

Step SelfSignStep(const CertParameters& parameters, const CertificateFiles& files) {
    // The validity days come from ValidityCA, the same value SignStep uses.
    Command command =
        OpenSSL({"req", "-new", "-x509", "-days", parameters.ValidityCA, "-key", files.newKey});
    // The password opens the key just written, the same one it was encrypted with.
    PassPassword(command, parameters, "-passin");
    // -extensions v3_req takes the extensions from the request configuration's section of that
    // name.
    Add(command, {"-out", files.newCertificate, "-extensions", "v3_req", "-utf8"});
    return {"self-sign the certificate " + Shown(files.certificate),
            std::move(command),
            files.newCertificate,
            files.certificate,
            true,
            0666,
            ReadBack::Certificate,
            ReadCertificateCommand(files.newCertificate)};
}

Step RequestStep(const CertParameters& parameters, const CertificateFiles& files) {
    Command command = OpenSSL({"req", "-new", "-key", files.newKey});
    PassPassword(command, parameters, "-passin");
    Add(command, {"-out", files.newRequest, "-utf8"});
    // The request is a means to the certificate: it is signed and removed, never put in place.
    return {"create the request " + Shown(files.request),
            std::move(command),
            files.newRequest,
            files.request,
            false,
            0600,
            ReadBack::Request,
            OpenSSL({"req", "-in", files.newRequest, "-noout", "-verify"})};
}

Step SignStep(const CertParameters& parameters, const CertificateFiles& files,
              const CertificateFiles& issuer, std::string_view serial,
              std::string_view extensionSection) {
    // The request is the one RequestStep wrote to its temporary name, so this step must run after
    // that one.
    Command command = OpenSSL({"x509", "-req", "-days", parameters.ValidityCA, "-in",
                               files.newRequest, "-CA", issuer.certificate, "-CAkey", issuer.key});
    // The same KeyPasswd goes to -passin here, so it has to open the issuer's key as well as the
    // new one.
    PassPassword(command, parameters, "-passin");
    // -extfile names the request configuration file, and the section name picks which of its
    // extensions the certificate gets.
    Add(command, {"-set_serial", std::string(serial), "-out", files.newCertificate, "-extfile",
                  kRequestConfigurationFile, "-extensions", std::string(extensionSection)});
    return {"sign " + Shown(files.certificate) + " with " + Shown(issuer.certificate),
            std::move(command),
            files.newCertificate,
            files.certificate,
            true,
            0666,
            ReadBack::Certificate,
            ReadCertificateCommand(files.newCertificate)};
}

Command VersionCommand() {
    return OpenSSL({"version", "-a"});
}

Command ShowCertificateCommand(std::string_view name) {
    // The name becomes a path through CertificatePath.
    return OpenSSL({"x509", "-noout", "-text", "-in", CertificatePath(name)});
}

Command IssuerCertificateCommand(const CertificateFiles& issuer) {
    // One run yields what CheckIssuer reads: the public key to compare with the key's, the two
    // extensions IsCertificateAuthority looks for, and the end date.
    return OpenSSL({"x509", "-in", issuer.certificate, "-noout", "-pubkey", "-ext",
                    "basicConstraints,keyUsage", "-enddate"});
}

Command IssuerKeyCommand(const CertParameters& parameters, const CertificateFiles& issuer) {
    // The issuer's key is opened with the operation's own KeyPasswd.
    return ReadKeyCommand(parameters, issuer.key);
}

} // namespace sealbright
