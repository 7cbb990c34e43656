#include "storage/OptionsFile.h"

#include "base/FileError.h"
#include "base/InputError.h"
#include "base/TemporaryNames.h"
#include "base/TextLines.h"
#include "base/UniqueFd.h"
#include "parameters/ParameterChecks.h"
#include "storage/NewFile.h"
#include "x509/NameConstraints.h"
#include "x509/SubjectAltName.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

constexpr std::string_view kSection = "certificate";
constexpr std::string_view kKeyType = "key-type";
constexpr std::string_view kPurpose = "purpose";
constexpr std::string_view kConstraints = "name-constraints";
constexpr std::string_view kName = "san";
constexpr std::string_view kPermit = "permit";
constexpr std::string_view kCrlUrl = "crl-url";
constexpr std::string_view kCrlBaseUrl = "crl-base-url";
constexpr std::string_view kOcspUrl = "ocsp-url";
constexpr std::string_view kToken = "token";
constexpr std::string_view kModule = "pkcs11-module";
// Far more than any set of options needs; a larger file is not one of ours.
constexpr off_t kLargestFile = 1 << 20;

OptionsFileError NotRegular() {
    return OptionsFileError(std::string(kOptionsFileName) + " is not a regular file");
}

std::string LineStart(std::size_t line) {
    return "Line " + std::to_string(line) + " of " + kOptionsFileName;
}

OptionsFileError BadValue(std::size_t line, std::string_view key, std::string_view value,
                          std::string_view what) {
    return OptionsFileError(LineStart(line) + ": " + std::string(key) + " is \"" +
                            std::string(value) + "\", " + std::string(what));
}

void AppendList(std::string& text, std::string_view key, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (const std::string_view value = Trimmed(line); !value.empty()) {
            text.append(key).append(" = ").append(value).append("\n");
        }
    }
}

} // namespace

std::string OptionsFileText(const CertificateOptions& options) {
    ParseSubjectAltNames(options.SubjectAltNames);
    ParsePermittedSubtrees(options.PermittedNames);
    CheckCrlUrl(options.CrlUrl);
    CheckCrlBaseUrl(options.CrlBaseUrl);
    CheckOcspUrl(options.OcspUrl);
    for (const auto* lines : {&options.SubjectAltNames, &options.PermittedNames}) {
        for (const std::string& line : *lines) {
            if (line.find('\n') != std::string::npos) {
                throw InputError("A name must not contain a line break");
            }
        }
    }

    std::string text = "# Certificate options of this folder, kept by Sealbright.\n";
    text.append("[").append(kSection).append("]\n");
    text.append(kKeyType).append(" = ").append(KeyTypeKeyword(options.Key)).append("\n");
    text.append(kPurpose).append(" = ").append(PurposeKeyword(options.Purpose)).append("\n");
    AppendList(text, kName, options.SubjectAltNames);
    text.append(kConstraints)
        .append(" = ")
        .append(ConstraintsKeyword(options.Constraints))
        .append("\n");
    AppendList(text, kPermit, options.PermittedNames);
    if (!options.CrlUrl.empty()) {
        text.append(kCrlUrl).append(" = ").append(options.CrlUrl).append("\n");
    }
    if (!options.CrlBaseUrl.empty()) {
        text.append(kCrlBaseUrl).append(" = ").append(options.CrlBaseUrl).append("\n");
    }
    if (!options.OcspUrl.empty()) {
        text.append(kOcspUrl).append(" = ").append(options.OcspUrl).append("\n");
    }
    // The authorities' keys: in files unless a token is named.
    for (const auto& [key, value] :
         {std::pair{kToken, &options.Token}, std::pair{kModule, &options.Pkcs11Module}}) {
        if (value->find('\n') != std::string::npos) {
            throw InputError("A token's label or module must not contain a line break");
        }
        if (!Trimmed(*value).empty()) {
            text.append(key).append(" = ").append(Trimmed(*value)).append("\n");
        }
    }
    return text;
}

CertificateOptions ParseOptionsFileText(std::string_view text) {
    CertificateOptions options;
    std::map<std::string_view, std::size_t> seen; // the line of each key given once
    bool inSection = false;
    bool sectionSeen = false;
    std::size_t lineNumber = 0;
    for (const std::string_view rawLine : SplitLines(text)) {
        ++lineNumber;
        const std::string_view line = Trimmed(rawLine);

        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            inSection = Trimmed(line.substr(1, line.size() - 2)) == kSection;
            sectionSeen = true;
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view key = Trimmed(line.substr(0, equals));
        if (equals == std::string_view::npos || key.empty()) {
            throw OptionsFileError(LineStart(lineNumber) + " is no \"key = value\" line: \"" +
                                   std::string(line) + "\"");
        }
        const std::string_view value = Trimmed(line.substr(equals + 1));
        // A NUL or another control character would end or change the value where it reaches a
        // C string or openssl.cfg: refused here as in the window's fields.
        try {
            CheckCharacters(key, value);
        } catch (const InputError&) {
            throw OptionsFileError(LineStart(lineNumber) + ": the value of " + std::string(key) +
                                   " holds a control character or is not UTF-8 text");
        }
        if (!sectionSeen) {
            throw OptionsFileError(LineStart(lineNumber) + ": " + std::string(key) +
                                   " comes before the [" + std::string(kSection) + "] section");
        }
        if (!inSection) {
            continue;
        }

        if (key == kKeyType || key == kPurpose || key == kConstraints || key == kCrlUrl ||
            key == kCrlBaseUrl || key == kOcspUrl || key == kToken || key == kModule) {
            const auto [first, inserted] = seen.emplace(key, lineNumber);
            if (!inserted) {
                throw OptionsFileError(LineStart(lineNumber) + ": " + std::string(key) +
                                       " is given a second time (first on line " +
                                       std::to_string(first->second) + ")");
            }
        }
        if (key == kKeyType) {
            const std::optional<KeyType> type = KeyTypeFromKeyword(value);
            if (!type) {
                throw BadValue(lineNumber, key, value, "not one of rsa, p256, p384, ed25519");
            }
            options.Key = *type;
        } else if (key == kPurpose) {
            const std::optional<CertificatePurpose> purpose = PurposeFromKeyword(value);
            if (!purpose) {
                throw BadValue(lineNumber, key, value, "not one of server, client, both");
            }
            options.Purpose = *purpose;
        } else if (key == kConstraints) {
            const std::optional<NameConstraintsChoice> choice = ConstraintsFromKeyword(value);
            if (!choice) {
                throw BadValue(lineNumber, key, value, "not one of none, user-names, list");
            }
            options.Constraints = *choice;
        } else if (key == kName) {
            if (!ParseAltName(value)) {
                throw BadValue(lineNumber, key, value,
                               "neither a host name, an IP address nor an e-mail address");
            }
            options.SubjectAltNames.emplace_back(value);
        } else if (key == kPermit) {
            try {
                ParsePermittedSubtrees({std::string(value)});
            } catch (const InputError&) {
                throw BadValue(lineNumber, key, value,
                               "neither a DNS suffix nor an IP range such as 10.0.0.0/8");
            }
            if (value.empty()) {
                throw BadValue(lineNumber, key, value, "empty");
            }
            options.PermittedNames.emplace_back(value);
        } else if (key == kCrlUrl) {
            try {
                CheckCrlUrl(value);
            } catch (const InputError& error) {
                throw OptionsFileError(LineStart(lineNumber) + ": " + error.what());
            }
            options.CrlUrl = value;
        } else if (key == kCrlBaseUrl || key == kOcspUrl) {
            try {
                (key == kCrlBaseUrl ? CheckCrlBaseUrl : CheckOcspUrl)(value);
            } catch (const InputError& error) {
                throw OptionsFileError(LineStart(lineNumber) + ": " + error.what());
            }
            (key == kCrlBaseUrl ? options.CrlBaseUrl : options.OcspUrl) = value;
        } else if (key == kToken) {
            options.Token = value;
        } else if (key == kModule) {
            if (!IsModulePath(value)) {
                throw BadValue(lineNumber, key, value, "not an absolute path");
            }
            options.Pkcs11Module = value;
        }
    }
    return options;
}

CertificateOptions ReadOptionsFile(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder / kOptionsFileName;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) {
        if (errno == ENOENT) {
            return {};
        }
        if (errno == ELOOP) {
            throw NotRegular();
        }
        throw FileError(errno);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw FileError(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        throw NotRegular();
    }
    if (info.st_size > kLargestFile) {
        throw OptionsFileError(std::string(kOptionsFileName) + " is larger than 1 MiB");
    }

    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw FileError(errno);
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > static_cast<std::size_t>(kLargestFile)) {
            throw OptionsFileError(std::string(kOptionsFileName) + " is larger than 1 MiB");
        }
    }
    return ParseOptionsFileText(text);
}

void WriteOptionsFile(const std::filesystem::path& workingFolder,
                      const CertificateOptions& options) {
    const std::string text = OptionsFileText(options);
    const std::filesystem::path folder = workingFolder.empty() ? "." : workingFolder;
    const std::filesystem::path path = folder / kOptionsFileName;

    // rename() would replace a symbolic link or a FIFO rather than write through it; still,
    // whatever the user put there under this name is not ours to replace.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            throw NotRegular();
        }
    } else if (errno != ENOENT) {
        throw FileError(errno);
    }

    NewFile temporary(TemporaryNameFor(path.string()), 0600, {});
    temporary.Write(text);
    temporary.Close(true);
    temporary.RenameTo(path.string());

    // The rename itself reaches the disk with the folder.
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.IsOpen() || ::fsync(directory.Get()) != 0) {
        throw FileError(errno);
    }
}

} // namespace sealbright
