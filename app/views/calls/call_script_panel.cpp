/*
 * Builds the call dialog's script panel from the lead it is given and from the script and template
 * lists that ApiService caches. Those lists are replaced only when a fresh fetch returns a
 * non-empty answer. _refresh is the one place that turns the chosen script, _scriptIndex and the
 * lead into the selector, the quoted script line and the objection tip. The constructor, the
 * selector and both loaders end by calling it. Each follow-up button runs a coroutine that renders
 * a text, sends it with the lead's id (absent when the id is below 1) and phone, then shows a
 * toast and, on success, emits followUpSent.
 */
#include "views/calls/call_script_panel.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "models/shown_values.h"
#include "views/calls/call_dialog_parts.h"
#include "views/navigation/saved_change_toast.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/toast.h"
#include "widgets/wrapping_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tavro {

using namespace theme;

namespace {

// Returns an empty string both when the key is missing and when its value is not a string, so a
// script whose "name" is a number or null falls back exactly like one without a name.
QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// A number dialled by hand has no lead: the script greets without a name rather than with the
// stand-in name the call carries ("Good morning Direct Dial").
QString withoutNames(QString script)
{
    // Each {name}, {first_name} or {last_name} is removed together with any whitespace before it.
    // For example "Hi {first_name} {last_name}!" becomes "Hi!". The expression is static, so it is
    // compiled once and not on every refresh.
    static const QRegularExpression names(QStringLiteral("\\s*\\{(name|first_name|last_name)\\}"));
    return script.replace(names, QString());
}

} // namespace

CallScriptPanel::CallScriptPanel(LeadModel lead, QWidget *parent)
    : QFrame(parent), _lead(std::move(lead))
{
    // Cached lists first, so the panel opens with the texts it had last time.
    _scripts = ApiService::instance()->scripts;
    _templates = ApiService::instance()->templates;

    call_parts::stylePanel(this, QStringLiteral("scriptPanel"), infoBackground, 0xFFBFDBFE);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(
        styledLabel(QStringLiteral("Pitch Script & 1-Tap Follow-Up"),
            QStringLiteral("scriptPanelTitle"),
            QStringLiteral("color: %1; font-size: 14px; font-weight: 700;").arg(css(blue800))),
        1);
    _scriptSelector = new QComboBox;
    _scriptSelector->setObjectName(QStringLiteral("scriptSelector"));
    _scriptSelector->setAccessibleName(QStringLiteral("Call script"));
    _scriptSelector->setMinimumWidth(180);
    // activated fires only when the user picks an item, not on the setCurrentIndex calls inside
    // _refresh, so storing the index here cannot loop back into another refresh.
    connect(_scriptSelector, &QComboBox::activated, this, [this](int index) {
        _scriptIndex = index;
        _refresh();
    });
    titleRow->addWidget(_scriptSelector);
    layout->addLayout(titleRow);

    auto *sendsHolder = new QWidget;
    auto *sends = new FlowLayout(sendsHolder, 8);
    QPushButton *whatsApp = call_parts::button(QStringLiteral("WhatsApp"),
        QStringLiteral("quickWhatsAppButton"), QStringLiteral("secondary"));
    whatsApp->setIcon(IconFont::icon(Icon::Message, color(green600), 16));
    connect(whatsApp, &QPushButton::clicked, this, [this] { _sendQuickWhatsApp(); });
    QPushButton *sms = call_parts::button(
        QStringLiteral("SMS"), QStringLiteral("quickSmsButton"), QStringLiteral("secondary"));
    sms->setIcon(IconFont::icon(Icon::Send, color(primary), 16));
    connect(sms, &QPushButton::clicked, this, [this] { _sendQuickSmsTemplate(); });
    QPushButton *file = call_parts::button(
        QStringLiteral("File"), QStringLiteral("quickFileButton"), QStringLiteral("secondary"));
    file->setIcon(IconFont::icon(Icon::AttachFile, color(slate700), 16));
    connect(file, &QPushButton::clicked, this, [this] { _sendQuickFileToPhone(); });
    sends->addWidget(whatsApp);
    sends->addWidget(sms);
    sends->addWidget(file);
    layout->addWidget(sendsHolder);

    _scriptText = new WrappingLabel;
    _scriptText->setObjectName(QStringLiteral("scriptText"));
    _scriptText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-style: italic;").arg(css(slate800)));
    layout->addWidget(_scriptText);
    _objectionText = new WrappingLabel;
    _objectionText->setObjectName(QStringLiteral("objectionText"));
    _objectionText->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(amber700)));
    layout->addWidget(_objectionText);

    // The first refresh uses the cached lists, so the panel is filled before either fetch answers.
    // The two loads are started without being awaited, and each refreshes again when its list
    // arrives.
    _refresh();
    _loadScripts();
    _loadTemplates();
}

void CallScriptPanel::_refresh()
{
    // The selector appears only with two or more scripts. With zero or one it stays hidden, while
    // _scriptIndex keeps whatever the agent last picked.
    const bool selector = _scripts.size() >= 2;
    if (selector) {
        QStringList names;
        for (int i = 0; i < _scripts.size(); ++i) {
            const QString name = textOf(_scripts.at(i), "name");
            // Unnamed scripts are numbered by position from 1, so the third script without a name
            // shows as "Script 3".
            names << (name.isEmpty() ? QStringLiteral("Script %1").arg(i + 1) : name);
        }
        QStringList current;
        for (int i = 0; i < _scriptSelector->count(); ++i)
            current << _scriptSelector->itemText(i);
        // Items are replaced only when the names differ, so refreshing with the same list does not
        // clear and rebuild the combo box.
        if (current != names) {
            _scriptSelector->clear();
            _scriptSelector->addItems(names);
        }
        _scriptSelector->setCurrentIndex(qBound(0, _scriptIndex, int(_scripts.size()) - 1));
    }
    _scriptSelector->setVisible(selector);

    ApiService *api = ApiService::instance();
    QString script;
    QString objection;
    if (!_scripts.isEmpty()) {
        const QJsonObject chosen = _scripts.at(qBound(0, _scriptIndex, int(_scripts.size()) - 1));
        // Rendered from the lead's texts as far as the label shows them: a megabyte name costs
        // its masking and copies on every refresh otherwise.
        const QString greeting = textOf(chosen, "greeting");
        script = QLatin1Char('"')
            + api->renderTemplateText(
                _leadId() ? greeting : withoutNames(greeting), shownvalue::shownLead(_lead))
            + QLatin1Char('"');
        const QJsonValue objections = chosen.value(QStringLiteral("objections_json"));
        // Only the first entry of a non-empty objections_json array is shown. A missing key, a
        // non-array or an empty array leaves the tip empty. For example [{"objection":"Too
        // expensive","response":"Compare the savings"}] gives "Objection tip (Too expensive):
        // Compare the savings".
        if (objections.isArray() && !objections.toArray().isEmpty()) {
            const QJsonObject first = objections.toArray().first().toObject();
            objection = QStringLiteral("Objection tip (%1): %2")
                            .arg(textOf(first, "objection"), textOf(first, "response"));
        }
    } else {
        // With no scripts at all a fixed greeting is built. An empty company reads "your
        // business", and only a lead with an id is greeted by first name.
        const LeadModel shownLead = shownvalue::shownLead(_lead);
        const QString company = shownLead.company().value_or(QString());
        const QString regarding = company.isEmpty() ? QStringLiteral("your business") : company;
        script = _leadId()
            ? QStringLiteral("\"Hi %1, thanks for connecting regarding %2.\"")
                  .arg(shownLead.firstName(), regarding)
            : QStringLiteral("\"Hi, thanks for connecting regarding %1.\"").arg(regarding);
    }
    // Text and accessible name are set only when the script actually changed, so refreshes that
    // leave the script the same, such as the one after templates load, do not reset the label.
    if (_scriptText->text() != script) {
        _scriptText->setText(script);
        _scriptText->setAccessibleName(shown::block(script));
    }
    _objectionText->setText(objection);
    _objectionText->setAccessibleName(shown::block(objection));
    // The tip label hides whenever there is no objection, so an empty line takes no space.
    _objectionText->setVisible(!objection.isEmpty());
}

QCoro::Task<void> CallScriptPanel::_loadScripts()
{
    QPointer<CallScriptPanel> self(this);
    const QList<QJsonObject> scripts = co_await ApiService::instance()->fetchCallScripts();
    // An empty answer counts as nothing new, so the cached scripts stay and the panel is not
    // blanked. self is checked because the panel can be destroyed while the fetch is awaited.
    if (!self || scripts.isEmpty())
        co_return;
    _scripts = scripts;
    _refresh();
}

QCoro::Task<void> CallScriptPanel::_loadTemplates()
{
    QPointer<CallScriptPanel> self(this);
    const QList<QJsonObject> templates = co_await ApiService::instance()->fetchMessageTemplates();
    if (!self || templates.isEmpty())
        co_return;
    _templates = templates;
    _refresh();
}

QString CallScriptPanel::_quickText(const QString &builtIn) const
{
    // Only the body of the first template is used, and if that body is missing or not a string the
    // text is empty. With no templates the built-in text is used. Unlike the script line, this
    // renders from the lead itself, not from its shown copy.
    const QString text = _templates.isEmpty() ? builtIn : textOf(_templates.first(), "body");
    return ApiService::instance()->renderTemplateText(text, _lead);
}

std::optional<qint64> CallScriptPanel::_leadId() const
{
    // Any id of 0 or below counts as no lead, so the send calls pass std::nullopt and the script
    // drops its name placeholders.
    return _lead.id() >= 1 ? std::optional<qint64>(_lead.id()) : std::nullopt;
}

QCoro::Task<void> CallScriptPanel::_sendQuickSmsTemplate()
{
    QPointer<CallScriptPanel> self(this);
    const QString text
        = _quickText(QStringLiteral("Hi {first_name}, thank you for speaking with {agent_name}."));
    const QVariantMap answer
        = co_await ApiService::instance()->sendSms(_leadId(), text, _lead.phone());
    // Both survival and visibility are checked after the send. A destroyed or hidden panel shows
    // no toast and emits no signal, whatever the server answered.
    if (!self || !isVisible())
        co_return;
    if (answer.value(QStringLiteral("success")).toBool()) {
        toastSavedChange(this, answer.value(QStringLiteral("queued")).toBool(),
            QStringLiteral("✓ SMS template queued on mobile SIM!"), toastGreen);
        // followUpSent is emitted only on success; a failure shows an amber toast instead.
        emit followUpSent(QStringLiteral("sms"));
    } else {
        Toast::show(this, QStringLiteral("Could not queue SMS."), color(toastAmber));
    }
}

QCoro::Task<void> CallScriptPanel::_sendQuickWhatsApp()
{
    QPointer<CallScriptPanel> self(this);
    const QString text = _quickText(
        QStringLiteral("Hi {first_name}, thank you for speaking with {agent_name}. - {company}"));
    const QVariantMap answer
        = co_await ApiService::instance()->sendWhatsAppViaPhone(_leadId(), text, _lead.phone());
    if (!self || !isVisible())
        co_return;
    if (answer.value(QStringLiteral("success")).toBool()) {
        toastSavedChange(this, answer.value(QStringLiteral("queued")).toBool(),
            QStringLiteral("💬 Opening WhatsApp Business on your phone for %1...")
                .arg(shown::line(_lead.fullName())),
            toastGreen);
        emit followUpSent(QStringLiteral("whatsapp_business"));
    } else {
        Toast::show(this, QStringLiteral("Could not dispatch to phone WhatsApp Business."),
            color(toastAmber));
    }
}

QCoro::Task<void> CallScriptPanel::_sendQuickFileToPhone()
{
    QPointer<CallScriptPanel> self(this);
    // The file is picked before any text is rendered. Cancelling the picker returns no path and
    // ends the action without sending anything.
    const std::optional<QString> path = co_await LocalHardwareService::instance().pickTriggerFile();
    if (!self || !isVisible() || !path)
        co_return;
    const QString text = ApiService::instance()->renderTemplateText(
        QStringLiteral("Hi {first_name}, sharing requested details from {agent_name}."), _lead);
    const QVariantMap answer = co_await ApiService::instance()->sendWhatsAppViaPhone(
        _leadId(), text, _lead.phone(), *path);
    if (!self || !isVisible())
        co_return;
    QString message;
    // queued is checked before success, so a queued answer shows kQueuedChangeText whatever
    // success says. Both of these branches emit followUpSent with "file".
    if (answer.value(QStringLiteral("queued")).toBool()) {
        message = kQueuedChangeText;
        emit followUpSent(QStringLiteral("file"));
    } else if (answer.value(QStringLiteral("success")).toBool()) {
        message = QStringLiteral("📎 Opening WhatsApp Business on phone with attached file...");
        emit followUpSent(QStringLiteral("file"));
    } else {
        // On failure the server's own message is preferred, and the fixed text is used only when
        // that message is empty or missing.
        message = answer.value(QStringLiteral("message")).toString();
        if (message.isEmpty())
            message = QStringLiteral("Could not dispatch file to phone.");
    }
    Toast::show(this, message, color(toastAmber));
}

} // namespace tavro
