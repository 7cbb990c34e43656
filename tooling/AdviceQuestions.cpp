/*
 * Builds the warning questions shown before a certificate is generated. Each function returns a
 * question ending in "Generate it anyway?" when the parameters or an issuer's end date call for
 * one, and nothing otherwise. Field text becomes a number only through Number, so an unreadable
 * field raises no question. NotAfterIn reads the first "notAfter=" line of OpenSSL output into
 * seconds since 1970 through Words and DaysFromCivil. EndsAfterIssuerQuestion compares a planned
 * end with that result.
 */
#include "AdviceQuestions.h"

#include <array>
#include <charconv>

namespace sealbright {
namespace {

// Only text that from_chars reads in full passes: empty text, blanks, a leading '+', trailing
// characters and out-of-range values give nullopt.
std::optional<long long> Number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (month 1 to 12).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    // Years are counted from March, so February's leap day ends the year; for 1970-01-01 this
    // gives year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The blank-separated words of the text.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    // Runs of blanks give no empty words; the last word runs to the end of the text, and at then
    // becomes npos, which ends the loop.
    while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
        const std::size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        at = end;
    }
    return words;
}

} // namespace

std::optional<std::string> KeySizeQuestion(const CertParameters& parameters) {
    if (parameters.Options.Key != KeyType::Rsa) {
        return std::nullopt;
    }
    const std::optional<long long> bits = Number(parameters.KeySize);
    // An empty or unreadable key size asks nothing.
    if (!bits || *bits >= kAdvisedRsaKeyBits) {
        return std::nullopt;
    }
    return "RSA keys below 2048 bits are refused by current TLS clients and libraries. "
           "Generate it anyway?";
}

std::optional<std::string> ServerValidityQuestion(const CertParameters& parameters) {
    // Every purpose but TlsClient counts as a server here, and ValidityCA is read as a number of
    // days.
    if (parameters.Options.Purpose == CertificatePurpose::TlsClient) {
        return std::nullopt;
    }
    const std::optional<long long> days = Number(parameters.ValidityCA);
    if (!days || *days <= kAdvisedServerDays) {
        return std::nullopt;
    }
    return "Apple platforms reject TLS server certificates valid for more than 825 days. "
           "Generate it anyway?";
}

std::string NoSubjectAltNameQuestion(std::string_view certificateName) {
    return std::string(certificateName) +
           " will have no subject alternative name, so TLS clients will reject it for every "
           "host name. Generate it anyway?";
}

std::optional<NotAfter> NotAfterIn(std::string_view text) {
    constexpr std::string_view kKey = "notAfter=";
    const std::size_t at = text.find(kKey);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = text.substr(at + kKey.size());
    line = line.substr(0, line.find_first_of("\r\n"));
    // "Dec 16 07:56:15 2027 GMT", the day padded with a blank: OpenSSL's own format, with
    // English month names whatever the locale.
    const std::vector<std::string_view> words = Words(line);
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (words.size() != 5 || words[4] != "GMT" || words[2].size() != 8 || words[2][2] != ':' ||
        words[2][5] != ':') {
        return std::nullopt;
    }
    unsigned month = 0;
    // The index reaches kMonths.size() when no name matches, which the check below refuses.
    while (month < kMonths.size() && kMonths[month] != words[0]) {
        ++month;
    }
    const std::optional<long long> day = Number(words[1]);
    const std::optional<long long> hour = Number(words[2].substr(0, 2));
    const std::optional<long long> minute = Number(words[2].substr(3, 2));
    const std::optional<long long> second = Number(words[2].substr(6, 2));
    const std::optional<long long> year = Number(words[3]);
    // The day is held to 1 to 31 but not to the month's length; hour, minute and second need only
    // be numbers.
    if (month == kMonths.size() || !day || *day < 1 || *day > 31 || !hour || !minute || !second ||
        !year) {
        return std::nullopt;
    }
    // For "Dec 16 07:56:15 2027 GMT", index 11 becomes month 12, and the day count times 86400
    // plus 7 * 3600 + 56 * 60 + 15 gives the seconds.
    const long long days = DaysFromCivil(*year, month + 1, static_cast<unsigned>(*day));
    return NotAfter{days * 86400 + *hour * 3600 + *minute * 60 + *second, std::string(line)};
}

std::optional<std::string> EndsAfterIssuerQuestion(std::string_view certificate, long long end,
                                                   std::string_view issuer,
                                                   std::string_view issuerText) {
    const std::optional<NotAfter> issuerEnd = NotAfterIn(issuerText);
    // Without a readable issuer notAfter nothing is asked; one day of slack applies, so an end at
    // the issuer's end plus 86400 seconds passes and plus 86401 asks.
    if (!issuerEnd || end <= issuerEnd->seconds + 86400) {
        return std::nullopt;
    }
    return std::string(certificate) + " would end after " + std::string(issuer) +
           ", which ends on " + issuerEnd->text +
           "; clients then reject it from that day on. Generate it anyway?";
}

} // namespace sealbright
