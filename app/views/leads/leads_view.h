#pragma once

#include "models/lead_model.h"
#include "views/leads/leads_filter.h"
#include "views/leads/leads_row_delegate.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace tavro {

class ChoiceChip;
class ContactFormDialog;
class LeadDeleteDialog;
class LeadDetailDialog;
class LeadMessageDialog;
class LeadsListModel;
class LoadFailedPanel;
class SliceFeeder;
class Spinner;

// The agent's contacts: the leads the server returns, narrowed by stage tabs, group and tag chips
// and a search, with the actions an agent takes on a contact on every row. It keeps only the
// loaded list and its filters; everything else is asked of the services.
class LeadsView : public QWidget {
    Q_OBJECT
public:
    explicit LeadsView(QWidget *parent = nullptr);

    // The fixed stage tabs, key and label, in order.
    static const QList<QPair<QString, QString>> &statusTabs();

    bool isLoading() const { return _isLoading; }
    QList<LeadModel> leads() const;
    QList<LeadModel> filteredLeads() const;
    const LeadsFilter &filter() const;
    std::optional<qint64> callingLeadId() const { return _callingLeadId; }
    QStringList groupChipTexts() const;
    QStringList tagChipTexts() const;

    QLineEdit *searchField() const { return _search; }
    QPushButton *saveContactButton() const { return _saveContact; }
    QToolButton *refreshButton() const { return _refresh; }
    QListView *listView() const { return _list; }
    LeadsListModel *listModel() const { return _model; }
    LeadsRowDelegate *rowDelegate() const { return _delegate; }
    ChoiceChip *statusTab(const QString &key) const;
    ChoiceChip *groupChip(const QString &text) const; // "All Groups" or "🎯 <group>"
    ChoiceChip *tagChip(const QString &text) const; // "🏷️ <tag>"
    QWidget *chipRow() const;
    QLabel *emptyText() const { return _empty; }
    // Where the list would be when the last load failed (with nothing loaded before), and the
    // strip above an earlier list when a reload failed.
    LoadFailedPanel *failedPanel() const { return _failed; }
    LoadFailedPanel *failedStrip() const { return _failedStrip; }
    QString loadFailure() const { return _loadFailure; }
    // Where a row's button is painted, in the list's viewport; empty when not offered.
    QRect actionRect(int row, LeadsRowDelegate::Action action) const;

    ContactFormDialog *contactDialog() const;
    LeadMessageDialog *messageDialog() const;
    LeadDeleteDialog *deleteDialog() const;
    LeadDetailDialog *detailDialog() const;
    // The actions menu of the current row (Menu key, Shift+F10 or a right click), while open.
    QMenu *rowMenu() const;

    // Reloads the list (what the refresh button does); resolves when the answer has been shown.
    QCoro::Task<void> reload() { return _loadLeads(); }
    // Puts a loaded list on the screen at once: rows, chips and filters, as when the server
    // answers (which hands the rows over in slices).
    void showLoadedLeads(const QList<LeadModel> &leads);
    // At most this many group chips and as many tag chips are offered, in their sorted order.
    static constexpr int kMaxChips = 50;

signals:
    // A load has ended (whatever its result) and the page shows all of it.
    void leadsLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildHeader();
    void _redraw();
    void _rebuildChips(const QStringList &groups, const QStringList &tags);
    void _applyFilter();
    void _runAction(int row, LeadsRowDelegate::Action action);
    void _showRowMenu(int row, const QPoint &globalPos);
    void _toast(const QString &text, QRgb colour);

    QCoro::Task<void> _loadLeads();
    void _finishLoad();
    QCoro::Task<void> _openContactModal(std::optional<LeadModel> lead = std::nullopt);
    QCoro::Task<void> _sendSmsToLead(LeadModel lead);
    QCoro::Task<void> _deliverMessage(
        LeadModel lead, int send, QString text, std::optional<QString> attachment);
    QCoro::Task<void> _deleteLead(LeadModel lead);
    QCoro::Task<void> _enqueueLead(LeadModel lead);
    QCoro::Task<void> _callLead(LeadModel lead);
    QCoro::Task<void> _openContactProfile(LeadModel lead);

    bool _isLoading = true;
    bool _loadedOnce = false;
    bool _hasList = false; // a load has put a list on screen
    QString _loadFailure;
    QString _searchQuery;
    QString _statusFilter = QStringLiteral("all");
    QString _groupFilter = QStringLiteral("all");
    QString _tagFilter = QStringLiteral("all");
    std::optional<qint64> _callingLeadId;
    QStringList _shownGroups, _shownTags;

    QLineEdit *_search;
    QPushButton *_saveContact;
    QToolButton *_refresh;
    QList<ChoiceChip *> _statusChips;
    QList<ChoiceChip *> _groupChips, _tagChips;
    QScrollArea *_chipScroll;
    QHBoxLayout *_chipLayout;
    QStackedWidget *_listStack;
    Spinner *_spinner;
    QLabel *_empty;
    LoadFailedPanel *_failed;
    LoadFailedPanel *_failedStrip;
    QListView *_list;
    LeadsListModel *_model;
    LeadsRowDelegate *_delegate;
    SliceFeeder *_feeder;
    QTimer *_callingTick;

    QPointer<QMenu> _rowMenu;
    QPointer<ContactFormDialog> _contactDialog;
    QPointer<LeadMessageDialog> _messageDialog;
    QPointer<LeadDeleteDialog> _deleteDialog;
    QPointer<LeadDetailDialog> _detailDialog;
};

} // namespace tavro
