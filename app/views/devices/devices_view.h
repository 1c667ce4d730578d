#pragma once

#include "core/bridge/local_hardware_device.h"

#include <QVariantMap>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tavro {

class BusyButton;
class Pill;

// The phone links of this workstation: the Bluetooth adapter, the Bluetooth and USB phones, the
// companion link and the recording tools. Scans when created and on request; pairs through the
// system's Bluetooth settings and pulls the newest call recording off a USB phone.
class DevicesView : public QWidget {
    Q_OBJECT
public:
    explicit DevicesView(QWidget *parent = nullptr);

    bool isScanning() const { return _isScanning; }
    bool isOpeningSettings() const { return _isOpeningSettings; }
    bool isSyncing() const { return _isSyncing; }
    const std::optional<LocalHardwareDevice> &bluetoothDevice() const { return _bluetoothDevice; }
    const std::optional<LocalHardwareDevice> &usbDevice() const { return _usbDevice; }

signals:
    // A scan has ended and its results are shown.
    void scanned();

private:
    QCoro::Task<void> _scanHardware();
    QCoro::Task<void> _openBluetoothPairing();
    QCoro::Task<void> _syncRecordingsUsb();
    QCoro::Task<void> _importLocalAudio();
    void _redraw();
    QWidget *_buildContent();
    QWidget *_buildHeader();
    QWidget *_buildAdapterCard();
    QWidget *_buildLinkCard(bool usb);
    QWidget *_buildCompanionCard();
    QWidget *_buildRecordingsCard();
    void _fillLinkCard(bool usb);

    // View state.
    std::optional<LocalHardwareDevice> _bluetoothDevice;
    std::optional<LocalHardwareDevice> _usbDevice;
    std::optional<QVariantMap> _adapterState;
    bool _isScanning = true;
    bool _isOpeningSettings = false;
    bool _isSyncing = false;

    QStackedLayout *_stack;
    QWidget *_content = nullptr;
    QLabel *_adapterName = nullptr;
    QLabel *_adapterLine = nullptr;
    Pill *_adapterBadge = nullptr;
    QLabel *_adapterIcon = nullptr;
    BusyButton *_settingsButton = nullptr;
    BusyButton *_syncButton = nullptr;
    QLabel *_companionLine = nullptr;
    Pill *_linkBadges[2] = {};
    QVBoxLayout *_linkBodies[2] = {};
};

} // namespace tavro
