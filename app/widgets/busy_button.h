#pragma once

#include <QPushButton>

namespace tavro {

class Spinner;

// A push button that, while busy, is disabled and shows a small spinner in place of its label
// and icon. The label text stays the button's text(), so it returns unchanged afterwards.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text = QString(), QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    Spinner *spinner() const { return _spinner; }
    void setSpinnerColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _placeSpinner();

    Spinner *_spinner;
    bool _busy = false;
};

} // namespace tavro
