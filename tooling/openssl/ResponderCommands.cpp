/*
 * Writes the configuration of a responder's certificate and the two OCSP commands around a running
 * responder: the server itself, and a request that makes it read its record again.
 */
#include "openssl/ResponderCommands.h"

#include "openssl/CommandParts.h"
#include "openssl/RequestConfiguration.h"

namespace sealbright {

std::string ResponderConfigurationText(std::string_view commonName) {
    std::string text = "[req]\n"
                       "distinguished_name = req_distinguished_name\n"
                       "prompt = no\n"
                       "[req_distinguished_name]\n";
    // The common name goes through ConfigurationValue, so a line break throws and special
    // characters are quoted.
    text.append("CN = ").append(ConfigurationValue("Common Name", commonName)).append("\n");
    text.append("[").append(kResponderExtensions).append("]\n");
    text.append("basicConstraints = critical, CA:false\n"
                "keyUsage = critical, digitalSignature\n"
                "extendedKeyUsage = OCSPSigning\n"
                "noCheck = ignored\n"
                "subjectKeyIdentifier = hash\n"
                "authorityKeyIdentifier = keyid:always\n");
    return text;
}

Command ResponderCommand(const ResponderFiles& files, int port, const std::string& stdbuf) {
    Command command = OpenSSL({"ocsp", "-index", files.record, "-CA", files.authority, "-rsigner",
                               files.certificate, "-rkey", files.key, "-port", std::to_string(port),
                               "-ignore_err", "-timeout", "10", "-resp_text"});
    // stdbuf and -oL go in front, so the responder's output reaches the pipe line by line; when
    // stdbuf is empty, the arguments stay as they are.
    if (!stdbuf.empty()) {
        command.arguments.insert(command.arguments.begin(), {stdbuf, "-oL"});
    }
    return command;
}

Command RereadRequestCommand(const std::string& authority, int port) {
    // Serial 0 matches no issued certificate, and -noverify skips checking the answer, which
    // matters only for making the responder reread its record.
    return OpenSSL({"ocsp", "-issuer", authority, "-serial", "0", "-url",
                    "http://127.0.0.1:" + std::to_string(port) + "/", "-noverify", "-no_nonce",
                    "-timeout", "10"});
}

} // namespace sealbright
