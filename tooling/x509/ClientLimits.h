#pragma once

namespace sealbright {

// What TLS clients accept, as the advice questions ask it before a certificate is made and the
// TLS rules check it of a chain.

// RSA keys below this are refused by current TLS clients and libraries (CA/Browser Forum,
// NIST SP 800-131A).
inline constexpr long kAdvisedRsaKeyBits = 2048;
// Apple's limit for TLS server certificates issued since 1 September 2020 is 398 days for
// publicly trusted ones; private roots keep the earlier limit of 825 days.
inline constexpr long long kAdvisedServerDays = 825;
// Each certificate of a chain made with one validity ends seconds after its issuer, as it was
// signed seconds later; only an end more than a day past the issuer's counts.
inline constexpr long long kIssuerEndToleranceSeconds = 24 * 60 * 60;

} // namespace sealbright
