#pragma once

#include "parameters/CertificatePaths.h"
#include "step/Step.h"
#include "token/KeyPlace.h"
#include "x509/CertificateFacts.h"
#include "x509/NameConstraints.h"
#include "x509/SubjectAltName.h"

#include <optional>
#include <string>
#include <vector>

namespace sealbright {

// The certificate authority whose key signs an operation's certificate, checked before the
// operation touches anything.
struct Issuer {
    CertificateFiles files;
    std::string missingAdvice; // "generate the root CA first"
    // Where its key lives, when on a token (Certs/NAME.keyref): then files.key is unused.
    std::optional<TokenKey> token{};
    // Whether it signs an authority (a sub CA): its path length must then allow one more
    // authority below it (RFC 5280 4.2.1.9).
    bool signsAuthority = false;
    // Whether it signs a certificate: then it, and each authority above it, must be in force and
    // not ended (IssuerStandingRefusal). Not so for a revocation or a CRL.
    bool signsCertificates = true;
};

// Everything an operation does, decided before it does any of it.
struct OperationPlan {
    std::string heading;
    bool repaint = true; // paint the heading before the first command
    // The request configuration, written to "./openssl.cfg" before the first command.
    std::optional<std::string> configuration;
    // The files of the name it makes.
    CertificateFiles files;
    // The key pair it makes inside a token, for an authority whose key goes there; its steps
    // read the token's PIN.
    std::optional<TokenKey> newTokenKey;
    // The authority, made before, whose own key on a token the operation uses besides its
    // issuer's (a renewal's request, a root signed again): checked as an issuer's key on a token
    // is, before the first command.
    std::optional<Issuer> ownTokenKey;
    // The authority that signs, when it exists before the operation; none for a root, a key,
    // and a level of the chain whose issuer the chain itself makes.
    std::optional<Issuer> issuer;
    // Yes/No questions of advice, asked in order before the replace question; a "no" ends the
    // operation with nothing changed.
    std::vector<std::string> advice;
    // The end (seconds since the epoch) of the certificate the issuer signs, held against the
    // issuer's own end, and the certificate as a question names it.
    std::optional<long long> certificateEnd;
    std::string certificateShown;
    // The subject of the certificate it makes, held against the issuer's own subject.
    std::vector<NameAttribute> subject;
    // The names of the certificate that are held against its issuer's name constraints
    // (ConstraintsRefusal); none for an authority.
    std::optional<ConstrainedNames> constrainedNames;
    // The files the operation replaces, asked about when they exist.
    std::vector<std::string> replaced;
    std::vector<Step> steps;
    // Appended once everything is in place; for a level of the chain, once its steps succeeded.
    std::vector<std::string> closingLines;
    // Where the plan's files go when not the working folder's own (an export's folder): made
    // when missing, after the questions; a file that cannot be written there is named in words.
    std::string filesFolder;
    // Whether the command history leaves the plan out: the standard input of its commands carries
    // secrets that the history has no variable for (an export's password).
    bool leftOutOfHistory = false;
};

} // namespace sealbright
