/*
 * Makes throwaway certificates by running the openssl command, and builds a sandbox holding every
 * trust store the trust tests touch. MakeRoot adds the authority extensions to a MakeSelfSigned
 * call, and MakeServerCertificate signs a new key's request with such a root, using the
 * "<root>.key" file left beside it. The TrustStoresFolder constructor writes two Firefox
 * profiles.ini files, a system store built by update-ca-certificates under Prefix(), and a Java
 * keystore when keytool exists. It records their places in the TrustLocations that Locations()
 * returns.
 */
#include "TrustTestSupport.h"

#include "RealOpenSSL.h"
#include "base/SystemPrograms.h"
#include "process/RunAndCapture.h"

#include <gtest/gtest.h>

namespace sealbright::test {

namespace fs = std::filesystem;

void MakeSelfSigned(const std::string& subject, const std::string& file,
                    const std::vector<std::string>& extensions) {
    std::vector<std::string> arguments = {"req",     "-x509",       "-newkey", "rsa:2048", "-nodes",
                                          "-keyout", file + ".key", "-utf8",   "-subj",    subject,
                                          "-days",   "30",          "-out",    file};
    for (const std::string& extension : extensions) {
        arguments.insert(arguments.end(), {"-addext", extension});
    }
    RealOpenSSLOutput(arguments);
}

void MakeRoot(const std::string& commonName, const std::string& file,
              const std::vector<std::string>& extensions) {
    // The authority extensions come first and the caller's values follow, so MakeRoot("Lab Root",
    // "root.crt", {"subjectKeyIdentifier=hash"}) passes three -addext values with subject
    // "/O=Lab/CN=Lab Root".
    std::vector<std::string> all = {"basicConstraints=critical,CA:TRUE",
                                    "keyUsage=critical,keyCertSign,cRLSign"};
    all.insert(all.end(), extensions.begin(), extensions.end());
    MakeSelfSigned("/O=Lab/CN=" + commonName, file, all);
}

void MakeServerCertificate(const std::string& commonName, const std::string& rootFile,
                           const std::string& file) {
    RealOpenSSLOutput({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", file + ".key",
                       "-subj", "/CN=" + commonName, "-out", file + ".csr"});
    WriteFile(file + ".ext", "subjectAltName = DNS:" + commonName +
                                 "\nextendedKeyUsage = serverAuth\nbasicConstraints = CA:FALSE\n");
    // The root's key is taken from "<rootFile>.key", where MakeSelfSigned puts it; -CAcreateserial
    // lets a root that has signed nothing yet sign.
    RealOpenSSLOutput({"x509", "-req", "-in", file + ".csr", "-CA", rootFile, "-CAkey",
                       rootFile + ".key", "-CAcreateserial", "-days", "30", "-extfile",
                       file + ".ext", "-out", file});
}

RootIdentity ReadRoot(const std::string& file) {
    std::string problem;
    const std::optional<RootIdentity> root = ReadRootIdentity(file, problem);
    EXPECT_TRUE(root) << problem;
    // A failed read marks the test failed but does not stop it; the caller then gets a default
    // RootIdentity.
    return root.value_or(RootIdentity{});
}

TrustStoresFolder::TrustStoresFolder() {
    // What "req" needs of a configuration (the tooling's children read ./openssl.cfg).
    WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
    locations_.home = Home().string();
    locations_.systemPrefix = Prefix().string();
    locations_.systemHelper = SEALBRIGHT_TRUST_HELPER_PROGRAM;
    locations_.javaKeystore = (Path() / "java/cacerts").string();

    // The profile folder exists before the profiles.ini that names it; its relative Path matches
    // Profile().
    fs::create_directories(Profile());
    WriteFile(Home() / ".mozilla/firefox/profiles.ini",
              "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\n"
              "IsRelative=1\nPath=abcd1234.default-release\nDefault=1\n");
    // The snap's profiles.ini names SnapProfile() by absolute path (IsRelative=0), a folder
    // outside the snap's home tree.
    fs::create_directories(SnapProfile());
    fs::create_directories(Home() / "snap/firefox/common/.mozilla/firefox");
    WriteFile(Home() / "snap/firefox/common/.mozilla/firefox/profiles.ini",
              "[Profile0]\nName=default\nIsRelative=0\nPath=" + SnapProfile().string() + "\n");

    // The system store trusts one other authority, as a machine's store trusts the public ones.
    MakeRoot("Other Authority", "other.crt");
    // ca-certificates.conf lists the certificate by its path below --certsdir, and each folder the
    // tool uses is redirected under Prefix(), so the bundle is written at Bundle().
    fs::create_directories(Prefix() / "usr/share/ca-certificates/other");
    fs::copy_file("other.crt", Prefix() / "usr/share/ca-certificates/other/Other_Authority.crt");
    fs::create_directories(Prefix() / "etc/ssl/certs");
    WriteFile(Prefix() / "etc/ca-certificates.conf", "other/Other_Authority.crt\n");
    fs::create_directories(Prefix() / "etc/ca-certificates/update.d");
    fs::create_directories(Prefix() / "usr/local/share/ca-certificates");
    const RunResult updated =
        RunAndCapture({{FindProgram("update-ca-certificates", {"/usr/sbin", "/sbin"}),
                        "--certsconf", (Prefix() / "etc/ca-certificates.conf").string(),
                        "--certsdir", (Prefix() / "usr/share/ca-certificates").string(),
                        "--localcertsdir", (Prefix() / "usr/local/share/ca-certificates").string(),
                        "--etccertsdir", (Prefix() / "etc/ssl/certs").string(), "--hooksdir",
                        (Prefix() / "etc/ca-certificates/update.d").string()},
                       std::nullopt});
    EXPECT_TRUE(updated.Succeeded()) << DescribeEnding(updated) << updated.output;

    keytool_ = FindProgram("keytool");
    // Without keytool no keystore is made, and Keytool() stays empty for tests to check.
    if (!keytool_.empty()) {
        fs::create_directories(Path() / "java");
        // A new keystore asks for its password twice.
        const RunResult made =
            RunAndCapture({{keytool_, "-importcert", "-noprompt", "-keystore",
                            locations_.javaKeystore, "-alias", "other", "-file", "other.crt"},
                           locations_.javaPassword + "\n" + locations_.javaPassword + "\n"});
        EXPECT_TRUE(made.Succeeded()) << DescribeEnding(made) << made.output;
    }
}

// Must stay in step with the Path line of the profiles.ini the constructor writes.
fs::path TrustStoresFolder::Profile() const {
    return Home() / ".mozilla/firefox/abcd1234.default-release";
}

fs::path TrustStoresFolder::SnapProfile() const {
    return Path() / "snap-profile";
}

} // namespace sealbright::test
