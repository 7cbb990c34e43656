#include "OpenSSLCommands.h"

#include "CertificatePaths.h"
#include "OpenSSLProgram.h"

#include <initializer_list>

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
void PassPassword(Command& command, const CertParameters& parameters, const char* option) {
    if (!parameters.KeyPasswd.empty()) {
        Add(command, {option, "stdin"});
        command.standardInput = parameters.KeyPasswd + "\n";
    }
}

} // namespace

Command GenerateKeyCommand(const CertParameters& parameters, std::string_view name) {
    Command command = OpenSSL({"genrsa"});
    if (!parameters.KeyPasswd.empty()) {
        Add(command, {"-aes256"});
    }
    PassPassword(command, parameters, "-passout");
    Add(command, {"-out", KeyPath(name), parameters.KeySize});
    return command;
}

Command VersionCommand() {
    return OpenSSL({"version", "-a"});
}

Command ShowCertificateCommand(std::string_view name) {
    return OpenSSL({"x509", "-noout", "-text", "-in", CertificatePath(name)});
}

Command SelfSignCommand(const CertParameters& parameters) {
    Command command = OpenSSL({"req", "-new", "-x509", "-days", parameters.ValidityCA, "-key",
                               KeyPath(parameters.CAName)});
    PassPassword(command, parameters, "-passin");
    Add(command, {"-out", CertificatePath(parameters.CAName), "-extensions", "v3_req", "-utf8"});
    return command;
}

Command RequestCommand(const CertParameters& parameters, std::string_view name) {
    Command command = OpenSSL({"req", "-new", "-key", KeyPath(name)});
    PassPassword(command, parameters, "-passin");
    Add(command, {"-out", RequestPath(name), "-utf8"});
    return command;
}

Command SignCommand(const CertParameters& parameters, std::string_view name,
                    std::string_view issuer, std::string_view serial,
                    std::string_view extensionSection) {
    Command command =
        OpenSSL({"x509", "-req", "-days", parameters.ValidityCA, "-in", RequestPath(name), "-CA",
                 CertificatePath(issuer), "-CAkey", KeyPath(issuer)});
    PassPassword(command, parameters, "-passin");
    Add(command, {"-set_serial", std::string(serial), "-out", CertificatePath(name), "-extfile",
                  kRequestConfigurationFile, "-extensions", std::string(extensionSection)});
    return command;
}

} // namespace sealbright
