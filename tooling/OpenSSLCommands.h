#pragma once

#include "CertParameters.h"
#include "RunAndCapture.h"

#include <string>
#include <string_view>

namespace sealbright {

// The OpenSSL command lines, as argument vectors. A password never appears among the
// arguments: "-passout stdin" or "-passin stdin" name standard input, which carries the
// password and a line feed.

// genrsa [-aes256 -passout stdin] -out <key of name> <KeySize>; the key size stays last.
Command GenerateKeyCommand(const CertParameters& parameters, std::string_view name);
// version -a
Command VersionCommand();
// x509 -noout -text -in <certificate of name>
Command ShowCertificateCommand(std::string_view name);
// req -new -x509 -days <ValidityCA> -key <key of CAName> [-passin stdin] -out <certificate>
// -extensions v3_req -utf8: the self-signed root, with the extensions of the request
// configuration's "v3_req" section.
Command SelfSignCommand(const CertParameters& parameters);
// req -new -key <key of name> [-passin stdin] -out <request of name> -utf8
Command RequestCommand(const CertParameters& parameters, std::string_view name);
// x509 -req -days <ValidityCA> -in <request of name> -CA <certificate of issuer>
// -CAkey <key of issuer> [-passin stdin] -set_serial <serial> -out <certificate of name>
// -extfile ./openssl.cfg -extensions <section>
Command SignCommand(const CertParameters& parameters, std::string_view name,
                    std::string_view issuer, std::string_view serial,
                    std::string_view extensionSection);

} // namespace sealbright
