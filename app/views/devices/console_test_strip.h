#pragma once

#include "widgets/icon_font.h"

#include <QFrame>

class QGridLayout;
class QLabel;

namespace tavro {

class IconLabel;
class Spinner;

// One one-tap hardware test: icon, title and subtitle; while busy a spinner, "Executing test..."
// in the card's colour, and taps are ignored.
class ConsoleTestCard : public QFrame {
    Q_OBJECT
public:
    ConsoleTestCard(const QString &objectName, QRgb colour, Icon icon, const QString &title,
        const QString &subtitle, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    QString subtitleText() const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRgb _colour;
    QString _subtitle;
    bool _busy = false;
    QLabel *_icon;
    Spinner *_spinner;
    QLabel *_subtitleLabel;
};

// The four tests at the bottom of the connection card, under their header and the target number.
class ConsoleTestStrip : public QWidget {
    Q_OBJECT
public:
    enum Test { BluetoothDial, UsbDial, IncomingCall, SelfTest, TestCount };

    explicit ConsoleTestStrip(QWidget *parent = nullptr);

    // The number the tests use, as the strip shows it.
    void setTargetNumber(const QString &shown);
    void setBusy(Test test, bool busy);
    ConsoleTestCard *card(Test test) const { return _cards[test]; }
    // Cards per row now: 4 above 700 pixels, 2 above 380, else 1.
    int columns() const { return _columns; }
    bool showsTarget() const;

signals:
    void testRequested(int test);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange(int width);

    QLabel *_target;
    QGridLayout *_grid;
    ConsoleTestCard *_cards[TestCount];
    int _columns = 0;
};

} // namespace tavro
