#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>
#include <optional>

class QLabel;
class QToolButton;

namespace tavro {

class ElidedLabel;
class ShellLinkCard;
class ShellNavEntry;

// The workspace's fixed left column: brand, one navigation entry per label, the link-status card
// and the agent footer with sign-out. It only shows state; the shell decides what a click does.
class ShellSidebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 255;

    explicit ShellSidebar(const QStringList &entryLabels, QWidget *parent = nullptr);

    QList<ShellNavEntry *> entries() const { return _entries; }
    ShellLinkCard *linkCard() const { return _linkCard; }
    QToolButton *signOutButton() const { return _signOut; }
    ElidedLabel *agentName() const { return _agentName; }

    void setSelected(int index);
    void setBadge(int index, int count);
    void setAgentName(const QString &name);
    // "● Live Cloud CRM" in green while the server answers, else "● Server unreachable" in red.
    void setServerAnswering(bool answering);
    // "Offline · N pending" in amber while changes wait for the server, else "Synced".
    void setSyncState(int pending, bool waitingForServer);
    QLabel *syncLine() const { return _syncLine; }

signals:
    void entryClicked(int index);
    void linkCardClicked();
    void signOutClicked();

private:
    QWidget *_buildBrand();
    QWidget *_buildFooter();

    QList<ShellNavEntry *> _entries;
    ShellLinkCard *_linkCard;
    ElidedLabel *_agentName = nullptr;
    QLabel *_liveLine = nullptr;
    std::optional<bool> _serverAnswering;
    QLabel *_syncLine = nullptr;
    QString _syncText;
    QToolButton *_signOut = nullptr;
};

} // namespace tavro
