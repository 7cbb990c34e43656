#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace sealbright {

// The caption of the years label for a validity of `days`: days / 365 to the nearest tenth,
// the digits before the decimal separator grouped in threes, followed by " years". The decimal
// and group separators are the first character of the locale's; the digits and the minus sign
// are always ASCII. A value that rounds to zero is shown without a sign: "0.0 years".
QString YearsCaption(std::int32_t days, const QLocale& locale);

} // namespace sealbright
