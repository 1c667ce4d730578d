#pragma once

#include <QFrame>

class QVBoxLayout;

namespace tavro {

// A rounded panel with a vertical layout inside. Light: white on the light page. Dark: the navy
// panel of the dark workspace pages. A card of fixed width keeps its minimum height at what its
// wrapped text needs at that width, so layouts and scroll areas never squeeze it.
class Card : public QFrame {
    Q_OBJECT
public:
    enum class Look { Light, Dark };

    explicit Card(Look look = Look::Light, QWidget *parent = nullptr);

    QVBoxLayout *body() const { return _body; }
    Look look() const { return _look; }
    void setPadding(int padding);
    void setRadius(int radius);

protected:
    bool event(QEvent *event) override;

private:
    void _apply();

    Look _look;
    QVBoxLayout *_body;
    int _radius = 12;
};

} // namespace tavro
