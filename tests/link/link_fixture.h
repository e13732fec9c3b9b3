#pragma once
// Shared set-up for link tests: a link on a scripted fake port, a temporary
// log directory, 1 ms ticks, and helpers to run the event loop until
// something happens.

#include "fake_port.h"

#include "instrument/instrument.h"
#include "link/kqif.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

class LinkTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // Processes events until `done` holds; gives up after a generous wall-
    // clock bound (a guard against a hung test, not a protocol time).
    bool RunUntil(const std::function<bool()> &done, int guardMs = 20000);
    // Answers the connect probe and runs until the link is connected; the
    // sent-frame list is emptied afterwards.
    void ConnectLink();
    // Runs `n` ticks by hand (timer stopped), delivering queued chunks after
    // each.
    void Ticks(int n);
    // From now on the link's ticks come from the test, not from its timer
    // (parked): one whenever the thread is about to sleep and no reply is on
    // its way. A reply therefore always comes before the next tick, and a
    // wait of n ticks takes exactly n, however busy the machine is.
    // `onTick` runs after each tick.
    void DriveTicks(std::function<void()> onTick = {});
    QString LogText() const;
    QByteArray LastBody() const { return port->sent.isEmpty() ? QByteArray() : BodyOf(port->sent.last()); }

    QTemporaryDir dir;
    FakePort *port = nullptr;
    FakePort *irda = nullptr;
    std::unique_ptr<uclKqif> link;
    std::unique_ptr<QObject> driver; // context of the driven ticks; goes first
    clsInstrument record;
};

// A complete set of plausible read replies, as the instrument would give
// them for each read command body ("XP,R," -> "XP,R,001E"); write commands
// are echoed exactly, and commands answered with an acknowledgement get ACK.
// Empty for anything it does not know.
QByteArray InstrumentReplyBody(const QByteArray &requestBody);
// Responder that answers every frame with InstrumentReplyBody (no answer for
// an unknown one).
FakePort::Responder InstrumentResponder();
