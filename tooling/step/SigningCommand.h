#pragma once

#include "process/RunAndCapture.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sealbright {

// The commands that open an issuer's key, held as data until they run: the signature of a
// request (`openssl x509 -req`) and the changes of the issuer's record (`openssl ca`). What
// opens the key is data too, so that a password the user gives once the operation is planned
// reaches every such command the same way, and the argument vector is made from the data last,
// never edited after.

// A key on a PKCS #11 token, as the OpenSSL program reaches it through its PKCS #11 engine
// ("-engine pkcs11 -keyform engine"): its URI, and the variables the engine needs (TokenTool.h).
// The PIN goes on standard input ("-passin stdin"), which the operation fills
// (StepCommand::tokenPin).
struct EngineKey {
    std::string uri;
    std::vector<std::string> environment;
};

// Where the files of the authority that signs are while a command runs: its own files, or
// their temporary names when the same operation makes it (the chain). `shown` is the
// certificate as messages name it. With `engine`, its key is on a token and `key` is unused.
struct IssuerFiles {
    std::string certificate;
    std::string key;
    std::string shown;
    std::optional<EngineKey> engine{};
};

// What a signature makes of a request, beside its subject and key: the profile of a sub CA, a
// user certificate, a responder or a renewal.
struct SigningProfile {
    // The section of ./openssl.cfg whose extensions the certificate gets: kSubordinateCAExtensions,
    // kUserCertificateExtensions, kResponderExtensions, kRenewalExtensions.
    std::string extensions;
    // "-copy_extensions copy": the request's own extensions too, as a renewal's request holds
    // those of the old certificate.
    bool copyExtensions = false;
    // Signed by the key the request was made from ("-key", a root signed again by its own key),
    // not by an issuer's certificate and key ("-CA", "-CAkey").
    bool ownKey = false;
};

// x509 -req: the request signed into a new certificate.
struct RequestSignature {
    SigningProfile profile;
    std::string days;
    std::string serial;      // "-set_serial": "0x" and hexadecimal digits
    std::string request;     // where the request is while the operation runs
    std::string certificate; // the new certificate's temporary name
};

// ca -config <configuration> -cert <issuer's certificate> -keyfile <issuer's key>: a change of
// the issuer's record that `configuration` names, what it does in `arguments` ("-valid
// <certificate>", "-revoke ...", "-gencrl ...").
struct RecordChange {
    std::string configuration;
    std::vector<std::string> arguments;
};

// One command that opens the issuer's key.
struct SigningCommand {
    IssuerFiles issuer;
    // What opens the issuer's key, on standard input: the password of its file (empty for none),
    // or the PIN of its token once the operation has it.
    std::string password;
    std::variant<RequestSignature, RecordChange> job;
};

} // namespace sealbright
