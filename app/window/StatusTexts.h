#pragma once

#include "inventory/Inventory.h"
#include "report/OperationOutcome.h"

#include <QString>

namespace sealbright {

// The options summary while the choices are today's fixed ones: an RSA key of the size in the
// key-size field, a certificate for a TLS server, its names taken from the common name.
QString DefaultOptionsSummary(const QString& keySize);

// What an operation left behind, in a few words: "Wrote Certs/CA.key, Certs/CA.crt" or
// "Nothing changed" when it succeeded, "Not completed" when it did not.
QString OutcomeText(const OperationOutcome& outcome);
// Its whole shorter form, for a status bar without room for the files: "Wrote 6 files",
// "Not completed".
QString ShortOutcomeText(const OperationOutcome& outcome);

// How many certificates of the folder end within kExpiringDays and have not ended yet: "1
// certificate ends within 30 days", "2 certificates end within 30 days"; empty when none does.
QString ExpiringText(const Inventory& inventory);

} // namespace sealbright
