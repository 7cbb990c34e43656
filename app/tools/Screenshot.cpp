// Saves a picture of the main window as it opens to the PNG file given on the command line and,
// with a second file, one of the certificates window on a small hierarchy (a root, a sub CA, a
// leaf for a year, one that ends within days and one revoked). Run it under Qt's offscreen platform
// (scripts/screenshot does). The windows start in a temporary folder, so that the certificate
// folder is made there.

#include "operations/ChainOperations.h"
#include "operations/RevocationOperations.h"
#include "parameters/DefaultParameters.h"
#include "report/OperationLog.h"
#include "window/CertificatesWindow.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>
#include <ctime>

namespace {

// Answers yes to every question: the pictures' hierarchy is made without advice.
class YesDialogs : public sealbright::UserDialogs {
public:
    void ShowMessage(const std::string& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> AskPassword(const std::string&) override { return std::nullopt; }
};

bool MakeHierarchy() {
    using namespace sealbright;
    CertParameters parameters = DefaultParameters();
    parameters.CommonName = "www.lab.test";
    parameters.Organisation = "Lab";
    parameters.Options.Key = KeyType::EcdsaP256;
    TextLog log;
    YesDialogs dialogs;
    if (!GenerateChain(parameters, ChainChoice{}, log, dialogs).succeeded) {
        std::fprintf(stderr, "%s", log.Text().c_str());
        return false;
    }
    parameters.UserName = "printer";
    parameters.CommonName = "printer.lab.test";
    parameters.ValidityCA = "12";
    if (!GenerateUserCert(parameters, log, dialogs, nullptr).succeeded) {
        return false;
    }
    parameters.UserName = "laptop";
    parameters.CommonName = "laptop.lab.test";
    parameters.ValidityCA = "90";
    return GenerateUserCert(parameters, log, dialogs, nullptr).succeeded &&
           RevokeCertificate(parameters, "laptop", "keyCompromise", log, dialogs, nullptr)
               .succeeded;
}

bool Save(QWidget& window, const QString& target) {
    if (!window.grab().save(target, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.png [CERTIFICATES.png]\n", argv[0]);
        return 2;
    }
    const QString target = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    const QString certificatesTarget =
        argc == 3 ? QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2])) : QString();
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "cannot make a temporary working folder\n");
        return 1;
    }

    sealbright::MainWindow window([] { return QLocale(QLocale::English, QLocale::UnitedStates); });
    window.show();
    QApplication::processEvents();
    if (!Save(window, target)) {
        return 1;
    }
    if (certificatesTarget.isEmpty()) {
        return 0;
    }
    if (!MakeHierarchy()) {
        return 1;
    }
    // Read here, at once: the picture waits for it anyway.
    sealbright::CertificatesWindow certificates({});
    const std::time_t now = std::time(nullptr);
    certificates.Show(sealbright::ReadInventory(now), now);
    certificates.show();
    // The leaf that ends soon chosen, its facts shown; wide enough for every column.
    auto* tree = certificates.findChild<QTreeWidget*>(QStringLiteral("certificateTree"));
    const QList<QTreeWidgetItem*> soon =
        tree != nullptr ? tree->findItems(QStringLiteral("printer"), Qt::MatchRecursive)
                        : QList<QTreeWidgetItem*>();
    if (!soon.isEmpty()) {
        tree->setCurrentItem(soon.front());
    }
    certificates.resize(1400, 820);
    QApplication::processEvents();
    return Save(certificates, certificatesTarget) ? 0 : 1;
}
