#pragma once

#include "openssl/Step.h"
#include "parameters/CertParameters.h"
#include "parameters/CertificatePaths.h"
#include "process/RunAndCapture.h"

#include <string>
#include <string_view>

namespace sealbright {

// The OpenSSL command lines, as argument vectors. A password never appears among the
// arguments: "-passout stdin" or "-passin stdin" name standard input, which carries the
// password and a line feed. The steps that make a file write it to its temporary name (see
// CertificateFiles) and read it back from there.

// Where the files of the authority that signs are while a command runs: its own files, or
// their temporary names when the same operation makes it (the chain). `shown` is the
// certificate as messages name it.
struct IssuerFiles {
    std::string certificate;
    std::string key;
    std::string shown;
};

// genrsa [-aes256 -passout stdin] -out <new key> <KeySize>; the key size stays last. For the
// other key types: genpkey with GenerateKeyArguments (the password then goes on standard input
// for "-pass stdin") and -out <new key>. Read back: the key opens with the password.
Step GenerateKeyStep(const CertParameters& parameters, const CertificateFiles& files);
// req -new -x509 -days <ValidityCA> -key <new key> [-passin stdin] -out <new certificate>
// -extensions v3_req -utf8: the self-signed root, with the extensions of the request
// configuration's "v3_req" section. Read back: it holds the new key and its own key signs it.
Step SelfSignStep(const CertParameters& parameters, const CertificateFiles& files);
// req -new -key <new key> [-passin stdin] -out <new request> -utf8.
// Read back: it verifies and holds the new key.
Step RequestStep(const CertParameters& parameters, const CertificateFiles& files);
// x509 -req -days <ValidityCA> -in <new request> -CA <issuer's certificate>
// -CAkey <issuer's key> [-passin stdin] -set_serial <serial> -out <new certificate>
// -extfile ./openssl.cfg -extensions <section>. Read back: it holds the new key and the
// issuer's key signs it.
Step SignStep(const CertParameters& parameters, const CertificateFiles& files,
              const IssuerFiles& issuer, std::string_view serial,
              std::string_view extensionSection);

// version -a
Command VersionCommand();
// x509 -noout -text -in <certificate of name>
Command ShowCertificateCommand(std::string_view name);

} // namespace sealbright
