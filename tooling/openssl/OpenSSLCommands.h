#pragma once

#include "parameters/CertParameters.h"
#include "parameters/CertificatePaths.h"
#include "process/RunAndCapture.h"
#include "step/SigningCommand.h"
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
// x509 -x509toreq -copy_extensions copy -in <old certificate> -key <key> [-passin stdin]
// -out <new request>: a renewal's request, made from the old certificate itself, so that the new
// one gets its subject exactly as the old one holds it (the same DER, the same string types) and
// its extensions as they are (but its key identifiers), with the public key of `key`, which
// `keyPassword` opens. Read back: it verifies and holds that key, and a key kept from before
// (`keptKey`) stands for the key made before it. A key on a token as for SelfSignStep.
Step RenewalRequestStep(const std::string& oldCertificate, const std::string& key,
                        const std::string& keyPassword, const CertificateFiles& files,
                        const EngineKey* onToken = nullptr);
// req -out <new request>, the request's PEM on standard input: a request made elsewhere, copied
// by the OpenSSL program to the request's temporary name (RequestPath of the files' name), so that
// the signing command reads the very bytes that were read and shown, never the file again.
// `shown` is the request file as messages name it. Read back: it verifies; its key becomes the
// key the certificate signed from it must hold.
Step RequestCopyStep(const std::string& requestPem, const CertificateFiles& files,
                     const std::string& shown);
// The new request of `files` signed by `issuer` (with the profile's own key: by the key in
// `issuer`, its certificate unused) into the new certificate, valid for `days`, with the serial
// `serial`: the command BuildCommand makes of the step's SigningCommand when it runs.
// `issuerPassword` opens the issuer's key in a file; empty for none, and for a key on a token,
// whose PIN the operation puts there once it has it. Read back: it holds the new key and the
// issuer's key (or its own) signs it.
Step SignStep(const CertificateFiles& files, const IssuerFiles& issuer,
              const std::string& issuerPassword, const SigningProfile& profile,
              std::string_view days, std::string_view serial);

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
