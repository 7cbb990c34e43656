// Name constraints: the permitted entries as typed, the extension's configuration value, the
// check of a user certificate's names, and the same verdicts from OpenSSL's verifier on a chain
// made by hand with the OpenSSL program.

#include "x509/NameConstraints.h"

#include "CaseName.h"
#include "OptionsTestSupport.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "parameters/CertificateOptions.h"
#include "x509/NameConstraints.h"

#include <gtest/gtest.h>

#include <memory>

namespace sealbright::test {
namespace {

std::vector<std::string> Entries(const std::vector<PermittedSubtree>& subtrees) {
    std::vector<std::string> entries;
    for (const PermittedSubtree& subtree : subtrees) {
        entries.push_back(NameConstraintsValue({subtree}).substr(std::string("critical, ").size()));
    }
    return entries;
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const InputError& error) {
        return error.what();
    }
    return "";
}

// --- The permitted entries as typed ------------------------------------------------------------

struct EntryCase {
    const char* name;
    std::string line;
    std::string entry; // empty: refused
};

using test::PrintTo;

class PermittedEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PermittedEntryTest, GivesTheEntryOrNamesTheLine) {
    const EntryCase& c = GetParam();
    if (!c.entry.empty()) {
        EXPECT_EQ(Entries(ParsePermittedSubtrees({c.line})), std::vector<std::string>{c.entry});
    } else {
        EXPECT_EQ(ErrorOf([&] {
                      ParsePermittedSubtrees({"", c.line});
                  }),
                  "Line 2 of the name constraints is neither a DNS suffix nor an IP range such as "
                  "10.0.0.0/8: \"" +
                      c.line + "\"");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PermittedEntryTest,
    ::testing::Values(
        EntryCase{"SubdomainsOfATopLevelDomain", ".test", "permitted;DNS:.test"},
        EntryCase{"ADomainAndItsSubdomains", "example.internal", "permitted;DNS:example.internal"},
        EntryCase{"InternationalSuffix", ".B\u00fccher.test", "permitted;DNS:.xn--bcher-kva.test"},
        EntryCase{"IPv4Range", "10.0.0.0/8", "permitted;IP:10.0.0.0/255.0.0.0"},
        EntryCase{"IPv4HostBitsDropped", "192.168.1.77/23",
                  "permitted;IP:192.168.0.0/255.255.254.0"},
        EntryCase{"IPv4Host", "192.0.2.7/32", "permitted;IP:192.0.2.7/255.255.255.255"},
        EntryCase{"EveryIPv4Address", "0.0.0.0/0", "permitted;IP:0.0.0.0/0.0.0.0"},
        EntryCase{"IPv6Range", "fd00::/8", "permitted;IP:fd00::/ff00::"},
        EntryCase{"IPv6PrefixInsideAGroup", "2001:db8:ffff::/33",
                  "permitted;IP:2001:db8:8000::/ffff:ffff:8000::"},
        EntryCase{"IPv6Host", "::1/128",
                  "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        EntryCase{"AddressWithoutPrefix", "10.0.0.1", ""},
        EntryCase{"IPv4PrefixTooLong", "10.0.0.0/33", ""},
        EntryCase{"IPv6PrefixTooLong", "fd00::/129", ""},
        EntryCase{"PrefixMissing", "10.0.0.0/", ""},
        EntryCase{"PrefixAsMask", "10.0.0.0/255.0.0.0", ""},
        EntryCase{"NegativePrefix", "10.0.0.0/-8", ""}, EntryCase{"AddressMissing", "/8", ""},
        EntryCase{"Wildcard", "*.test", ""}, EntryCase{"DotAlone", ".", ""},
        EntryCase{"TwoDots", "..test", ""}, EntryCase{"BlankAfterTheDot", ". test", ""},
        EntryCase{"MailAddress", "a@b.test", ""}, EntryCase{"InnerBlank", "a b.test", ""}),
    CaseName());

TEST(NameConstraintsValue, IsCriticalWithOnePermittedEntryPerSubtree) {
    EXPECT_EQ(NameConstraintsValue(ParsePermittedSubtrees(
                  {" .test ", "", "example.internal", "10.0.0.0/8", "fd00::/8", ".test"})),
              "critical, permitted;DNS:.test, permitted;DNS:example.internal, "
              "permitted;IP:10.0.0.0/255.0.0.0, permitted;IP:fd00::/ff00::");
    EXPECT_EQ(NameConstraintsValue({}), "");
}

TEST(PermittedSubtreesFor, FollowTheChoice) {
    CertificateOptions options;
    options.SubjectAltNames = {"www.example.test", "*.apps.example.test", "192.0.2.7", "fd00::7",
                               "a@b.test"};
    options.PermittedNames = {".test"};
    EXPECT_TRUE(PermittedSubtreesFor(options).empty());

    options.Constraints = NameConstraintsChoice::UserCertificateNames;
    EXPECT_EQ(Entries(PermittedSubtreesFor(options)),
              (std::vector<std::string>{
                  "permitted;DNS:www.example.test", "permitted;DNS:.apps.example.test",
                  "permitted;IP:192.0.2.7/255.255.255.255",
                  "permitted;IP:fd00::7/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
                  "permitted;email:a@b.test"}));

    options.Constraints = NameConstraintsChoice::List;
    EXPECT_EQ(Entries(PermittedSubtreesFor(options)),
              std::vector<std::string>{"permitted;DNS:.test"});
}

TEST(PermittedSubtreesFor, RefuseAnEmptyExtension) {
    CertificateOptions options;
    options.SubjectAltNames = {"", " "};
    options.PermittedNames = {"  "};
    options.Constraints = NameConstraintsChoice::UserCertificateNames;
    EXPECT_EQ(ErrorOf([&] { PermittedSubtreesFor(options); }),
              "The name constraints are to be the names of the user certificate, but no subject "
              "alternative name is listed");
    options.Constraints = NameConstraintsChoice::List;
    EXPECT_EQ(ErrorOf([&] { PermittedSubtreesFor(options); }),
              "The list of name constraints is empty");
}

// --- The check ---------------------------------------------------------------------------------

struct CheckCase {
    const char* name;
    std::vector<PermittedSubtree> subtrees;
    AltName altName;
    bool permitted;
};

class PermittedNameTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PermittedNameTest, FollowsOpenSSLsVerifier) {
    EXPECT_EQ(IsPermitted(GetParam().subtrees, GetParam().altName), GetParam().permitted);
}

const std::vector<PermittedSubtree> kTyped =
    ParsePermittedSubtrees({".test", "example.internal", "10.0.0.0/8", "fd00::/8"});
const std::vector<PermittedSubtree> kMail = {{AltNameType::Email, "a@b.test"},
                                             {AltNameType::Email, "host.test"},
                                             {AltNameType::Email, ".domain.test"}};
AltName Dns(std::string name) {
    return {AltNameType::Dns, std::move(name)};
}
AltName Ip(std::string address) {
    return {AltNameType::Ip, std::move(address)};
}
AltName Mail(std::string address) {
    return {AltNameType::Email, std::move(address)};
}

INSTANTIATE_TEST_SUITE_P(
    Names, PermittedNameTest,
    ::testing::Values(
        CheckCase{"NoSubtreesNoRestriction", {}, Dns("www.example.com"), true},
        CheckCase{"SuffixPermitsASubdomain", kTyped, Dns("www.test"), true},
        CheckCase{"SuffixPermitsDeeperSubdomains", kTyped, Dns("a.b.test"), true},
        CheckCase{"SuffixNotTheDomainItself", kTyped, Dns("test"), false},
        CheckCase{"DomainPermitsItself", kTyped, Dns("example.internal"), true},
        CheckCase{"DomainPermitsItsSubdomains", kTyped, Dns("a.example.internal"), true},
        CheckCase{"DomainIgnoresCase", kTyped, Dns("A.EXAMPLE.Internal"), true},
        CheckCase{"DomainOnLabelBoundariesOnly", kTyped, Dns("badexample.internal"), false},
        CheckCase{"WildcardBelowTheDomain", kTyped, Dns("*.example.internal"), true},
        CheckCase{"OtherDomain", kTyped, Dns("www.example.com"), false},
        CheckCase{"IPv4InsideTheRange", kTyped, Ip("10.255.0.1"), true},
        CheckCase{"IPv4OutsideTheRange", kTyped, Ip("11.0.0.1"), false},
        CheckCase{"IPv6InsideTheRange", kTyped, Ip("fd12::1"), true},
        CheckCase{"IPv6OutsideTheRange", kTyped, Ip("fe80::1"), false},
        CheckCase{"MappedIPv4IsNoIPv4", kTyped, Ip("::ffff:10.0.0.1"), false},
        CheckCase{"MailWithoutMailSubtrees", kTyped, Mail("anyone@example.com"), true},
        CheckCase{"AddressWithoutAddressSubtrees", kMail, Ip("192.0.2.1"), true},
        CheckCase{"Mailbox", kMail, Mail("a@b.test"), true},
        CheckCase{"MailboxDomainIgnoresCase", kMail, Mail("a@B.TEST"), true},
        CheckCase{"MailboxLocalPartWithCase", kMail, Mail("A@b.test"), false},
        CheckCase{"MailboxOtherLocalPart", kMail, Mail("c@b.test"), false},
        CheckCase{"MailHostPermitsEveryMailbox", kMail, Mail("anyone@host.test"), true},
        CheckCase{"MailHostNotItsSubdomains", kMail, Mail("anyone@sub.host.test"), false},
        CheckCase{"MailDomainPermitsItsSubdomains", kMail, Mail("x@mail.domain.test"), true},
        CheckCase{"MailDomainNotItself", kMail, Mail("x@domain.test"), false},
        CheckCase{"NoMailAddressAtAll", kMail, Mail("not a mail address"), false}),
    CaseName());

TEST(NamesUnderConstraints, AddTheSubjectsMailAndACommonNameThatLooksLikeADnsName) {
    const std::vector<AltName> address = {Ip("10.0.0.1")};
    EXPECT_EQ(NamesUnderConstraints(address, "host_1.example.com", "x@y.test"),
              (std::vector<AltName>{Ip("10.0.0.1"), Mail("x@y.test"), Dns("host_1.example.com")}));
    // Beside a DNS name the common name is not held against the constraints.
    EXPECT_EQ(NamesUnderConstraints({Dns("a.test")}, "b.example.com", ""),
              std::vector<AltName>{Dns("a.test")});
    for (const char* notDns : {"localhost", "Sealbright Leaf", "*.example.com", "-a.example.com",
                               "a-.example.com", "a..example.com", "b\u00fccher.example"}) {
        EXPECT_EQ(NamesUnderConstraints(address, notDns, ""), address) << notDns;
    }
}

TEST(RequirePermitted, NamesTheFirstNameOutside) {
    EXPECT_EQ(ErrorOf([] {
                  RequirePermitted(kTyped, {Dns("www.test"), Ip("11.0.0.1"), Dns("x.example")});
              }),
              "11.0.0.1 is outside the sub CA's name constraints");
    EXPECT_EQ(ErrorOf([] { RequirePermitted(kTyped, {Dns("www.test"), Ip("10.0.0.1")}); }), "");
}

TEST(NameConstraintsValue, ExcludesEveryAddressBesideDnsSuffixesAlone) {
    const auto value = [](const std::vector<std::string>& lines) {
        const NameSubtrees subtrees = SubCASubtrees(ParsePermittedSubtrees(lines));
        return NameConstraintsValue(subtrees.permitted, subtrees.excluded);
    };
    EXPECT_EQ(value({".lab.test", "example.internal"}),
              "critical, permitted;DNS:.lab.test, permitted;DNS:example.internal, "
              "excluded;IP:0.0.0.0/0.0.0.0, excluded;IP:0:0:0:0:0:0:0:0/0:0:0:0:0:0:0:0");
    // Addresses listed, or addresses alone: nothing excluded (an excluded DNS name would make
    // GnuTLS refuse every certificate with a common name).
    EXPECT_EQ(value({".lab.test", "10.0.0.0/8"}),
              "critical, permitted;DNS:.lab.test, permitted;IP:10.0.0.0/255.0.0.0");
    EXPECT_EQ(value({"10.0.0.0/8"}), "critical, permitted;IP:10.0.0.0/255.0.0.0");
}

// --- Sealbright's own check before it signs ----------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<std::string> permitted; // as typed; the sub CA's extension as Sealbright makes it
    std::vector<AltName> subjectAltNames;
    std::string commonName;
    std::string emailAddress;
    std::string refusal; // empty: signed
};

class ConstraintsRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ConstraintsRefusalTest, FollowsTheStrictestVerifier) {
    const RefusalCase& c = GetParam();
    const NameSubtrees subtrees = SubCASubtrees(ParsePermittedSubtrees(c.permitted));
    EXPECT_EQ(ConstraintsRefusal(subtrees, {c.subjectAltNames, c.commonName, c.emailAddress})
                  .value_or(""),
              c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConstraintsRefusalTest,
    ::testing::Values(
        RefusalCase{"HostInside", {".lab.test"}, {Dns("www.lab.test")}, "www.lab.test", "", ""},
        RefusalCase{"AddressBesideAHost",
                    {".lab.test"},
                    {Dns("www.lab.test"), Ip("8.8.8.8")},
                    "www.lab.test",
                    "",
                    "8.8.8.8 is outside the sub CA's name constraints"},
        RefusalCase{"IPv6BelowSuffixes",
                    {".lab.test"},
                    {Dns("www.lab.test"), Ip("::1")},
                    "www.lab.test",
                    "",
                    "::1 is outside the sub CA's name constraints"},
        RefusalCase{"HostBelowAddresses",
                    {"10.0.0.0/8"},
                    {Dns("www.google.com")},
                    "www.google.com",
                    "",
                    "www.google.com is outside the sub CA's name constraints: they permit IP "
                    "addresses alone, and verifiers let a name of a kind they do not list pass "
                    "unchecked"},
        // No mail client takes a certificate without the emailProtection purpose.
        RefusalCase{"MailBelowSuffixes",
                    {".lab.test"},
                    {Dns("www.lab.test"), Mail("admin@example.org")},
                    "www.lab.test",
                    "admin@example.org",
                    ""},
        RefusalCase{"AddressInside", {"10.0.0.0/8"}, {Ip("10.0.0.5")}, "10.0.0.5", "", ""},
        RefusalCase{
            "AddressWithAPlainCommonName", {"10.0.0.0/8"}, {Ip("10.0.0.5")}, "Lab Printer", "", ""},
        RefusalCase{"HostCommonNameBelowAddresses",
                    {"10.0.0.0/8"},
                    {Ip("10.0.0.5")},
                    "www.lab.test",
                    "",
                    "The common name \"www.lab.test\" is a host name, and the sub CA's name "
                    "constraints permit IP addresses alone: a client that takes the common name "
                    "for the host's name would meet no constraint"},
        RefusalCase{"CommonNameInside", {".lab.test"}, {}, "www.lab.test", "", ""},
        RefusalCase{"CommonNameOfOneLabel",
                    {".lab.test"},
                    {},
                    "x",
                    "",
                    "The common name \"x\" is outside the sub CA's name constraints, and the "
                    "certificate has no DNS name: GnuTLS and NSS then hold the common name "
                    "against them and refuse it"},
        RefusalCase{"CommonNameNoHostName",
                    {".lab.test"},
                    {},
                    "CA:TRUE",
                    "",
                    "The common name \"CA:TRUE\" is not a host name, and the certificate has no "
                    "DNS name: GnuTLS and NSS then hold the common name against the sub CA's "
                    "name constraints and refuse it"},
        RefusalCase{"PlainCommonNameBesideAnAddress",
                    {".lab.test", "10.0.0.0/8"},
                    {Ip("10.0.0.5")},
                    "Lab Printer",
                    "",
                    "The common name \"Lab Printer\" is not a host name, and the certificate has "
                    "no DNS name: GnuTLS and NSS then hold the common name against the sub CA's "
                    "name constraints and refuse it"},
        RefusalCase{"PlainCommonNameBesideAHost",
                    {".lab.test"},
                    {Dns("www.lab.test")},
                    "Lab Server",
                    "",
                    ""}),
    CaseName());

// --- OpenSSL's verifier on a chain made by hand ------------------------------------------------

// The options of the two sub CAs of the chain: "typed" with a list, "names" with the names of
// the user certificate.
CertificateOptions SubCAOptions(const std::string& subCA) {
    CertificateOptions options;
    if (subCA == "typed") {
        options.Constraints = NameConstraintsChoice::List;
        options.PermittedNames = {".test", "example.internal", "10.0.0.0/8", "fd00::/8"};
    } else {
        options.Constraints = NameConstraintsChoice::UserCertificateNames;
        options.SubjectAltNames = {"mail.example.internal", "*.apps.example.internal", "192.0.2.7",
                                   "a@b.test"};
    }
    return options;
}

// A root, and the two sub CAs below it, made with the OpenSSL program alone; the sub CAs carry
// the nameConstraints line of their options.
class ConstrainedChain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<ScopedWorkingFolder>(false);
        // The runner points OpenSSL at ./openssl.cfg; requests need a subject section there.
        WriteFile("openssl.cfg", "[req]\n"
                                 "distinguished_name = subject\n"
                                 "[subject]\n");
        WriteFile("root.cfg", "[root]\n"
                              "basicConstraints = critical, CA:true\n"
                              "keyUsage = critical, keyCertSign, cRLSign\n"
                              "subjectKeyIdentifier = hash\n");
        MakeKey("root");
        OpenSSLOutput({"req", "-new", "-x509", "-key", "root.key", "-subj", "/CN=Hand Root",
                       "-days", "2", "-config", "root.cfg", "-extensions", "root", "-out",
                       "root.crt"});
        for (const char* subCA : {"typed", "names"}) {
            MakeSubCA(subCA, PermittedSubtreesFor(SubCAOptions(subCA)));
        }
        MakeKey("leaf");
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static void MakeKey(const std::string& name) {
        OpenSSLOutput({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                       name + ".key"});
    }

    static void MakeSubCA(const std::string& name, const std::vector<PermittedSubtree>& subtrees) {
        MakeKey(name);
        OpenSSLOutput({"req", "-new", "-key", name + ".key", "-subj", "/CN=Hand Sub CA " + name,
                       "-out", name + ".csr"});
        WriteFile(name + ".cfg", "[sub]\n"
                                 "basicConstraints = critical, CA:true, pathlen:0\n"
                                 "keyUsage = critical, keyCertSign, cRLSign, digitalSignature\n"
                                 "subjectKeyIdentifier = hash\n"
                                 "authorityKeyIdentifier = keyid:always\n"
                                 "nameConstraints = " +
                                     NameConstraintsValue(subtrees) + "\n");
        OpenSSLOutput({"x509", "-req", "-in", name + ".csr", "-CA", "root.crt", "-CAkey",
                       "root.key", "-set_serial", "2", "-days", "2", "-extfile", name + ".cfg",
                       "-extensions", "sub", "-out", name + ".crt"});
    }

    static std::unique_ptr<ScopedWorkingFolder> folder_;
};
std::unique_ptr<ScopedWorkingFolder> ConstrainedChain::folder_;

TEST_F(ConstrainedChain, OpenSSLTakesTheValueAsWritten) {
    const std::string text =
        OpenSSLOutput({"x509", "-in", "typed.crt", "-noout", "-ext", "nameConstraints"});
    EXPECT_EQ(text, "X509v3 Name Constraints: critical\n"
                    "    Permitted:\n"
                    "      DNS:.test\n"
                    "      DNS:example.internal\n"
                    "      IP:10.0.0.0/255.0.0.0\n"
                    "      IP:FD00:0:0:0:0:0:0:0/FF00:0:0:0:0:0:0:0\n");
}

TEST_F(ConstrainedChain, OpenSSLTakesEveryFormOfEntry) {
    MakeSubCA("forms", ParsePermittedSubtrees({".b\u00fccher.test", "0.0.0.0/0", "::/0",
                                               "2001:db8:ffff::/33", "192.0.2.7/32"}));
    const std::string text =
        OpenSSLOutput({"x509", "-in", "forms.crt", "-noout", "-ext", "nameConstraints"});
    EXPECT_EQ(text, "X509v3 Name Constraints: critical\n"
                    "    Permitted:\n"
                    "      DNS:.xn--bcher-kva.test\n"
                    "      IP:0.0.0.0/0.0.0.0\n"
                    "      IP:0:0:0:0:0:0:0:0/0:0:0:0:0:0:0:0\n"
                    "      IP:2001:DB8:8000:0:0:0:0:0/FFFF:FFFF:8000:0:0:0:0:0\n"
                    "      IP:192.0.2.7/255.255.255.255\n");
}

struct LeafCase {
    const char* name;
    const char* subCA;
    std::vector<std::string> subjectAltNames;
    std::string commonName;
    std::string emailAddress;
    std::string outside; // the name outside the constraints; empty when all are inside
};

class ConstrainedLeaf : public ConstrainedChain, public ::testing::WithParamInterface<LeafCase> {};

TEST_P(ConstrainedLeaf, VerifierAndCheckAgree) {
    const LeafCase& c = GetParam();
    const std::string leaf = std::string("leaf-") + c.name;
    const std::vector<AltName> names =
        UserCertificateNames(c.subjectAltNames, c.commonName, c.emailAddress);

    std::string config = "[leaf]\n"
                         "basicConstraints = CA:false\n"
                         "keyUsage = digitalSignature\n"
                         "extendedKeyUsage = serverAuth\n"
                         "subjectKeyIdentifier = hash\n"
                         "authorityKeyIdentifier = keyid:always\n";
    if (!names.empty()) {
        config += "subjectAltName = " + SubjectAltNameValue(names) + "\n";
    }
    WriteFile(leaf + ".cfg", config);
    std::string subject = "/CN=" + c.commonName;
    if (!c.emailAddress.empty()) {
        subject += "/emailAddress=" + c.emailAddress;
    }
    OpenSSLOutput({"req", "-new", "-key", "leaf.key", "-subj", subject, "-out", leaf + ".csr"});
    OpenSSLOutput({"x509", "-req", "-in", leaf + ".csr", "-CA", std::string(c.subCA) + ".crt",
                   "-CAkey", std::string(c.subCA) + ".key", "-set_serial", "3", "-days", "1",
                   "-extfile", leaf + ".cfg", "-extensions", "leaf", "-out", leaf + ".crt"});

    const RunResult verified =
        RunOpenSSL({"verify", "-x509_strict", "-CAfile", "root.crt", "-untrusted",
                    std::string(c.subCA) + ".crt", leaf + ".crt"});
    const std::optional<std::string> outside =
        FirstNameOutside(PermittedSubtreesFor(SubCAOptions(c.subCA)),
                         NamesUnderConstraints(names, c.commonName, c.emailAddress));

    if (c.outside.empty()) {
        EXPECT_TRUE(verified.Succeeded()) << verified.output;
        EXPECT_EQ(outside, std::nullopt);
    } else {
        EXPECT_FALSE(verified.Succeeded()) << verified.output;
        EXPECT_NE(verified.output.find("permitted subtree violation"), std::string::npos)
            << verified.output;
        EXPECT_EQ(outside, std::optional<std::string>(c.outside));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Leaves, ConstrainedLeaf,
    ::testing::Values(
        LeafCase{"EveryKindInside",
                 "typed",
                 {"www.test", "example.internal", "a.example.internal", "10.1.2.3", "fd00::5"},
                 "Sealbright Leaf",
                 "",
                 ""},
        LeafCase{"CommonNameInside", "typed", {"10.0.0.1"}, "www.test", "", ""},
        LeafCase{"HostOutside",
                 "typed",
                 {"www.test", "www.example.com"},
                 "Sealbright Leaf",
                 "",
                 "www.example.com"},
        LeafCase{
            "CommonNameOutside", "typed", {"www.test"}, "host.example.com", "", "host.example.com"},
        LeafCase{"SuffixNotTheDomainItself", "typed", {"test"}, "Sealbright Leaf", "", "test"},
        LeafCase{"NotOnALabelBoundary",
                 "typed",
                 {"badexample.internal"},
                 "Sealbright Leaf",
                 "",
                 "badexample.internal"},
        LeafCase{
            "IPv4Outside", "typed", {"www.test", "11.0.0.1"}, "Sealbright Leaf", "", "11.0.0.1"},
        LeafCase{"IPv6Outside", "typed", {"fe80::1"}, "Sealbright Leaf", "", "fe80::1"},
        LeafCase{"MappedIPv4Outside",
                 "typed",
                 {"::ffff:10.0.0.1"},
                 "Sealbright Leaf",
                 "",
                 "::ffff:10.0.0.1"},
        LeafCase{"MailUnconstrained",
                 "typed",
                 {"www.test", "anyone@example.com"},
                 "Sealbright Leaf",
                 "someone@example.org",
                 ""},
        LeafCase{"CommonNameOfTheVerifierChecked",
                 "typed",
                 {"10.0.0.1"},
                 "host_1.example.com",
                 "",
                 "host_1.example.com"},
        LeafCase{"CommonNameOfTheVerifierBesideADnsName",
                 "typed",
                 {"www.test"},
                 "host_1.example.com",
                 "",
                 ""},
        LeafCase{"NamesInside",
                 "names",
                 {"mail.example.internal", "x.apps.example.internal", "192.0.2.7", "a@b.test"},
                 "Sealbright Leaf",
                 "a@b.test",
                 ""},
        LeafCase{"SubdomainOfAListedName",
                 "names",
                 {"sub.mail.example.internal"},
                 "Sealbright Leaf",
                 "",
                 ""},
        LeafCase{"WildcardsParentOutside",
                 "names",
                 {"apps.example.internal"},
                 "Sealbright Leaf",
                 "",
                 "apps.example.internal"},
        LeafCase{"OtherMailbox",
                 "names",
                 {"mail.example.internal", "b@b.test"},
                 "Sealbright Leaf",
                 "",
                 "b@b.test"},
        LeafCase{"MailboxWithOtherCase", "names", {"A@b.test"}, "Sealbright Leaf", "", "A@b.test"},
        LeafCase{"SubjectMailOutside",
                 "names",
                 {"mail.example.internal"},
                 "Sealbright Leaf",
                 "x@example.com",
                 "x@example.com"},
        LeafCase{"OtherAddress", "names", {"192.0.2.8"}, "Sealbright Leaf", "", "192.0.2.8"}),
    CaseName());

} // namespace
} // namespace sealbright::test
