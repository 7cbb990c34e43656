#pragma once

#include "parameters/CertParameters.h"
#include "parameters/CertificatePaths.h"
#include "process/RunAndCapture.h"
#include "step/Step.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The OpenSSL command lines, as argument vectors. A password never appears among the
// arguments: "-passout stdin" or "-passin stdin" name standard input, which carries the
// password and a line feed. The steps that make a file write it to its temporary name (see
// CertificateFiles) and read it back from there.

// A key on a PKCS #11 token, as the OpenSSL program reaches it through its PKCS #11 engine
// ("-engine pkcs11 -keyform engine"): its URI, and the variables the engine needs (TokenTool.h).
// The PIN goes on standard input ("-passin stdin"), which the operation fills
// (StepCommand::tokenPin).
struct EngineKey {
    std::string uri;
    std::vector<std::string> environment;
};

// The key of a token through the engine for `command`: "-engine pkcs11 <formOption> engine
// <keyOption> <URI> -passin stdin", and the engine's variables; the PIN goes on standard input
// once the operation has it.
void UseEngineKey(Command& command, const EngineKey& key, const char* formOption,
                  const char* keyOption);

// Where the files of the authority that signs are while a command runs: its own files, or
// their temporary names when the same operation makes it (the chain). `shown` is the
// certificate as messages name it. With `engine`, its key is on a token and `key` is unused.
struct IssuerFiles {
    std::string certificate;
    std::string key;
    std::string shown;
    std::optional<EngineKey> engine{};
};

// genrsa [-aes256 -passout stdin] -out <new key> <KeySize>; the key size stays last. For the
// other key types: genpkey with GenerateKeyArguments (the password then goes on standard input
// for "-pass stdin") and -out <new key>. Read back: the key opens with the password.
Step GenerateKeyStep(const CertParameters& parameters, const CertificateFiles& files);
// req -new -x509 -days <ValidityCA> -key <new key> [-passin stdin] -out <new certificate>
// -extensions v3_req -utf8: the self-signed root, with the extensions of the request
// configuration's "v3_req" section. Read back: it holds the new key and its own key signs it.
// With `onToken`, the new key is that key of a token: "-engine pkcs11 -keyform engine -key
// <URI> -passin stdin", the PIN on standard input.
Step SelfSignStep(const CertParameters& parameters, const CertificateFiles& files,
                  const EngineKey* onToken = nullptr);
// req -new -key <new key> [-passin stdin] -out <new request> -utf8 (a key on a token as for
// SelfSignStep). Read back: it verifies and holds the new key.
Step RequestStep(const CertParameters& parameters, const CertificateFiles& files,
                 const EngineKey* onToken = nullptr);
// req -out <new request>, the request's PEM on standard input: a request made elsewhere, copied
// by the OpenSSL program to the request's temporary name (RequestPath of the files' name), so that
// the signing command reads the very bytes that were read and shown, never the file again.
// `shown` is the request file as messages name it. Read back: it verifies; its key becomes the
// key the certificate signed from it must hold.
Step RequestCopyStep(const std::string& requestPem, const CertificateFiles& files,
                     const std::string& shown);
// x509 -req -days <ValidityCA> -in <new request> -CA <issuer's certificate>
// -CAkey <issuer's key> [-passin stdin] -set_serial <serial> -out <new certificate>
// -extfile ./openssl.cfg -extensions <section>. "-passin stdin" is there when `issuerPassword`,
// which opens the issuer's key, is not empty. An issuer's key on a token is "-engine pkcs11
// -CAkeyform engine -CAkey <URI> -passin stdin", its PIN on standard input. Read back: it holds
// the new key and the issuer's key signs it.
Step SignStep(const CertParameters& parameters, const CertificateFiles& files,
              const IssuerFiles& issuer, const std::string& issuerPassword, std::string_view serial,
              std::string_view extensionSection);
// The sign step (or a step of the issuer's record) with another password for the issuer's key:
// "-passin stdin" after -CAkey (or -keyfile) and the password on standard input, or neither for an
// empty one.
void SetIssuerPassword(Step& sign, const std::string& issuerPassword);

// version -a
Command VersionCommand();
// x509 -noout -text -in <certificate of name>
Command ShowCertificateCommand(std::string_view name);

// pkey -in <key> -out <out> [-passin stdin]: the key without a password, for a server that
// starts unattended. `keyPassword` opens the key; empty when it has none.
Command UnencryptedKeyCommand(const std::string& key, const std::string& out,
                              const std::string& keyPassword);

// What a PKCS #12 file holds and how it is protected.
struct Pkcs12Contents {
    std::string certificate;
    std::string key;
    std::string name;    // the friendly name its readers show
    std::string issuers; // a bundle of the issuers; empty for a root
    // PBE-SHA1-3DES and a SHA-1 MAC instead of OpenSSL's defaults (PBES2 with AES, SHA-256).
    bool legacy = false;
    std::string keyPassword; // opens the key; empty when it has none
    std::string exportPassword;
};
// pkcs12 -export -in <certificate> -inkey <key> -name <name> -out <out> [-certfile <issuers>]
// [-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1] [-passin stdin] -passout stdin:
// both passwords on standard input, the key's on the first line.
Command Pkcs12Command(const Pkcs12Contents& contents, const std::string& out);

// x509 -in <certificate> -outform DER -out <out>
Command DerCommand(const std::string& certificate, const std::string& out);

// crl -in <crl> -outform DER -out <out>
Command CrlDerCommand(const std::string& crl, const std::string& out);

} // namespace sealbright
