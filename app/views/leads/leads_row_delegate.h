#pragma once

#include "models/lead_model.h"

#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <optional>

namespace tavro {

struct LeadRow;

// Paints one lead row (avatar, name, badges, subtitle, action buttons) and turns clicks on it into
// actions: a painted button gives its own action, anywhere else on the row opens the profile.
class LeadsRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { Profile, Edit, Queue, Sms, Call, Delete };

    // What the rows offer, from the agent's permissions, and the lead whose call is being set up.
    struct Offer {
        bool canEdit = true;
        bool canCall = true;
        bool canDelete = true;
    };

    explicit LeadsRowDelegate(QObject *parent = nullptr);

    void setOffer(const Offer &offer) { _offer = offer; }
    const Offer &offer() const { return _offer; }
    void setCallingLeadId(std::optional<qint64> id) { _callingLeadId = id; }

    static constexpr int kRowHeight = 76;

    // The buttons a row shows, in order, with their places inside `rowRect`.
    QList<QPair<Action, QRect>> buttonRects(const QRect &rowRect) const;
    static QString buttonText(Action action, bool calling = false);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

signals:
    void actionRequested(int row, tavro::LeadsRowDelegate::Action action);

private:
    int _buttonWidth(Action action) const;
    int _badgeWidth(const QString &text) const;
    void _paintAvatar(QPainter *painter, const QRect &place, const QString &letter) const;
    void _paintButton(QPainter *painter, Action action, const QRect &place, bool calling) const;
    void _paintBadge(QPainter *painter, QRect &space, const QString &text, const QColor &colour,
        int backgroundAlpha, int borderAlpha) const;

    Offer _offer;
    std::optional<qint64> _callingLeadId;
    QFont _nameFont, _subtitleFont, _badgeFont, _buttonFont, _avatarFont;
    // Measuring a text with an emoji decodes the colour glyph again each time: the few badge
    // texts (stages, campaigns, tags) are measured once, as are the buttons.
    mutable QHash<QString, int> _badgeWidths;
    QHash<int, int> _buttonWidths;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::LeadsRowDelegate::Action)
