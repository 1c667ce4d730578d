#pragma once

#include "widgets/icon_font.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tavro {

// A caption above a single-line text field. The caption is also the field's accessible name, and
// a click on it focuses the field.
class FormField : public QWidget {
    Q_OBJECT
public:
    explicit FormField(const QString &caption, QWidget *parent = nullptr);

    QLabel *caption() const { return _caption; }
    QLineEdit *edit() const { return _edit; }
    void setLeadingIcon(Icon icon);
    QString text() const;

private:
    QLabel *_caption;
    QLineEdit *_edit;
};

} // namespace tavro
