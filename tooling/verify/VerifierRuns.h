#pragma once

#include "process/RunAndCapture.h"
#include "x509/CertificateFacts.h"

#include <functional>
#include <string>
#include <string_view>

namespace sealbright {

// What each verifier checks a chain's first certificate for.
enum class Purpose { Server, Client, Authority };

// An authority's certificate is checked as one; a user certificate for serverAuth when it has
// no extendedKeyUsage or allows it, otherwise for clientAuth when it allows that.
Purpose PurposeOf(const CertificateFacts& facts);

// The word after the first of a version line: "OpenSSL 3.0.19 27 Jan 2026", "certtool 3.7.9".
std::string SecondWord(std::string_view output);

// A program's version, asked once per program and process: it does not change while it runs.
std::string CachedVersion(const std::string& key, const std::function<std::string()>& ask);

// What a failed run says: its first line that starts with `preferredPrefix`, or how it ended
// when it did not exit by itself, or its last line.
std::string FailureText(const RunResult& result, std::string_view preferredPrefix);

} // namespace sealbright
