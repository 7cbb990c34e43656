/*
 * Helpers that the verifier runs share: choosing the purpose a chain's first certificate is
 * checked for, taking a version out of a program's version output, remembering each program's
 * version under a process-wide mutex, and choosing the one line of a failed run's output that
 * explains it.
 */
#include "verify/VerifierRuns.h"

#include "base/TextLines.h"

#include <map>
#include <mutex>

namespace sealbright {

Purpose PurposeOf(const CertificateFacts& facts) {
    if (facts.IsCA()) {
        return Purpose::Authority;
    }
    // A user certificate with no extendedKeyUsage, or one that lists serverAuth, is checked as a
    // server.
    if (!facts.extendedKeyUsage || facts.HasPurpose(kServerAuthOid)) {
        return Purpose::Server;
    }
    // Only clientAuth without serverAuth gives Client; an extendedKeyUsage with neither, say
    // codeSigning alone, still falls back to Server.
    return facts.HasPurpose(kClientAuthOid) ? Purpose::Client : Purpose::Server;
}

std::string SecondWord(std::string_view output) {
    const std::vector<std::string_view> lines = NonBlankLines(output);
    if (lines.empty()) {
        return {};
    }
    std::string_view line = lines.front();
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return {};
    }
    line.remove_prefix(space + 1);
    // "OpenSSL 3.0.19 27 Jan 2026" gives "3.0.19"; in "certtool 3.7.9" no blank follows, so find
    // gives npos and substr keeps the rest, "3.7.9".
    return std::string(line.substr(0, line.find(' ')));
}

std::string CachedVersion(const std::string& key, const std::function<std::string()>& ask) {
    static std::mutex mutex;
    static std::map<std::string, std::string> versions;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = versions.find(key); found != versions.end()) {
            return found->second;
        }
    }
    // The lock is released while asking, so two threads may both ask for one key; emplace then
    // keeps the first stored. An empty answer is not stored, so it is asked again next time.
    std::string version = ask();
    if (!version.empty()) {
        const std::lock_guard lock(mutex);
        versions.emplace(key, version);
    }
    return version;
}

std::string FailureText(const RunResult& result, std::string_view preferredPrefix) {
    const std::vector<std::string_view> lines = NonBlankLines(result.output);
    for (const std::string_view line : lines) {
        if (!preferredPrefix.empty() && line.starts_with(preferredPrefix)) {
            return std::string(line);
        }
    }
    // A run that was ended rather than exiting is described by its ending, not by whatever partial
    // line it last printed.
    if (!result.Succeeded() && result.ending != RunEnding::Exited) {
        return DescribeEnding(result);
    }
    return lines.empty() ? DescribeEnding(result) : std::string(lines.back());
}

} // namespace sealbright
