#pragma once

#include <QWidget>

namespace tavro {

// The phone links of this workstation: Bluetooth, USB and the companion app. Until it is built the
// page shows its title and that it is still to come.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    explicit DevicesView(QWidget *parent = nullptr);
};

} // namespace tavro
