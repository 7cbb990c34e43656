#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The change of the system store that Sealbright's privileged helper (sealbright-trust-helper,
// run as root through pkexec and its own polkit action) makes, and the checks it makes before,
// as root: nothing here trusts the caller.

// Where Sealbright's roots go; update-ca-certificates reads the subfolders of
// /usr/local/share/ca-certificates.
inline constexpr const char* kSystemStoreFolder = "/usr/local/share/ca-certificates/sealbright";
// The helper's name, installed in libexec/sealbright beside the window program.
inline constexpr const char* kTrustHelperName = "sealbright-trust-helper";

struct SystemStoreRequest {
    bool install = true;  // false: remove
    std::string fileName; // "sealbright-lab-root-3f2a9c01d4e5b677.crt"
    std::string pem;      // install: the root, as the helper read it from standard input
    // Put before every path of the store (a system image being prepared, the tests); taken only
    // from a caller that is not pkexec's (PKEXEC_UID unset). Empty: the machine's own store.
    std::string prefix;
};

// Reads the helper's arguments: "install NAME" or "remove NAME", then optionally "--prefix
// PREFIX" (an absolute path). Throws std::invalid_argument with the usage's complaint; refuses
// a prefix when `fromPkexec`.
SystemStoreRequest ParseSystemStoreArguments(const std::vector<std::string>& arguments,
                                             bool fromPkexec);

// Whether `name` is a file name Sealbright gives a root there: "sealbright-", lower-case
// letters, digits and "-", then the root's 16 hexadecimal digits and ".crt".
bool IsSystemStoreFileName(std::string_view name);

// Checks the request and makes the change: for "install", the PEM must be exactly one
// certificate, of a self-signed certificate authority, whose Sealbright file name is the one
// asked for; the OpenSSL program writes it under a name update-ca-certificates skips, it is read
// back and renamed into place. For "remove", that file goes (and the folder, once empty). Then
// update-ca-certificates runs. Empty when done; otherwise why not, in words.
std::string ChangeSystemStore(const SystemStoreRequest& request);

} // namespace sealbright
