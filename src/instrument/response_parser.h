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
