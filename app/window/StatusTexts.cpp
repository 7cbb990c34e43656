#include "window/StatusTexts.h"

#include <QStringList>

namespace sealbright {

QString DefaultOptionsSummary(const QString& keySize) {
    return QStringLiteral("RSA %1 \u00b7 TLS server \u00b7 names from the common name")
        .arg(keySize);
}

QString OutcomeText(const OperationOutcome& outcome) {
    QStringList files;
    for (const std::string& file : outcome.writtenFiles) {
        files << QString::fromStdString(file);
    }
    if (!outcome.succeeded) {
        // A failed step may have removed a file it was about to replace, so "nothing changed"
        // is not claimed; the log tells what happened.
        return files.isEmpty() ? QStringLiteral("Not completed")
                               : QStringLiteral("Not completed; wrote %1").arg(files.join(u", "));
    }
    return files.isEmpty() ? QStringLiteral("Nothing changed")
                           : QStringLiteral("Wrote %1").arg(files.join(u", "));
}

} // namespace sealbright
