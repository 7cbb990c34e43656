#include "parameters/CertificatePaths.h"

#include "base/TemporaryNames.h"

namespace sealbright {
namespace {

std::string InCertificateFolder(std::string_view name, std::string_view extension) {
    std::string path = kCertificateFolder;
    path.append("/").append(name).append(extension);
    return path;
}

} // namespace

std::string KeyPath(std::string_view name) {
    return InCertificateFolder(name, ".key");
}
std::string RequestPath(std::string_view name) {
    return InCertificateFolder(name, ".csr");
}
std::string CertificatePath(std::string_view name) {
    return InCertificateFolder(name, ".crt");
}

CertificateFiles FilesOf(std::string_view name) {
    CertificateFiles files;
    files.key = KeyPath(name);
    files.request = RequestPath(name);
    files.certificate = CertificatePath(name);
    files.newKey = TemporaryNameFor(files.key);
    files.newRequest = TemporaryNameFor(files.request);
    files.newCertificate = TemporaryNameFor(files.certificate);
    return files;
}

} // namespace sealbright
