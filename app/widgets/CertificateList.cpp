#include "widgets/CertificateList.h"

#include <QComboBox>
#include <QDir>
#include <QStringList>

namespace sealbright {

QComboBox* MakeCertificateList(const QString& objectName, const QString& accessibleName,
                               const QString& preferred, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(objectName);
    list->setAccessibleName(accessibleName);
    const QStringList files =
        QDir(QStringLiteral("Certs")).entryList({QStringLiteral("*.crt")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        list->addItem(file.chopped(4));
    }
    if (const int index = list->findText(preferred); index >= 0) {
        list->setCurrentIndex(index);
    }
    return list;
}

} // namespace sealbright
