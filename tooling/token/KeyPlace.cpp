#include "token/KeyPlace.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/TextLines.h"
#include "parameters/CertificateOptions.h"
#include "parameters/CertificatePaths.h"

#include <cctype>

namespace sealbright {
namespace {

constexpr std::size_t kLargestKeyPlace = 64 * 1024;

// A URI's attribute value, every byte outside the unreserved characters percent-encoded.
std::string Encoded(std::string_view value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string encoded;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0f];
        }
    }
    return encoded;
}

bool IsHex(std::string_view text) {
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return !text.empty() && text.size() % 2 == 0;
}

} // namespace

std::string KeyPlacePath(std::string_view name) {
    return std::string(kCertificateFolder) + "/" + std::string(name) + ".keyref";
}

std::string KeyPlaceText(std::string_view name, const std::optional<TokenKey>& key) {
    std::string text = "# Where the key of " + DisplayPath(CertificatePath(name)) +
                       " lives, kept by Sealbright.\n";
    if (!key) {
        return text + "key = file\n";
    }
    text += "key = token\ntoken = " + key->token + "\nobject = " + key->object +
            "\nid = " + key->id + "\n";
    if (!key->module.empty()) {
        text += "module = " + key->module + "\n";
    }
    return text;
}

std::optional<TokenKey> ParseKeyPlace(std::string_view text, std::string_view shown) {
    const auto malformed = [&](const std::string& why) {
        return ReadError(ReadProblem::Malformed, std::string(shown) + " " + why);
    };
    std::string place;
    TokenKey key;
    for (const std::string_view raw : SplitLines(text)) {
        const std::string_view line = Trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            throw malformed("holds a line that is no \"key = value\"");
        }
        const std::string_view name = Trimmed(line.substr(0, equals));
        const std::string value(Trimmed(line.substr(equals + 1)));
        if (name == "key") {
            place = value;
        } else if (name == "token") {
            key.token = value;
        } else if (name == "object") {
            key.object = value;
        } else if (name == "id") {
            key.id = value;
        } else if (name == "module") {
            key.module = value;
        }
    }
    if (place == "file") {
        return std::nullopt;
    }
    if (place != "token") {
        throw malformed("says neither \"key = file\" nor \"key = token\"");
    }
    if (key.token.empty() || key.object.empty()) {
        throw malformed("names no token or no object");
    }
    if (!key.id.empty() && !IsHex(key.id)) {
        throw malformed("holds an id that is not hexadecimal");
    }
    // As the options file and --pkcs11-module: the folder must not decide which library runs.
    if (!key.module.empty() && !IsModulePath(key.module)) {
        throw malformed("names the module \"" + key.module + "\", which is not an absolute path");
    }
    return key;
}

std::optional<TokenKey> ReadKeyPlace(std::string_view name) {
    const std::string path = KeyPlacePath(name);
    const std::string shown = DisplayPath(path);
    std::string text;
    try {
        text = ReadRegularFile(path, kLargestKeyPlace, shown);
    } catch (const ReadError& error) {
        if (error.Problem() == ReadProblem::Missing) {
            return std::nullopt;
        }
        throw;
    }
    return ParseKeyPlace(text, shown);
}

std::string TokenUri(std::string_view token) {
    return "pkcs11:token=" + Encoded(token);
}

std::string TokenKeyUri(const TokenKey& key) {
    std::string uri = TokenUri(key.token) + ";object=" + Encoded(key.object);
    if (!key.id.empty()) {
        uri += ";id=";
        for (std::size_t i = 0; i + 1 < key.id.size(); i += 2) {
            uri += "%" + key.id.substr(i, 2);
        }
    }
    return uri + ";type=private";
}

std::string KeyPlaceName(const std::optional<TokenKey>& key) {
    return key ? "token:" + key->token : "file";
}

} // namespace sealbright
