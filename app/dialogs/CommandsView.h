#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace sealbright {

// "Show Commands...": the script that repeats the commands run in the working folder, in a
// read-only text view, with "Copy" (to the clipboard) and "Save As...".
class CommandsView : public QDialog {
    Q_OBJECT

public:
    explicit CommandsView(const QString& script, QWidget* parent = nullptr);

    // Writes the script to `path`, executable by its owner; false with a message box when the
    // file cannot be written.
    bool SaveTo(const QString& path);

private:
    void Copy();
    void SaveAs();

    QString script_;
    QPlainTextEdit* text_ = nullptr;
};

} // namespace sealbright
