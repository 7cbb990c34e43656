#pragma once

#include "CertParameters.h"
#include "CertificatePaths.h"
#include "RunAndCapture.h"
#include "Step.h"

#include <string>
#include <string_view>

namespace sealbright {

// The OpenSSL command lines, as argument vectors. A password never appears among the
// arguments: "-passout stdin" or "-passin stdin" name standard input, which carries the
// password and a line feed. The steps that make a file write it to its temporary name (see
// CertificateFiles) and read it back from there.

// genrsa [-aes256 -passout stdin] -out <new key> <KeySize>; the key size stays last. For the
// other key types: genpkey with GenerateKeyArguments (the password then goes on standard input
// for "-pass stdin") and -out <new key>.
// Read back: pkey -in <new key> -pubout [-passin stdin].
Step GenerateKeyStep(const CertParameters& parameters, const CertificateFiles& files);
// req -new -x509 -days <ValidityCA> -key <new key> [-passin stdin] -out <new certificate>
// -extensions v3_req -utf8: the self-signed root, with the extensions of the request
// configuration's "v3_req" section. Read back: x509 -in <new certificate> -noout -pubkey.
Step SelfSignStep(const CertParameters& parameters, const CertificateFiles& files);
// req -new -key <new key> [-passin stdin] -out <new request> -utf8.
// Read back: req -in <new request> -noout -verify.
Step RequestStep(const CertParameters& parameters, const CertificateFiles& files);
// x509 -req -days <ValidityCA> -in <new request> -CA <issuer's certificate>
// -CAkey <issuer's key> [-passin stdin] -set_serial <serial> -out <new certificate>
// -extfile ./openssl.cfg -extensions <section>. Read back as SelfSignStep's.
Step SignStep(const CertParameters& parameters, const CertificateFiles& files,
              const CertificateFiles& issuer, std::string_view serial,
              std::string_view extensionSection);

// version -a
Command VersionCommand();
// x509 -noout -text -in <certificate of name>
Command ShowCertificateCommand(std::string_view name);
// x509 -in <certificate> -noout -pubkey -ext basicConstraints,keyUsage -enddate: what an issuer
// check reads of the issuer's certificate.
Command IssuerCertificateCommand(const CertificateFiles& issuer);
// pkey -in <key> -pubout [-passin stdin]: opens the issuer's key with the password.
Command IssuerKeyCommand(const CertParameters& parameters, const CertificateFiles& issuer);

} // namespace sealbright
