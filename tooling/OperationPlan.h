#pragma once

#include "CertificatePaths.h"
#include "Step.h"

#include <optional>
#include <string>
#include <vector>

namespace sealbright {

// The certificate authority whose key signs an operation's certificate, checked before the
// operation touches anything.
struct Issuer {
    CertificateFiles files;
    Command readCertificate;   // public key, basic constraints, key usage
    Command openKey;           // opens the key with the password, giving its public key
    std::string missingAdvice; // "generate the root CA first"
};

// Everything an operation does, decided before it does any of it.
struct OperationPlan {
    std::string heading;
    bool repaint = true; // paint the heading before the first command
    // The request configuration, written to "./openssl.cfg" before the first command.
    std::optional<std::string> configuration;
    std::optional<Issuer> issuer;
    // Yes/No questions of advice, asked in order before the replace question; a "no" ends the
    // operation with nothing changed.
    std::vector<std::string> advice;
    // The end (seconds since the epoch) of the certificate the issuer signs, held against the
    // issuer's own end, and the certificate as a question names it.
    std::optional<long long> certificateEnd;
    std::string certificateShown;
    // The files the operation replaces, asked about when they exist.
    std::vector<std::string> replaced;
    std::vector<Step> steps;
    std::string closingLine; // appended once everything is in place; may be empty
};

} // namespace sealbright
