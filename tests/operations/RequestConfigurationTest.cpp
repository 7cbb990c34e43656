// The request configuration "openssl.cfg": its exact bytes, how subject values are protected
// from OpenSSL's configuration syntax, and the errors of writing it.

#include "openssl/RequestConfiguration.h"

#include "CaseName.h"
#include "IsolatedChild.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/FileError.h"
#include "base/InputError.h"
#include "openssl/RequestConfiguration.h"
#include "parameters/CertificatePaths.h"
#include "storage/Staging.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright::test {
namespace {

// Writes "openssl.cfg" the way an operation does: a new file put in place.
void WriteConfiguration(const CertParameters& parameters, RequestVariant variant) {
    // The text is built first and then staged with ReplaceNow. Commit puts it in place. Exceptions
    // from any step reach the caller, where the tests below catch them.
    const std::string text = RequestConfigurationText(parameters, variant);
    Staging staging;
    staging.ReplaceNow(kRequestConfigurationFile, text);
    staging.Commit();
}

using test::PrintTo;

// These five fixed lines open the file in every variant.
const std::string kHeader = "[req]\n"
                            "distinguished_name = req_distinguished_name\n"
                            "req_extensions = v3_req\n"
                            "prompt = no\n"
                            "[req_distinguished_name]\n";
// Every subject line, in the order C, ST, L, O, OU, CN, emailAddress, with the values
// TestParameters sets.
const std::string kAllSubjectLines = "C = DE\n"
                                     "ST = Bavaria\n"
                                     "L = Munich\n"
                                     "O = Sealbright Test\n"
                                     "OU = Testing\n"
                                     "CN = Sealbright Test Root\n"
                                     "emailAddress = ca@example.test\n";
// Root extensions for a key that can also encipher. kSigningRootExtensions below differs from
// these only in keyUsage.
const std::string kRootExtensions =
    "[v3_req]\n"
    "keyUsage = keyEncipherment, dataEncipherment, digitalSignature, cRLSign, keyCertSign\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid:always,issuer\n"
    "basicConstraints = critical, CA:true\n";
// The subordinate variant leaves [v3_req] empty and puts its constraints in [v3_sub_ca], with
// pathlen:0.
const std::string kSubordinateExtensions = "[v3_req]\n"
                                           "[v3_sub_ca]\n"
                                           "basicConstraints = critical, CA:true, pathlen:0\n"
                                           "keyUsage = critical, keyCertSign, cRLSign, "
                                           "digitalSignature\n"
                                           "subjectKeyIdentifier = hash\n"
                                           "authorityKeyIdentifier = keyid:always\n";
// The user variant leaves [v3_req] empty too. A subjectAltName line may follow its last line, as
// the alternative-name cases show.
const std::string kUserExtensions = "[v3_req]\n"
                                    "[v3_user]\n"
                                    "basicConstraints = CA:false\n"
                                    "keyUsage = digitalSignature, keyEncipherment\n"
                                    "extendedKeyUsage = serverAuth\n"
                                    "subjectKeyIdentifier = hash\n"
                                    "authorityKeyIdentifier = keyid:always\n";

// Clears the six other subject fields. The cases show that an empty field produces no line, so
// only the CN line remains.
CertParameters OnlyCommonName(const std::string& commonName) {
    CertParameters parameters = TestParameters();
    parameters.Country.clear();
    parameters.State.clear();
    parameters.Location.clear();
    parameters.Organisation.clear();
    parameters.OrganisationalUnit.clear();
    parameters.EmailAddress.clear();
    parameters.CommonName = commonName;
    return parameters;
}

struct FileCase {
    const char* name;
    CertParameters parameters;
    RequestVariant variant;
    std::string expected;
};

class RequestConfigurationFile : public testing::TestWithParam<FileCase> {};

// An existing file of any content is replaced entirely by exactly these bytes.
TEST_P(RequestConfigurationFile, HoldsExactlyTheseBytes) {
    const FileCase& c = GetParam();
    ScopedWorkingFolder folder;
    // The existing file is padded with 5000 '#' characters and an old section, so any kept tail or
    // merged content would show in the comparison.
    WriteFile("openssl.cfg", std::string(5000, '#') + "\n[old]\nkey = value\n");

    WriteConfiguration(c.parameters, c.variant);

    EXPECT_EQ(ReadFile("openssl.cfg"), c.expected);
}

CertParameters WithBlanksOnlyOrganisation() {
    CertParameters parameters = TestParameters();
    parameters.Organisation = "   ";
    return parameters;
}

CertParameters RootOfKeyType(KeyType type) {
    CertParameters parameters = OnlyCommonName("Root");
    parameters.Options.Key = type;
    return parameters;
}

// A key that only signs gets no keyEncipherment or dataEncipherment (RFC 8813 3, RFC 8410 5).
const std::string kSigningRootExtensions = "[v3_req]\n"
                                           "keyUsage = digitalSignature, keyCertSign, cRLSign\n"
                                           "extendedKeyUsage = serverAuth\n"
                                           "subjectKeyIdentifier = hash\n"
                                           "authorityKeyIdentifier = keyid:always,issuer\n"
                                           "basicConstraints = critical, CA:true\n";

// A host name as CN plus a mail address, so both a DNS and an email entry are expected in
// subjectAltName.
CertParameters UserWithHostName() {
    CertParameters parameters = OnlyCommonName("localhost");
    parameters.EmailAddress = "admin@example.test";
    return parameters;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RequestConfigurationFile,
    testing::Values(
        FileCase{"RootEveryField", TestParameters(), RequestVariant::Root,
                 kHeader + kAllSubjectLines + kRootExtensions},
        FileCase{"SubordinateEveryField", TestParameters(), RequestVariant::SubordinateCA,
                 kHeader + kAllSubjectLines + kSubordinateExtensions},
        // The five header lines, the common name and "[v3_req]", then the signing section.
        FileCase{"SubordinateOnlyCommonName", OnlyCommonName("Sub CA"),
                 RequestVariant::SubordinateCA, kHeader + "CN = Sub CA\n" + kSubordinateExtensions},
        FileCase{"RootOnlyCommonName", OnlyCommonName("Root"), RequestVariant::Root,
                 kHeader + "CN = Root\n" + kRootExtensions},
        FileCase{"EcdsaRoot", RootOfKeyType(KeyType::EcdsaP256), RequestVariant::Root,
                 kHeader + "CN = Root\n" + kSigningRootExtensions},
        FileCase{"Ed25519Root", RootOfKeyType(KeyType::Ed25519), RequestVariant::Root,
                 kHeader + "CN = Root\n" + kSigningRootExtensions},
        FileCase{"UserWithoutAlternativeName", OnlyCommonName("Jane Doe"),
                 RequestVariant::UserCertificate, kHeader + "CN = Jane Doe\n" + kUserExtensions},
        FileCase{"UserWithHostNameAndMail", UserWithHostName(), RequestVariant::UserCertificate,
                 kHeader + "CN = localhost\nemailAddress = admin@example.test\n" + kUserExtensions +
                     "subjectAltName = DNS:localhost, email:admin@example.test\n"},
        // Blanks alone are a value: quoted, because OpenSSL drops blanks at either end.
        FileCase{"BlanksOnlyField", WithBlanksOnlyOrganisation(), RequestVariant::Root,
                 kHeader +
                     "C = DE\nST = Bavaria\nL = Munich\nO = \"   \"\nOU = Testing\n"
                     "CN = Sealbright Test Root\nemailAddress = ca@example.test\n" +
                     kRootExtensions}),
    CaseName());

// written is the exact text that must follow "CN = " in the file.
struct ValueCase {
    const char* name;
    std::string value;
    std::string written; // as it stands behind "CN = "
};

class SubjectValue : public testing::TestWithParam<ValueCase> {};

// Each value is written as shown, and OpenSSL reads it back from the file exactly as typed.
TEST_P(SubjectValue, ReadsBackThroughOpenSSLAsTyped) {
    const ValueCase& c = GetParam();
    ScopedWorkingFolder folder;
    CertParameters parameters = OnlyCommonName(c.value);

    WriteConfiguration(parameters, RequestVariant::SubordinateCA);

    // The file check comes first, so a quoting mistake is reported as a byte difference before
    // OpenSSL parses anything.
    EXPECT_EQ(ReadFile("openssl.cfg"),
              kHeader + "CN = " + c.written + "\n" + kSubordinateExtensions);
    // This key is made only so that a request can be created.
    RealOpenSSLOutput({"genrsa", "-out", "Certs/k.key", "1024"});
    // -utf8 makes req take the subject values as UTF-8, so non-ASCII bytes survive into the
    // request.
    RealOpenSSLOutput({"req", "-new", "-key", "Certs/k.key", "-out", "Certs/r.csr", "-utf8"});
    // These name options print each part of the subject on its own line, unescaped and with short
    // names. The printed CN must then equal the typed value exactly.
    EXPECT_EQ(RealOpenSSLOutput({"req", "-in", "Certs/r.csr", "-noout", "-subject", "-nameopt",
                                 "sep_multiline,utf8,-esc_msb,sname"}),
              "subject=\n    CN=" + c.value + "\n");
}

// From these cases: values with backquotes, '#', '$', quotes, backslashes or blanks at either end
// are wrapped in double quotes, and '"' and '\' inside are escaped with a backslash. For example,
// a\b is written "a\\b". Shell characters such as & ; | * % ( ) = ! stay bare.
INSTANTIATE_TEST_SUITE_P(
    Characters, SubjectValue,
    testing::Values(
        ValueCase{"PlainTextStaysUnquoted", "Sealbright Test", "Sealbright Test"},
        ValueCase{"ShellCharactersStayUnquoted", "a&b;c|d*%f% (g)=h!", "a&b;c|d*%f% (g)=h!"},
        ValueCase{"Backquotes", "`id`", "\"`id`\""},
        ValueCase{"Umlaut", "M\xC3\xBCller", "M\xC3\xBCller"},
        ValueCase{"Hash", "Team #1", "\"Team #1\""}, ValueCase{"Dollar", "$HOME", "\"$HOME\""},
        ValueCase{"DollarBraces", "${ENV::HOME}", "\"${ENV::HOME}\""},
        ValueCase{"DoubleQuotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
        ValueCase{"SingleQuote", "it's", "\"it's\""}, ValueCase{"Backslash", "a\\b", "\"a\\\\b\""},
        ValueCase{"TrailingBackslash", "a\\", "\"a\\\\\""},
        ValueCase{"LeadingBlanks", "  lead", "\"  lead\""},
        ValueCase{"TrailingBlank", "trail ", "\"trail \""},
        ValueCase{"OnlyBlanks", "   ", "\"   \""},
        ValueCase{"Mixed", " M\xC3\xBCller & \"Co\" #2 $x ",
                  "\" M\xC3\xBCller & \\\"Co\\\" #2 $x \""}),
    CaseName());

// A line break would end the value's line and let the rest inject configuration lines.
TEST(RequestConfigurationValues, LineBreakInAnyFieldIsRefusedBeforeWriting) {
    // A pointer-to-member array lets one loop put a line break into each of the seven subject
    // fields.
    std::string CertParameters::*const fields[] = {&CertParameters::Country,
                                                   &CertParameters::State,
                                                   &CertParameters::Location,
                                                   &CertParameters::Organisation,
                                                   &CertParameters::OrganisationalUnit,
                                                   &CertParameters::CommonName,
                                                   &CertParameters::EmailAddress};
    ScopedWorkingFolder folder;
    // This content must remain byte for byte after every refusal in the loop.
    WriteFile("openssl.cfg", "old content\n");
    for (const auto field : fields) {
        for (const char* lineBreak : {"\n", "\r"}) {
            CertParameters parameters = TestParameters();
            // Each value has the shape of an injected section: "x", a line break, then "[v3_req]".
            parameters.*field = "x" + std::string(lineBreak) + "[v3_req]";
            SCOPED_TRACE(parameters.*field);
            // Reaching ADD_FAILURE means the write went through. The InputError that is expected
            // instead must mention "line break".
            try {
                WriteConfiguration(parameters, RequestVariant::Root);
                ADD_FAILURE() << "a line break was written";
            } catch (const InputError& error) {
                EXPECT_NE(std::string(error.what()).find("line break"), std::string::npos)
                    << error.what();
            }
            EXPECT_EQ(ReadFile("openssl.cfg"), "old content\n");
        }
    }
}

// Turns a FileError into "FileError <errno>: <message>" so it can be compared as text. Any other
// exception, InputError included, passes through to the caller.
std::string WriteAndReport() {
    try {
        WriteConfiguration(TestParameters(), RequestVariant::Root);
        return "written";
    } catch (const FileError& error) {
        return "FileError " + std::to_string(error.Errno()) + ": " + error.what();
    }
}

TEST(RequestConfigurationFileErrors, ReadOnlyFileIsAccessDenied) {
    ScopedWorkingFolder folder;
    WriteFile("openssl.cfg", "kept\n");
    // The folder and file go to the unprivileged user first, so the refusal comes from the 0444
    // mode and not from ownership; the superuser would ignore the mode bits.
    HandToUnprivilegedUser(folder.Path().c_str());
    HandToUnprivilegedUser("openssl.cfg");
    std::filesystem::permissions("openssl.cfg", static_cast<std::filesystem::perms>(0444));

    // 13 is the errno EACCES.
    EXPECT_EQ(RunUnprivileged(WriteAndReport), "FileError 13: File access denied");
    EXPECT_EQ(ReadFile("openssl.cfg"), "kept\n");
}

TEST(RequestConfigurationFileErrors, UnwritableFolderIsAccessDenied) {
    ScopedWorkingFolder folder;
    // With the folder at 0555 no new file can be created in it, so nothing named openssl.cfg
    // appears.
    std::filesystem::permissions(folder.Path(), static_cast<std::filesystem::perms>(0555));

    EXPECT_EQ(RunUnprivileged(WriteAndReport), "FileError 13: File access denied");
    EXPECT_FALSE(std::filesystem::exists("openssl.cfg"));
}

// A write that fails after the open (here a device that is always full) is reported too.
// The file is replaced, never written through: a link, a FIFO or a folder in its place is
// refused, and what it leads to stays as it was.
TEST(RequestConfigurationFileErrors, WhatIsNotARegularFileIsRefused) {
    ScopedWorkingFolder folder;
    WriteFile("target.cfg", "the link's target\n");
    for (const char* kind : {"link", "fifo", "folder"}) {
        SCOPED_TRACE(kind);
        // remove_all removes the entry the previous iteration left, including a link itself,
        // without touching the link's target.
        std::filesystem::remove_all("openssl.cfg");
        // The comparison goes through std::string so that the characters are compared and not the
        // pointers.
        if (kind == std::string("link")) {
            std::filesystem::create_symlink("target.cfg", "openssl.cfg");
        } else if (kind == std::string("fifo")) {
            ASSERT_EQ(::mkfifo("openssl.cfg", 0600), 0);
        } else {
            std::filesystem::create_directory("openssl.cfg");
        }
        try {
            // WriteAndReport catches only FileError, so the InputError for a file that is not
            // regular reaches the catch below.
            WriteAndReport();
            ADD_FAILURE() << "written";
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), "openssl.cfg is not a regular file");
        }
        // The link's target must be unchanged after every kind.
        EXPECT_EQ(ReadFile("target.cfg"), "the link's target\n");
    }
}

TEST(RequestConfigurationFileErrors, RemovedWorkingFolderIsFileNotFound) {
    ScopedWorkingFolder folder;
    std::filesystem::create_directory("gone");
    // The process works inside "gone", which is then removed, so the working folder no longer
    // exists.
    std::filesystem::current_path("gone");
    // The folder is removed through the scoped folder's absolute path, because the process is
    // working inside it.
    std::filesystem::remove(folder.Path() / "gone");

    // The write into the deleted working folder fails with errno 2, ENOENT.
    EXPECT_EQ(WriteAndReport(), "FileError 2: The specified file was not found");
}

struct ErrnoCase {
    const char* name;
    int error;
    std::string message;
};

class FileErrorMessages : public testing::TestWithParam<ErrnoCase> {};

TEST_P(FileErrorMessages, FollowTheErrnoMapping) {
    // Several errno values share one message. The name errors include the file name. ENOSPC and
    // EIO read "I/O error" followed by their errno number.
    EXPECT_EQ(FileError(GetParam().error, "openssl.cfg").what(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Errno, FileErrorMessages,
    testing::Values(ErrnoCase{"ENOENT", ENOENT, "The specified file was not found"},
                    ErrnoCase{"ENAMETOOLONG", ENAMETOOLONG, "Invalid file name - openssl.cfg"},
                    ErrnoCase{"EINVAL", EINVAL, "Invalid file name - openssl.cfg"},
                    ErrnoCase{"EMFILE", EMFILE, "Too many open files"},
                    ErrnoCase{"ENFILE", ENFILE, "Too many open files"},
                    ErrnoCase{"EACCES", EACCES, "File access denied"},
                    ErrnoCase{"EPERM", EPERM, "File access denied"},
                    ErrnoCase{"EROFS", EROFS, "File access denied"},
                    ErrnoCase{"ENOSPC", ENOSPC, "I/O error 28"},
                    ErrnoCase{"EIO", EIO, "I/O error 5"}),
    CaseName());

struct AltNameCase {
    const char* name;
    std::string commonName;
    std::string emailAddress;
    std::string subjectAltName; // empty: no such line
};

class UserAlternativeName : public testing::TestWithParam<AltNameCase> {};

// Only the text after the last user extension line is checked. It must be exactly the
// subjectAltName line, or nothing at all.
TEST_P(UserAlternativeName, NamesTheHostAndAWellFormedMailAddress) {
    const AltNameCase& c = GetParam();
    CertParameters parameters = OnlyCommonName(c.commonName);
    parameters.EmailAddress = c.emailAddress;

    const std::string text = RequestConfigurationText(parameters, RequestVariant::UserCertificate);

    const std::string lastLine = "authorityKeyIdentifier = keyid:always\n";
    ASSERT_NE(text.find(lastLine), std::string::npos);
    // Searching for the last line again with find is enough here, because the assertion above
    // proved it occurs.
    const std::string rest = text.substr(text.find(lastLine) + lastLine.size());
    EXPECT_EQ(rest, c.subjectAltName.empty() ? "" : "subjectAltName = " + c.subjectAltName + "\n");
}

// The CN becomes a DNS entry (a leading wildcard is allowed) or an IP entry for IPv4 and IPv6, and
// a well-formed mail address adds an email entry. For example, "jane@@example.test" is dropped
// while DNS:host.example.test stays; an underscore, a leading blank or an inner wildcard gives no
// DNS entry.
INSTANTIATE_TEST_SUITE_P(
    CommonNamesAndMail, UserAlternativeName,
    testing::Values(AltNameCase{"HostAndMail", "localhost", "admin@example.test",
                                "DNS:localhost, email:admin@example.test"},
                    AltNameCase{"Wildcard", "*.example.test", "", "DNS:*.example.test"},
                    AltNameCase{"IPv4", "127.0.0.1", "", "IP:127.0.0.1"},
                    AltNameCase{"IPv6", "::1", "", "IP:::1"},
                    AltNameCase{"PersonWithMail", "Jane Doe", "jane.doe+tls@example.test",
                                "email:jane.doe+tls@example.test"},
                    AltNameCase{"MalformedMailIsLeftOut", "host.example.test", "jane@@example.test",
                                "DNS:host.example.test"},
                    AltNameCase{"UnderscoreIsNoHostName", "my_host.example.test", "", ""},
                    AltNameCase{"LeadingBlankIsNoHostName", " localhost", "", ""},
                    AltNameCase{"InnerWildcardIsNoHostName", "a.*.example.test", "", ""},
                    AltNameCase{"MailWithBlank", "Jane Doe", "jane doe@example.test", ""}),
    CaseName());

} // namespace
} // namespace sealbright::test
