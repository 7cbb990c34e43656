/*
 * Learns a root certificate's identity with the OpenSSL program. One x509 run prints the subject
 * and issuer in RFC 2253 form, the SHA-256 fingerprint and two extensions, and these are parsed
 * from its text. A second run, verify, checks the self-signature. Nickname and Slug build names
 * for trust stores from the common name and the first 16 fingerprint digits.
 */
#include "RootIdentity.h"

#include "OpenSSLProgram.h"
#include "RunAndCapture.h"

namespace sealbright {
namespace {

// The text after `prefix` up to the end of its line, or the rest of the output on the last line.
// For example, "subject=CN=A\nissuer=CN=B" with prefix "issuer=" gives "CN=B". A missing line
// gives the empty text.
std::string LineValue(std::string_view output, std::string_view prefix) {
    std::size_t start = output.find(prefix);
    // Only at the start of a line: "issuer=" must not match inside another line's value.
    while (start != std::string_view::npos && start != 0 && output[start - 1] != '\n') {
        start = output.find(prefix, start + 1);
    }
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = output.find('\n', start);
    return std::string(output.substr(
        start + prefix.size(), end == std::string_view::npos ? end : end - start - prefix.size()));
}

} // namespace

// Uses the upper-case fingerprint digits as stored; an empty common name becomes "unnamed root".
std::string RootIdentity::Nickname() const {
    // certutil reads "token:nickname" in a nickname: no colon may stand in it.
    std::string shown = commonName.empty() ? std::string("unnamed root") : commonName;
    for (char& c : shown) {
        if (c == ':') {
            c = '-';
        }
    }
    return "Sealbright - " + shown + " (" + fingerprint.substr(0, 16) + ")";
}

// A run of other characters becomes one "-", written only between kept characters, so leading and
// trailing ones vanish. Bytes outside ASCII count as other characters. For example, "Lab  Root!"
// gives "sealbright-lab-root-" followed by the lowered digits.
std::string RootIdentity::Slug() const {
    std::string slug = "sealbright-";
    bool gap = false;
    std::size_t letters = 0;
    for (const char c : commonName) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            gap = letters > 0;
            continue;
        }
        // The cap is checked before adding, so at most 40 letters and digits are kept, plus the
        // "-" between them.
        if (letters == 40) {
            break;
        }
        if (gap) {
            slug.push_back('-');
            gap = false;
        }
        slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        ++letters;
    }
    if (letters > 0) {
        slug.push_back('-');
    }
    for (const char c : fingerprint.substr(0, 16)) {
        slug.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return slug;
}

// Walks the comma-separated components and returns the first that starts with "CN=". A backslash
// keeps the next character as it is, so in "O=Lab\, Inc,CN=Lab Root" the escaped comma does not
// split, and the result is "Lab Root".
std::string CommonNameOf(std::string_view name) {
    std::size_t i = 0;
    while (i < name.size()) {
        const bool isCommonName = name.substr(i).starts_with("CN=");
        std::string value;
        std::size_t j = i + (isCommonName ? 3 : 0);
        for (; j < name.size() && name[j] != ','; ++j) {
            if (name[j] == '\\' && j + 1 < name.size()) {
                ++j;
            }
            value.push_back(name[j]);
        }
        if (isCommonName) {
            return value;
        }
        // Skips the comma; past the end the loop stops.
        i = j + 1;
    }
    return {};
}

std::optional<RootIdentity> ReadRootIdentity(const std::string& certificate,
                                             const CancelToken* cancel, std::string& problem) {
    RunOptions options;
    options.cancel = cancel;
    const RunResult result = RunAndCapture(
        {{OpenSSLProgram(), "x509", "-in", certificate, "-noout", "-subject", "-issuer", "-nameopt",
          "RFC2253", "-fingerprint", "-sha256", "-ext", "basicConstraints,nameConstraints"},
         std::nullopt},
        options);
    if (!result.Succeeded()) {
        problem = certificate + " does not read as a certificate (" + DescribeEnding(result) + ")";
        return std::nullopt;
    }
    RootIdentity root;
    root.certificate = certificate;
    // selfSigned is set only when the subject text equals the issuer text. Because of the &&,
    // verify runs only in that case, with the certificate as its sole CA file and the default
    // locations turned off, so only its own key can anchor it.
    const std::string subject = LineValue(result.output, "subject=");
    root.commonName = CommonNameOf(subject);
    // A subordinate CA may carry its issuer's name: only the signature tells.
    root.selfSigned =
        subject == LineValue(result.output, "issuer=") &&
        RunAndCapture({{OpenSSLProgram(), "verify", "-no-CApath", "-no-CAstore", "-check_ss_sig",
                        "-CAfile", certificate, certificate},
                       std::nullopt},
                      options)
            .Succeeded();
    // "sha256 Fingerprint=" in OpenSSL 3, "SHA256 Fingerprint=" before.
    constexpr std::string_view kFingerprint = " Fingerprint=";
    std::string_view fingerprintLine;
    // Takes the first " Fingerprint=" line and drops its colons, so pairs such as "AB:CD" join as
    // "ABCD".
    if (const std::size_t label = result.output.find(kFingerprint); label != std::string::npos) {
        fingerprintLine = std::string_view(result.output).substr(label + kFingerprint.size());
        fingerprintLine = fingerprintLine.substr(0, fingerprintLine.find('\n'));
    }
    for (const char c : fingerprintLine) {
        if (c != ':') {
            root.fingerprint.push_back(c);
        }
    }
    // Both are searched for anywhere in the whole output text.
    root.nameConstraints = result.output.find("Name Constraints") != std::string::npos;
    root.authority = result.output.find("CA:TRUE") != std::string::npos;
    // A run that succeeded but printed no usable fingerprint still gives nothing, with `problem`
    // set.
    if (root.fingerprint.size() != 64) {
        problem = "no SHA-256 fingerprint of " + certificate;
        return std::nullopt;
    }
    return root;
}

} // namespace sealbright
