#pragma once

#include "plan/OperationPlan.h"
#include "x509/CertificateFacts.h"
#include "x509/CrlReader.h"

#include <optional>

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// What to export of one certificate of the certificate folder, and where to.
struct ExportChoice {
    std::string name;       // the certificate's name: "User" stands for Certs/User.crt and .key
    std::string folder;     // the target folder; made when missing (its parent must exist)
    bool fullchain = false; // NAME.fullchain.pem: the certificate and its issuers but the root
    bool chain = false;     // NAME.chain.pem: the issuers, the root last
    bool key = false;       // NAME.key.pem: the private key without password, owner-only
    bool p12 = false;       // NAME.p12: key, certificate and issuers, owner-only
    bool p12Legacy = false; // PBE-SHA1-3DES and a SHA-1 MAC instead of OpenSSL's defaults
    bool der = false;       // NAME.der: the certificate in DER
    // NAME.crl.pem: the CRLs of the certificate's chain in PEM, nearest first (nginx ssl_crl,
    // curl --crlfile, HAProxy crl-file, Apache SSLCARevocationFile).
    bool crl = false;
    // What a web server publishes at the published address (CertificateOptions::CrlBaseUrl): every
    // authority's CRL as AUTHORITY.crl and its certificate as AUTHORITY.crt, both in DER.
    bool publish = false;
    std::string keyPassword;    // opens Certs/NAME.key; empty when it is not encrypted
    std::string exportPassword; // protects NAME.p12; may differ from the key's
};

inline constexpr const char* kDefaultExportFolder = "./Certs/export";

// The file an export writes: ExportFile("./Certs/export", "User", ".p12") gives
// "./Certs/export/User.p12".
std::string ExportFile(std::string_view folder, std::string_view name, std::string_view suffix);

// The plan of an export, from the certificate and its issuers as read (the nearest first, the
// root last, each checked to sign the one below it): the question before a key without password
// is written, the files that would be replaced, and one step per file, each read back before it
// counts (a bundle holds exactly its certificates in order, the key and the DER file give the
// certificate's, the p12 opens with its password and holds the certificate, its key and its
// issuers with the protection asked for). A p12 takes its issuers from the chain file, or from a
// bundle of its own that goes again. Once in place, each file is named in the log, then the
// issuers. The export password reaches the OpenSSL program on its standard input and is never
// recorded.
// `crls` are those of NAME.crl.pem, read back to hold exactly them in order.
OperationPlan ExportPlanFor(const ExportChoice& choice, const CertificateFacts& certificate,
                            const std::vector<CertificateFacts>& issuers,
                            const std::vector<CrlFacts>& crls = {});

// An authority of the folder as the published folder holds it.
struct PublishedAuthority {
    std::string name; // "sub_CA"
    CertificateFacts certificate;
    std::optional<CrlFacts> crl; // none for one that may not sign CRLs
};

// Adds to `plan` the published files in `folder`: for each authority NAME.crt, its certificate in
// DER (RFC 5280 4.2.2.1: caIssuers points at a DER certificate), and NAME.crl, its CRL in DER
// (4.2.1.13), each made by the OpenSSL program and read back to hold the certificate or the CRL
// it stands for; they join the files that would be replaced, and each is named in the log.
void AddPublishedFiles(OperationPlan& plan, const std::string& folder,
                       const std::vector<PublishedAuthority>& authorities);

} // namespace sealbright
