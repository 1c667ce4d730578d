#pragma once

// What the calling page tests share: the page in a window of its own, the call its page started
// (through the call owner), its toast, and the queue page's parts by name.

#include "call_probe.h"
#include "shell_probe.h"
#include "views/queue/queue_countdown_banner.h"
#include "views/queue/queue_dialer_panel.h"
#include "views/queue/queue_list_model.h"
#include "widgets/pill.h"
#include "widgets/toast.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace tavro::test {

inline QString toastText(QWidget *page)
{
    Toast *toast = Toast::find(page);
    return toast && toast->isVisible() ? toast->text() : QString();
}

inline bool waitForToast(QWidget *page, const QString &text, int timeoutMs = 8000)
{
    return waitFor([&] { return toastText(page) == text; }, timeoutMs);
}

// The queue page's parts, found by what they are called.
struct QueuePage {
    QWidget *view;

    QueueDialerPanel *panel() const
    {
        return findByName<QueueDialerPanel>(view, "queueDialerPanel");
    }
    QueueCountdownBanner *banner() const { return view->findChild<QueueCountdownBanner *>(); }
    QListView *list() const { return findByName<QListView>(view, "queueList"); }
    QueueListModel *model() const { return qobject_cast<QueueListModel *>(list()->model()); }
    QPushButton *mobilePill() const { return findByName<QPushButton>(view, "queueMobilePill"); }
    QComboBox *simBox() const { return findByName<QComboBox>(view, "queueSimBox"); }
    Pill *countPill() const { return findByName<Pill>(view, "queueCountPill"); }
    QString badge() const { return panel()->badge()->text(); }
    // The seconds the countdown banner shows; empty while it is hidden.
    QString bannerSeconds() const
    {
        return banner()->isVisible() ? banner()->secondsLabel()->text() : QString();
    }
    const QList<QueueEntry> &entries() const { return model()->entries(); }
    qint64 entryId(int position = 0) const { return entries().value(position).id().value_or(-1); }
};

} // namespace tavro::test
