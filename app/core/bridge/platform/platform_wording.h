#pragma once

#include <QString>

namespace tavro {

// How the bridge, the self-test and the device screens name what a platform looks at. The Windows
// wording is the product's own; elsewhere the texts say what is really asked (BlueZ, PulseAudio or
// PipeWire, the desktop's key tools), so a Linux agent is never sent to Windows Settings.
struct PlatformWording {
    QString platformName; // "Windows"
    QString usbScanName; // where a phone without adb is seen: "Windows PnP"
    QString bluetoothSettingsButton; // the button that opens the pairing settings
    QString bluetoothAdapterName; // a working adapter whose own name is not read
    QString bluetoothServiceLine; // the adapter card's fixed line
    QString pairSmartphoneHint; // the devices page without a linked phone
    QString pairDeviceDetail; // the self-test without a linked phone
    QString bluetoothQueryErrorDetail;
    // Install hint when the Bluetooth tool is missing; empty where the platform always has it.
    QString bluetoothToolHint;
    QString noAudioEndpointsMessage;
    QString audioQueryErrorDetail;
    // Install hint when the audio tool is missing; empty where the platform always has it.
    QString audioToolHint;
    QString keyBridgeName; // "<name> ready", "<name> verified (Test Mode)"
    QString keyFunctionLabel; // "<label>: Loaded" in the in-call keys detail
    QString keyFunctionFound;
    QString keyFunctionMissing;
    QString keyTestModeDetail;
    // A paired phone with hands-free audio, as the console's route panel describes it.
    QString handsFreeProfileDetail;
    QString handsFreeTestSubtitle; // under the console's Bluetooth test dial
    QString handsFreeGatewayHeading; // first point of the console's architecture sheet
    QString handsFreeDialSubtitle; // the console's test-dial result over Bluetooth
    QString selfTestDescription; // what the console's self-test card says it looks at
};

const PlatformWording &windowsWording();
const PlatformWording &linuxWording();

} // namespace tavro
