#pragma once

#include <QLabel>

namespace tavro {

// A one-line label that shortens its text with "…" to the width it is given, instead of pushing
// its neighbours away or being cut mid-letter. fullText() is the text before shortening; what is
// shown is at most one bounded line of it.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return _fullText; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _elide();

    QString _fullText;
    QString _shownText;
};

} // namespace tavro
