#pragma once

#include "core/bridge/local_hardware_device.h"
#include "models/lead_model.h"

#include <QString>
#include <functional>
#include <optional>

namespace tavro {

// What a screen asks of the call owner: who is called and how the call is carried. The owner
// applies the same rules to every request, whichever screen it comes from.
struct CallRequest {
    enum class Start {
        Place, // the server registers the call; the phone dials when `dialMode` is set
        AnswerRinging, // the call rings on the phone: answer it there, nothing is registered
    };

    // The person called; for a hand-typed number a lead made up for it (id 0).
    LeadModel lead;
    Start start = Start::Place;
    // The server's `source` for the call, telling it how the call is carried.
    QString source = QStringLiteral("direct_mobile_relay");
    QString carrierName = QStringLiteral("Mobile SIM");
    int simSlot = 1;
    // Set for the routes on which the desktop dials the phone itself ("bluetooth", "usb",
    // "companion"); the dial follows the server's registration, never precedes it.
    std::optional<QString> dialMode;
    // When the server cannot be reached (no id and no refusal), the routes that place the call on
    // the phone themselves still dial and follow it with call attempt id 0. A refusal never does.
    bool followWithoutServer = false;
    // The dialer-queue entry the call comes from; sent with the outcome.
    std::optional<qint64> queueEntryId;
    // Runs once the call is under way, just before its dialog opens (the incoming-call dialog
    // closes itself there). Never runs for a start that is refused.
    std::function<void()> beforeDialog;

    // A call placed through the server's mobile relay; the companion app dials.
    static CallRequest relay(
        LeadModel lead, QString source = QStringLiteral("direct_mobile_relay"));
    // A call the desktop dials on the phone once the server has registered it.
    static CallRequest dialled(LeadModel lead, QString mode, QString source, QString carrierName);
    // Answering a call ringing on the phone; the lead is made up for the caller.
    static CallRequest answering(const IncomingCallEvent &event);
    // The lead the call dialog shows for an incoming caller.
    static LeadModel leadForCaller(const IncomingCallEvent &event);
};

// How a start ended.
struct CallResult {
    enum class Outcome {
        Finished, // the call ran and its dialog has closed
        DoNotCall, // refused: the lead is marked Do Not Call
        Busy, // refused: another call is being set up or live
        Refused, // the server refused the call, with a message
        Failed, // nothing could be started (no number, no server)
    };
    Outcome outcome = Outcome::Failed;
    // Finished with an outcome saved.
    bool saved = false;

    bool finished() const { return outcome == Outcome::Finished; }
};

} // namespace tavro
