#include "openssl/OpenSSLCommands.h"

#include "base/Paths.h"
#include "openssl/OpenSSLProgram.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace sealbright {
namespace {

Command OpenSSL(std::initializer_list<std::string> arguments) {
    Command command;
    command.arguments.reserve(arguments.size() + 8);
    command.arguments.push_back(OpenSSLProgram());
    command.arguments.insert(command.arguments.end(), arguments);
    return command;
}

void Add(Command& command, std::initializer_list<std::string> arguments) {
    command.arguments.insert(command.arguments.end(), arguments);
}

// Hands the password to the program on standard input, when one is set.
void PassPassword(Command& command, const std::string& password, const char* option) {
    if (!password.empty()) {
        Add(command, {option, "stdin"});
        command.standardInput = password + "\n";
    }
}

void PassPassword(Command& command, const CertParameters& parameters, const char* option) {
    PassPassword(command, parameters.KeyPasswd, option);
}

} // namespace

void UseEngineKey(Command& command, const EngineKey& key, const char* formOption,
                  const char* keyOption) {
    Add(command,
        {"-engine", "pkcs11", formOption, "engine", keyOption, key.uri, "-passin", "stdin"});
    command.environment = key.environment;
}

namespace {

Command GenerateKeyCommand(const CertParameters& parameters, const CertificateFiles& files) {
    const bool encrypted = !parameters.KeyPasswd.empty();
    if (parameters.Options.Key == KeyType::Rsa) {
        Command command = OpenSSL({"genrsa"});
        if (encrypted) {
            Add(command, {"-aes256"});
        }
        PassPassword(command, parameters, "-passout");
        Add(command, {"-out", files.newKey, parameters.KeySize});
        return command;
    }
    Command command = OpenSSL({});
    const std::vector<std::string> arguments =
        GenerateKeyArguments(parameters.Options.Key, encrypted);
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    Add(command, {"-out", files.newKey});
    if (encrypted) {
        command.standardInput = parameters.KeyPasswd + "\n";
    }
    return command;
}

} // namespace

Step GenerateKeyStep(const CertParameters& parameters, const CertificateFiles& files) {
    return {.description = "generate the key " + Shown(files.key),
            .kind = StepCommand{GenerateKeyCommand(parameters, files)},
            .madeFile = files.newKey,
            .target = files.key,
            .mode = 0600,
            .readBack = ReadBack::Key,
            .keyPassword = parameters.KeyPasswd};
}

Step SelfSignStep(const CertParameters& parameters, const CertificateFiles& files,
                  const EngineKey* onToken) {
    Command command = OpenSSL({"req", "-new", "-x509", "-days", parameters.ValidityCA});
    if (onToken != nullptr) {
        UseEngineKey(command, *onToken, "-keyform", "-key");
    } else {
        Add(command, {"-key", files.newKey});
        PassPassword(command, parameters, "-passin");
    }
    Add(command, {"-out", files.newCertificate, "-extensions", "v3_req", "-utf8"});
    return {.description = "self-sign the certificate " + Shown(files.certificate),
            .kind = StepCommand{.command = std::move(command), .tokenPin = onToken != nullptr},
            .madeFile = files.newCertificate,
            .target = files.certificate,
            .readBack = ReadBack::Certificate};
}

Step RequestStep(const CertParameters& parameters, const CertificateFiles& files,
                 const EngineKey* onToken) {
    Command command = OpenSSL({"req", "-new"});
    if (onToken != nullptr) {
        UseEngineKey(command, *onToken, "-keyform", "-key");
    } else {
        Add(command, {"-key", files.newKey});
        PassPassword(command, parameters, "-passin");
    }
    Add(command, {"-out", files.newRequest, "-utf8"});
    // The request is a means to the certificate: it is signed and removed, never put in place.
    return {.description = "create the request " + Shown(files.request),
            .kind = StepCommand{.command = std::move(command), .tokenPin = onToken != nullptr},
            .madeFile = files.newRequest,
            .target = files.request,
            .putInPlace = false,
            .mode = 0600,
            .readBack = ReadBack::Request};
}

Step RequestCopyStep(const std::string& requestPem, const CertificateFiles& files,
                     const std::string& shown) {
    Command command = OpenSSL({"req", "-out", files.newRequest});
    command.standardInput = requestPem;
    return {.description = "copy the request " + shown,
            .kind = StepCommand{std::move(command)},
            .madeFile = files.newRequest,
            .target = files.request,
            .putInPlace = false,
            .readBack = ReadBack::Request};
}

Step SignStep(const CertParameters& parameters, const CertificateFiles& files,
              const IssuerFiles& issuer, const std::string& issuerPassword, std::string_view serial,
              std::string_view extensionSection) {
    Command command = OpenSSL({"x509", "-req", "-days", parameters.ValidityCA, "-in",
                               files.newRequest, "-CA", issuer.certificate});
    // "-passin" opens -CAkey alone: the new key is not read here, the request holds its public
    // key.
    if (issuer.engine) {
        UseEngineKey(command, *issuer.engine, "-CAkeyform", "-CAkey");
    } else {
        Add(command, {"-CAkey", issuer.key});
        PassPassword(command, issuerPassword, "-passin");
    }
    Add(command, {"-set_serial", std::string(serial), "-out", files.newCertificate, "-extfile",
                  kRequestConfigurationFile, "-extensions", std::string(extensionSection)});
    return {.description = "sign " + Shown(files.certificate) + " with " + Shown(issuer.shown),
            .kind =
                StepCommand{.command = std::move(command), .tokenPin = issuer.engine.has_value()},
            .madeFile = files.newCertificate,
            .target = files.certificate,
            .readBack = ReadBack::Certificate,
            .signer = issuer.certificate};
}

void SetIssuerPassword(Step& sign, const std::string& issuerPassword) {
    StepCommand* run = std::get_if<StepCommand>(&sign.kind);
    if (run == nullptr) {
        return;
    }
    std::vector<std::string>& arguments = run->command.arguments;
    // The issuer's key is -CAkey of "x509 -req", -keyfile of "ca".
    auto after = std::find_if(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "-CAkey" || argument == "-keyfile";
    });
    if (after == arguments.end() || std::next(after) == arguments.end()) {
        return;
    }
    after += 2;
    if (after != arguments.end() && *after == "-passin") {
        after = arguments.erase(after, std::next(after, 2));
    }
    run->command.standardInput.reset();
    if (!issuerPassword.empty()) {
        arguments.insert(after, {"-passin", "stdin"});
        run->command.standardInput = issuerPassword + "\n";
    }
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
    if (!keyPassword.empty()) {
        Add(command, {"-passin", "stdin"});
        command.standardInput = keyPassword + "\n";
    }
    return command;
}

Command Pkcs12Command(const Pkcs12Contents& contents, const std::string& out) {
    Command command = OpenSSL({"pkcs12", "-export", "-in", contents.certificate, "-inkey",
                               contents.key, "-name", contents.name, "-out", out});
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
    std::string input;
    if (!contents.keyPassword.empty()) {
        Add(command, {"-passin", "stdin"});
        input = contents.keyPassword + "\n";
    }
    Add(command, {"-passout", "stdin"});
    command.standardInput = input + contents.exportPassword + "\n";
    return command;
}

Command DerCommand(const std::string& certificate, const std::string& out) {
    return OpenSSL({"x509", "-in", certificate, "-outform", "DER", "-out", out});
}

Command CrlDerCommand(const std::string& crl, const std::string& out) {
    return OpenSSL({"crl", "-in", crl, "-outform", "DER", "-out", out});
}

} // namespace sealbright
