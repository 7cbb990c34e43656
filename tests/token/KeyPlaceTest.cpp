// The record of where an authority's key lives, the key's URI, and the token tool's listing as
// Sealbright reads it.

#include "token/KeyPlace.h"
#include "CaseName.h"
#include "base/ReadError.h"
#include "token/TokenChecks.h"
#include "token/TokenTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace sealbright::test {
namespace {

using test::PrintTo;

TEST(KeyPlaceTest, ReadsBackWhatItWrites) {
    const TokenKey key{"root ca", "CA", "0a1b2c3d", "/usr/lib/softhsm/libsofthsm2.so"};
    // A token label with a space and a full id and module must come back unchanged.
    EXPECT_EQ(ParseKeyPlace(KeyPlaceText("CA", key), "CA.keyref"), key);
    // An empty id and an empty module survive the round trip as empty, not as missing.
    EXPECT_EQ(ParseKeyPlace(KeyPlaceText("CA", TokenKey{"rootca", "CA", "", ""}), "CA.keyref"),
              (TokenKey{"rootca", "CA", "", ""}));
    // No key place is written as "key = file" and read back as nullopt, meaning the key lives in a
    // file.
    EXPECT_EQ(ParseKeyPlace(KeyPlaceText("CA", std::nullopt), "CA.keyref"), std::nullopt);
    // The written text names Certs/<name>.crt in a comment line above the single key line.
    EXPECT_EQ(KeyPlaceText("CA", std::nullopt),
              "# Where the key of Certs/CA.crt lives, kept by Sealbright.\nkey = file\n");
}

// One key-place text that must be refused; name labels the case.
struct UnusableCase {
    std::string name;
    std::string text;
};

class UnusableKeyPlaceTest : public testing::TestWithParam<UnusableCase> {};

// The path given to ParseKeyPlace must open the message followed by a space, so the user learns
// which file is wrong.
TEST_P(UnusableKeyPlaceTest, IsRefusedNamingTheFile) {
    try {
        ParseKeyPlace(GetParam().text, "Certs/CA.keyref");
        // FAIL is reached only when the text was accepted; any exception other than ReadError
        // escapes the catch, and gtest counts it as a failure.
        FAIL() << "read";
    } catch (const ReadError& error) {
        EXPECT_EQ(error.Problem(), ReadProblem::Malformed);
        EXPECT_TRUE(std::string(error.what()).starts_with("Certs/CA.keyref ")) << error.what();
    }
}

// Each text lacks something a token place needs: a key line, a known place, a token, an object, a
// hex id, an "=" on a line, or an absolute module path outside the folder.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnusableKeyPlaceTest,
    testing::Values(UnusableCase{"Empty", ""}, UnusableCase{"NoKeyLine", "token = rootca\n"},
                    UnusableCase{"OtherPlace", "key = cloud\n"},
                    UnusableCase{"NoToken", "key = token\nobject = CA\n"},
                    UnusableCase{"NoObject", "key = token\ntoken = rootca\n"},
                    UnusableCase{"IdNotHex", "key = token\ntoken = t\nobject = CA\nid = xyz\n"},
                    UnusableCase{"NoKeyValue", "key = token\ntoken rootca\n"},
                    // As --pkcs11-module and the options file: the folder must not decide which
                    // library is loaded.
                    UnusableCase{"ModuleNotAbsolute",
                                 "key = token\ntoken = t\nobject = CA\nmodule = libsofthsm2.so\n"},
                    UnusableCase{"ModuleInTheFolder",
                                 "key = token\ntoken = t\nobject = CA\nmodule = ./m.so\n"}),
    CaseName());

// Each character of a label outside the unreserved set is percent-encoded in lower case: "Lab
// root;1" gives "Lab%20root%3b1". The id's hex digits are taken as bytes, so "0a1b" gives
// "%0a%1b". The module never appears in the URI.
TEST(KeyPlaceTest, UriEncodesWhatIsNotUnreserved) {
    EXPECT_EQ(TokenKeyUri({"Lab root;1", "sub CA", "0a1b", ""}),
              "pkcs11:token=Lab%20root%3b1;object=sub%20CA;id=%0a%1b;type=private");
    // These are the same strings that the inventory shows as an entry's key place.
    EXPECT_EQ(KeyPlaceName(TokenKey{"rootca", "CA", "", ""}), "token:rootca");
    EXPECT_EQ(KeyPlaceName(std::nullopt), "file");
}

// The listing holds blocks opened by "Token N:", with tab-indented fields and blank lines between
// them; the second block shows that the flags line and the module path are kept whole.
TEST(TokenToolTest, ReadsTheTokensOfTheListing) {
    const std::vector<TokenListing> tokens = ParseTokenListing(
        "Token 0:\n\tURL: pkcs11:model=p11-kit-trust;token=System%20Trust\n\tLabel: System "
        "Trust\n\tType: Trust module\n\tFlags: uPIN uninitialized\n\tModule: p11-kit-trust.so\n\n"
        "\nToken 1:\n\tURL: pkcs11:token=rootca\n\tLabel: rootca\n\tType: Generic token\n"
        "\tFlags: RNG, Requires login, uPIN locked\n\tModule: /usr/lib/softhsm/libsofthsm2.so\n");
    // The ASSERT stops the test before tokens[1] is read when fewer than two tokens come back.
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].label, "rootca");
    EXPECT_EQ(tokens[1].flags, "RNG, Requires login, uPIN locked");
    EXPECT_EQ(tokens[1].module, "/usr/lib/softhsm/libsofthsm2.so");
}

// What the checks make of the tool's words, for what SoftHSM2 never says: a locked PIN, the
// last try.
struct WordsCase {
    // name labels the case.
    std::string name;
    // The tokens that the listing is taken to show.
    std::vector<TokenListing> tokens;
    // The tool's output from the login attempt, read only when the token was found.
    std::string loginOutput;
    // The expected message; empty when nothing is wrong.
    std::string message;
};

class TokenWordsTest : public testing::TestWithParam<WordsCase> {};

// Presence is checked first and the PIN only when presence raised nothing, so the message names
// the first problem found.
TEST_P(TokenWordsTest, SayWhich) {
    const WordsCase& c = GetParam();
    // No module is named here, so the message carries no module.
    const std::string presence = PresenceProblemIn("rootca", "", c.tokens);
    EXPECT_EQ(presence.empty() ? PinProblemIn("rootca", c.loginOutput) : presence, c.message);
}

// The trust module's token is passed over. When it is listed alone, no token is said to be found,
// and it never appears among the "Tokens found".
const TokenListing kTrust{"System Trust", "uPIN uninitialized", "p11-kit-trust.so"};

// A locked or unset PIN is read from the token's flags before any login; a refused PIN and the
// tries left are read from the login output, and "Object 0:" counts as a login that worked.
INSTANTIATE_TEST_SUITE_P(
    Words, TokenWordsTest,
    testing::Values(
        WordsCase{"AllWell", {{"rootca", "RNG, Requires login", "m.so"}}, "Object 0:\n", ""},
        WordsCase{"NoTokenAtAll",
                  {kTrust},
                  "",
                  "The token 'rootca' was not found: is it "
                  "inserted? No token was found"},
        WordsCase{"OthersFound",
                  {kTrust, {"lab", "", "m.so"}, {"spare", "", "m.so"}},
                  "",
                  "The token 'rootca' was not found: is it inserted? Tokens found: 'lab', "
                  "'spare'"},
        WordsCase{"Locked",
                  {{"rootca", "RNG, Requires login, uPIN locked", "m.so"}},
                  "",
                  "The token 'rootca' has locked its PIN after too many wrong tries: unlock it "
                  "with its security officer's PIN (PUK) first"},
        WordsCase{"NoPinYet",
                  {{"rootca", "uPIN uninitialized", "m.so"}},
                  "",
                  "The token 'rootca' has no PIN set yet"},
        WordsCase{"WrongPin",
                  {{"rootca", "", "m.so"}},
                  "Enter PIN: No PIN given.\n*** Wrong PIN has been provided!\n",
                  "The token 'rootca' refused the PIN"},
        WordsCase{"FewTriesLeft",
                  {{"rootca", "", "m.so"}},
                  "*** Only few tries left before locking!\n*** Wrong PIN has been provided!\n",
                  "The token 'rootca' refused the PIN: few tries are left before it locks the "
                  "PIN"},
        WordsCase{"FinalTry",
                  {{"rootca", "", "m.so"}},
                  "*** This is the final try before locking!\n*** Wrong PIN has been provided!\n",
                  "The token 'rootca' refused the PIN: one try is left before it locks the PIN"}),
    CaseName());

TEST(TokenToolTest, ThePinIsNeverAnArgument) {
    const std::string pin = "pin-4711";
    const TokenKey key{"rootca", "CA", "0a", "/usr/lib/softhsm/libsofthsm2.so"};
    // The login and the key export both take the PIN the same way.
    for (const Command& command : {LoginCommand("rootca", key.module, pin),
                                   ExportPublicKeyCommand(key, pin, "public.pem")}) {
        // The PIN travels only on standard input, ended by a newline, and no argument contains it.
        EXPECT_EQ(command.standardInput, pin + "\n");
        for (const std::string& argument : command.arguments) {
            EXPECT_EQ(argument.find(pin), std::string::npos) << argument;
        }
        // Only the module named is loaded, never every module of the machine.
        ASSERT_GE(command.arguments.size(), 3u);
        EXPECT_EQ(command.arguments[1], "--provider");
        EXPECT_EQ(command.arguments[2], key.module);
    }
    // The public key goes into a file: printed on screen, the tool waits three seconds first.
    const Command exported = ExportPublicKeyCommand(key, pin, "public.pem");
    const auto outfile =
        std::find(exported.arguments.begin(), exported.arguments.end(), "--outfile");
    ASSERT_NE(outfile, exported.arguments.end());
    // The ASSERT checks that a value follows "--outfile" before it is dereferenced.
    ASSERT_NE(outfile + 1, exported.arguments.end());
    EXPECT_EQ(*(outfile + 1), "public.pem");
    // The key pair's generation gets the PIN from the operation, on standard input too.
    const Command generate = GenerateTokenKeyCommand(key, KeyType::EcdsaP256, "2048", "out.pub");
    // The command itself carries no standard input.
    EXPECT_FALSE(generate.standardInput);
    // The last argument is a URI naming only the token.
    EXPECT_EQ(generate.arguments.back(), "pkcs11:token=rootca");
}

} // namespace
} // namespace sealbright::test

namespace sealbright::test {
namespace {

using test::PrintTo;

// Where SoftHSM2 looked for a token that is missing, when SOFTHSM2_CONF is not set: said for its
// module, or for p11-kit's list that may hold it; never for another module. No program runs, so
// the variable is unset here alone, and put back after.
struct LookedCase {
    // name labels the case.
    std::string name;
    // Empty means no module is named, so p11-kit's list is meant.
    std::string module;
    // Whether SOFTHSM2_CONF is set for the case.
    bool configured;
    std::string note; // what follows "... No token was found"
};

class SoftHsmLookedTest : public testing::TestWithParam<LookedCase> {
protected:
    // setenv and unsetenv change the process's environment, which later tests share, so SetUp
    // saves what was there first.
    void SetUp() override {
        // The value is copied at once, because a later setenv may invalidate the pointer that
        // getenv returned.
        if (const char* configuration = std::getenv("SOFTHSM2_CONF")) {
            previous_ = configuration;
        }
        if (GetParam().configured) {
            ::setenv("SOFTHSM2_CONF", "/tmp/lab-token/softhsm2.conf", 1);
        } else {
            ::unsetenv("SOFTHSM2_CONF");
        }
    }
    // TearDown restores the old value, or unsets the variable when none was set before.
    void TearDown() override {
        if (previous_) {
            ::setenv("SOFTHSM2_CONF", previous_->c_str(), 1);
        } else {
            ::unsetenv("SOFTHSM2_CONF");
        }
    }
    // nullopt means the variable was unset before the test.
    std::optional<std::string> previous_;
};

TEST_P(SoftHsmLookedTest, IsSaid) {
    // With "/usr/lib/softhsm/libsofthsm2.so", shown is " (in the module
    // /usr/lib/softhsm/libsofthsm2.so)"; with no module it is empty.
    const std::string shown =
        GetParam().module.empty() ? "" : " (in the module " + GetParam().module + ")";
    // An empty token list means that not even another token was seen.
    EXPECT_EQ(PresenceProblemIn("rootca", GetParam().module, {}),
              "The token 'rootca' was not found: is it inserted? No token was found" + shown +
                  GetParam().note);
}

// The tail shared by both notes that tell the user to set SOFTHSM2_CONF.
const std::string kLooked = " looked in the token folder that /etc/softhsm/softhsm2.conf names, "
                            "as SOFTHSM2_CONF is not set: set it to the softhsm2.conf of your "
                            "token's folder";

// The note appears only when SOFTHSM2_CONF is unset and the module is SoftHSM2's or none is named.
// With no module it is put as a condition; with a configured or different module there is no note.
INSTANTIATE_TEST_SUITE_P(
    Modules, SoftHsmLookedTest,
    testing::Values(LookedCase{"SoftHsmWithoutConfiguration", "/usr/lib/softhsm/libsofthsm2.so",
                               false, ". SoftHSM2" + kLooked},
                    LookedCase{"ListedModulesWithoutConfiguration", "", false,
                               ". If it is a SoftHSM2 token: SoftHSM2" + kLooked},
                    LookedCase{"SoftHsmConfigured", "/usr/lib/softhsm/libsofthsm2.so", true, ""},
                    LookedCase{"AnotherModule", "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so", false,
                               ""}),
    CaseName());

} // namespace
} // namespace sealbright::test
