#pragma once

#include "TestSupport.h"
#include "trust/RootIdentity.h"
#include "trust/TrustStore.h"

#include <filesystem>
#include <string>

namespace sealbright::test {

// A working folder with every trust store in it, none of the machine's own: a home folder with
// a Firefox profile in the usual place and one in the snap's, a system store under a prefix that
// already trusts another authority, and a Java keystore with another entry.
class TrustStoresFolder {
public:
    TrustStoresFolder();

    TrustLocations Locations() const { return locations_; }
    const std::filesystem::path& Path() const { return folder_.Path(); }
    std::filesystem::path Home() const { return Path() / "home"; }
    std::filesystem::path Prefix() const { return Path() / "system"; }
    std::filesystem::path Bundle() const { return Prefix() / "etc/ssl/certs/ca-certificates.crt"; }
    // The two Firefox profiles' folders.
    std::filesystem::path Profile() const;
    std::filesystem::path SnapProfile() const;
    // Empty when keytool is missing; the Java keystore then does not exist.
    const std::string& Keytool() const { return keytool_; }

private:
    ScopedWorkingFolder folder_;
    TrustLocations locations_;
    std::string keytool_;
};

// A self-signed authority in `file` with its key beside it ("root.crt.key"); `extensions` are
// more "-addext" values.
void MakeRoot(const std::string& commonName, const std::string& file,
              const std::vector<std::string>& extensions = {});
// A self-signed certificate of `subject` (as -subj takes it), with exactly the "-addext"
// values `extensions`.
void MakeSelfSigned(const std::string& subject, const std::string& file,
                    const std::vector<std::string>& extensions);
// A certificate for `commonName`, a DNS name, signed by the root in `rootFile`.
void MakeServerCertificate(const std::string& commonName, const std::string& rootFile,
                           const std::string& file);
RootIdentity ReadRoot(const std::string& file);

} // namespace sealbright::test
