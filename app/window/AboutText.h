#pragma once

#include <QString>

#include <string>

namespace sealbright {

// The first line of what `program version` prints ("OpenSSL 3.0.15 3 Sep 2024 (Library: ...)"),
// or, when the program cannot tell, why.
QString OpenSSLVersion(const std::string& program);

// The text of the About box: Sealbright's version, the OpenSSL program it runs in the current
// working folder and that program's version, and the licence.
QString AboutText();

} // namespace sealbright
