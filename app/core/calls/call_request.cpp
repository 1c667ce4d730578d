/*
 * Builds CallRequest values for the three routes, each setting only its own fields and leaving the
 * rest at the struct's defaults.
 */
#include "core/calls/call_request.h"

namespace tavro {

// No dialMode, so the owner never dials the phone for it.
CallRequest CallRequest::relay(LeadModel lead, QString source)
{
    CallRequest request;
    request.lead = std::move(lead);
    request.source = std::move(source);
    return request;
}

// followWithoutServer stays false, so an unreachable server ends this start as Failed.
CallRequest CallRequest::dialled(LeadModel lead, QString mode, QString source, QString carrierName)
{
    CallRequest request;
    request.lead = std::move(lead);
    request.dialMode = std::move(mode);
    request.source = std::move(source);
    request.carrierName = std::move(carrierName);
    return request;
}

CallRequest CallRequest::answering(const IncomingCallEvent &event)
{
    CallRequest request;
    request.lead = leadForCaller(event);
    request.start = Start::AnswerRinging;
    return request;
}

// Id 0 means the owner sends no lead id, and the "contacted" status passes the Do Not Call check.
// The company is set only when the caller detail has non-blank text, and it is stored untrimmed.
LeadModel CallRequest::leadForCaller(const IncomingCallEvent &event)
{
    LeadModel::Details details;
    if (!event.callerDetail.trimmed().isEmpty())
        details.company = event.callerDetail;
    return LeadModel(
        0, event.callerName, event.phoneNumber, QStringLiteral("contacted"), 60, details);
}

} // namespace tavro
