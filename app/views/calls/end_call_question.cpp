/*
 * Passes ConfirmDialog a description holding the object name, call-end icon, title, explanation
 * and both button labels, shown over opener. It adds no behaviour of its own.
 */
#include "views/calls/end_call_question.h"

namespace tavro {

EndCallQuestion::EndCallQuestion(QWidget *opener)
    : ConfirmDialog(
        { QStringLiteral("endCallQuestion"), Icon::CallEnd, QStringLiteral("End the call?"),
            QStringLiteral("The call is still running on the phone. Closing this "
                           "window ends it on the phone and in the CRM; keep it open "
                           "to record the outcome."),
            QStringLiteral("Keep Call"), QStringLiteral("End Call & Close") },
        opener)
{ }

} // namespace tavro
