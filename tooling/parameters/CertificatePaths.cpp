#include "parameters/CertificatePaths.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/TemporaryNames.h"
#include "x509/CertificateReader.h"

#include <algorithm>
#include <dirent.h>

namespace sealbright {
namespace {

std::string InCertificateFolder(std::string_view name, std::string_view extension) {
    std::string path = kCertificateFolder;
    path.append("/").append(name).append(extension);
    return path;
}

// The names of the files of the certificate folder that end with `extension`, without it; hidden
// files left out; sorted.
std::vector<std::string> NamesInFolder(std::string_view extension) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(kCertificateFolder);
    if (folder == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string file = entry->d_name;
        if (file.size() > extension.size() && file.ends_with(extension) && !file.starts_with('.')) {
            names.push_back(file.substr(0, file.size() - extension.size()));
        }
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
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
std::string CrlPath(std::string_view name) {
    return InCertificateFolder(name, ".crl");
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

std::vector<std::string> CertificateNamesInFolder() {
    return NamesInFolder(".crt");
}

std::vector<std::string> CrlNamesInFolder() {
    return NamesInFolder(".crl");
}

std::vector<std::string> NamesInFolderEndingWith(std::string_view extension) {
    return NamesInFolder(extension);
}

CertificateFacts FolderCertificate(std::string_view name, std::string_view missingAdvice) {
    const std::string path = CertificatePath(name);
    try {
        return ReadCertificate(path);
    } catch (const ReadError& error) {
        if (error.Problem() == ReadProblem::Missing && !missingAdvice.empty()) {
            throw InputError(Shown(path) + " was not found: " + std::string(missingAdvice));
        }
        throw InputError(error.what());
    }
}

} // namespace sealbright
