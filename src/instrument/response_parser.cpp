/*
 * Checks a received reply frame, takes it apart, and hands it to the rule the command catalogue
 * holds for the echoed command. ParseResponse and AnswersAnotherRequest both clean the frame with
 * SplitFrame. Both find the command row by the command's first two characters and the rule by its
 * fourth. ParseResponse runs the rule's handler, while AnswersAnotherRequest compares the reply
 * with the last request sent.
 */
#include "response_parser.h"

#include "command_set.h"
#include "framing.h"
#include "instrument.h"
#include "reply_context.h"
#include "token.h"

namespace {

// Counting from 1, character 11 is the first one after the echoed command.
constexpr int AckPosition = 10;
// This is the shortest frame accepted. It also guarantees that the character at AckPosition exists
// before SplitFrame reads it.
constexpr int MinimumFrame = 15;

bool CountMatches(const ReplyRule &rule, int count, ReplyContext &ctx)
{
    switch (rule.count) {
    case FieldCount::Any:
        return true;
    case FieldCount::AtLeast:
        return count >= rule.fields;
    case FieldCount::Exact:
        return count == rule.fields;
    case FieldCount::ExactOrFormatError:
        if (count == rule.fields)
            return true;
        ctx.AddLog(ReplyLog::FormatError);
        return false;
    }
    return false;
}

// Cleans and splits a frame of at least MinimumFrame characters: the echoed
// command and the fields. False when too little is left for a command.
bool SplitFrame(const QByteArray &frame, ParsedReply &reply)
{
    reply.frame = frame;
    reply.ack = frame.at(AckPosition);

    // CR separates fields like ","; other control characters and bytes above
    // 127 are dropped. Then the station address and the checksum go.
    QByteArray clean;
    clean.reserve(frame.size());
    for (char c : frame) {
        const unsigned char u = static_cast<unsigned char>(c == Wire::CR ? ',' : c);
        if (u < 32 || u > 127)
            continue;
        clean.append(static_cast<char>(u));
    }
    if (clean.size() < 4 + 4 + 2)
        return false;
    // For example, a cleaned frame of 20 characters keeps characters 4 to 17, and its first four,
    // such as "SZ,C", are the echoed command.
    reply.text = QString::fromLatin1(clean.mid(4, clean.size() - 6));
    reply.command = reply.text.left(4);

    clsToken splitter;
    splitter.ClearComments();
    splitter.ClearDelimiters();
    splitter.ClearStrings();
    splitter.AddDelimiters(QString(QLatin1Char(Wire::CR)));
    splitter.AddDelimiters(QStringLiteral(","));
    // Fields start after the four command characters and the separator that follows them, hence
    // index 5.
    splitter.Source(reply.text.mid(5));
    for (int i = 0; i < splitter.TokenCount(); ++i)
        reply.fields << splitter.Field(i);
    // Any third character other than a comma means the text does not start with a two-letter code,
    // a comma and a subcode.
    return reply.command.at(2) == QLatin1Char(',');
}

} // namespace

bool ParseResponse(const QByteArray &frame, clsInstrument *record, ReplyContext &ctx)
{
    if (frame.size() < MinimumFrame) {
        ctx.AddLog(ReplyLog::FormatError);
        return false;
    }
    if (ctx.ChecksumCheck() && !FrameChecksumValid(frame)) {
        ctx.AddLog(ReplyLog::ChecksumError);
        return false;
    }

    ParsedReply reply;
    if (!SplitFrame(frame, reply))
        return false;
    const CommandRow *row = FindCommand(reply.command.left(2).toLatin1());
    if (!row)
        return false;
    const ReplyRule *rule = row->Rule(reply.command.at(3).toLatin1());
    if (!rule)
        return false;
    if (!CountMatches(*rule, static_cast<int>(reply.fields.size()), ctx))
        return false;
    if (rule->needsRecord && !record)
        return false;
    try {
        return rule->handle(reply, record, ctx);
    } catch (...) {
        // A record accessor refusing a value: the reply is rejected.
        return false;
    }
}

bool AnswersAnotherRequest(const QByteArray &frame, const QByteArray &request)
{
    if (frame.size() < MinimumFrame || request.size() < 9 || !FrameChecksumValid(frame))
        return false;
    ParsedReply reply;
    if (!SplitFrame(frame, reply))
        return false;
    const CommandRow *row = FindCommand(reply.command.left(2).toLatin1());
    if (!row || !row->Rule(reply.command.at(3).toLatin1()))
        return false;
    // A command code different from the one in request bytes 5 to 8 always belongs to another
    // request.
    if (reply.command.toLatin1() != request.mid(5, 4))
        return true;
    // With the same code, an unkeyed command or a refusal answers the request itself.
    if (row->key == KeyEncoding::None || frame.at(AckPosition) == Wire::NAK)
        return false;
    const QString key = EntryKey(*row, reply.Field(0));
    if (key.isEmpty())
        return false;
    ParsedReply asked;
    // A request that cannot be split gives no key to compare against, so the reply is taken as
    // answering another request.
    if (request.size() < MinimumFrame || !SplitFrame(request, asked))
        return true;
    return key != EntryKey(*row, asked.Field(0));
}
