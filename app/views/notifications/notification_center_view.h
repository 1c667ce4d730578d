#pragma once

#include "models/notification_model.h"

#include <QHash>
#include <QString>
#include <QWidget>
#include <qcorotask.h>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace tavro {

class LazyRowView;
class LoadFailedPanel;
class NotificationFeedModel;

// The phone notification feed as cards, filtered by category: dismiss one, clear all, reload, and
// the agent's consent to the sync. It keeps no copy of the feed; every redraw reads the service.
class NotificationCenterView : public QWidget {
    Q_OBJECT
public:
    explicit NotificationCenterView(QWidget *parent = nullptr);

    QString filter() const { return _filter; }
    NotificationFeedModel *feedModel() const { return _model; }
    LazyRowView *feedList() const { return _list; }
    QPushButton *filterTab(const QString &filter) const { return _tabs.value(filter); }
    // Where the feed would be when none could be loaded, and the strip above it when a refresh
    // failed.
    LoadFailedPanel *failedPanel() const { return _failed; }
    LoadFailedPanel *failedStrip() const { return _failedStrip; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildHeader();
    QWidget *_buildConsentCard();
    QWidget *_buildTabs();
    void _redraw();
    QCoro::Task<void> _syncRealAlerts();

    bool _started = false;
    QString _filter = QStringLiteral("all");
    NotificationFeedModel *_model;
    QHash<QString, QPushButton *> _tabs;
    QPushButton *_clearAll = nullptr;
    QCheckBox *_consent = nullptr;
    QStackedWidget *_body = nullptr;
    LazyRowView *_list = nullptr;
    LoadFailedPanel *_failed = nullptr;
    LoadFailedPanel *_failedStrip = nullptr;
};

} // namespace tavro
