/*
 * Decides what the user is told about one recording attempt. An unknown serial is refused before
 * the recorder is touched. Otherwise the recorder's outcome yields up to two notices: a delivery
 * count, then a failure.
 */
#include "history/history_notice.h"

#include "messages/messages.h"

bool HistorySerialKnown(const QString &serial)
{
    const QString s = serial.trimmed();
    // After trimming, a serial made only of dashes counts as unknown, such as "--", while "A-1" is
    // known.
    return !s.isEmpty() && s.count(QLatin1Char('-')) != s.size();
}

QList<HistoryNotice> RecordHistoryEvent(HistoryRecorder &recorder, const HistoryEvent &event)
{
    if (!HistorySerialKnown(event.serial))
        return {{LoadMessage(Msg::HistorySerialUnknown), true}};
    const HistoryOutcome outcome = recorder.Record(event);
    QList<HistoryNotice> notices;
    if (outcome.delivered > 0)
        notices << HistoryNotice{LoadMessage(Msg::HistoryDelivered,
                                             {QString::number(outcome.delivered), recorder.Location().Display()}),
                                 false};
    // The recorder's message says what failed, and whether the event waits
    // in the spool or is lost.
    if (!outcome.stored)
        notices << HistoryNotice{outcome.message, true};
    return notices;
}
