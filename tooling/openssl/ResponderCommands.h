#pragma once

#include "process/RunAndCapture.h"

#include <string>
#include <string_view>

namespace sealbright {

// What the OpenSSL program's OCSP responder (`openssl ocsp` as a server) is made of: the
// configuration of its delegated certificate, the responder itself, and the request Sealbright
// sends it so that it reads its record again.

// The section of the responder certificate's extensions in ResponderConfigurationText.
inline constexpr std::string_view kResponderExtensions = "v3_ocsp";

// The text of "openssl.cfg" for the request and the signature of an authority's responder
// certificate: the subject CN = `commonName` (written as ConfigurationValue writes it), and the
// extensions a delegated responder's certificate needs (RFC 6960 4.2.2.2: extendedKeyUsage
// OCSPSigning, issued by the authority itself; 4.2.2.2.1: id-pkix-ocsp-nocheck, so that clients
// do not ask about the responder's own certificate), no more than a digitalSignature key. Throws
// InputError for a common name with a line break.
std::string ResponderConfigurationText(std::string_view commonName);

// The files one responder serves from.
struct ResponderFiles {
    std::string record;      // the authority's record, "./Certs/sub_CA.index.txt"
    std::string authority;   // its certificate, "./Certs/sub_CA.crt"
    std::string certificate; // the responder's certificate, "./Certs/sub_CA.ocsp.crt"
    std::string key;         // its key, without password, readable by its owner alone
};

// [stdbuf -oL] openssl ocsp -index <record> -CA <authority> -rsigner <certificate> -rkey <key>
// -port <port> -ignore_err -timeout 10 -resp_text: answers on every interface of the machine at
// `port` until it is stopped, printing each response as text (ResponderOutput reads it).
// `-ignore_err` keeps it serving after a request it cannot answer, which it would otherwise end
// on; `-timeout` drops a client that sends nothing, which would hold the one-at-a-time responder.
// The OpenSSL program writes its text through the C library's buffered standard output, which
// reaches a pipe only once some kilobytes have gathered: `stdbuf`, where it is, makes it write
// each line as it is printed. `stdbuf` is empty when there is none.
Command ResponderCommand(const ResponderFiles& files, int port, const std::string& stdbuf);

// ocsp -issuer <authority> -serial 0 -url http://127.0.0.1:<port>/ -noverify -no_nonce
// -timeout 10: a request about a serial no certificate has (Sealbright's are positive), asked of
// the responder after its record changed. OpenSSL 3.0's responder looks whether its record
// changed only before it waits for the next request, so it answers that request from the record
// it had; once this one is answered, every later request is answered from the new record.
Command RereadRequestCommand(const std::string& authority, int port);

} // namespace sealbright
