#include "window/AboutText.h"

#include "openssl/OpenSSLProgram.h"
#include "process/RunAndCapture.h"

#include <QFileInfo>

#include <chrono>

#ifndef SEALBRIGHT_VERSION
#error "SEALBRIGHT_VERSION must give the project's version"
#endif

namespace sealbright {
namespace {

// The licence of LICENSE, by the SPDX name the package's metainfo gives it (project_license).
constexpr const char* kLicence = "Apache-2.0";
constexpr std::chrono::seconds kVersionTimeLimit{3};

} // namespace

QString OpenSSLVersion(const std::string& program) {
    // `version` answers at once, so it runs on the window's thread, with the environment every
    // command gets. A program of the working folder that does not answer is stopped before the
    // window would seem to hang.
    RunOptions options;
    options.deadline = DeadlineIn(kVersionTimeLimit);
    const RunResult result = RunAndCapture({{program, "version"}, {}}, options);
    if (result.ending == RunEnding::TimedOut) {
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
