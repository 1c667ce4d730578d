#pragma once

#include "models/notification_model.h"

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QStringList>
#include <QWidget>

namespace tavro {

// One entry of the notification centre: its app in the entry's colour, the time, the title and
// body with every number masked, and a dismiss button. Unread entries are framed in their colour.
// The card paints everything itself, its close button included: cards are built while the list
// scrolls, and a tree of styled widgets per card would cost a frame. The card takes the keyboard
// focus; Delete, Space or Enter dismisses it, as a click on the close button does.
class NotificationCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 88;

    explicit NotificationCard(const PhoneNotificationModel &entry, QWidget *parent = nullptr);

    const PhoneNotificationModel &entry() const { return _entry; }
    // Where the close button ("Dismiss") is drawn.
    QRect dismissRect() const;
    QColor borderColour() const { return _border; }
    // What the card shows: app, time, title and, when present, the body.
    QStringList shownTexts() const;

signals:
    void dismissClicked(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    PhoneNotificationModel _entry;
    bool _hoverDismiss = false;
    QColor _colour;
    QColor _border;
    QString _app;
    QString _time;
    QString _title;
    QString _body;
    QString _glyph;
    // Laid out once per width: shaping text again on every frame costs more than the frame.
    void _layoutTexts();
    QFont _smallFont, _appFont, _titleFont, _bodyFont;
    QStaticText _shownApp, _shownTime, _shownTitle, _shownBody, _shownGlyph, _shownClose;
    QFont _tileFont, _closeFont;
    int _timeWidth = 0;
    int _laidOutWidth = -1;
};

} // namespace tavro
