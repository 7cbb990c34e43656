/*
 * Builds the wording of the yes/no questions asked before an operation makes a key or certificate
 * that clients are likely to refuse. Most functions test one condition against the advised limits
 * (kAdvisedRsaKeyBits, kAdvisedServerDays, kIssuerEndToleranceSeconds) and return the question or
 * nothing. NoSubjectAltNameQuestion, SameSubjectQuestion and NewAuthorityKeyQuestion return their
 * text unconditionally, so their callers decide when to ask. Sizes and days taken from the
 * parameters go through a strict whole-string integer parser, and text it cannot read yields no
 * question rather than an error.
 */
#include "plan/AdviceQuestions.h"

#include "x509/CertificateFacts.h"

#include <algorithm>
#include <charconv>

namespace sealbright {
namespace {

// Accepts only text that is entirely a decimal integer in range. "2048" gives 2048, while "",
// "2048 " and "0x800" give none, and so does a value too large for long long, for which from_chars
// reports result_out_of_range.
std::optional<long long> Number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Both the generated-key question and the request question use this sentence, so they state the
// RSA limit in the same words.
std::string RsaBelowAdvised() {
    return "RSA keys below " + std::to_string(kAdvisedRsaKeyBits) +
           " bits are refused by current TLS clients and libraries.";
}

} // namespace

std::optional<std::string> KeySizeQuestion(const CertParameters& parameters) {
    if (parameters.Options.Key != KeyType::Rsa) {
        return std::nullopt;
    }
    // A KeySize that does not parse gets no question here; refusing it is left to the parameter
    // checks. A size equal to kAdvisedRsaKeyBits passes, and only smaller sizes are asked about.
    const std::optional<long long> bits = Number(parameters.KeySize);
    if (!bits || *bits >= kAdvisedRsaKeyBits) {
        return std::nullopt;
    }
    return RsaBelowAdvised() + " Generate it anyway?";
}

std::optional<std::string> RequestKeyQuestion(const PublicKeyFacts& key) {
    // The bit count comes from the parsed request key, so no text is parsed here. Keys that are
    // neither RSA nor DSA get no question.
    if (key.type == PublicKeyType::Rsa && key.bits < kAdvisedRsaKeyBits) {
        return "The request's key is RSA " + std::to_string(key.bits) + ": " + RsaBelowAdvised() +
               " Sign it anyway?";
    }
    // TLS 1.3 has no DSA signatures, and browsers and current libraries refuse DSA keys.
    if (key.type == PublicKeyType::Other && key.algorithm == "DSA") {
        return "The request's key is DSA: DSA keys are refused by current TLS clients and "
               "libraries. Sign it anyway?";
    }
    return std::nullopt;
}

std::optional<std::string> ServerValidityQuestion(const CertParameters& parameters) {
    // Only the purely client purpose is exempt; every other purpose value is checked against the
    // limit.
    if (parameters.Options.Purpose == CertificatePurpose::TlsClient) {
        return std::nullopt;
    }
    // ValidityCA carries this certificate's validity in days. Exactly kAdvisedServerDays gets no
    // question, and one day more raises it.
    const std::optional<long long> days = Number(parameters.ValidityCA);
    if (!days || *days <= kAdvisedServerDays) {
        return std::nullopt;
    }
    return "Apple platforms reject TLS server certificates valid for more than " +
           std::to_string(kAdvisedServerDays) + " days. Generate it anyway?";
}

std::string NoSubjectAltNameQuestion(std::string_view certificateName) {
    return std::string(certificateName) +
           " will have no subject alternative name, so TLS clients will reject it for every "
           "host name. Generate it anyway?";
}

std::optional<std::string> EndsAfterIssuerQuestion(std::string_view certificate, long long end,
                                                   std::string_view issuer, long long issuerEnd) {
    // A certificate may end up to kIssuerEndToleranceSeconds after its issuer without a question.
    // With issuerEnd 1000 and tolerance T, an end of 1000+T passes and an end of 1000+T+1 asks.
    if (end <= issuerEnd + kIssuerEndToleranceSeconds) {
        return std::nullopt;
    }
    return std::string(certificate) + " would end after " + std::string(issuer) +
           ", which ends on " + TimeText(static_cast<std::time_t>(issuerEnd)) +
           "; clients then reject it from that day on. Generate it anyway?";
}

std::string SameSubjectQuestion(std::string_view certificate, std::string_view issuer) {
    return std::string(certificate) + " would have the same subject as its issuer " +
           std::string(issuer) +
           ": verifiers take it for self-issued and do not count it against path lengths "
           "(a Common Name of its own avoids this). Generate it anyway?";
}

std::string NewAuthorityKeyQuestion(std::string_view authority, std::size_t signedInForce) {
    // Picks singular or plural wording: 1 gives "the certificate ... does", and 3 gives "the 3
    // certificates ... do".
    const std::string which = signedInForce == 1
                                  ? "the certificate of the folder that it signed does"
                                  : "the " + std::to_string(signedInForce) +
                                        " certificates of the folder that it signed do";
    return std::string(authority) + " gets a new key: " + which +
           " not verify against it until renewed too. Renew it anyway?";
}

std::optional<std::string> SignedEndAfterIssuerQuestion(std::string_view authority, long long end,
                                                        const std::vector<long long>& signedEnds) {
    // Counts the signed certificates that end beyond the same tolerance as
    // EndsAfterIssuerQuestion, and keeps the latest of them in `last`. Starting `last` at `end` is
    // harmless, because every counted end exceeds it. With end 1000 and ends {900, 1000+T+5,
    // 1000+T+50}, later is 2 and last is 1000+T+50.
    std::size_t later = 0;
    long long last = end;
    for (const long long signedEnd : signedEnds) {
        if (signedEnd > end + kIssuerEndToleranceSeconds) {
            ++later;
            last = std::max(last, signedEnd);
        }
    }
    if (later == 0) {
        return std::nullopt;
    }
    const std::string which = later == 1 ? "the certificate in force that it signed then ends"
                                         : "the " + std::to_string(later) +
                                               " certificates in force that it signed then end";
    return std::string(authority) + " would end on " + TimeText(static_cast<std::time_t>(end)) +
           ", and " + which + " after its issuer (the last on " +
           TimeText(static_cast<std::time_t>(last)) +
           "); clients reject them from that day on. Renew it anyway?";
}

} // namespace sealbright
