#pragma once
// Small helpers for reply tests: frames built like the instrument builds them.

#include "instrument/framing.h"
#include "instrument/response_parser.h"
#include "recording_reply_context.h"

#include <QByteArray>

inline QByteArray ReplyFrame(const QByteArray &body, char terminator = Wire::EOT)
{
    return BuildFrame(body, terminator);
}

// A reply whose acknowledgement position holds `ack`: "UP,W," + ACK.
inline QByteArray AckFrame(const QByteArray &command, char ack)
{
    return BuildFrame(command + ',' + ack, Wire::EOT);
}

inline bool ParseBody(const QByteArray &body, clsInstrument *record, RecordingReplyContext &ctx)
{
    return ParseResponse(ReplyFrame(body), record, ctx);
}

// A 25-character gas configuration block: name (10) + space, full scale (5),
// resolution (5), unit (4).
inline QByteArray GasBlock(const char *name, const char *fullScale, const char *step, const char *unit)
{
    return QByteArray(name).leftJustified(11, ' ', true) + QByteArray(fullScale).rightJustified(5, ' ', true)
           + QByteArray(step).rightJustified(5, ' ', true) + QByteArray(unit).leftJustified(4, ' ', true);
}

// The 14 fields of one sensor or HC gas table row, without the row number:
// name, full scale, step, unit, elem_vol (hex), Ratio and 8 coefficients.
inline QByteArray SensorRowFields(const char *name, const char *elemVol = "0123")
{
    return QByteArray(name) + ",100.0,0.5,%LEL," + elemVol
           + ",3F800000,40000000,40400000,40800000,40A00000,"
             "C0000000,C0400000,C0800000,C0A00000";
}
