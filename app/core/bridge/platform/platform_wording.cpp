/*
 * Builds the two fixed sets of display texts, one for Windows and one for Linux. Each set is a
 * function-local static created on its first call and returned by reference, so every caller
 * shares one object that lasts until the program exits. Screens and the self-test read the fields
 * by name. The back-end picks which set is used, so the two lists must fill the same fields.
 */
#include "core/bridge/platform/platform_wording.h"

namespace tavro {

using namespace Qt::StringLiterals;

// The two tool hints are left empty. The header defines empty as meaning the platform always has
// the tool, so no install hint is shown.
const PlatformWording &windowsWording()
{
    // Designated initializers must follow the struct's member order. A new field has to be added
    // here in the same place as in the header, and any field left out is an empty QString.
    static const PlatformWording words {
        .platformName = u"Windows"_s,
        .usbScanName = u"Windows PnP"_s,
        .bluetoothSettingsButton = u"Windows Settings"_s,
        .bluetoothAdapterName = u"Bluetooth Adapter (Windows)"_s,
        .bluetoothServiceLine = u"Windows Bluetooth Radio & Hands-Free Audio Service (BthHFSrv) "
                                "running on host workstation."_s,
        .pairSmartphoneHint
        = u"Pair your smartphone in Windows Settings to enable hands-free cellular calling."_s,
        .pairDeviceDetail = u"Pair your Android device in Windows Settings > Bluetooth to enable "
                            "wireless Car Android audio."_s,
        .bluetoothQueryErrorDetail = u"Could not query Windows PnpDevice for Bluetooth audio "
                                     "gateway."_s,
        .bluetoothToolHint = {},
        .noAudioEndpointsMessage = u"No active Windows audio endpoints detected"_s,
        .audioQueryErrorDetail = u"Failed to enumerate Windows AudioEndpoint devices."_s,
        .audioToolHint = {},
        .keyBridgeName = u"Win32 user32.dll FFI"_s,
        .keyFunctionLabel = u"user32.dll keybd_event"_s,
        .keyFunctionFound = u"Loaded"_s,
        .keyFunctionMissing = u"Unavailable"_s,
        .keyTestModeDetail
        = u"Verified Win32 keybd_event symbol availability without injecting keypresses."_s,
        .handsFreeProfileDetail
        = u"Native Windows Bluetooth Hands-Free Profile (PC mic & speakers handle cellular voice "
          "like Car Android - ZERO Phone Link or phone app required)"_s,
        .handsFreeTestSubtitle = u"Win32 HFP Hands-Free"_s,
        .handsFreeGatewayHeading = u"1. Native Windows Bluetooth Hands-Free Gateway (HFP 1.7)"_s,
        .handsFreeDialSubtitle
        = u"Windows Win32 Bluetooth Hands-Free Gateway (HFP 1.7) • Zero USB Debugging"_s,
        .selfTestDescription = u"Automated self-analysis of Windows HFP, Bluetooth, ADB USB, Audio "
                               "HUD & Telephony pipeline"_s,
    };
    // The reference stays valid for the whole process, so callers may keep it instead of copying
    // the texts.
    return words;
}

// The Linux texts name the tools PosixTools actually runs, such as bluetoothctl and pactl, instead
// of Windows components.
const PlatformWording &linuxWording()
{
    // audioToolHint goes with PosixTools::missingTool, which reports pactl as missing for the
    // Audio facility. The hint tells the agent that calls still work without pactl.
    static const PlatformWording words {
        .platformName = u"Linux"_s,
        .usbScanName = u"Linux sysfs"_s,
        .bluetoothSettingsButton = u"Bluetooth Settings"_s,
        .bluetoothAdapterName = u"Bluetooth Adapter (BlueZ)"_s,
        .bluetoothServiceLine = u"BlueZ Bluetooth service (bluetoothd), read with bluetoothctl; "
                                "hands-free audio through PulseAudio or PipeWire."_s,
        .pairSmartphoneHint = u"Pair your smartphone in the desktop's Bluetooth settings (or with "
                              "bluetoothctl) to enable hands-free cellular calling."_s,
        .pairDeviceDetail = u"Pair your Android device in the desktop's Bluetooth settings (or "
                            "with bluetoothctl) to enable wireless Car Android audio."_s,
        .bluetoothQueryErrorDetail
        = u"Could not query BlueZ (bluetoothctl) for a Bluetooth audio gateway."_s,
        .bluetoothToolHint
        = u"Install the bluez package (bluetoothctl) to see and pair Bluetooth phones."_s,
        .noAudioEndpointsMessage = u"No PulseAudio/PipeWire sink or source detected"_s,
        .audioQueryErrorDetail = u"Failed to list PulseAudio/PipeWire devices with pactl."_s,
        .audioToolHint = u"Install pulseaudio-utils (pactl) to let the self-test look for a "
                         "PulseAudio/PipeWire sink; calls do not need it."_s,
        .keyBridgeName = u"Desktop key tool (xdotool/playerctl)"_s,
        .keyFunctionLabel = u"xdotool / playerctl"_s,
        .keyFunctionFound = u"Found"_s,
        .keyFunctionMissing = u"Not found"_s,
        .keyTestModeDetail = u"Verified the desktop key tools' availability without injecting "
                             "keypresses."_s,
        .handsFreeProfileDetail
        = u"Bluetooth Hands-Free Profile through BlueZ (PC mic & speakers handle cellular voice "
          "like Car Android - ZERO Phone Link or phone app required)"_s,
        .handsFreeTestSubtitle = u"BlueZ HFP Hands-Free"_s,
        .handsFreeGatewayHeading = u"1. Bluetooth Hands-Free Gateway through BlueZ (HFP 1.7)"_s,
        .handsFreeDialSubtitle
        = u"BlueZ Bluetooth Hands-Free Gateway (HFP 1.7) • Zero USB Debugging"_s,
        .selfTestDescription = u"Automated self-analysis of BlueZ HFP, Bluetooth, ADB USB, Audio "
                               "HUD & Telephony pipeline"_s,
    };
    // Same lifetime as the Windows set: one static object, created once and shared.
    return words;
}

} // namespace tavro
