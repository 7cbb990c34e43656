// Punycode against the sample strings of RFC 3492, section 7.1 (without their optional case
// annotations), and the edges of the encoding: no basic code points, only basic code points,
// code points beyond the Basic Multilingual Plane.

#include "Punycode.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

struct PunycodeCase {
    const char* name;
    std::u32string label;
    const char* encoded;
};

void PrintTo(const PunycodeCase& c, std::ostream* out) {
    *out << c.name;
}

class PunycodeTest : public ::testing::TestWithParam<PunycodeCase> {};

TEST_P(PunycodeTest, EncodesAsTheRfcDoes) {
    EXPECT_EQ(PunycodeEncode(GetParam().label), std::optional<std::string>(GetParam().encoded));
}

INSTANTIATE_TEST_SUITE_P(
    Rfc3492Samples, PunycodeTest,
    ::testing::Values(
        PunycodeCase{"A_Arabic",
                     {0x0644, 0x064A, 0x0647, 0x0645, 0x0627, 0x0628, 0x062A, 0x0643, 0x0644,
                      0x0645, 0x0648, 0x0634, 0x0639, 0x0631, 0x0628, 0x064A, 0x061F},
                     "egbpdaj6bu4bxfgehfvwxn"},
        PunycodeCase{"B_ChineseSimplified",
                     {0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587},
                     "ihqwcrb4cv8a8dqg056pqjye"},
        PunycodeCase{"C_ChineseTraditional",
                     {0x4ED6, 0x5011, 0x7232, 0x4EC0, 0x9EBD, 0x4E0D, 0x8AAA, 0x4E2D, 0x6587},
                     "ihqwctvzc91f659drss3x8bo0yb"},
        PunycodeCase{"D_CzechWithCapitalAsIs",
                     {0x50, 0x72, 0x6F, 0x10D, 0x70, 0x72, 0x6F,  0x73, 0x74, 0x11B, 0x6E,
                      0x65, 0x6D, 0x6C, 0x75,  0x76, 0xED, 0x10D, 0x65, 0x73, 0x6B,  0x79},
                     "Proprostnemluvesky-uyb24dma41a"},
        PunycodeCase{"I_Russian",
                     {0x043F, 0x043E, 0x0447, 0x0435, 0x043C, 0x0443, 0x0436,
                      0x0435, 0x043E, 0x043D, 0x0438, 0x043D, 0x0435, 0x0433,
                      0x043E, 0x0432, 0x043E, 0x0440, 0x044F, 0x0442, 0x043F,
                      0x043E, 0x0440, 0x0443, 0x0441, 0x0441, 0x043A, 0x0438},
                     "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
        PunycodeCase{"L_JapaneseWithDigitAndCapital",
                     {0x33, 0x5E74, 0x42, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F},
                     "3B-ww4c5e180e575a65lsy2b"},
        PunycodeCase{"S_OnlyBasicGetsTheDelimiter",
                     {0x2D, 0x3E, 0x20, 0x24, 0x31, 0x2E, 0x30, 0x30, 0x20, 0x3C, 0x2D},
                     "-> $1.00 <--"},
        PunycodeCase{"OneNonBasicAlone", {0xFC}, "tda"},
        PunycodeCase{"GermanUmlaut", {U'b', 0xFC, U'c', U'h', U'e', U'r'}, "bcher-kva"},
        PunycodeCase{"BeyondTheBasicPlane", {0x1F600}, "e28h"}, PunycodeCase{"Empty", {}, ""}),
    [](const ::testing::TestParamInfo<PunycodeCase>& info) { return info.param.name; });

} // namespace
} // namespace sealbright::test
