#pragma once

#include "base/CancelToken.h"
#include "trust/RootIdentity.h"

#include <string>
#include <vector>

namespace sealbright {

// An NSS certificate database ("sql:" form) handled through certutil: the user's ~/.pki/nssdb
// and each Firefox profile are one each.
class NssStore {
public:
    explicit NssStore(std::string folder) : folder_(std::move(folder)) {}

    // certutil's path, or empty when it is not installed.
    static std::string Tool();
    // What to say when it is not: "certutil is missing (install libnss3-tools)".
    static const char* kMissingTool;

    const std::string& Folder() const { return folder_; }

    // "trusted" (listed under the root's nickname with CA trust for TLS servers), "not trusted",
    // or "failed: " and the reason.
    std::string State(const RootIdentity& root, const CancelToken* cancel) const;
    // Adds the root as a trusted CA for TLS servers ("C,,"), making the database when missing,
    // then checks that certutil lists it with that trust: "installed and verified", "already
    // trusted", or "failed: " and the reason.
    std::string Install(const std::string& certificate, const RootIdentity& root,
                        const CancelToken* cancel) const;
    // Removes what Install added, then checks that it is gone; other certificates stay:
    // "removed and verified", "not installed", or "failed: " and the reason.
    std::string Remove(const RootIdentity& root, const CancelToken* cancel) const;
    // The nicknames of the Sealbright roots in the database; `problem` is set when it cannot be
    // read.
    std::vector<std::string> SealbrightRoots(std::string& problem, const CancelToken* cancel) const;

private:
    struct Listed {
        std::string nickname;
        std::string trust;
    };
    // The database's certificates; nothing, with `problem` set, when certutil fails. A folder
    // without a database lists nothing.
    bool List(std::vector<Listed>& entries, std::string& problem, const CancelToken* cancel) const;
    bool Exists() const;
    std::string Database() const { return "sql:" + folder_; }
    std::string folder_;
};

} // namespace sealbright
