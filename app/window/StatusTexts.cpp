/*
 * Turns an operation's outcome and the folder's inventory into the short texts the status bar
 * shows: the default options summary, a full and a shorter outcome line, and the count of
 * certificates that end soon. Each function reads only its argument and kExpiringDays, and keeps
 * no state between calls.
 */
#include "window/StatusTexts.h"

#include <algorithm>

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

QString ShortOutcomeText(const OperationOutcome& outcome) {
    // The count is taken before the success test but is used only on success; a failure gives "Not
    // completed" with no file list, even when files were written, unlike OutcomeText.
    const auto count = static_cast<qsizetype>(outcome.writtenFiles.size());
    if (!outcome.succeeded) {
        return QStringLiteral("Not completed");
    }
    // With zero or one file the short form is the full one, such as "Nothing changed" or "Wrote
    // Certs/CA.crt"; with three files it is "Wrote 3 files".
    return count < 2 ? OutcomeText(outcome) : QStringLiteral("Wrote %1 files").arg(count);
}

QString ExpiringText(const Inventory& inventory) {
    // Only entries whose status is Expiring count; other statuses add nothing.
    const auto count =
        std::count_if(inventory.entries.begin(), inventory.entries.end(),
                      [](const InventoryEntry& entry) { return entry.status == Status::Expiring; });
    if (count == 0) {
        return {};
    }
    // The singular needs its own sentence because the verb changes too: 1 gives "1 certificate
    // ends…", 3 gives "3 certificates end…".
    return count == 1
               ? QStringLiteral("1 certificate ends within %1 days").arg(kExpiringDays)
               : QStringLiteral("%1 certificates end within %2 days").arg(count).arg(kExpiringDays);
}

} // namespace sealbright
