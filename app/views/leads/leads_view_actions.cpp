// The leads screen's actions on one contact: the forms it opens, queueing, deleting and calling.

#include "core/api/api_service.h"
#include "core/calls/call_owner.h"
#include "core/feeds/messaging_service.h"
#include "views/leads/contact_form_dialog.h"
#include "views/leads/lead_delete_dialog.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/leads/lead_message_dialog.h"
#include "views/leads/leads_view.h"
#include "views/navigation/navigator.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/dialog_finished.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QMenu>
#include <QScrollArea>

namespace tavro {

QMenu *LeadsView::rowMenu() const
{
    return _rowMenu;
}

QWidget *LeadsView::chipRow() const
{
    return _chipScroll;
}

// Each of these returns the dialog last opened of its kind, or null once it has been deleted. The
// tasks below schedule each dialog's deletion as soon as it finishes.
ContactFormDialog *LeadsView::contactDialog() const
{
    return _contactDialog;
}

LeadMessageDialog *LeadsView::messageDialog() const
{
    return _messageDialog;
}

LeadDeleteDialog *LeadsView::deleteDialog() const
{
    return _deleteDialog;
}

LeadDetailDialog *LeadsView::detailDialog() const
{
    return _detailDialog;
}

// Opens the form, empty for a new contact and filled when editing, and waits for it to close. On
// acceptance it shows a toast and reloads the list. The view's QPointer is checked after every
// await because the view may be destroyed while the dialog is open.
QCoro::Task<void> LeadsView::_openContactModal(std::optional<LeadModel> lead)
{
    QPointer<LeadsView> self(this);
    const bool editing = lead.has_value();
    // Over the profile when the profile asked for it, so the form is on top.
    QWidget *opener = _detailDialog && _detailDialog->isVisible()
        ? static_cast<QWidget *>(_detailDialog)
        : this;
    // lead is moved into the dialog, which is why editing was read from it first.
    auto *dialog = new ContactFormDialog(std::move(lead), opener);
    QPointer<ContactFormDialog> guard(dialog);
    _contactDialog = dialog;
    dialog->open();
    const int result = co_await DialogFinished(dialog);
    // savedQueued is read before deleteLater while the dialog still exists. The guard covers a
    // dialog already destroyed along with its parent.
    const bool queued = guard && guard->savedQueued();
    if (guard)
        guard->deleteLater();
    if (!self || result != QDialog::Accepted)
        co_return;
    toastSavedChange(this, queued,
        editing ? QStringLiteral("✓ Contact details and category updated.")
                : QStringLiteral("✓ New contact saved successfully."),
        theme::toastGreen);
    // The reload is started without being awaited, so this task ends before the new list arrives.
    _loadLeads();
}

// The templates are fetched first, so the dialog opens only after the server answers. The dialog's
// result then chooses the channel in _deliverMessage.
QCoro::Task<void> LeadsView::_sendSmsToLead(LeadModel lead)
{
    QPointer<LeadsView> self(this);
    const QList<QJsonObject> templates = co_await ApiService::instance()->fetchMessageTemplates();
    if (!self)
        co_return;
    QWidget *opener = _detailDialog && _detailDialog->isVisible()
        ? static_cast<QWidget *>(_detailDialog)
        : this;
    auto *dialog = new LeadMessageDialog(lead, templates, opener);
    QPointer<LeadMessageDialog> guard(dialog);
    _messageDialog = dialog;
    dialog->open();
    const int send = co_await DialogFinished(dialog);
    QString text;
    std::optional<QString> attachment;
    // Text and attachment are copied out before the dialog is scheduled for deletion, since
    // delivery happens after further awaits.
    if (guard) {
        text = guard->messageText();
        attachment = guard->attachedPath();
        guard->deleteLater();
    }
    // Results ordered below SendSms send nothing. A view destroyed while the dialog was open also
    // ends the task here.
    if (!self || send < LeadMessageDialog::SendSms)
        co_return;
    co_await _deliverMessage(lead, send, text, attachment);
}

// Sends over the channel chosen in the dialog, SMS, WhatsApp or a file pushed to the phone, and
// reports the outcome in a toast. A PushFile choice without an attachment matches no branch and
// does nothing.
QCoro::Task<void> LeadsView::_deliverMessage(
    LeadModel lead, int send, QString text, std::optional<QString> attachment)
{
    QPointer<LeadsView> self(this);
    const QString message = text.trimmed();
    if (send == LeadMessageDialog::SendSms) {
        const bool queued = co_await MessagingService::instance()->sendSms(
            lead.fullName(), message, lead.phone(), QStringLiteral("sms"), lead.id());
        // Read right after the send returns, before any other step, and used to word the success
        // toast.
        const bool waiting = lastChangeQueued();
        if (!self)
            co_return;
        if (queued)
            toastSavedChange(this, waiting,
                QStringLiteral("✓ SMS queued on phone SIM (%1)!").arg(lead.maskedPhone()),
                theme::toastGreen);
        else
            _toast(QStringLiteral("Failed to queue SMS on companion phone."), theme::toastAmber);
        co_return;
    }
    if (send == LeadMessageDialog::SendWhatsApp) {
        QString body = message;
        // An empty message with no file is replaced by a follow-up greeting rendered from the
        // lead's fields. With a file attached, an empty body is sent as it is.
        if (body.isEmpty() && !attachment) {
            body = ApiService::instance()->renderTemplateText(
                QStringLiteral("Hi {first_name}, following up from {agent_name}."), lead);
        }
        const QVariantMap result = co_await ApiService::instance()->sendWhatsAppViaPhone(
            lead.id(), body, lead.phone(), attachment.value_or(QString()));
        if (!self)
            co_return;
        if (result.value(QStringLiteral("success")).toBool()) {
            toastSavedChange(this, result.value(QStringLiteral("queued")).toBool(),
                attachment ? QStringLiteral("💬 File & caption queued for WhatsApp Business on "
                                            "phone (%1)!")
                                 .arg(lead.maskedPhone())
                           : QStringLiteral("💬 Queued for WhatsApp Business on connected "
                                            "phone (%1)!")
                                 .arg(lead.maskedPhone()),
                theme::toastGreen);
        } else {
            // The server's own message is shown when it gave one. A missing or null message falls
            // back to the fixed text.
            const QVariant said = result.value(QStringLiteral("message"));
            _toast(said.isValid() && !said.isNull()
                    ? said.toString()
                    : QStringLiteral("Failed to queue WhatsApp Business message."),
                theme::toastAmber);
        }
        co_return;
    }
    if (send == LeadMessageDialog::PushFile && attachment) {
        const QVariantMap result = co_await ApiService::instance()->triggerFileOnPhone(
            *attachment, lead.id(), message, lead.phone());
        if (!self)
            co_return;
        const QVariant said = result.value(QStringLiteral("message"));
        if (result.value(QStringLiteral("success")).toBool())
            toastSavedChange(this, result.value(QStringLiteral("queued")).toBool(),
                QStringLiteral("📎 File queued to open on connected phone!"), theme::toastAmber);
        else
            _toast(said.isValid() && !said.isNull()
                    ? said.toString()
                    : QStringLiteral("Could not queue file trigger."),
                theme::toastAmber);
    }
}

// Asks for confirmation first. The server is called only when the dialog was accepted and the view
// still exists.
QCoro::Task<void> LeadsView::_deleteLead(LeadModel lead)
{
    QPointer<LeadsView> self(this);
    auto *dialog = new LeadDeleteDialog(shown::line(lead.fullName()), this);
    QPointer<LeadDeleteDialog> guard(dialog);
    _deleteDialog = dialog;
    dialog->open();
    const int answer = co_await DialogFinished(dialog);
    if (guard)
        guard->deleteLater();
    if (!self || answer != QDialog::Accepted)
        co_return;
    const bool deleted = co_await ApiService::instance()->deleteLead(lead.id());
    if (!self)
        co_return;
    if (deleted) {
        _toast(QStringLiteral("✓ %1 deleted.").arg(lead.fullName()), theme::toastGreen);
        // After a successful delete, the list is reloaded rather than edited in place.
        _loadLeads();
    } else {
        _toast(QStringLiteral("Failed to delete contact."), theme::toastRed);
    }
}

QCoro::Task<void> LeadsView::_enqueueLead(LeadModel lead)
{
    QPointer<LeadsView> self(this);
    const QList<qint64> ids { lead.id() };
    const int queued = co_await ApiService::instance()->bulkEnqueueLeads(ids);
    if (!self)
        co_return;
    // A count of zero or less for this single id is reported as already queued or pending.
    if (queued < 1)
        _toast(QStringLiteral("Contact already queued or pending"), theme::toastAmber);
    else
        _toast(QStringLiteral("✓ %1 added to Power Dialer queue").arg(lead.fullName()),
            theme::toastGreen);
}

// Marks the row as calling while the call runs. Afterwards it clears the mark and, if the call
// finished, reloads.
QCoro::Task<void> LeadsView::_callLead(LeadModel lead)
{
    QPointer<LeadsView> self(this);
    _callingLeadId = lead.id();
    _redraw();
    const CallRequest request = CallRequest::dialled(lead, QStringLiteral("bluetooth"),
        QStringLiteral("direct_mobile_relay"), QStringLiteral("Mobile SIM"));
    const CallResult result
        = co_await CallOwner::instance()->startCall(request, Navigator::of(this));
    if (!self)
        co_return;
    // A later call on another row replaced the id; only this call's own id is cleared.
    if (_callingLeadId == lead.id()) {
        _callingLeadId.reset();
        _redraw();
    }
    // Only a finished call triggers a reload; other results leave the list as it is.
    if (result.finished())
        _loadLeads();
}

QCoro::Task<void> LeadsView::_openContactProfile(LeadModel lead)
{
    // Opens the lead's profile with its call, queue, SMS and edit actions wired back to this
    // view's tasks. Only the edit action returns its task; the others are started and not kept.
    // Closing the profile always reloads the list, so changes made from it are shown.
    QPointer<LeadsView> self(this);
    LeadDetailActions actions;
    actions.onCall = [this](LeadModel l) {
        _callLead(std::move(l));
    };
    actions.onEnqueue = [this](LeadModel l) {
        _enqueueLead(std::move(l));
    };
    actions.onSms = [this](LeadModel l) {
        _sendSmsToLead(std::move(l));
    };
    actions.onEdit = [this](LeadModel l) {
        return _openContactModal(std::move(l));
    };
    auto *dialog = new LeadDetailDialog(lead, std::move(actions), this);
    QPointer<LeadDetailDialog> guard(dialog);
    _detailDialog = dialog;
    dialog->open();
    // The profile's result is ignored; any close leads to the reload below.
    co_await DialogFinished(dialog);
    if (guard)
        guard->deleteLater();
    if (!self)
        co_return;
    _loadLeads();
}

} // namespace tavro
