#pragma once

#include "base/CancelToken.h"
#include "plan/OperationLog.h"
#include "plan/OperationOutcome.h"
#include "plan/UserDialogs.h"

#include <string>
#include <string_view>

namespace sealbright {

// What to export of one certificate of the certificate folder, and where to.
struct ExportChoice {
    std::string name; // the certificate's name: "User" stands for Certs/User.crt and .key
    // The hierarchy's authorities, as the operations name them: the root CAName signs
    // SubCAName, which signs every other certificate.
    std::string caName = "CA";
    std::string subCAName = "sub_CA";
    std::string folder;         // the target folder; made when missing (its parent must exist)
    bool fullchain = false;     // NAME.fullchain.pem: the certificate and its issuers but the root
    bool chain = false;         // NAME.chain.pem: the issuers, the root last
    bool key = false;           // NAME.key.pem: the private key without password, owner-only
    bool p12 = false;           // NAME.p12: key, certificate and issuers, owner-only
    bool p12Legacy = false;     // PBE-SHA1-3DES and a SHA-1 MAC instead of OpenSSL's defaults
    bool der = false;           // NAME.der: the certificate in DER
    std::string keyPassword;    // opens Certs/NAME.key; empty when it is not encrypted
    std::string exportPassword; // protects NAME.p12; may differ from the key's
};

inline constexpr const char* kDefaultExportFolder = "./Certs/export";

// The file an export writes: ExportFile("./Certs/export", "User", ".p12") gives
// "./Certs/export/User.p12".
std::string ExportFile(std::string_view folder, std::string_view name, std::string_view suffix);

// Writes the chosen files through the OpenSSL program, every password on its standard input.
// The issuers are those that sign it in Sealbright's hierarchy: none for the root, the root for
// the subordinate authority, the subordinate and the root for any other certificate.
// Refuses with a message, before anything is written: nothing chosen, a missing certificate,
// key or issuer, a p12 without export password, a chain file for the root. Asks before
// writing a key without password, and once before files that exist are replaced. Each file is
// read back before it counts (a bundle verifies against the root, the key and the DER file give
// the certificate's public key, the p12 opens with its password and shows the protection asked
// for); then all are put in place together and each is named in the log. A failure, a cancel or
// a "no" leaves every file as it was. Throws FileError for a folder that cannot be made or a
// file that cannot be written before the first command runs.
OperationOutcome ExportCertificate(const ExportChoice& choice, OperationLog& log,
                                   UserDialogs& dialogs, const CancelToken* cancel = nullptr);

} // namespace sealbright
