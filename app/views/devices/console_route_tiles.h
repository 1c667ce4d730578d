#pragma once

#include "core/bridge/local_hardware_device.h"

#include <QFrame>
#include <optional>

class QBoxLayout;
class QLabel;

namespace tavro {

class IconLabel;
class Pill;

// One selectable route of the console: title, subtitle, device line with its badge, tagline,
// readiness pill and a check mark when selected. A click, Enter or Space reports clicked().
class ConsoleRouteTile : public QFrame {
    Q_OBJECT
public:
    ConsoleRouteTile(DeviceLinkMode mode, QWidget *parent = nullptr);

    DeviceLinkMode mode() const { return _mode; }
    void setState(
        bool selected, bool ready, const QString &deviceLine, const std::optional<QString> &badge);
    bool isSelected() const { return _selected; }
    bool isReady() const { return _ready; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _apply();

    DeviceLinkMode _mode;
    QRgb _colour;
    bool _selected = false;
    bool _ready = false;
    IconLabel *_check;
    QLabel *_deviceLine;
    QLabel *_circle;
    Pill *_badge;
    Pill *_readyPill;
};

// The three route tiles and the panel of the selected route. Side by side from 520 pixels wide
// (12-pixel gaps from 650, else 8), stacked below that.
class ConsoleRouteTiles : public QWidget {
    Q_OBJECT
public:
    explicit ConsoleRouteTiles(QWidget *parent = nullptr);

    void setState(DeviceLinkMode selected, const std::optional<LocalHardwareDevice> &bluetooth,
        const std::optional<LocalHardwareDevice> &usb);
    ConsoleRouteTile *tile(DeviceLinkMode mode) const { return _tiles[int(mode)]; }
    bool isSideBySide() const;
    int gap() const;

signals:
    void routeSelected(tavro::DeviceLinkMode mode);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange(int width);

    QBoxLayout *_row;
    ConsoleRouteTile *_tiles[3];
    QLabel *_headline;
    Pill *_statusPill;
    QLabel *_detail;
};

} // namespace tavro
