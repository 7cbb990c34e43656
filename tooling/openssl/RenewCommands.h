#pragma once

#include "openssl/OpenSSLCommands.h"
#include "parameters/CertificatePaths.h"
#include "step/Step.h"

#include <string>
#include <string_view>

namespace sealbright {

// The commands that renew a certificate: a request made from the old certificate itself, so that
// the new one gets its subject exactly as the old one holds it (the same DER, the same string
// types) and its extensions as they are, and the request signed again. The key identifiers are
// made afresh from the configuration's "renewal" section; a password goes on standard input.

inline constexpr std::string_view kRenewalExtensions = "renewal";

// The request configuration of a renewal: the "renewal" section with the key identifiers, the
// only extensions that are not taken over from the old certificate.
std::string RenewalConfigurationText();

// x509 -x509toreq -copy_extensions copy -in <old certificate> -key <key> [-passin stdin]
// -out <new request>: the old certificate's subject and extensions (but its key identifiers)
// with the public key of `key`, which `keyPassword` opens. Read back: it verifies and holds that
// key, and a key kept from before (`keptKey`) stands for the key made before it. With
// `onToken`, the key is that key of a token: "-engine pkcs11 -keyform engine -key <URI> -passin
// stdin", the PIN on standard input.
Step RenewalRequestStep(const std::string& oldCertificate, const std::string& key,
                        const std::string& keyPassword, const CertificateFiles& files,
                        const EngineKey* onToken = nullptr);

// x509 -req -copy_extensions copy -days <days> -in <new request> -CA <issuer's certificate>
// -CAkey <issuer's key> [-passin stdin] -set_serial <serial> -out <new certificate>
// -extfile ./openssl.cfg -extensions renewal. Read back: it holds the request's key and the
// issuer's key signs it. An issuer's key on a token is "-engine pkcs11 -CAkeyform engine -CAkey
// <URI> -passin stdin", its PIN on standard input.
Step RenewalSignStep(std::string_view days, const CertificateFiles& files,
                     const IssuerFiles& issuer, const std::string& issuerPassword,
                     std::string_view serial);

// x509 -req -copy_extensions copy -days <days> -in <new request> -key <key> [-passin stdin]
// -set_serial <serial> -out <new certificate> -extfile ./openssl.cfg -extensions renewal: a root
// signed again by its own key (`key`, where it is while the operation runs). Read back: it holds
// the request's key and that key signs it. With `onToken`, the key is that key of a token, as
// for RenewalRequestStep.
Step RenewalSelfSignStep(std::string_view days, const CertificateFiles& files,
                         const std::string& key, const std::string& keyPassword,
                         std::string_view serial, const EngineKey* onToken = nullptr);

} // namespace sealbright
