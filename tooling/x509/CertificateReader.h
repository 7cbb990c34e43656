#pragma once

#include "x509/CertificateFacts.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// Reads certificates and certificate requests with libcrypto, into typed facts. Files are read
// as ReadRegularFile reads them (never through a link, never waiting on a FIFO, at most
// kLargestCertificateFile bytes). Each throws ReadError, whose message names the file as
// messages show it ("Certs/User.crt") and says why in words.

// The certificate of a file: its first PEM certificate, or the file as one DER certificate.
// Messages name the file as `shown`, when given (a temporary file by the file it stands for).
CertificateFacts ReadCertificate(const std::string& path, std::string_view shown = {});
// Every PEM certificate of a file, in order (a bundle); or the file as one DER certificate.
std::vector<CertificateFacts> ReadCertificates(const std::string& path,
                                               std::string_view shown = {});
// The same of bytes in memory; `shown` names them in messages.
CertificateFacts ParseCertificate(std::string_view bytes, const std::string& shown);
std::vector<CertificateFacts> ParseCertificates(std::string_view bytes, const std::string& shown);

// The certificate request of a file, PEM or DER.
RequestFacts ReadRequest(const std::string& path, std::string_view shown = {});

// Whether the issuer's key verifies the certificate's signature.
bool IsSignedBy(const CertificateFacts& certificate, const CertificateFacts& issuer);

} // namespace sealbright
