#pragma once

#include "models/lead_model.h"

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <qcorotask.h>

class QComboBox;

namespace tavro {

class WrappingLabel;

// The pitch script of the call dialog with its objection tip, and the three one-tap follow-ups
// sent through the agent's phone (SMS, WhatsApp, a file). Scripts and templates are the last ones
// the server gave until it answers again.
class CallScriptPanel : public QFrame {
    Q_OBJECT
public:
    explicit CallScriptPanel(LeadModel lead, QWidget *parent = nullptr);

signals:
    // A follow-up was queued on the phone ("sms", "whatsapp_business", "file").
    void followUpSent(const QString &channel);

private:
    void _refresh();
    QCoro::Task<void> _loadScripts();
    QCoro::Task<void> _loadTemplates();
    QCoro::Task<void> _sendQuickSmsTemplate();
    QCoro::Task<void> _sendQuickWhatsApp();
    QCoro::Task<void> _sendQuickFileToPhone();
    QString _quickText(const QString &builtIn) const;
    std::optional<qint64> _leadId() const;

    LeadModel _lead;
    QList<QJsonObject> _scripts;
    QList<QJsonObject> _templates;
    int _scriptIndex = 0;

    QComboBox *_scriptSelector = nullptr;
    WrappingLabel *_scriptText = nullptr;
    WrappingLabel *_objectionText = nullptr;
};

} // namespace tavro
