#pragma once

#include <QPointer>
#include <QPushButton>

namespace tavro {

class Spinner;

// A push button that, while busy, is disabled and shows a small spinner in place of its label
// and icon. The label text stays the button's text(), so it returns unchanged afterwards. A
// focused button keeps the focus nearby while busy instead of letting Qt pass it to the next
// field (where typing would overwrite what was just sent), and takes it back afterwards.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text = QString(), QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    Spinner *spinner() const { return _spinner; }
    void setSpinnerColour(const QColor &colour);
    // Keeps the label drawn while busy, with the spinner in place of the icon: for buttons whose
    // busy text tells the user what is under way ("Scanning Phone...").
    void setLabelShownWhileBusy(bool shown);
    bool isLabelShownWhileBusy() const { return _labelShownWhileBusy; }

    // A label kept while busy needs the spinner's room beside it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _placeSpinner();
    int _busyExtraWidth() const;

    Spinner *_spinner;
    bool _busy = false;
    bool _labelShownWhileBusy = false;
    QPointer<QWidget> _focusParking;
};

} // namespace tavro
