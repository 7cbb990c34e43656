/*
 * Builds and tears down what the certificates-window tests share. OpenCertificatesWindow makes a
 * working folder, a main window, the chain and, if asked, a ten-day leaf. It then shows the
 * window, opens the certificates window through its menu action and waits for its read to end,
 * returning the first failure as text. The lookups find the tree, buttons, rows and log by object
 * name, so they need a successful OpenCertificatesWindow first.
 */
#include "CertificatesWindowFixture.h"

#include "TestHierarchy.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace sealbright::test {

QString CertificatesWindowFixture::OpenCertificatesWindow(bool soonLeaf) {
    folder_ = std::make_unique<WorkingFolder>();
    window_ = std::make_unique<MainWindow>(&English);
    if (!MakeChain()) {
        return QStringLiteral("the chain was not made");
    }
    if (soonLeaf) {
        if (const std::string made = MakeLeaf("soon", "10"); !made.empty()) {
            return QString::fromStdString(made);
        }
    }
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) {
        return QStringLiteral("the main window was not shown");
    }
    Child<QAction>(*window_, "actionCertificates")->trigger();
    certificates_ = Child<CertificatesWindow>(*window_, "CertificatesWindow");
    // qWaitFor gives false when the read is still going after kTimeout milliseconds.
    if (!QTest::qWaitFor([this] { return !certificates_->Reading(); }, kTimeout)) {
        return QStringLiteral("the certificates window did not finish reading the folder");
    }
    return {};
}

void CertificatesWindowFixture::CloseCertificatesWindow() {
    // certificates_ was found among window_'s children, so it is cleared before window_ goes; the
    // window is reset before its folder.
    certificates_ = nullptr;
    window_.reset();
    folder_.reset();
}

QTreeWidget* CertificatesWindowFixture::Tree() const {
    return Child<QTreeWidget>(*certificates_, "certificateTree");
}

QPushButton* CertificatesWindowFixture::Button(const char* name) const {
    return Child<QPushButton>(*certificates_, QString::fromLatin1(name));
}

QTreeWidgetItem* CertificatesWindowFixture::Row(const QString& name) const {
    const QList<QTreeWidgetItem*> rows = Tree()->findItems(
        name, Qt::MatchExactly | Qt::MatchRecursive, CertificatesWindow::Column::Name);
    // The search is recursive and exact, so a name at any depth is found; the first match is
    // returned, or null when none.
    return rows.isEmpty() ? nullptr : rows.front();
}

QString CertificatesWindowFixture::Log() const {
    return Child<QPlainTextEdit>(window_->Form(), "Memo1")->toPlainText();
}

} // namespace sealbright::test
