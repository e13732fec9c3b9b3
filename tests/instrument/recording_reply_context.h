/*
 * Stands in for the link in reply tests. Each override either returns an input the test sets
 * beforehand (the last frame sent, whether checksums are checked) or stores what a handler
 * reported in a public field the test reads afterwards.
 */
#pragma once
// A ReplyContext that records everything the reply handlers tell the link.

#include "instrument/reply_context.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class RecordingReplyContext : public ReplyContext
{
public:
    void AddLog(const QString &text) override { log << text; }
    QByteArray LastFrameSent() const override { return lastFrameSent; }
    bool ChecksumCheck() const override { return checksumCheck; }

    void SetZeroResult(const QString &text) override { zeroResult = text; }
    void SetSpanResult(const QString &text) override { spanResult = text; }
    void SetCompletionFlag(bool ack) override { completion = ack; }
    void SetNitrogenResult(const QString &text) override { nitrogenResult = text; }
    void ModelAnswered() override { ++modelAnswers; }
    void ReadingsArrived(const std::array<float, 5> &values) override { readings << values; }
    void DumpLine(quint32 address, const QString &hex32) override { dumpLines << qMakePair(address, hex32); }

    // Inputs
    QByteArray lastFrameSent;
    // Defaults to true, so checksum checking stays on unless a test turns it off.
    bool checksumCheck = true;

    // Recorded outputs (unset optionals: never called)
    QStringList log;
    std::optional<QString> zeroResult, spanResult, nitrogenResult;
    std::optional<bool> completion;
    int modelAnswers = 0;
    // Readings and dump lines are appended on every call, so a test can count how many a reply
    // produced.
    QList<std::array<float, 5>> readings;
    QList<QPair<quint32, QString>> dumpLines;
};
