/*
 * Builds and runs the form that creates a contact or edits an existing one, inside a 500-wide
 * overlay dialog. The constructor lays out seven text fields, a status drop-down, a score slider
 * snapped to steps of five and, only when creating, an initial notes box, all filled from the
 * given lead or from a blank one. Once the agent edits anything, the dialog no longer closes on an
 * outside click. Save runs the coroutine _saveContact. It checks the required fields, sends them
 * through ApiService and accepts the dialog only when a saved lead comes back; while it runs,
 * _saving blocks a second save.
 */
#include "views/leads/contact_form_dialog.h"

#include "core/api/api_service.h"
#include "widgets/busy_button.h"
#include "widgets/form_field.h"
#include "widgets/icon_label.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace tavro {

namespace {

// Makes one labelled text field whose line edit takes the field's name with "Edit" appended, e.g.
// "contactPhone" gives "contactPhoneEdit"; the leading icon is set only when one is given.
FormField *field(const QString &caption, const QString &hint, const QString &name,
    const QString &value, std::optional<Icon> icon = std::nullopt)
{
    auto *f = new FormField(caption);
    f->setObjectName(name);
    f->edit()->setObjectName(name + QStringLiteral("Edit"));
    f->edit()->setPlaceholderText(hint);
    f->edit()->setText(value);
    if (icon)
        f->setLeadingIcon(*icon);
    return f;
}

// Makes a caption for a control that is not a FormField, tagged with the "fieldCaption" role.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setProperty("role", QStringLiteral("fieldCaption"));
    return label;
}

} // namespace

// The value stored with each item is the key sent to the server, and the label is what the
// drop-down shows. The list has six stages and no "unqualified", which LeadDetailDialog::stages()
// does offer, so a lead in that stage opens here with nothing selected.
const QList<QPair<QString, QString>> &ContactFormDialog::statusChoices()
{
    static const QList<QPair<QString, QString>> choices {
        { QStringLiteral("new"), QStringLiteral("🟢 New Lead") },
        { QStringLiteral("contacted"), QStringLiteral("🔵 Contacted") },
        { QStringLiteral("in_progress"), QStringLiteral("🟡 In Progress / Follow-up") },
        { QStringLiteral("qualified"), QStringLiteral("🔥 Qualified Prospect") },
        { QStringLiteral("converted"), QStringLiteral("⭐ Converted Customer") },
        { QStringLiteral("dnc"), QStringLiteral("⛔ Do Not Call (DNC)") },
    };
    return choices;
}

ContactFormDialog::ContactFormDialog(std::optional<LeadModel> lead, QWidget *opener)
    : OverlayDialog(opener, 500), _lead(std::move(lead))
{
    setObjectName(QStringLiteral("contactFormDialog"));
    const bool editing = _lead.has_value();
    // When creating, a blank lead model supplies every initial value, so the fields below read
    // from one source in both modes.
    const LeadModel base
        = _lead.value_or(LeadModel(0, QString(), QString(), QStringLiteral("new"), 50));
    const QString titleText = editing ? QStringLiteral("Categorize & Edit Contact")
                                      : QStringLiteral("Save New Contact / Lead");
    setAccessibleName(titleText);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(
        new IconLabel(editing ? Icon::Edit : Icon::Person, theme::color(theme::primary), 24));
    auto *title = new QLabel(titleText);
    title->setObjectName(QStringLiteral("contactFormTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    header->addWidget(title, 1);
    body()->addLayout(header);

    _firstName = field(QStringLiteral("First Name *"), QStringLiteral("e.g. Emma"),
        QStringLiteral("contactFirstName"), editing ? base.firstName() : QString());
    _lastName = field(QStringLiteral("Last Name"), QStringLiteral("e.g. Clarke"),
        QStringLiteral("contactLastName"), base.lastName().value_or(QString()));
    _phone = field(QStringLiteral("Mobile Phone *"), QStringLiteral("e.g. 07700 900123"),
        QStringLiteral("contactPhone"), base.phone(), Icon::Phone);
    _alternatePhone
        = field(QStringLiteral("Alternate Phone"), QStringLiteral("Optional backup phone"),
            QStringLiteral("contactAlternatePhone"), base.alternatePhone().value_or(QString()));
    _company = field(QStringLiteral("Company / Business"), QStringLiteral("e.g. Apex Tech"),
        QStringLiteral("contactCompany"), base.company().value_or(QString()));
    _email = field(QStringLiteral("Email Address"), QStringLiteral("e.g. emma@example.com"),
        QStringLiteral("contactEmail"), base.email().value_or(QString()));
    _category = field(QStringLiteral("Category / Group Tag"),
        QStringLiteral("e.g. Hot Leads, VIP, Solar Expo"), QStringLiteral("contactCategory"),
        base.category().value_or(QString()), Icon::Tag);
    // These hints only pick the on-screen keyboard; nothing here rejects other characters.
    for (FormField *phone : { _phone, _alternatePhone })
        phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    // Two columns: names, phones, company and email in pairs, the category spanning both columns
    // on row 3, and status and score on row 4.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->addWidget(_firstName, 0, 0);
    grid->addWidget(_lastName, 0, 1);
    grid->addWidget(_phone, 1, 0);
    grid->addWidget(_alternatePhone, 1, 1);
    grid->addWidget(_company, 2, 0);
    grid->addWidget(_email, 2, 1);
    grid->addWidget(_category, 3, 0, 1, 2);

    // Stage and score side by side.
    auto *statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(6);
    QLabel *statusCaption = caption(QStringLiteral("Category / Status *"));
    statusColumn->addWidget(statusCaption);
    _status = new QComboBox;
    _status->setObjectName(QStringLiteral("contactStatusBox"));
    _status->setAccessibleName(statusCaption->text());
    _status->setMinimumHeight(40);
    for (const auto &[value, label] : statusChoices())
        _status->addItem(label, value);
    // A stage the form does not offer shows no choice and is saved unchanged.
    _status->setCurrentIndex(_status->findData(base.status()));
    statusCaption->setBuddy(_status);
    statusColumn->addWidget(_status);
    statusColumn->addStretch();

    auto *scoreColumn = new QVBoxLayout;
    scoreColumn->setSpacing(6);
    auto *scoreHeader = new QHBoxLayout;
    QLabel *scoreCaption = caption(QStringLiteral("Lead Priority Score"));
    scoreHeader->addWidget(scoreCaption);
    scoreHeader->addStretch();
    _scoreValue = new QLabel;
    _scoreValue->setObjectName(QStringLiteral("contactScoreValue"));
    _scoreValue->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 13px;")
                                   .arg(theme::css(theme::primary)));
    scoreHeader->addWidget(_scoreValue);
    scoreColumn->addLayout(scoreHeader);
    _score = new QSlider(Qt::Horizontal);
    _score->setObjectName(QStringLiteral("contactScoreSlider"));
    _score->setAccessibleName(scoreCaption->text());
    _score->setRange(0, 100);
    _score->setSingleStep(5);
    _score->setPageStep(5);
    _score->setTickInterval(5);
    _score->setMinimumHeight(32);
    scoreCaption->setBuddy(_score);
    scoreColumn->addWidget(_score);
    scoreColumn->addStretch();
    // This runs before the valueChanged connections below, so placing the handle neither snaps it
    // nor turns off outside-click dismissal.
    _setScore(int(qBound(qint64(0), base.leadScore(), qint64(100))));
    // The slider shows the stored score clamped to 0..100, but _scoreNumber and the label keep the
    // stored value itself, so an out-of-range score is saved unchanged unless the agent moves the
    // slider. For example, a stored 130 puts the handle at 100, reads "130/100" and is sent back
    // as 130.
    _scoreNumber = int(base.leadScore());
    _scoreValue->setText(QStringLiteral("%1/100").arg(_scoreNumber));
    // A drag to 47 becomes qRound(9.4) * 5 = 45, and _setScore moves the handle there with signals
    // blocked, so the snap does not call this slot again.
    connect(_score, &QSlider::valueChanged, this, [this](int value) {
        // Twenty steps of five: a drag lands on the nearest step.
        _setScore(qRound(value / 5.0) * 5);
    });
    grid->addLayout(statusColumn, 4, 0);
    grid->addLayout(scoreColumn, 4, 1);
    body()->addLayout(grid);

    // Notes exist only when creating; when editing, _notes stays null and every later use checks
    // it.
    if (!editing) {
        QLabel *notesCaption = caption(QStringLiteral("Initial Notes"));
        body()->addWidget(notesCaption);
        _notes = new QPlainTextEdit;
        _notes->setObjectName(QStringLiteral("contactNotesEdit"));
        _notes->setAccessibleName(notesCaption->text());
        _notes->setPlaceholderText(
            QStringLiteral("Add initial prospect interest, requirement, or notes..."));
        _notes->setTabChangesFocus(true);
        _notes->setFixedHeight(64);
        _notes->setStyleSheet(
            QStringLiteral("QPlainTextEdit { border: 1px solid %1; "
                           "border-radius: 10px; padding: 6px; background: white; "
                           "font-size: 14px; }")
                .arg(theme::css(theme::slate300)));
        notesCaption->setBuddy(_notes);
        body()->addWidget(_notes);
    }

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setObjectName(QStringLiteral("contactCancelButton"));
    _cancel->setProperty("role", QStringLiteral("text"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _save
        = new BusyButton(editing ? QStringLiteral("Save Changes") : QStringLiteral("Save Contact"));
    _save->setObjectName(QStringLiteral("contactSaveButton"));
    _save->setProperty("role", QStringLiteral("primary"));
    _save->setMinimumHeight(40);
    // A click while a save is running returns at once, because _saveContact checks _saving first.
    connect(_save, &QPushButton::clicked, this, [this] { _saveContact(); });
    // Both pointers are cast to QPushButton* because a braced list needs one element type and
    // _save is a BusyButton*.
    for (QPushButton *button :
        { static_cast<QPushButton *>(_cancel), static_cast<QPushButton *>(_save) }) {
        // With autoDefault off, Enter in a text field does not press Save or Cancel.
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(button->text());
        actions->addWidget(button);
    }
    body()->addSpacing(4);
    body()->addLayout(actions);
    setFocusProxy(_firstName->edit());

    // Once the agent has typed or chosen anything, neither Escape nor a stray click beside the
    // form throws it away; "Cancel" still does.
    for (FormField *f :
        { _firstName, _lastName, _phone, _alternatePhone, _company, _email, _category })
        connect(
            f->edit(), &QLineEdit::textEdited, this, [this] { setDismissOnOutsideClick(false); });
    // textEdited and activated fire only for the agent's own input, so the values the constructor
    // set do not count as changes.
    connect(_status, &QComboBox::activated, this, [this] { setDismissOnOutsideClick(false); });
    // valueChanged also fires for changes made in code, but the initial score was set before this
    // connection and later snaps are made with signals blocked.
    connect(_score, &QSlider::valueChanged, this, [this] { setDismissOnOutsideClick(false); });
    if (_notes)
        connect(_notes, &QPlainTextEdit::textChanged, this,
            [this] { setDismissOnOutsideClick(false); });
}

// Each accessor hands out the line edit inside its FormField, so callers can read or fill a field
// directly.
QLineEdit *ContactFormDialog::firstNameEdit() const
{
    return _firstName->edit();
}
QLineEdit *ContactFormDialog::lastNameEdit() const
{
    return _lastName->edit();
}
QLineEdit *ContactFormDialog::phoneEdit() const
{
    return _phone->edit();
}
QLineEdit *ContactFormDialog::alternatePhoneEdit() const
{
    return _alternatePhone->edit();
}
QLineEdit *ContactFormDialog::companyEdit() const
{
    return _company->edit();
}
QLineEdit *ContactFormDialog::emailEdit() const
{
    return _email->edit();
}
QLineEdit *ContactFormDialog::categoryEdit() const
{
    return _category->edit();
}

// Keeps _scoreNumber, the "n/100" label, the tooltip and the handle in step. The handle is moved
// only when it differs, and under a QSignalBlocker, so snapping does not re-enter the valueChanged
// slot.
void ContactFormDialog::_setScore(int score)
{
    _scoreNumber = score;
    _scoreValue->setText(QStringLiteral("%1/100").arg(score));
    _score->setToolTip(QString::number(score));
    if (_score->value() != score) {
        const QSignalBlocker block(_score);
        _score->setValue(score);
    }
}

// Checks the required fields and gathers every field trimmed, then awaits updateLead when editing
// or createLead when creating. The dialog may be destroyed during the await, and the QPointer self
// detects that before any member is touched.
QCoro::Task<void> ContactFormDialog::_saveContact()
{
    if (_saving)
        co_return;
    const QString firstName = _firstName->text().trimmed();
    const QString phone = _phone->text().trimmed();
    // Only first name and phone are required; whitespace-only input counts as empty because both
    // were trimmed.
    if (firstName.isEmpty() || phone.isEmpty()) {
        Toast::show(this, QStringLiteral("First Name and Phone are required!"),
            theme::color(theme::toastAmber));
        co_return;
    }
    LeadFields fields;
    fields.firstName = firstName;
    fields.lastName = _lastName->text().trimmed();
    fields.phone = phone;
    fields.alternatePhone = _alternatePhone->text().trimmed();
    fields.email = _email->text().trimmed();
    fields.company = _company->text().trimmed();
    fields.category = _category->text().trimmed();
    // A status the drop-down does not list leaves index -1, and the lead's stored status is sent
    // back as it was. "new" is the last resort, though a new contact starts with "new" selected.
    fields.status = _status->currentIndex() >= 0
        ? _status->currentData().toString()
        : (_lead ? _lead->status() : QStringLiteral("new"));
    // The score comes from _scoreNumber, not the slider, so an untouched out-of-range score is
    // sent as stored.
    fields.leadScore = _scoreNumber;
    // Notes are sent only when creating, since the box exists only then.
    if (_notes)
        fields.notes = _notes->toPlainText().trimmed();

    QPointer<ContactFormDialog> self(this);
    _saving = true;
    _save->setBusy(true);
    ApiService *api = ApiService::instance();
    // Two awaits in one conditional expression are miscompiled by GCC 12; keep them apart.
    std::optional<LeadModel> saved;
    if (_lead)
        saved = co_await api->updateLead(_lead->id(), fields);
    else
        saved = co_await api->createLead(fields);
    const bool queued = api->lastWriteQueued;
    if (!self)
        co_return;
    // Queued counts only for a save that returned a lead; a refused save leaves _savedQueued
    // false.
    _savedQueued = saved && queued;
    _saving = false;
    _save->setBusy(false);
    // A refused save keeps the form and what was typed; the agent may try again or cancel.
    if (saved && isVisible())
        accept();
}

} // namespace tavro
