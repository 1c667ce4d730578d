// Both ends of the companion link read what the other sends: the server a phone's reports, the
// phone the server's commands. Never crashes; a frame either side takes holds only what it may
// (ids in range, a number of dial characters, an attachment path on the same server), a refused
// report says why, and a command the server builds reads back as itself on the phone.
#include "models_fuzz_support.h"
#include "protocol/companion_command.h"
#include "relay/companion_protocol.h"

namespace {

void checkReport(const QByteArray &frame)
{
    namespace server = tavro::server::companion;
    const server::ReadReport read = server::readReport(frame);
    fuzz::check(read.report.has_value() == read.error.isEmpty(), "a refusal says why");
    if (!read.report)
        return;
    fuzz::check(frame.size() <= server::kMaxFrameBytes, "large frames are refused");
    if (const auto *state = std::get_if<server::CallState>(&*read.report))
        fuzz::check(state->callId > 0 && state->durationSeconds >= 0, "call reports in range");
    if (const auto *hello = std::get_if<server::Hello>(&*read.report))
        fuzz::check(hello->deviceId.size() <= server::kMaxDeviceIdLength, "short device names");
    if (const auto *message = std::get_if<server::MessageState>(&*read.report))
        fuzz::check(message->delivered || !message->error.isEmpty(), "a failure has a reason");
}

void checkCommand(const QByteArray &frame)
{
    namespace phone = phonesim::companion;
    const std::optional<phone::Command> command = phone::readCommand(frame);
    if (!command)
        return;
    if (const auto *dial = std::get_if<phone::Dial>(&*command)) {
        fuzz::check(dial->callId > 0 && !dial->number.isEmpty(), "a dial has a call and number");
        for (const QChar c : dial->number)
            fuzz::check(c.isDigit() || c == u'+' || c == u'*' || c == u'#', "dial characters");
        // What the server would send for it reads back the same.
        const auto again = phone::readCommand(
            tavro::server::companion::dialCommand(dial->callId, dial->number, dial->simSlot));
        fuzz::check(again && std::get<phone::Dial>(*again).number == dial->number,
            "a dial command reads back");
    }
    if (const auto *message = std::get_if<phone::SendMessage>(&*command)) {
        fuzz::check(message->attachmentPath.isEmpty()
                || (message->attachmentPath.startsWith(u'/')
                    && !message->attachmentPath.startsWith(QStringLiteral("//"))),
            "attachments come from the same server");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QByteArray frame(reinterpret_cast<const char *>(data), qsizetype(size));
    checkReport(frame);
    checkCommand(frame);
    return 0;
}
