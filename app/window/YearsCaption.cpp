#include "window/YearsCaption.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace sealbright {
namespace {

// The first character of a separator; a locale may give none.
QString FirstCharacter(const QString& separator) {
    if (separator.isEmpty()) {
        return {};
    }
    const qsizetype length = separator.front().isHighSurrogate() && separator.size() > 1 ? 2 : 1;
    return separator.left(length);
}

} // namespace

QString YearsCaption(std::int32_t days, const QLocale& locale) {
    const double years = static_cast<double>(days) / 365.0;

    // std::to_chars ignores the C locale, so the digits come out as "1095.9" whatever LC_NUMERIC.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(years),
                                            std::chars_format::fixed, 1);
    (void)error; // 32 characters hold any 32-bit day count divided by 365
    const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction = digits.substr(point + 1);

    const QString group = FirstCharacter(locale.groupSeparator());
    QString caption;
    if (years < 0 && digits.find_first_not_of("0.") != std::string_view::npos) {
        caption += u'-';
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            caption += group;
        }
        caption += QChar::fromLatin1(whole[i]);
    }
    caption += FirstCharacter(locale.decimalPoint());
    caption += QLatin1String(fraction.data(), static_cast<qsizetype>(fraction.size()));
    caption += QStringLiteral(" years");
    return caption;
}

} // namespace sealbright
