#pragma once

#include <QString>
#include <QStringList>

namespace sealbright {

// Where Sealbright works: the folder that holds openssl.cfg and Certs/.
//
// Started from a terminal or a script, it works in the folder it was started in. Started from
// the desktop entry, which passes kDesktopArgument and starts programs in the home folder, it
// works in the folder chosen last time with "Open Folder...", or else in ~/Sealbright (made
// owner-only when missing): never in the home folder itself, where Certs/ and openssl.cfg would
// mix with the user's own files.

inline constexpr const char* kDesktopArgument = "--desktop";
// The folder of a desktop start when no usable folder is remembered, inside the home folder.
inline constexpr const char* kDesktopFolderName = "Sealbright";

bool StartedFromDesktop(const QStringList& arguments);

// Makes the start folder for `arguments` the working folder. Returns a note for the user when
// the remembered folder could not be used, otherwise an empty text. Throws std::runtime_error
// naming the folder and the reason when no folder can be entered.
QString EnterStartFolder(const QStringList& arguments);

// Makes `folder` the working folder. Throws std::runtime_error naming the folder and the reason.
void EnterFolder(const QString& folder);

// The folder a desktop start goes to next time: kept with QSettings (organisation and
// application "Sealbright"). Throws std::runtime_error when the settings cannot be written.
QString RememberedFolder();
void RememberFolder(const QString& folder);

// The working folder as an absolute path.
QString CurrentFolder();

} // namespace sealbright
