#pragma once
// Takes one received reply frame, checks its shape (and, when the link asks
// for it, its checksum), splits its fields and runs the reply rule of the
// echoed command from the command catalogue.

#include <QByteArray>

class clsInstrument;
class ReplyContext;

// `frame` is one complete frame as received, terminator included. `record`
// is the record replies are stored into; it may be null, in which case only
// replies that need no record (acknowledgements, operation results) can be
// accepted. Returns true when the reply was accepted. Never throws.
bool ParseResponse(const QByteArray &frame, clsInstrument *record, ReplyContext &ctx);

// Whether a sound reply frame (checksum right) answers a request other than
// `request`, the complete frame last sent: the late second answer to a
// request repeated after a time-out, arriving while the next one waits.
// True for another known command, and for the same keyed command ("XS"
// entry, "LI" rows) naming another entry, compared by the key's value. A
// refusal (NAK), or a keyed reply without a key, answers `request` itself.
bool AnswersAnotherRequest(const QByteArray &frame, const QByteArray &request);
