// The subject alternative names as typed: what each line is, the ASCII form of host names, the
// value of the user certificate's subjectAltName line, and the messages for lines that are no
// name.

#include "CaseName.h"
#include "base/InputError.h"
#include "x509/AsciiHostName.h"
#include "x509/SubjectAltName.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

// --- The ASCII form of host names --------------------------------------------------------------

struct AsciiCase {
    // A short label for the case. Each suite passes CaseName() to gtest as the generator of test
    // names.
    const char* name;
    std::string typed;
    // std::nullopt means AsciiHostName must refuse the typed name. A string is the exact result,
    // with case included.
    std::optional<std::string> ascii;
};

using test::PrintTo;

class AsciiHostNameTest : public ::testing::TestWithParam<AsciiCase> {};

// The expected value is a std::optional, so one EXPECT_EQ checks both the converted string and a
// refusal. A refusal is std::nullopt, and gtest prints either side when they differ.
TEST_P(AsciiHostNameTest, GivesTheAsciiForm) {
    EXPECT_EQ(AsciiHostName(GetParam().typed), GetParam().ascii);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AsciiHostNameTest,
    ::testing::Values(
        AsciiCase{"AsciiNameAsTyped", "LocalHost.Example", "LocalHost.Example"},
        AsciiCase{"AsciiNonsenseLeftToTheCaller", "a b..c", "a b..c"},
        AsciiCase{"UmlautLowercasedWithTheAsciiLabels", "B\u00fccher.Example",
                  "xn--bcher-kva.example"},
        AsciiCase{"LatinCapitals", "\u00c4\u00d6\u00dc.test", "xn--4ca0bs.test"},
        AsciiCase{"LatinExtendedCapitals", "\u0139\u017d.test", "xn--lfa0l.test"},
        AsciiCase{"CapitalYWithDiaeresis", "\u0178PSILON.test", "xn--psilon-oza.test"},
        AsciiCase{"VietnameseCapital", "\u1ea0BC.vn", "xn--bc-e5s.vn"},
        AsciiCase{"GreekCapitalsWithTonos",
                  "\u03a0\u0391\u03a1\u0386\u0394\u0395\u0399\u0393\u039c\u0391.test",
                  "xn--hxajbheg2az3al.test"},
        AsciiCase{"CyrillicCapitals", "\u041f\u0420\u0418\u041c\u0415\u0420.\u0420\u0424",
                  "xn--e1afmkfd.xn--p1ai"},
        AsciiCase{"CyrillicCapitalWithGrave", "\u0400.test", "xn--51a.test"},
        AsciiCase{"IdeographicFullStopSeparates", "\u4f8b\u3048\u3002\u30c6\u30b9\u30c8",
                  "xn--r8jz45g.xn--zckzah"},
        AsciiCase{"WildcardLabelKept", "*.b\u00fccher.test", "*.xn--bcher-kva.test"},
        AsciiCase{"MalformedUtf8",
                  "b\xfc"
                  "cher.test",
                  std::nullopt},
        AsciiCase{"OverlongUtf8", "\xc0\xaf.b\u00fccher.test", std::nullopt},
        AsciiCase{"NoBreakSpace", "b\u00fccher\u00a0.test", std::nullopt},
        // UTS #46 maps what browsers map: the zero-width space goes, full-width and circled
        // letters and Roman numerals become ASCII, a decomposed accent is composed, a
        // title-case digraph is lowercased, "ß" stays (non-transitional).
        AsciiCase{"ZeroWidthSpaceDropped", "b\u00fc\u200bcher.test", "xn--bcher-kva.test"},
        AsciiCase{"FullWidthLetter", "\uff41.test", "a.test"},
        AsciiCase{"CircledLetter", "\u24d0.test", "a.test"},
        AsciiCase{"RomanNumeral", "\u216b.test", "xii.test"},
        AsciiCase{"DecomposedAccent", "e\u0301.test", "xn--9ca.test"},
        AsciiCase{"TitleCaseDigraph", "\u01c5.test", "xn--d-toa.test"},
        AsciiCase{"SharpS", "Stra\u00dfe.de", "xn--strae-oqa.de"},
        // IDNA2008, as curl and GnuTLS take it, has no emoji.
        AsciiCase{"Emoji", "\U0001F600.test", std::nullopt},
        // An ASCII label that claims to be Punycode must be valid Punycode of a valid label.
        AsciiCase{"InvalidAceLabel", "xn--zz.test", std::nullopt},
        AsciiCase{"AceLabelOfADisallowedLabel", "xn--a.test", std::nullopt},
        AsciiCase{"ValidAceLabelAsTyped", "xn--bcher-kva.Test", "xn--bcher-kva.Test"},
        AsciiCase{"HyphenAtTheStartOfALabel", "-b\u00fccher.test", std::nullopt},
        AsciiCase{"HyphenAtTheEndOfALabel", "b\u00fccher-.test", std::nullopt}),
    CaseName());

// --- One typed name ----------------------------------------------------------------------------

struct LineCase {
    // A short label for the case, used as its test name through CaseName().
    const char* name;
    std::string line;
    std::string entry; // empty: no name
};

class AltNameLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(AltNameLineTest, IsTheNameItLooksLike) {
    // ParseAltName returns no value for a line that is no name. AltNameEntry turns an accepted
    // name into its prefixed form.
    const std::optional<AltName> name = ParseAltName(GetParam().line);
    // Mapping a refusal to "" lets the accepted cases and the refused ones share one comparison.
    // For that reason no accepted case may expect an empty entry.
    EXPECT_EQ(name ? AltNameEntry(*name) : "", GetParam().entry);
}

// 63 characters is the longest label accepted. The LabelTooLong case adds one more to get 64 and
// expects a refusal.
const std::string kLongestLabel(63, 'a');
// 253 characters: four labels of 63 and a dot between each, then ".a".
const std::string kLongestName =
    kLongestLabel + "." + kLongestLabel + "." + kLongestLabel + "." + std::string(61, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, AltNameLineTest,
    ::testing::Values(
        LineCase{"SingleLabel", "localhost", "DNS:localhost"},
        LineCase{"BlanksAroundIgnored", " \t*.example.test \r", "DNS:*.example.test"},
        LineCase{"CaseKeptForAscii", "WWW.Example.Test", "DNS:WWW.Example.Test"},
        LineCase{"InternationalName", "b\u00fccher.example", "DNS:xn--bcher-kva.example"},
        LineCase{"LongestLabel", kLongestLabel + ".test", "DNS:" + kLongestLabel + ".test"},
        LineCase{"LongestName", kLongestName, "DNS:" + kLongestName},
        LineCase{"IPv4", "127.0.0.1", "IP:127.0.0.1"}, LineCase{"IPv6", "::1", "IP:::1"},
        LineCase{"IPv6WithIPv4Tail", "::ffff:192.0.2.1", "IP:::ffff:192.0.2.1"},
        LineCase{"MailAddress", "a.b+c@example.test", "email:a.b+c@example.test"},
        LineCase{"MailAddressWithInternationalDomain", "a@b\u00fccher.test",
                 "email:a@xn--bcher-kva.test"},
        LineCase{"LabelTooLong", std::string(64, 'a') + ".test", ""},
        LineCase{"NameTooLong", kLongestName + "a", ""}, LineCase{"MistypedIPv4", "10.0.0.256", ""},
        LineCase{"DigitsAlone", "1234", ""}, LineCase{"IPv6WithZone", "fe80::1%eth0", ""},
        LineCase{"IPv6InBrackets", "[::1]", ""}, LineCase{"Blank", "   ", ""},
        LineCase{"InnerBlank", "a b.test", ""}, LineCase{"WildcardAlone", "*", ""},
        LineCase{"WildcardInsideALabel", "f*o.example.test", ""},
        LineCase{"WildcardNotFirst", "www.*.test", ""}, LineCase{"EmptyLabel", "example..test", ""},
        LineCase{"TrailingDot", "example.test.", ""}, LineCase{"HyphenFirst", "-a.test", ""},
        LineCase{"HyphenLast", "a-.test", ""}, LineCase{"Underscore", "a_b.test", ""},
        LineCase{"Url", "https://example.test", ""},
        LineCase{"MailWithWildcardDomain", "a@*.example.test", ""},
        LineCase{"MailWithoutLocalPart", "@example.test", ""},
        LineCase{"MailWithNonAsciiLocalPart", "j\u00fcrgen@example.test", ""}),
    CaseName());

// --- The user certificate's subjectAltName -----------------------------------------------------

struct UserCase {
    // A short label for the case, used as its test name through CaseName().
    const char* name;
    // The typed lines in order, blank ones included. Blank lines still count in the line numbers
    // that the error messages give.
    std::vector<std::string> lines;
    // The subject's common name, which the value may add as its first entry.
    std::string commonName;
    // The subject's e-mail address. It only enters the value when no lines are typed.
    std::string emailAddress;
    std::string value; // or, when `message` is set, nothing
    // When this is non-empty, the case expects UserSubjectAltName to throw an InputError with
    // exactly this text, and `value` goes unused.
    std::string message = {};
};

class UserSubjectAltNameTest : public ::testing::TestWithParam<UserCase> {};

// An empty `message` selects the value path. Any other selects the error path, where the value is
// never compared.
TEST_P(UserSubjectAltNameTest, GivesTheValueOrNamesTheLine) {
    const UserCase& c = GetParam();
    if (c.message.empty()) {
        EXPECT_EQ(UserSubjectAltName(c.lines, c.commonName, c.emailAddress), c.value);
    } else {
        try {
            UserSubjectAltName(c.lines, c.commonName, c.emailAddress);
            // This is reached only if the call returned. It is a non-fatal failure, so the
            // remaining cases still run. An exception other than InputError is not caught here,
            // and gtest reports it as a failure of this test.
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, UserSubjectAltNameTest,
    ::testing::Values(
        UserCase{"NoLinesHostName", {}, "localhost", "a@b.test", "DNS:localhost, email:a@b.test"},
        UserCase{"NoLinesAddress", {}, "::1", "", "IP:::1"},
        UserCase{"NoLinesTwoNamesInTheCommonNameGiveNone", {}, "localhost, 127.0.0.1", "", ""},
        UserCase{"NoLinesInternationalCommonNameGivesNone", {}, "b\u00fccher.test", "", ""},
        UserCase{"BlankLinesAreNoLines", {"", "  \t"}, "localhost", "", "DNS:localhost"},
        UserCase{"ListedNamesInOrder",
                 {"localhost", "127.0.0.1", "a@b.test"},
                 "Sealbright Test",
                 "",
                 "DNS:localhost, IP:127.0.0.1, email:a@b.test"},
        UserCase{"CommonNameAddedFirst",
                 {"127.0.0.1", "", "::1"},
                 "localhost",
                 "",
                 "DNS:localhost, IP:127.0.0.1, IP:::1"},
        UserCase{"CommonNameAddressAdded", {"localhost"}, "::1", "", "IP:::1, DNS:localhost"},
        UserCase{"InternationalCommonNameAddedInAsciiForm",
                 {"localhost"},
                 "b\u00fccher.test",
                 "",
                 "DNS:xn--bcher-kva.test, DNS:localhost"},
        UserCase{"CommonNameListedInOtherCase", {"LOCALHOST"}, "localhost", "", "DNS:LOCALHOST"},
        UserCase{"CommonNameListedInOtherAddressForm", {"0:0::1"}, "::1", "", "IP:0:0::1"},
        UserCase{"NameListedTwiceKeptOnce",
                 {"a.test", "A.TEST", "10.0.0.1"},
                 "Sealbright Test",
                 "",
                 "DNS:a.test, IP:10.0.0.1"},
        UserCase{"SubjectMailNotAddedToTypedNames",
                 {"a.test"},
                 "Sealbright Test",
                 "x@y.test",
                 "DNS:a.test"},
        UserCase{"LineNamedCountingBlankLines",
                 {"localhost", "", "a b"},
                 "localhost",
                 "",
                 "",
                 "Line 3 of the subject alternative names is neither a host name, an IP address "
                 "nor an e-mail address: \"a b\""},
        UserCase{"LineShownWithoutItsBlanks",
                 {"  10.0.0.256  "},
                 "localhost",
                 "",
                 "",
                 "Line 1 of the subject alternative names is neither a host name, an IP address "
                 "nor an e-mail address: \"10.0.0.256\""}),
    CaseName());

// With no names typed, the value is the one the request configuration has always written.
TEST(UserSubjectAltNameWithoutLines, IsSubjectAltNameFor) {
    // The pairs include awkward input on purpose: an invalid mail, an empty common name, bare
    // digits, a leading blank and a non-ASCII name. The test checks only that both functions agree
    // on each of them.
    const std::pair<const char*, const char*> subjects[] = {
        {"localhost", "ca@example.test"},
        {"*.example.test", ""},
        {"127.0.0.1", "bad mail"},
        {"Sealbright Test Root", ""},
        {"", "only@example.test"},
        {"1234", ""},
        {" localhost", ""},
        {"b\u00fccher.test", "a@b"},
    };
    for (const auto& [commonName, email] : subjects) {
        // The streamed text names the failing pair, because the loop alone would not show which
        // one failed.
        EXPECT_EQ(UserSubjectAltName({}, commonName, email), SubjectAltNameFor(commonName, email))
            << commonName << " / " << email;
    }
}

} // namespace
} // namespace sealbright::test
