#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace tavro {

class IconLabel;

// What a list page shows where its list would be when the server could not give it: what failed,
// why, and a Retry button. Compact, it is a strip above a list that still shows what was loaded
// before, for a refresh that failed. A failure is never shown as an empty list.
class LoadFailedPanel : public QFrame {
    Q_OBJECT
public:
    // `title` says what could not be loaded ("Couldn't load your contacts.").
    explicit LoadFailedPanel(const QString &title, QWidget *parent = nullptr);

    // The reason, as the service gave it; bounded to one line.
    void setReason(const QString &reason);
    QString reason() const;
    QString title() const;
    void setCompact(bool compact);
    bool isCompact() const { return _compact; }
    QPushButton *retryButton() const { return _retry; }

signals:
    void retryRequested();

private:
    void _applyLook();

    bool _compact = false;
    IconLabel *_icon;
    QLabel *_title;
    QLabel *_reason;
    QPushButton *_retry;
};

} // namespace tavro
