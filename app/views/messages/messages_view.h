#pragma once

#include "models/message_model.h"
#include "views/messages/new_message_dialog.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tavro {

class Avatar;
class ConversationModel;
class LoadFailedPanel;
class Spinner;
class ThreadListModel;

// The agent's conversations, laid out like a chat client: the threads on the left, the open one on
// the right with its composer. It owns no messages: every redraw reads the messaging service, and
// every list the service publishes redraws it.
class MessagesView : public QWidget {
    Q_OBJECT
public:
    explicit MessagesView(QWidget *parent = nullptr);

    std::optional<ConversationThread> selectedThread() const { return _selectedThread; }
    std::optional<QString> attachmentPath() const { return _attachmentPath; }
    bool isSending() const { return _isSending; }
    ThreadListModel *threadModel() const { return _threadModel; }
    ConversationModel *conversationModel() const { return _conversationModel; }
    QListView *threadList() const { return _threadList; }
    QListView *messageList() const { return _messageList; }
    NewMessageDialog *newMessageDialog() const { return _newMessage; }
    // Where the threads would be when none could be loaded, and the strip above them when a
    // refresh failed.
    LoadFailedPanel *failedPanel() const { return _threadsFailed; }
    LoadFailedPanel *failedStrip() const { return _threadsFailedStrip; }
    // Selects the listed thread in this row, as a click on it does.
    void selectRow(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildThreadPane();
    QWidget *_buildConversationPane();
    QWidget *_buildComposer();
    QWidget *_buildTemplateChip(const QString &text);
    void _onThreads(const QList<ConversationThread> &threads);
    void _redraw();
    void _redrawConversation();
    void _redrawComposer();

    QCoro::Task<void> _sync();
    QCoro::Task<void> _handleSendMessage(QString channel);
    QCoro::Task<void> _pickAttachment();
    QCoro::Task<void> _callContact(QString name, QString phone);
    QCoro::Task<void> _showNewMessageDialog();

    bool _started = false;
    std::optional<ConversationThread> _selectedThread;
    QString _searchQuery;
    bool _isSending = false;
    std::optional<QString> _attachmentPath;
    QPointer<NewMessageDialog> _newMessage;

    ThreadListModel *_threadModel;
    ConversationModel *_conversationModel;
    QLineEdit *_search = nullptr;
    QStackedWidget *_threadStack = nullptr;
    QListView *_threadList = nullptr;
    LoadFailedPanel *_threadsFailed = nullptr;
    LoadFailedPanel *_threadsFailedStrip = nullptr;
    QStackedWidget *_conversationStack = nullptr;
    Avatar *_contactAvatar = nullptr;
    QLabel *_contactName = nullptr;
    QLabel *_contactPhone = nullptr;
    QListView *_messageList = nullptr;
    QWidget *_attachmentChip = nullptr;
    QLabel *_attachmentName = nullptr;
    QToolButton *_attachButton = nullptr;
    QLineEdit *_composer = nullptr;
    QPushButton *_fileButton = nullptr;
    QPushButton *_whatsAppButton = nullptr;
    QToolButton *_sendButton = nullptr;
    Spinner *_sendSpinner = nullptr;
};

} // namespace tavro
