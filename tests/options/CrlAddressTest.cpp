// The CRL address: checked before it reaches openssl.cfg, kept in the options file, and put into
// the user certificates as their crlDistributionPoints.

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "parameters/CertificateOptions.h"
#include "storage/OptionsFile.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

struct AddressCase {
    std::string name;
    std::string url;
    std::string message; // empty: accepted
};

class CrlAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(CrlAddress, IsTakenOrRefusedInWords) {
    const AddressCase& c = GetParam();
    std::string message;
    try {
        CheckCrlUrl(c.url);
    } catch (const InputError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrlAddress,
    testing::Values(
        AddressCase{"None", "", ""}, AddressCase{"Http", "http://crl.lab.test/sub_CA.crl", ""},
        AddressCase{"Https", "https://crl.lab.test:8443/ca/sub_CA.crl?x=1&y=%20", ""},
        AddressCase{"Ldap", "ldap://ldap.lab.test/cn=Sub%20CA,o=Lab?certificateRevocationList",
                    "The CRL address must not contain \",\", which OpenSSL's configuration would "
                    "take apart: write it as %2C"},
        AddressCase{"File", "file:///srv/crl/sub_CA.crl", ""},
        AddressCase{"UpperCaseScheme", "HTTP://crl.lab.test/sub_CA.crl", ""},
        AddressCase{"NoScheme", "crl.lab.test/sub_CA.crl",
                    "The CRL address must start with http://, https://, ldap:// or file://"},
        AddressCase{"OtherScheme", "ftp://crl.lab.test/sub_CA.crl",
                    "The CRL address must start with http://, https://, ldap:// or file://"},
        AddressCase{"SchemeAlone", "https://",
                    "The CRL address names no host or file after https://"},
        AddressCase{"Blank", "http://crl.lab.test/sub CA.crl",
                    "The CRL address must not contain a blank: write it as %20"},
        AddressCase{"LineBreak", "http://crl.lab.test/\nx",
                    "The CRL address must not contain a control character"},
        AddressCase{"NonAscii", "http://crl.b\u00fccher.test/sub_CA.crl",
                    "The CRL address must be ASCII: write other characters percent-encoded "
                    "(%C3%BC for \u00fc)"},
        AddressCase{"Variable", "http://crl.lab.test/$dir/sub_CA.crl",
                    "The CRL address must not contain \"$\", which OpenSSL's configuration would "
                    "take apart: write it as %24"},
        AddressCase{"Comment", "http://crl.lab.test/sub_CA.crl#top",
                    "The CRL address must not contain \"#\", which OpenSSL's configuration would "
                    "take apart: write it as %23"},
        AddressCase{"Backslash", "http://crl.lab.test\\sub_CA.crl",
                    "The CRL address must not contain \"\\\", which OpenSSL's configuration would "
                    "take apart: write it as %5C"},
        AddressCase{"Quote", "http://crl.lab.test/\"sub_CA\".crl",
                    "The CRL address must not contain \"\"\", which OpenSSL's configuration would "
                    "take apart: write it as %22"},
        AddressCase{"SecondName", "http://crl.lab.test/a.crl,URI:http://evil.test/b.crl",
                    "The CRL address must not contain \",\", which OpenSSL's configuration would "
                    "take apart: write it as %2C"}),
    CaseName());

TEST(CrlAddressFile, IsKeptAndReadBack) {
    CertificateOptions options;
    options.CrlUrl = "http://crl.lab.test/sub_CA.crl";
    const std::string text = OptionsFileText(options);
    EXPECT_NE(text.find("\ncrl-url = http://crl.lab.test/sub_CA.crl\n"), std::string::npos) << text;
    EXPECT_EQ(ParseOptionsFileText(text), options);
    EXPECT_EQ(OptionsFileText(CertificateOptions{}).find("crl-url"), std::string::npos);
    try {
        ParseOptionsFileText("[certificate]\ncrl-url = http://crl.lab.test/$x\n");
        ADD_FAILURE() << "a CRL address with \"$\" was read";
    } catch (const OptionsFileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Line 2 of sealbright.ini: The CRL address must not contain \"$\", which "
                  "OpenSSL's configuration would take apart: write it as %24");
    }
}

// The published and the OCSP address: http:// alone, since clients fetch them before they trust
// anything; the issuer's file or name goes after them, percent-encoded.
TEST(PublishedAndOcspAddress, AreHttpAloneAndNameTheIssuer) {
    const struct {
        void (*check)(std::string_view);
        std::string url;
        std::string message; // empty: accepted
    } cases[] = {
        {CheckCrlBaseUrl, "http://pki.lab.test/", ""},
        {CheckCrlBaseUrl, "", ""},
        {CheckCrlBaseUrl, "https://pki.lab.test/", "The published address must start with http://"},
        {CheckCrlBaseUrl, "http://pki.lab.test/$x",
         "The published address must not contain \"$\", which OpenSSL's configuration would "
         "take apart: write it as %24"},
        {CheckOcspUrl, "http://ocsp.lab.test:8888/", ""},
        {CheckOcspUrl, "ldap://ocsp.lab.test/", "The OCSP address must start with http://"},
        {CheckOcspUrl, "http://", "The OCSP address names no host or file after http://"},
    };
    for (const auto& c : cases) {
        std::string message;
        try {
            c.check(c.url);
        } catch (const InputError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message) << c.url;
    }
    EXPECT_EQ(AddressUnder("http://pki.lab.test/", "sub_CA.crl"), "http://pki.lab.test/sub_CA.crl");
    EXPECT_EQ(AddressUnder("http://pki.lab.test/ca", "Lab CA.crt"),
              "http://pki.lab.test/ca/Lab%20CA.crt");
    EXPECT_EQ(AddressUnder("http://ocsp.lab.test/", "B\u00fcro"), "http://ocsp.lab.test/B%C3%BCro");

    CertificateOptions options;
    options.CrlBaseUrl = "http://pki.lab.test/";
    options.OcspUrl = "http://ocsp.lab.test/";
    const std::string text = OptionsFileText(options);
    EXPECT_NE(
        text.find("\ncrl-base-url = http://pki.lab.test/\nocsp-url = http://ocsp.lab.test/\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(ParseOptionsFileText(text), options);
}

// The user certificates the sub CA signs carry it; the authorities do not.
TEST(CrlAddressCertificate, IsInTheUserCertificate) {
    ScopedWorkingFolder folder;
    CertParameters parameters = TestParameters();
    parameters.Options.Key = KeyType::EcdsaP256;
    parameters.Options.CrlUrl = "http://crl.lab.test/sub_CA.crl";
    MakeHierarchy(parameters);
    const std::string user = RealOpenSSLOutput(
        {"x509", "-in", "Certs/User.crt", "-noout", "-ext", "crlDistributionPoints"});
    EXPECT_NE(user.find("URI:http://crl.lab.test/sub_CA.crl"), std::string::npos) << user;
    const std::string sub = RealOpenSSLOutput(
        {"x509", "-in", "Certs/sub_CA.crt", "-noout", "-ext", "crlDistributionPoints"});
    EXPECT_EQ(sub.find("URI:"), std::string::npos) << sub;
}

} // namespace
} // namespace sealbright::test
