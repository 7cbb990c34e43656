#pragma once

#include <QLabel>

namespace sealbright {

// A one-line label of the status bar that is never shown cut: it shows its whole text where the
// bar gives it room for it, else its short text (a whole shorter form: "Wrote 6 files" for the
// list of files, "Sealbright" for "/home/me/Sealbright") where that fits, else nothing.
// StatusBarFit decides which labels the bar shows and in which form, so that each shown is
// whole. The tool tip and the accessible description are always the whole text; the accessible
// name says what the label is. A label kept whole never takes less than its whole text.
class StatusLabel : public QLabel {
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent = nullptr);

    // A new whole text drops the short one: SetShortText after it.
    void SetFullText(const QString& text);
    QString FullText() const { return fullText_; }
    // The shorter form; none (the default) when the whole text has none.
    void SetShortText(const QString& text);
    QString ShortText() const { return shortText_; }
    // Whether the bar has room only for the short text: it asks for that much.
    void PreferShort(bool preferShort);
    bool HasShortForm() const { return !shortText_.isEmpty() && shortText_ != fullText_; }
    // Never shortened: the bar gives it the room of its whole text before the others.
    void KeepWhole() { keptWhole_ = true; }
    bool KeptWhole() const { return keptWhole_; }
    // The width that a text takes in this label, margins included.
    int WidthFor(const QString& text) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The whole or the short text changed: the bar fits its labels again.
    void TextsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fit();

    QString fullText_;
    QString shortText_;
    bool preferShort_ = false;
    bool keptWhole_ = false;
};

} // namespace sealbright
