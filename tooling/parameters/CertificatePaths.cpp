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

std::vector<std::string> FilesInFolder() {
    std::vector<std::string> files;
    DIR* folder = ::opendir(kCertificateFolder);
    if (folder == nullptr) {
        return files;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            files.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> NamesEndingWith(const std::vector<std::string>& files,
                                         std::string_view extension) {
    std::vector<std::string> names;
    for (const std::string& file : files) {
        if (file.size() > extension.size() && file.ends_with(extension)) {
            names.push_back(file.substr(0, file.size() - extension.size()));
        }
    }
    // Without their extensions, names may sort otherwise than their files.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CertificateNamesInFolder() {
    return NamesEndingWith(FilesInFolder(), ".crt");
}

std::vector<std::string> CrlNamesInFolder() {
    return NamesEndingWith(FilesInFolder(), ".crl");
}

std::vector<std::string> NamesInFolderEndingWith(std::string_view extension) {
    return NamesEndingWith(FilesInFolder(), extension);
}

CertificateFacts FolderCertificate(std::string_view name, std::string_view missingAdvice) {
    const std::string path = CertificatePath(name);
    try {
        return ReadCertificate(path);
    } catch (const ReadError& error) {
        if (error.Problem() == ReadProblem::Missing && !missingAdvice.empty()) {
            throw InputError(DisplayPath(path) + " was not found: " + std::string(missingAdvice));
        }
        throw InputError(error.what());
    }
}

} // namespace sealbright
