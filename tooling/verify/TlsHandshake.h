#pragma once

#include "base/CancelToken.h"
#include "base/SystemPrograms.h"
#include "parameters/CertParameters.h"
#include "report/OperationLog.h"
#include "report/OperationOutcome.h"
#include "report/UserDialogs.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The TLS clients besides the OpenSSL program's s_client, found in the system's folders; empty
// where missing.
struct HandshakeClients {
    std::string gnutlsCli; // Debian package gnutls-bin
    std::string curl;      // Debian package curl
};
HandshakeClients
FindHandshakeClients(const std::vector<std::string>& folders = SystemProgramFolders());

struct ClientVerdict {
    std::string name;    // "OpenSSL s_client", "GnuTLS gnutls-cli", "curl"
    std::string package; // the Debian package that brings it
    bool found = false;
    bool accepted = false;
    std::string verdict; // "OK" or the client's own error text
};

struct HandshakeResult {
    std::string host;  // the name the clients asked for
    std::string error; // why no handshake could be tried; empty otherwise
    bool mutual = false;
    std::vector<ClientVerdict> verdicts;
    // "Certs/git.crt is revoked (keyCompromise)": a certificate of the chain that its issuer's
    // record holds as revoked; empty when none is.
    std::string revocation;

    // Tried, no certificate of the chain revoked, and every client found connected.
    bool Passed() const;
};

// Serves the user certificate `name` with the authorities between it and its root (as the folder's
// hierarchy finds its issuers) as its chain and its key (the password on
// standard input) by "openssl s_server" on 127.0.0.1 at a port of the system's choosing, and
// connects with each client, each trusting only that root and asking for the certificate's first
// DNS name (a wildcard's label filled in) or 127.0.0.0/8 address, always at the server's
// address. Mutual when the certificate has clientAuth: the clients then present it too. The
// server is stopped before this returns, whatever way it returns; everything is bounded by
// `limit`, after which what still runs is ended and counts as failed. A non-empty `host` is
// asked for instead of the certificate's name.
HandshakeResult TestHandshake(const CertParameters& parameters, std::string_view name,
                              const HandshakeClients& clients, const CancelToken* cancel,
                              std::chrono::milliseconds limit = std::chrono::seconds(10),
                              const std::string& host = {});

// "Test TLS Handshake": the heading "Test TLS handshake ...", then one line per client.
// Succeeds when every client found connected. Holds the working folder's lock for reading
// meanwhile: refused, with the message, while an operation writes there.
OperationOutcome HandshakeOperation(const CertParameters& parameters, std::string_view name,
                                    OperationLog& log, UserDialogs& dialogs,
                                    const CancelToken* cancel,
                                    const HandshakeClients& clients = FindHandshakeClients());

} // namespace sealbright
