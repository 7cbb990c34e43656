#pragma once

#include <QString>

namespace sealbright {

// A widget's objectName, by which tests and the accessibility tree find it, and its accessible
// name, which screen readers announce.
template <typename Widget> Widget* Named(Widget* widget, const char* name, const QString& spoken) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleName(spoken);
    return widget;
}

} // namespace sealbright
