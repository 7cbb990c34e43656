/*
 * Follows a certificate's issuers through the certificate folder by comparing names. FindIssuers
 * reads the subject and issuer of the given file and of every other readable "*.crt" file, with
 * one OpenSSL run each. It then repeatedly takes the candidate whose subject equals the current
 * issuer until a self-issued certificate is reached. A problem is reported when the first run
 * fails or an issuer is missing. NameLine picks one field out of that output.
 */
#include "CertificateChain.h"

#include "CertificatePaths.h"
#include "OpenSSLProgram.h"
#include "RunAndCapture.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace sealbright {
namespace {

struct Names {
    std::string file;
    std::string subject;
    std::string issuer;
};

// Returns the sorted paths of regular files whose names end in ".crt" and don't start with a dot;
// a folder that cannot be opened gives an empty list. Sorting fixes which file is taken when two
// share a subject.
std::vector<std::string> CertificateFileNames() {
    std::vector<std::string> files;
    DIR* folder = ::opendir(kCertificateFolder);
    if (folder == nullptr) {
        return files;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.starts_with('.') || !name.ends_with(".crt")) {
            continue;
        }
        const std::string path = std::string(kCertificateFolder) + "/" + std::string(name);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            files.push_back(path);
        }
    }
    ::closedir(folder);
    std::sort(files.begin(), files.end());
    return files;
}

// Returns an empty string on success and the message otherwise; names is only filled on success.
std::string ReadNames(const std::string& file, const CancelToken* cancel, Names& names) {
    RunOptions options;
    options.cancel = cancel;
    const RunResult result = RunAndCapture({{OpenSSLProgram(), "x509", "-in", file, "-noout",
                                             "-subject", "-issuer", "-nameopt", "RFC2253"},
                                            std::nullopt},
                                           options);
    if (!result.Succeeded()) {
        return std::string(DisplayPath(file)) + " does not read as a certificate (" +
               DescribeEnding(result) + ")";
    }
    // If the output has neither line, subject and issuer are both empty, and FindIssuers then
    // treats the file as a root.
    names = {file, NameLine(result.output, "subject"), NameLine(result.output, "issuer")};
    return {};
}

} // namespace

std::string NameLine(std::string_view output, std::string_view field) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        const std::string_view line = output.substr(start, end - start);
        // The field name must be followed directly by '=', so "subjectX=" does not match; a line
        // holding only "subject=" yields an empty value.
        if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == '=') {
            return std::string(line.substr(field.size() + 1));
        }
        start = end + 1;
    }
    return {};
}

IssuerChain FindIssuers(const std::string& certificate, const CancelToken* cancel) {
    IssuerChain chain;
    Names current;
    if (std::string problem = ReadNames(certificate, cancel, current); !problem.empty()) {
        chain.problem = std::move(problem);
        return chain;
    }
    std::vector<Names> candidates;
    for (const std::string& file : CertificateFileNames()) {
        Names names;
        // Files that cannot be read as certificates are left out without a message, and the
        // certificate itself is excluded by comparing path text.
        if (file != certificate && ReadNames(file, cancel, names).empty()) {
            candidates.push_back(std::move(names));
        }
    }
    // Each step takes one certificate out of the candidates, so a loop of names ends.
    while (current.subject != current.issuer) {
        const auto found =
            std::find_if(candidates.begin(), candidates.end(),
                         [&](const Names& names) { return names.subject == current.issuer; });
        if (found == candidates.end()) {
            chain.problem = "the issuer of " + std::string(DisplayPath(current.file)) + ", " +
                            current.issuer + ", is not in " +
                            std::string(DisplayPath(kCertificateFolder));
            return chain;
        }
        current = *found;
        candidates.erase(found);
        chain.issuers.push_back(current.file);
    }
    return chain;
}

} // namespace sealbright
