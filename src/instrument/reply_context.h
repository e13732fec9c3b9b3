#pragma once
// What the reply handlers need from the link besides the instrument record:
// the serial log, the last frame sent, the link's own result fields and the
// events a reply can raise. The link implements it; tests use a recording fake.

#include <QByteArray>
#include <QString>
#include <array>

class ReplyContext
{
public:
    virtual ~ReplyContext() = default;

    // One line into the serial log.
    virtual void AddLog(const QString &text) = 0;
    // The complete framed text of the last send, exactly as transmitted.
    virtual QByteArray LastFrameSent() const = 0;
    // Whether a reply's checksum characters are compared with its contents.
    virtual bool ChecksumCheck() const = 0;

    // Result fields of the link.
    virtual void SetZeroResult(const QString &text) = 0;      // "SZ,C" reply
    virtual void SetSpanResult(const QString &text) = 0;      // "S1,W"/"S2" reply
    virtual void SetCompletionFlag(bool ack) = 0;             // "XC,C"/"XY,C"/"UX,C"
    virtual void SetNitrogenResult(const QString &text) = 0;  // "SN,W" reply

    // A reply to the connect probe carried the model text: the link enters
    // its connected mode (raising OnConnect once) if it is not there yet.
    virtual void ModelAnswered() = 0;
    // Current readings arrived (the record's LimitValue(0..4) after storing).
    virtual void ReadingsArrived(const std::array<float, 5> &values) = 0;
    // One 16-byte line of a memory dump listing: its address and the 16 bytes
    // as 32 hexadecimal characters. The link collects them into listing blocks.
    virtual void DumpLine(quint32 address, const QString &hex32) = 0;
};
