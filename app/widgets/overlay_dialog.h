#pragma once

#include <QDialog>
#include <QPointer>

class QVBoxLayout;

namespace tavro {

class Card;

// A modal dialog drawn inside the window: a dimmed barrier over the whole window and a card in
// its centre. Open it with open(); it reports through finished()/accepted()/rejected(). A click
// on the barrier rejects it unless that is switched off, and so does Escape; Tab stays inside.
// It closes by itself when the widget that opened it goes away. Focus moves to its focus proxy
// (or its first field) when shown and back to where it was when closed.
class OverlayDialog : public QDialog {
    Q_OBJECT
public:
    explicit OverlayDialog(QWidget *opener, int cardWidth = 440);

    Card *card() const { return _card; }
    QVBoxLayout *body() const;
    void setDismissOnOutsideClick(bool dismiss) { _dismissOnOutsideClick = dismiss; }
    bool dismissOnOutsideClick() const { return _dismissOnOutsideClick; }
    void setCardWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _cover();

    Card *_card;
    QPointer<QWidget> _opener;
    QPointer<QWidget> _focusBefore;
    bool _dismissOnOutsideClick = true;
};

} // namespace tavro
