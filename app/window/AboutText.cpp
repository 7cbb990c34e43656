#include "window/AboutText.h"

#include "openssl/OpenSSLProgram.h"
#include "process/RunAndCapture.h"

#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifndef SEALBRIGHT_VERSION
#error "SEALBRIGHT_VERSION must give the project's version"
#endif

namespace sealbright {
namespace {

// The licence of LICENSE, by the SPDX name the package's metainfo gives it (project_license).
constexpr const char* kLicence = "Apache-2.0";
constexpr std::chrono::seconds kVersionTimeLimit{3};

// Cancels `token` once `limit` has passed, unless it is destroyed first.
class Deadline {
public:
    Deadline(CancelToken& token, std::chrono::milliseconds limit)
        : watcher_([this, &token, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  token.Cancel();
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_; // last: it uses the members above
};

} // namespace

QString OpenSSLVersion(const std::string& program) {
    // `version` answers at once, so it runs on the window's thread, with the environment every
    // command gets. A program of the working folder that does not answer is stopped before the
    // window would seem to hang.
    CancelToken cancel;
    RunResult result;
    {
        const Deadline deadline(cancel, kVersionTimeLimit);
        result = RunAndCapture({{program, "version"}, {}}, {&cancel, {}});
    }
    if (result.ending == RunEnding::Cancelled) {
        return QStringLiteral("unknown (no answer within %1 seconds)")
            .arg(kVersionTimeLimit.count());
    }
    if (!result.Succeeded()) {
        return QStringLiteral("unknown (%1)").arg(QString::fromStdString(DescribeEnding(result)));
    }
    const QString output = QString::fromStdString(result.output).trimmed();
    return output.section(u'\n', 0, 0).trimmed();
}

QString AboutText() {
    const std::string program = OpenSSLProgram();
    return QStringLiteral("Sealbright %1\n"
                          "Builds a root certificate authority, a subordinate authority and user "
                          "certificates with the OpenSSL program.\n\n"
                          "OpenSSL program: %2\n"
                          "OpenSSL version: %3\n\n"
                          "Licence: %4")
        .arg(QString::fromLatin1(SEALBRIGHT_VERSION),
             QFileInfo(QString::fromStdString(program)).absoluteFilePath(), OpenSSLVersion(program),
             QString::fromLatin1(kLicence));
}

} // namespace sealbright
