#pragma once

#include "x509/CertificateFacts.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// Files of the certificate folder, named after a name field's text taken verbatim.
std::string KeyPath(std::string_view name);         // "./Certs/" + name + ".key"
std::string RequestPath(std::string_view name);     // "./Certs/" + name + ".csr"
std::string CertificatePath(std::string_view name); // "./Certs/" + name + ".crt"
std::string CrlPath(std::string_view name);         // "./Certs/" + name + ".crl"

// The files of one name: where its key, request and certificate live, and the temporary files
// an operation writes them to before it puts them in place (hidden names beside them, made
// fresh for every operation, see TemporaryNames.h).
struct CertificateFiles {
    std::string key;
    std::string request;
    std::string certificate;
    std::string newKey;
    std::string newRequest;
    std::string newCertificate;
};
CertificateFiles FilesOf(std::string_view name);

// The names of the certificates of the folder (NAME for ./Certs/NAME.crt, hidden files left
// out), sorted; none when there is no such folder.
std::vector<std::string> CertificateNamesInFolder();
// The same of the CRLs (NAME for ./Certs/NAME.crl).
std::vector<std::string> CrlNamesInFolder();
// The same of the files that end with `extension` (".index.txt", ".keyref").
std::vector<std::string> NamesInFolderEndingWith(std::string_view extension);
// The files of the folder, hidden ones left out, read once for several of the above (a folder
// of many leaves is not read once for each kind of name); sorted.
std::vector<std::string> FilesInFolder();
// Among `files`, the names of those that end with `extension`, without it; sorted.
std::vector<std::string> NamesEndingWith(const std::vector<std::string>& files,
                                         std::string_view extension);

// The certificate NAME of the folder (./Certs/NAME.crt), read, for an operation on it. Throws
// InputError, nothing changed, when it is not there ("Certs/NAME.crt was not found", and
// `missingAdvice` after a colon when given) or does not read (the reader's words).
CertificateFacts FolderCertificate(std::string_view name, std::string_view missingAdvice = {});

inline constexpr const char* kCertificateFolder = "./Certs";
inline constexpr const char* kRequestConfigurationFile = "./openssl.cfg";

} // namespace sealbright
