/*
 * Shows a script in a read-only, fixed-width text view and lets the user copy it or save it as an
 * executable file. script_ keeps the text as it was given, and Copy and SaveTo use that copy, not
 * the view's contents. SaveAs asks for a path and passes it to SaveTo, which reports its own
 * failures.
 */
#include "dialogs/CommandsView.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sealbright {

CommandsView::CommandsView(const QString& script, QWidget* parent)
    : QDialog(parent), script_(script) {
    setObjectName(QStringLiteral("commandsView"));
    setWindowTitle(QStringLiteral("Commands"));
    text_ = new QPlainTextEdit(script_);
    text_->setObjectName(QStringLiteral("commandsText"));
    text_->setAccessibleName(QStringLiteral("Commands"));
    text_->setReadOnly(true);
    // No wrapping, so each command keeps to one line.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyCommands"));
    QPushButton* save =
        buttons->addButton(QStringLiteral("&Save As..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("saveCommands"));
    connect(copy, &QPushButton::clicked, this, &CommandsView::Copy);
    connect(save, &QPushButton::clicked, this, &CommandsView::SaveAs);
    // The Close button has the reject role, so rejected closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    resize(720, 480);
}

void CommandsView::Copy() {
    QApplication::clipboard()->setText(script_);
}

void CommandsView::SaveAs() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Commands"),
                                                      QStringLiteral("sealbright-commands.sh"));
    // The file dialog returns an empty path when it is cancelled, and nothing is written then.
    if (!path.isEmpty()) {
        SaveTo(path);
    }
}

bool CommandsView::SaveTo(const QString& path) {
    QFile file(path);
    // A short write or a failed flush counts as a failure, the same as a failed open.
    const QByteArray bytes = script_.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        QMessageBox::critical(this, QStringLiteral("Save Commands"),
                              QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Read, write and execute for the owner alone (mode 0700), so the saved script can be run
    // directly.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

} // namespace sealbright
