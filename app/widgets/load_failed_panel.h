#pragma once

#include <QFrame>
#include <functional>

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
    enum class Form {
        Panel, // where the list would be
        CompactPanel, // the same on a dark page: the compact look carries its own background
        Strip, // compact, above a list; hidden until shown
    };

    // `title` says what could not be loaded ("Couldn't load your contacts.").
    explicit LoadFailedPanel(const QString &title, QWidget *parent = nullptr);
    // A panel of this form named `objectName`, whose Retry calls `retry` (on `context`'s thread,
    // while it lives).
    static LoadFailedPanel *create(Form form, const QString &title, const QString &objectName,
        QObject *context, std::function<void()> retry);
    // A page holding `panel` at its top, for a stack where the list would be.
    static QWidget *pageAtTop(LoadFailedPanel *panel);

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
