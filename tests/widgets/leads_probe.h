#pragma once

// What the leads screen tests share: the process set-up, lead records as the server sends them,
// and the screen's rows and toasts as an agent meets them.

#include "core/api/api_service.h"
#include "core/feeds/messaging_service.h"
#include "core/session/platform/secret_service_key.h"
#include "views/leads/leads_list_model.h"
#include "views/leads/leads_view.h"
#include "widget_helpers.h"
#include "widget_test_process.h"
#include "widgets/toast.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tavro::test {

// A lead object as "/api/v1/leads" lists it; `extra` adds or replaces keys.
inline QJsonObject leadJson(qint64 id, const QString &first, const QString &last,
    const QString &phone, const QString &status, const QJsonObject &extra = {})
{
    QJsonObject lead { { "id", id }, { "first_name", first }, { "last_name", last },
        { "phone", phone }, { "status", status }, { "lead_score", 60 } };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        lead.insert(it.key(), it.value());
    return lead;
}

inline QByteArray leadsPage(const QList<QJsonObject> &leads)
{
    QJsonArray list;
    for (const QJsonObject &lead : leads)
        list.append(lead);
    const QJsonObject body { { "status", "success" },
        { "data", QJsonObject { { "data", list } } } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

struct LeadsProbe {
    LeadsView *view;

    QListView *list() const { return view->listView(); }
    int rowOf(qint64 leadId) const
    {
        for (int row = 0; row < view->listModel()->rowCount(); ++row) {
            if (view->listModel()->rowAt(row).lead.id() == leadId)
                return row;
        }
        return -1;
    }
    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (const LeadModel &lead : view->filteredLeads())
            ids << lead.id();
        return ids;
    }
    // A left click on a row's painted button, as the agent makes it.
    bool clickAction(qint64 leadId, LeadsRowDelegate::Action action) const
    {
        const int row = rowOf(leadId);
        if (row < 0)
            return false;
        list()->scrollTo(view->listModel()->index(row));
        settle();
        const QRect place = view->actionRect(row, action);
        if (place.isEmpty())
            return false;
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, place.center());
        return true;
    }
    bool offers(qint64 leadId, LeadsRowDelegate::Action action) const
    {
        const int row = rowOf(leadId);
        return row >= 0 && !view->actionRect(row, action).isEmpty();
    }
    QString toastText() const
    {
        Toast *toast = Toast::find(view);
        return toast && toast->isVisible() ? toast->text() : QString();
    }
    QColor toastColour() const
    {
        Toast *toast = Toast::find(view);
        return toast ? toast->colour() : QColor();
    }
    bool waitForToast(const QString &text, int timeoutMs = 8000) const
    {
        return waitFor([&] { return toastText() == text; }, timeoutMs);
    }
};

// The screen alone in a window of the usual size, its first load answered.
inline std::unique_ptr<LeadsView> openLeadsView(const QSize &size = QSize(1280, 800))
{
    auto view = std::make_unique<LeadsView>();
    showActive(view.get(), size);
    waitFor([&] { return !view->isLoading(); }, 10000);
    return view;
}

} // namespace tavro::test
