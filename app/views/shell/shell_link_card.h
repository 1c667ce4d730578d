#pragma once

#include "widgets/icon_font.h"

#include <QColor>
#include <QFrame>
#include <QJsonObject>
#include <optional>

class QLabel;

namespace tavro {

class IconLabel;

// How the phone is reached, as the sidebar card shows it.
struct LinkCardContent {
    enum class State { MobileApp, HandsFree, Offline, ServerUnreachable };
    State state = State::Offline;
    Icon icon = Icon::PhoneDisabled;
    QColor colour;
    QString headline;
    QString detail; // two lines

    bool operator==(const LinkCardContent &other) const = default;
};

// The first rule that holds: companion app online (only while the server answers: the server is
// what reports it), then a server that does not answer (no call can be registered), then a
// hands-free link, else offline.
LinkCardContent linkCardContent(bool mobileAppOnline, bool handsFreeLinked,
    const std::optional<QString> &companionDeviceId, bool serverAnswering = true);

// The sidebar card that tells how the phone is reached; a click (or Enter / Space) reports
// clicked().
class ShellLinkCard : public QFrame {
    Q_OBJECT
public:
    explicit ShellLinkCard(QWidget *parent = nullptr);

    void setContent(const LinkCardContent &content);
    const LinkCardContent &content() const { return _content; }
    QString headline() const;
    QString detail() const;

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _fitHeight();

    LinkCardContent _content;
    IconLabel *_icon;
    QLabel *_headline;
    QLabel *_detail;
};

} // namespace tavro
