#pragma once

#include "widgets/icon_font.h"

#include <QColor>
#include <QWidget>
#include <optional>

namespace tavro {

// A round badge holding one letter (a contact's initial) or an icon.
class Avatar : public QWidget {
    Q_OBJECT
public:
    explicit Avatar(const QString &letter, const QColor &background, int diameter = 40,
        QWidget *parent = nullptr);
    Avatar(Icon icon, const QColor &background, int diameter = 40, QWidget *parent = nullptr);

    // The first character, upper-cased; an empty name shows the given stand-in letter.
    static QString initialOf(const QString &name, const QString &standIn = QStringLiteral("?"));

    void setLetter(const QString &letter);
    QString letter() const { return _letter; }
    void setBackground(const QColor &background);
    void setForeground(const QColor &foreground);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _letter;
    std::optional<Icon> _icon;
    QColor _background;
    QColor _foreground = Qt::white;
    int _diameter;
};

} // namespace tavro
