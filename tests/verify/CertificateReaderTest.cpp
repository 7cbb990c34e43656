// The reader on libcrypto: certificates crafted here with the OpenSSL program, whose subjects
// hold what a search of the printed text would take for a field; each fact held against what
// `openssl x509` prints for that field alone; keys and requests; files that are no regular file.

#include "x509/CertificateReader.h"

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TestChains.h"
#include "TestSupport.h"
#include "base/ReadError.h"
#include "operations/ChainOperations.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// Writes a fresh P-256 EC private key to `file` with the real OpenSSL program; MakeSelfSigned puts
// it beside its certificate under the certificate's name with ".key" added.
void MakeP256Key(const std::string& file) {
    RealOpenSSLOutput(
        {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", file});
}

// A self-signed certificate of `subject` (the -subj form, UTF-8) with `extensions`.
void MakeSelfSigned(const std::string& file, const std::string& subject,
                    const std::string& extensions) {
    // The empty [dn] section lets -subj alone give the name, and section [x] holds the extensions
    // that "-extensions x" applies; every call overwrites crafted.cnf in the working folder.
    WriteFile("crafted.cnf", "[req]\ndistinguished_name = dn\n[dn]\n[x]\n" + extensions);
    // The key keeps the certificate's name plus ".key", which is why the key test below opens
    // "root.crt.key".
    MakeP256Key(file + ".key");
    // -utf8 makes OpenSSL take the -subj text as UTF-8 rather than as Latin-1 bytes, which the
    // Utf8 case needs.
    RealOpenSSLOutput({"req", "-new", "-x509", "-utf8", "-config", "crafted.cnf", "-extensions",
                       "x", "-key", file + ".key", "-subj", subject, "-days", "30", "-out", file});
}

// Keeps only the hex digits, upper-cased, so "ab:CD:01\n" gives "ABCD01"; any label must be cut
// off first, since letters a to f in it would be kept too.
std::string Hex(std::string text) {
    std::string hex;
    for (const char c : text) {
        // The casts to unsigned char keep UTF-8 bytes above 0x7F out of the negative range, where
        // std::isxdigit and std::toupper are undefined.
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            hex.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return hex;
}

// What `openssl x509 -noout -ext NAME` prints of the extension: its value lines, trimmed and
// joined by ", "; and whether it says "critical".
struct PrintedExtension {
    std::string value;
    bool critical = false;
};
// Runs "openssl x509 -ext" for one extension; the first line, such as "X509v3 Key Usage:
// critical", is the heading, and every later non-empty line, with its leading spaces cut, joins
// the value.
std::optional<PrintedExtension> Printed(const std::string& file, const std::string& name) {
    const std::string text = RealOpenSSLOutput({"x509", "-in", file, "-noout", "-ext", name});
    // OpenSSL says "No extensions" or prints nothing when the certificate lacks that extension,
    // and either gives nullopt.
    if (text.find("No extensions") != std::string::npos || text.empty()) {
        return std::nullopt;
    }
    PrintedExtension printed;
    std::size_t start = 0;
    bool heading = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        // On a line of spaces only, find_first_not_of gives npos and erase(0, npos) empties it, so
        // the check below skips blank lines.
        line.erase(0, line.find_first_not_of(' '));
        if (heading) {
            printed.critical = line.ends_with("critical");
            heading = false;
        } else if (!line.empty()) {
            // A value with nested lines flattens into one string; the heading "Permitted:" and the
            // line "DNS:.test" give "Permitted:, DNS:.test".
            printed.value += (printed.value.empty() ? "" : ", ") + line;
        }
        // After the last line `end` is the text's size, so `start` passes it and the loop stops
        // even without a final newline.
        start = end + 1;
    }
    return printed;
}

// `parts` is taken by value, so sorting for anyOrder leaves the caller's vector as it was; two
// lists of the same entries in different orders then join to the same text.
std::string Joined(std::vector<std::string> parts, bool anyOrder = false) {
    if (anyOrder) {
        std::sort(parts.begin(), parts.end());
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// Every fact against what the OpenSSL program prints of that field alone.
void ExpectSameAsOpenSSL(const std::string& file) {
    // The function runs for several certificates, so every failure carries the file it came from.
    SCOPED_TRACE(file);
    const CertificateFacts facts = ReadCertificate(file);
    // Each call asks OpenSSL for the named options alone, so the printout holds that field only
    // and no subject text can pass for another field.
    const auto field = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = {"x509", "-in", file, "-noout"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RealOpenSSLOutput(arguments);
    };
    // RFC2253 reverses the order, so "/O=Name Constraints/CN=Lab Root" prints as "CN=Lab
    // Root,O=Name Constraints"; with -esc_msb off, UTF-8 bytes print as they are, as subject.text
    // must hold them.
    EXPECT_EQ(field({"-subject", "-nameopt", "RFC2253,-esc_msb"}),
              "subject=" + facts.subject.text + "\n");
    EXPECT_EQ(field({"-issuer", "-nameopt", "RFC2253,-esc_msb"}),
              "issuer=" + facts.issuer.text + "\n");
    // OpenSSL prints the serial as upper-case hex without "0x", such as "serial=1234", so
    // serialHex must take that form.
    EXPECT_EQ(field({"-serial"}), "serial=" + facts.serialHex + "\n");
    EXPECT_EQ(field({"-startdate"}), "notBefore=" + TimeText(facts.notBefore) + "\n");
    EXPECT_EQ(field({"-enddate"}), "notAfter=" + TimeText(facts.notAfter) + "\n");
    // The printed line is "sha256 Fingerprint=AB:CD:..."; it is cut after '=' because "sha256"
    // holds hex digits that Hex would keep.
    const std::string fingerprint = field({"-fingerprint", "-sha256"});
    EXPECT_EQ(Hex(fingerprint.substr(fingerprint.find('=') + 1)), facts.fingerprint);

    const auto subjectKey = Printed(file, "subjectKeyIdentifier");
    // Both key identifiers compare as upper-case hex without colons, and as nullopt on both sides
    // when the extension is missing.
    EXPECT_EQ(subjectKey ? std::optional(Hex(subjectKey->value)) : std::nullopt,
              facts.subjectKeyIdentifier);
    const auto authorityKey = Printed(file, "authorityKeyIdentifier");
    EXPECT_EQ(authorityKey ? std::optional(Hex(authorityKey->value)) : std::nullopt,
              facts.authorityKeyIdentifier);

    const auto constraints = Printed(file, "basicConstraints");
    // ASSERT returns at once on a mismatch, so basicConstraints is only dereferenced when the
    // facts hold it.
    ASSERT_EQ(constraints.has_value(), facts.basicConstraints.has_value());
    if (constraints) {
        // Built the way OpenSSL prints it: a CA with path length 0 gives "CA:TRUE, pathlen:0".
        std::string expected = facts.basicConstraints->ca ? "CA:TRUE" : "CA:FALSE";
        if (facts.basicConstraints->pathLength) {
            expected += ", pathlen:" + std::to_string(*facts.basicConstraints->pathLength);
        }
        EXPECT_EQ(constraints->value, expected);
        EXPECT_EQ(constraints->critical, facts.basicConstraints->critical);
    }

    // The names are indexed by bit number in OpenSSL's printing order, so entry n must name the
    // KeyUsage whose value is n.
    static const char* const kUsageNames[] = {
        "Digital Signature", "Non Repudiation", "Key Encipherment",
        "Data Encipherment", "Key Agreement",   "Certificate Sign",
        "CRL Sign",          "Encipher Only",   "Decipher Only"};
    const auto usage = Printed(file, "keyUsage");
    ASSERT_EQ(usage.has_value(), facts.keyUsage.has_value());
    if (usage) {
        std::vector<std::string> names;
        for (unsigned bit = 0; bit < 9; ++bit) {
            if (facts.keyUsage->Has(static_cast<KeyUsage>(bit))) {
                names.emplace_back(kUsageNames[bit]);
            }
        }
        // Digital signature and key encipherment, for example, give "Digital Signature, Key
        // Encipherment", in bit order.
        EXPECT_EQ(usage->value, Joined(names));
        EXPECT_EQ(usage->critical, facts.keyUsage->critical);
    }

    // Only the two TLS purposes have names here; any other OID in the facts makes at() throw
    // std::out_of_range and fails the test.
    static const std::map<std::string, std::string> kPurposeNames = {
        {std::string(kServerAuthOid), "TLS Web Server Authentication"},
        {std::string(kClientAuthOid), "TLS Web Client Authentication"}};
    const auto purposes = Printed(file, "extendedKeyUsage");
    ASSERT_EQ(purposes.has_value(), facts.extendedKeyUsage.has_value());
    if (purposes) {
        std::vector<std::string> names;
        for (const std::string& oid : facts.extendedKeyUsage->purposes) {
            names.push_back(kPurposeNames.at(oid));
        }
        EXPECT_EQ(purposes->value, Joined(names));
    }

    const auto names = Printed(file, "subjectAltName");
    ASSERT_EQ(names.has_value(), facts.subjectAltNames.has_value());
    if (names) {
        std::vector<std::string> entries;
        for (const std::string& dns : facts.subjectAltNames->dns) {
            entries.push_back("DNS:" + dns);
        }
        for (const std::string& ip : facts.subjectAltNames->ip) {
            entries.push_back("IP Address:" + ip);
        }
        for (const std::string& email : facts.subjectAltNames->email) {
            entries.push_back("email:" + email);
        }
        std::vector<std::string> printed;
        // Splits the printed value at ", ": the `<=` lets an empty value still give one empty
        // entry, and after the last entry `at` becomes size + 2 and ends the loop.
        for (std::size_t at = 0; at <= names->value.size();) {
            const std::size_t end = std::min(names->value.find(", ", at), names->value.size());
            printed.push_back(names->value.substr(at, end - at));
            at = end + 2;
        }
        // The facts keep the names by kind; the certificate, in the order they were given.
        EXPECT_EQ(Joined(printed, true), Joined(entries, true));
    }
    const auto subtrees = Printed(file, "nameConstraints");
    ASSERT_EQ(subtrees.has_value(), facts.nameConstraints.has_value());
    if (subtrees) {
        std::vector<std::string> entries;
        for (const std::string& dns : facts.nameConstraints->permitted.dns) {
            entries.push_back("DNS:" + dns);
        }
        for (const std::string& ip : facts.nameConstraints->permitted.ip) {
            entries.push_back("IP:" + ip);
        }
        std::vector<std::string> printed;
        const std::string value = subtrees->value.substr(std::string("Permitted:, ").size());
        for (std::size_t at = 0; at <= value.size();) {
            const std::size_t end = std::min(value.find(", ", at), value.size());
            printed.push_back(value.substr(at, end - at));
            at = end + 2;
        }
        EXPECT_EQ(Joined(printed, true), Joined(entries, true));
    }

    // The key size appears only in the full -text, as "Public-Key: (2048 bit)"; Ed25519 prints a
    // heading without bits.
    const std::string text = field({"-text"});
    if (facts.key.type == PublicKeyType::Ed25519) {
        EXPECT_NE(text.find("ED25519 Public-Key:"), std::string::npos);
    } else {
        EXPECT_NE(text.find("Public-Key: (" + std::to_string(facts.key.bits) + " bit)"),
                  std::string::npos);
    }
    if (facts.key.type == PublicKeyType::Ec) {
        // For P-256 OpenSSL prints "NIST CURVE: P-256", so the curve fact must hold the NIST name.
        EXPECT_NE(text.find("NIST CURVE: " + facts.key.curve), std::string::npos);
    }
}

// ---- Crafted subjects ---------------------------------------------------------------------

struct CraftedCase {
    const char* name;
    std::string subject; // for -subj
    std::string extensions;
    // The common name as the reader must give it, after the -subj escapes are undone.
    std::string commonName; // what the facts give
    bool ca = false;
    bool nameConstraints = false;
};

class CraftedSubjects : public testing::TestWithParam<CraftedCase> {
protected:
    ScopedWorkingFolder folder_;
};

// The extensions of an authority: critical CA:true with no path length, key usage for signing
// certificates and CRLs, and a subject key identifier hashed from the key.
constexpr const char* kAuthority = "basicConstraints = critical, CA:true\n"
                                   "keyUsage = critical, keyCertSign, cRLSign\n"
                                   "subjectKeyIdentifier = hash\n";

TEST_P(CraftedSubjects, GiveTheFactsOfTheExtensionsAlone) {
    const CraftedCase& c = GetParam();
    // The fingerprint of another root, as a subject may quote it.
    MakeSelfSigned("other.crt", "/CN=Other Root", kAuthority);
    // The crafted certificate's fingerprint must differ from this one even when its locality
    // quotes it after "Fingerprint=".
    const std::string other = ReadCertificate("other.crt").fingerprint;
    std::string subject = c.subject;
    if (const std::size_t at = subject.find("<fingerprint>"); at != std::string::npos) {
        // 13 is the length of "<fingerprint>".
        subject.replace(at, 13, other);
    }
    MakeSelfSigned("crafted.crt", subject, c.extensions);

    const CertificateFacts facts = ReadCertificate("crafted.crt");
    EXPECT_EQ(facts.subject.CommonName(), c.commonName);
    EXPECT_EQ(facts.IsCA(), c.ca);
    EXPECT_EQ(facts.nameConstraints.has_value(), c.nameConstraints);
    EXPECT_NE(facts.fingerprint, other);
    // "req -x509" signs each crafted certificate with its own key, so every case is self-signed.
    EXPECT_TRUE(facts.selfSigned);
    ExpectSameAsOpenSSL("crafted.crt");
}

// Each subject holds text that a search of the printed text would take for a field; -subj undoes
// the backslash escapes, so "#x\/y = z" gives the common name "#x/y = z".
INSTANTIATE_TEST_SUITE_P(
    Reader, CraftedSubjects,
    testing::Values(
        CraftedCase{"CATrueInTheCommonName", "/CN=CA:TRUE leaf",
                    "basicConstraints = CA:FALSE\nkeyUsage = digitalSignature\n", "CA:TRUE leaf"},
        CraftedCase{"NameConstraintsInTheOrganisation", "/O=Name Constraints/CN=Lab Root",
                    kAuthority, "Lab Root", true},
        CraftedCase{"FingerprintInTheLocality", "/L=Fingerprint=<fingerprint>/CN=Quoting Root",
                    kAuthority, "Quoting Root", true},
        CraftedCase{"ExtensionTextInTheUnit",
                    "/OU=X509v3 Basic Constraints: critical CA:TRUE, pathlen:0/CN=unit",
                    "basicConstraints = CA:FALSE\n", "unit"},
        CraftedCase{"EscapedCharacters", "/O=a\\,b\\+c\"d<e>;f\\\\g/CN=#x\\/y = z", kAuthority,
                    "#x/y = z", true},
        CraftedCase{"Utf8", "/O=Stra\u00dfe/CN=M\u00fcller Wurzel \u00fc", kAuthority,
                    "M\u00fcller Wurzel \u00fc", true},
        CraftedCase{"ConstrainedRoot", "/CN=Constrained",
                    std::string(kAuthority) + "nameConstraints = critical, permitted;DNS:.test, "
                                              "permitted;IP:10.0.0.0/255.0.0.0\n",
                    "Constrained", true, true}),
    CaseName());

// ---- The operations' own certificates ---------------------------------------------------

TEST(ReaderAgainstOpenSSL, TheChainsOfTheOperations) {
    // Each key type gets a fresh folder, and the three names of different kinds plus the permitted
    // names make every extension check of ExpectSameAsOpenSSL run.
    for (const KeyType type : {KeyType::Rsa, KeyType::EcdsaP256, KeyType::Ed25519}) {
        const ScopedWorkingFolder folder;
        CertParameters parameters = DefaultChainParameters();
        parameters.Options.Key = type;
        parameters.Options.SubjectAltNames = {"localhost", "127.0.0.1", "ca@example.test"};
        parameters.Options.Purpose = CertificatePurpose::TlsServerAndClient;
        parameters.Options.Constraints = NameConstraintsChoice::List;
        parameters.Options.PermittedNames = {"localhost", "127.0.0.0/8", "example.test"};
        MakeChainWithOperations(parameters);
        for (const char* file : {"Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt"}) {
            ExpectSameAsOpenSSL(file);
        }
        const CertificateFacts root = ReadCertificate("Certs/CA.crt");
        const CertificateFacts sub = ReadCertificate("Certs/sub_CA.crt");
        const CertificateFacts user = ReadCertificate("Certs/User.crt");
        EXPECT_TRUE(root.selfSigned && root.MaySignCertificates());
        // The operations give the authorities different subjects, so the sub CA is neither
        // self-issued nor self-signed.
        EXPECT_FALSE(sub.selfIssued || sub.selfSigned);
        EXPECT_TRUE(IsSignedBy(sub, root) && IsSignedBy(user, sub));
        // Signatures are checked in one direction only: the user by the sub CA, never by the root,
        // and the root never by the sub CA.
        EXPECT_FALSE(IsSignedBy(user, root) || IsSignedBy(root, sub));
        EXPECT_EQ(sub.basicConstraints->pathLength, std::optional<long>(0));
    }
}

// ---- Keys and requests --------------------------------------------------------------------

TEST(PrivateKeys, OpenWithTheirPasswordInMemoryAndBelongToTheirCertificate) {
    const ScopedWorkingFolder folder;
    MakeSelfSigned("root.crt", "/CN=Key Test", kAuthority);
    MakeSelfSigned("other.crt", "/CN=Other", kAuthority);
    // Writes the root's key again, encrypted with AES-256 under the password "s3cret".
    RealOpenSSLOutput({"pkey", "-in", "root.crt.key", "-aes256", "-passout", "pass:s3cret", "-out",
                       "encrypted.key"});
    const CertificateFacts root = ReadCertificate("root.crt");

    // An empty password opens an unencrypted key; Belongs holds only for the key of that
    // certificate.
    EXPECT_TRUE(OpenPrivateKey("root.crt.key", "").Belongs(root));
    EXPECT_FALSE(OpenPrivateKey("other.crt.key", "").Belongs(root));
    EXPECT_EQ(OpenPrivateKey("encrypted.key", "s3cret").PublicKey(), root.key);
    // Returns the error's problem and message; when the key opens, {Missing, "opened"} matches no
    // expected pair, so the check fails.
    const auto problem = [](const std::string& file, const std::string& password) {
        try {
            OpenPrivateKey(file, password);
        } catch (const ReadError& error) {
            return std::pair{error.Problem(), std::string(error.what())};
        }
        return std::pair{ReadProblem::Missing, std::string("opened")};
    };
    EXPECT_EQ(problem("encrypted.key", ""),
              std::pair(ReadProblem::NeedsPassword,
                        std::string("encrypted.key is encrypted: it needs its password")));
    EXPECT_EQ(problem("encrypted.key", "wrong"),
              std::pair(ReadProblem::WrongPassword,
                        std::string("encrypted.key cannot be read with this password")));
    // A certificate file offered as a key is refused as NotThatKind rather than as a bad password.
    EXPECT_EQ(
        problem("root.crt", ""),
        std::pair(ReadProblem::NotThatKind, std::string("root.crt does not hold a private key")));
}

TEST(Requests, VerifyByTheirOwnSignature) {
    const ScopedWorkingFolder folder;
    // Section [x], named by -reqexts, puts the DNS name into the request; the empty [dn] section
    // leaves the name to -subj.
    WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n[x]\n"
                             "subjectAltName = DNS:device.test\n");
    MakeP256Key("device.key");
    // The request is written as DER, so ReadRequest is tested on DER input.
    RealOpenSSLOutput({"req", "-new", "-key", "device.key", "-subj", "/CN=device.test", "-reqexts",
                       "x", "-outform", "DER", "-out", "device.csr"});
    const RequestFacts request = ReadRequest("device.csr");
    EXPECT_TRUE(request.signatureValid);
    EXPECT_EQ(request.subject.CommonName(), "device.test");
    EXPECT_EQ(request.key, OpenPrivateKey("device.key", "").PublicKey());
    ASSERT_TRUE(request.subjectAltNames);
    EXPECT_EQ(request.subjectAltNames->dns, std::vector<std::string>{"device.test"});

    // A byte of the signature changed: the request no longer verifies.
    std::string bytes = ReadFile("device.csr");
    // A DER request ends with its signature bit string, so flipping the last byte's low bit
    // changes only the signature and the file still parses.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    WriteFile("tampered.csr", bytes);
    EXPECT_FALSE(ReadRequest("tampered.csr").signatureValid);
}

// ---- What is no regular file of a sane size --------------------------------------------------

struct FileCase {
    const char* name;
    // Builds Certs/User.crt in the test's working folder before the read.
    void (*make)();
    ReadProblem problem;
    std::string message;
};

class UnreadableFiles : public testing::TestWithParam<FileCase> {
protected:
    ScopedWorkingFolder folder_;
};

TEST_P(UnreadableFiles, AreRefusedAtOnceNamingTheFile) {
    GetParam().make();
    // A FIFO without a writer would block an open; finishing within two seconds shows the reader
    // refused it without waiting.
    const auto start = std::chrono::steady_clock::now();
    try {
        // The path is read with "./", yet every message names "Certs/User.crt", so the reader
        // names the file without that prefix.
        ReadCertificate("./Certs/User.crt");
        ADD_FAILURE() << "read";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.Problem(), GetParam().problem);
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(
    Reader, UnreadableFiles,
    testing::Values(
        FileCase{"Fifo", [] { ASSERT_EQ(::mkfifo("Certs/User.crt", 0600), 0); },
                 ReadProblem::NotRegular, "Certs/User.crt is not a regular file"},
        FileCase{"Folder", [] { fs::create_directory("Certs/User.crt"); }, ReadProblem::NotRegular,
                 "Certs/User.crt is a folder, not a regular file"},
        FileCase{"Link",
                 [] {
                     MakeSelfSigned("target.crt", "/CN=Target", kAuthority);
                     // The link target is a valid certificate, so only the link itself can cause
                     // the refusal.
                     fs::create_symlink("../target.crt", "Certs/User.crt");
                 },
                 ReadProblem::NotRegular,
                 "Certs/User.crt is a link: Sealbright reads only a regular file there"},
        FileCase{"FiftyMegabytes",
                 [] {
                     WriteFile("Certs/User.crt", "");
                     // 50 × 1024 × 1024 = 52428800 bytes of zeros, over the limit of 1048576
                     // bytes, which the message reports.
                     fs::resize_file("Certs/User.crt", 50 * 1024 * 1024);
                 },
                 ReadProblem::TooLarge,
                 "Certs/User.crt is too large (52428800 bytes, at most 1048576 are read)"},
        FileCase{"Missing", [] {}, ReadProblem::Missing, "Certs/User.crt was not found"},
        FileCase{"NoCertificate", [] { WriteFile("Certs/User.crt", "-----BEGIN nothing\n"); },
                 ReadProblem::NotThatKind, "Certs/User.crt does not hold a certificate"}),
    CaseName());

TEST(Reader, TakesDerAndBundles) {
    const ScopedWorkingFolder folder;
    MakeSelfSigned("a.crt", "/CN=A", kAuthority);
    MakeSelfSigned("b.crt", "/CN=B", kAuthority);
    RealOpenSSLOutput({"x509", "-in", "a.crt", "-outform", "DER", "-out", "a.der"});
    WriteFile("bundle.pem", ReadFile("a.crt") + ReadFile("b.crt"));
    // DER and PEM of one certificate give the same fingerprint.
    EXPECT_EQ(ReadCertificate("a.der").fingerprint, ReadCertificate("a.crt").fingerprint);
    const std::vector<CertificateFacts> bundle = ReadCertificates("bundle.pem");
    ASSERT_EQ(bundle.size(), 2u);
    EXPECT_EQ(bundle[1].subject.CommonName(), "B");
    // ReadCertificates keeps a bundle's order, and ReadCertificate takes its first certificate.
    EXPECT_EQ(ReadCertificate("bundle.pem").subject.CommonName(), "A");
}

} // namespace
} // namespace sealbright::test
