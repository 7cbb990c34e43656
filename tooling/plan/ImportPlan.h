#pragma once

#include "parameters/CertParameters.h"
#include "plan/OperationPlan.h"
#include "record/AuthorityRecord.h"
#include "x509/CertificateFacts.h"

#include <string>
#include <vector>

namespace sealbright {

// What "Import..." (sealbright import) takes into the working folder.
enum class ImportKind {
    Authority,   // a CA's certificate and key (--ca, --key): mkcert's, cfssl's, a hand-kept one
    Pkcs12,      // a PKCS #12 file with a CA's key (--p12)
    EasyRsa,     // an easy-rsa PKI folder (--easy-rsa)
    Certificate, // a certificate an authority of the folder issued elsewhere (--certificate)
};

struct ImportChoice {
    ImportKind kind = ImportKind::Authority;
    std::string certificate; // the certificate file (Authority, Certificate), PEM or DER
    std::string key;         // its key file, PEM or DER; may be empty for a Certificate
    std::string pkcs12;      // the PKCS #12 file
    std::string easyRsa;     // the easy-rsa PKI folder
    // Certs/NAME.crt; empty: CAName for a root, SubCAName for a CA the root signs, the file's
    // name for a certificate.
    std::string name;
    // Opens the key given (an easy-rsa CA's too) or the PKCS #12 file; empty for none. Held in
    // memory only, never on a command line or in the command history.
    std::string password;
};

// One certificate to take in, read and checked.
struct ImportedCertificate {
    std::string name; // Certs/NAME.crt
    CertificateFacts facts;
    std::string shownSource; // the file it comes from, as messages name it
    enum class KeyFrom { None, File, Pkcs12 };
    KeyFrom keyFrom = KeyFrom::None;
    std::string keySource;   // the key file or the PKCS #12 file
    std::string keyPassword; // what opens it there; empty for none
    // The authority that signed it: the name of a certificate of the folder or of one taken in
    // before it by the same import; empty for a root.
    std::string issuer;
    bool issuerInFolder = false;
    // Already in the folder, byte for byte: only its issuer's record takes it in.
    bool present = false;
};

// Everything an import takes in, checked before anything is written.
struct ImportSet {
    std::vector<ImportedCertificate> certificates; // each issuer before what it signs
    // easy-rsa's record (index.txt), with the CRL number beside it when it keeps one: they start
    // the record of `recordOf`.
    std::string record;
    std::string crlNumber;
    std::string recordOf;
    bool pkcs12Legacy = false;
    // What the started record holds.
    std::vector<RecordEntry> recordEntries;
    // What the log says at the end besides what was taken in: a key left behind, and why.
    std::vector<std::string> notes;
    // Certificates that have ended, for the question that comes first.
    std::vector<std::string> expired;
};

// The plan of an import: each certificate written by the OpenSSL program from what was read
// (CertificateImportStep), each key with the folder's key password (KeyImportStep,
// Pkcs12KeySteps), the started record copied, and every certificate an authority signs noted in
// its record with `openssl ca -valid`; put in place together. Asks before it replaces a file and
// before it takes in a certificate that has ended.
OperationPlan ImportPlan(const CertParameters& parameters, const ImportSet& set);

} // namespace sealbright
