#pragma once

#include "WindowTestSupport.h"
#include "window/CertificatesWindow.h"
#include "window/MainWindow.h"

#include <QString>

#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sealbright::test {

// What the tests of the certificates window start from, as a base of their test object: a
// temporary working folder with the chain, the main window shown and "Certificates..." opened
// from its menu, the folder read.
class CertificatesWindowFixture {
protected:
    // How long a read of the folder or an operation may take.
    static constexpr int kTimeout = 60000;

    // The folder with CA, sub_CA and User as the chain makes them and, with `soonLeaf`, "soon", a
    // leaf of sub_CA that ends in ten days; then the windows, the folder read. The empty text,
    // or what failed. For a test's init().
    QString OpenCertificatesWindow(bool soonLeaf);
    // The windows, then the folder, gone. For a test's cleanup().
    void CloseCertificatesWindow();

    QTreeWidget* Tree() const;
    QPushButton* Button(const char* name) const;
    // The row of the certificate `name`, or null.
    QTreeWidgetItem* Row(const QString& name) const;
    // The text of the main window's log.
    QString Log() const;

    std::unique_ptr<WorkingFolder> folder_;
    std::unique_ptr<MainWindow> window_;
    CertificatesWindow* certificates_ = nullptr;
};

} // namespace sealbright::test
