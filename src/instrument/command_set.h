#pragma once
// The instrument's command catalogue as data: one row per two-letter command
// with the access letters it answers, the field-count rule of each reply,
// the handler that moves reply fields into the record (or checks an
// acknowledgement), and how its write line is built from the record.
//
// The rows are assembled from a handful of command families (single-value
// settings, texts, per-gas levels, gas configuration, ...); adding a command
// of an existing family is adding one row.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class clsInstrument;
class ReplyContext;

// Log words written by reply handlers.
namespace ReplyLog {
inline const QString FormatError = QStringLiteral("<<< Format error >>>");
inline const QString ResponseError = QStringLiteral("<<< Response error >>>");
inline const QString ChecksumError = QStringLiteral("<<< Checksum error >>>");
inline const QString ImproperDate = QStringLiteral("<<< improper date at HC >>> ");
} // namespace ReplyLog

// One received reply, prepared for the handlers.
struct ParsedReply
{
    QByteArray frame;    // the complete frame as received
    char ack = 0;        // character at the acknowledgement position (11th)
    QString text;        // printable text without address and checksum: "XP,R,001E"
    QString command;     // the echoed command: "XP,R"
    QStringList fields;  // the non-empty fields, split at "," and CR

    // Field i, or empty text when the reply has fewer fields.
    QString Field(int i) const { return i >= 0 && i < fields.size() ? fields.at(i) : QString(); }
};

using ReplyHandler = std::function<bool(const ParsedReply &, clsInstrument *, ReplyContext &)>;

// How a reply's field count is checked before its handler runs.
enum class FieldCount {
    Any,                 // no check
    AtLeast,             // fewer fields: rejected without a log line
    Exact,               // another count: rejected without a log line
    ExactOrFormatError,  // another count: "<<< Format error >>>" and rejected
};

// The reply rule of one access letter of a command.
struct ReplyRule
{
    char access = 'R';
    FieldCount count = FieldCount::Any;
    int fields = 0;
    bool needsRecord = false;  // without a record the reply is rejected
    ReplyHandler handle;
};

struct CommandRow
{
    QByteArray code;                 // two letters: "XP"
    std::vector<ReplyRule> rules;    // one per access letter answered
    // Fields of the write line, in order; empty function: no write form.
    std::function<QList<QByteArray>(const clsInstrument &)> writeFields;
    // Every field of the write line, the last included, is followed by ",".
    bool fieldTerminated = false;

    const ReplyRule *Rule(char access) const;
    QByteArray AccessLetters() const;
    bool Writable() const { return static_cast<bool>(writeFields); }
};

// Every command, in catalogue order.
const std::vector<CommandRow> &CommandCatalogue();
// The row of a two-letter code; nullptr when the code is unknown.
const CommandRow *FindCommand(const QByteArray &code);

// A record value that its field cannot carry: a number longer than its
// five-character field, a hexadecimal value above FFFF where four digits go
// out, or (setting files) a value the import would not read back as it was.
// Thrown by the builders below; nothing is built for a line holding one.
struct UnwritableValue
{
    enum Reason {
        DoesNotFit,     // longer than its field on the wire and in the file
        NotReadBack,    // has a wire form, but a setting file cannot carry it
    };
    QByteArray code;       // the command: "A1"
    int channel = -1;      // gas channel or sensor table row (0-based); -1: none
    QString value;         // the value as it would have been written
    Reason reason = DoesNotFit;
};

// Fields of the write line of `code` built from the record; empty when the
// command has no write form. Throws UnwritableValue.
QList<QByteArray> WriteFields(const QByteArray &code, const clsInstrument &record);
// The write line: code + ",W," + the fields joined by "," (e.g. "XP,W,001E");
// empty when the command has no write form. Throws UnwritableValue.
QByteArray BuildWriteLine(const QByteArray &code, const clsInstrument &record);
// "XS,W," + k as 4 hex digits + "," + text(16) of StationList(k).
QByteArray BuildStationLine(const clsInstrument &record, int k);
// "HC,W," + the time as YYMMDDhhnnss.
QByteArray BuildClockLine(const QDateTime &when);

// ---- field encodings of write lines

// Plain decimal number, no padding.
QByteArray EncodeDec(qint64 value);
// Four upper-case hex digits: the last 4 characters of "000" + the hex text of
// the value's bit pattern (16 bits for Integer members, 32 for Long ones).
QByteArray EncodeHex4(qint64 value, bool longMember);
// "1" for a non-zero value, else "0".
QByteArray EncodeFlag01(qint64 value);
// The text left-aligned, space-padded or cut to `width` characters.
QByteArray EncodeText(const QString &text, int width);
// A 25-character gas configuration block of channel g (25 "*" when disabled).
// Throws UnwritableValue for a full scale or resolution longer than its field.
QByteArray EncodeGasBlock(const clsInstrument &record, int g);
// FormatField of a level of channel g (or sensor row) with `p` decimals for
// the line of `code`. Throws UnwritableValue when it does not fit.
QByteArray EncodeLevel(float value, qint16 p, const QByteArray &code, int channel);

// ---- dates as day counts (days since 1899-12-30, fraction = time of day)
double DateTimeToDays(const QDateTime &when);
QDateTime DaysToDateTime(double days);

// The PC clock used for the clock offset of an HC read, as a day count.
// Replaceable (tests); nullptr restores the system clock.
using DayClock = double (*)();
void SetReplyClock(DayClock now);
double ReplyClockNow();
