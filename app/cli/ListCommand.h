#pragma once

#include "cli/Invocation.h"
#include "report/OperationLog.h"
#include "report/UserDialogs.h"

#include <ctime>

namespace sealbright::cli {

// How a list ended: it listed (with --expiring: nothing that ends soon), it found certificates
// that end within --expiring's days, or it failed (a file that does not read, another operation
// writing in the folder, days that are no number).
enum class ListEnd { Listed, Expiring, Failed };

// "sealbright list": every certificate of the folder's Certs as a tree (each root, the sub CAs it
// signed, their leaves), with its subject, names, key, serial, start and end, days left and
// status; with --json one JSON document, an array of one object per certificate; with
// --expiring DAYS only those that end within DAYS (or have ended). A file that does not read is
// named on standard error.
ListEnd RunList(const Invocation& invocation, OperationLog& log, UserDialogs& dialogs,
                std::time_t now);

} // namespace sealbright::cli
