#pragma once

#include <QFrame>

class QLabel;

namespace tavro {

class IconLabel;

// A coloured box with an icon and a message: errors, information, success, warnings. The kind
// fixes the colours; SoftError is the lighter red used inside dialogs.
class NoticeBox : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Error, Info, Success, SoftError, Warning };
    Q_ENUM(Kind)

    explicit NoticeBox(Kind kind = Kind::Info, QWidget *parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return _kind; }
    void setText(const QString &text);
    QString text() const;
    // Sets the text and shows the box, or hides it when the text is empty.
    void showMessage(const QString &text);
    void showMessage(const QString &text, Kind kind);
    QLabel *label() const { return _label; }

private:
    void _applyKind();

    Kind _kind;
    IconLabel *_icon;
    QLabel *_label;
};

} // namespace tavro
