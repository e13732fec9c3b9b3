// The claim on a serial port: one lock per device however it is named, the
// holder named when a claim is refused, the converter search passing over
// held converters, and a lock folder that cannot be used said as such.

#include "link/port_lock.h"

#include "messages/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Port locks in a folder of the test's own, with two "devices" in it.
class PortLockTest : public ::testing::Test
{
protected:
    // Locks go into a temporary folder of this test, and empty files ttyA and ttyB are created in
    // the devices folder so that real paths and a symlink to them can be locked.
    void SetUp() override
    {
        ASSERT_TRUE(locks.isValid());
        ASSERT_TRUE(devices.isValid());
        PortLockFolder(locks.path());
        SetLanguage(Language::English);
        for (const QString &name : {QStringLiteral("ttyA"), QStringLiteral("ttyB")}) {
            QFile device(Device(name));
            ASSERT_TRUE(device.open(QIODevice::WriteOnly));
        }
    }
    // Undoes the lock folder and language settings made in SetUp so they do not reach other tests.
    void TearDown() override
    {
        PortLockFolder(QString());
        ClearLanguageOverride();
    }
    QString Device(const QString &name) const { return QDir(devices.path()).filePath(name); }

    QTemporaryDir locks;
    QTemporaryDir devices;
};

TEST_F(PortLockTest, EverySpellingOfADeviceMeetsTheSameLockAndOtherDevicesAreFree)
{
    // by-id-A is a symlink to ttyA, so both names lead to one device.
    ASSERT_TRUE(QFile::link(Device(QStringLiteral("ttyA")), Device(QStringLiteral("by-id-A"))));
    struct Case
    {
        QString held;
        QString other;
        bool refused;
    };
    // Each case holds the first name and then claims the second; these spellings must meet the
    // same lock: a symlink, a leading space, a "/./" path, a different case of a COM name, the
    // "\\.\" prefix, and "/dev/" against the bare name, while COM7 and COM17 stay separate.
    const QList<Case> cases{
        {Device(QStringLiteral("ttyA")), Device(QStringLiteral("ttyA")), true},
        {Device(QStringLiteral("ttyA")), Device(QStringLiteral("by-id-A")), true},
        {Device(QStringLiteral("by-id-A")), QStringLiteral(" ") + Device(QStringLiteral("ttyA")), true},
        {Device(QStringLiteral("ttyA")), devices.path() + QStringLiteral("/./ttyA"), true},
        {Device(QStringLiteral("ttyA")), Device(QStringLiteral("ttyB")), false},
        {QStringLiteral("COM7"), QStringLiteral("com7"), true},
        {QStringLiteral("COM7"), QStringLiteral("\\\\.\\COM7"), true},
        {QStringLiteral("COM7"), QStringLiteral("COM17"), false},
        {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("ttyUSB0"), true},
        {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1"), false},
    };
    for (const Case &c : cases) {
        const std::string name = (c.held + QStringLiteral(" / ") + c.other).toStdString();
        std::unique_ptr<PortLock> first = PortLock::Acquire(c.held);
        ASSERT_NE(first, nullptr) << name;
        // Holds must agree with the refusal, and a reason is filled in only when the claim is
        // refused.
        EXPECT_EQ(first->Holds(c.other), c.refused) << name;
        QString why;
        std::unique_ptr<PortLock> second = PortLock::Acquire(c.other, &why);
        EXPECT_EQ(second == nullptr, c.refused) << name;
        EXPECT_EQ(why.isEmpty(), !c.refused) << name;
        // Released, the port is free again.
        first.reset();
        // Both are released, since the second claim succeeds when the names are different devices.
        second.reset();
        EXPECT_NE(PortLock::Acquire(c.other), nullptr) << name;
    }
}

TEST_F(PortLockTest, ARefusedClaimNamesThePortAndItsHolder)
{
    const QString port = Device(QStringLiteral("ttyA"));
    std::unique_ptr<PortLock> held = PortLock::Acquire(port);
    ASSERT_NE(held, nullptr);
    // The reason is checked in both languages and must give the port, this application's name and
    // its process id.
    for (Language language : {Language::English, Language::Japanese}) {
        SetLanguage(language);
        QString why;
        EXPECT_EQ(PortLock::Acquire(port, &why), nullptr);
        EXPECT_EQ(why, LoadMessage(Msg::PortInUse, {port, QCoreApplication::applicationName(),
                                                    QString::number(QCoreApplication::applicationPid())}));
        EXPECT_TRUE(why.contains(port));
    }
}

TEST_F(PortLockTest, ALockFolderThatCannotBeUsedIsSaidAndNothingIsClaimed)
{
    // The folder is a file.
    const QString blocked = QDir(locks.path()).filePath(QStringLiteral("plain"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PortLockFolder(blocked);
    const QString port = Device(QStringLiteral("ttyA"));
    QString why;
    EXPECT_EQ(PortLock::Acquire(port, &why), nullptr);
    // The reason names the port and the lock path that could not be made.
    EXPECT_EQ(why, LoadMessage(Msg::PortLockFailed, {port, PortLockPath(port)}));
}

TEST_F(PortLockTest, TheConverterSearchPassesOverHeldConvertersAndChoosesOnlyOneFree)
{
    const QString a = Device(QStringLiteral("ttyA"));
    const QString b = Device(QStringLiteral("ttyB"));
    struct Case
    {
        const char *name;
        QStringList found;
        bool holdA;
        QString chosen;
        int freeCount;
        int passedOver;
    };
    // A converter is chosen only when exactly one is free: with two free nothing is chosen and
    // freeCount is 2, and each held converter is listed in passedOver with its name (here ttyA).
    const QList<Case> cases{
        {"one held, one free", {a, b}, true, b, 1, 1},
        {"the only one held", {a}, true, QString(), 0, 1},
        {"two free", {a, b}, false, QString(), 2, 0},
        {"one free", {b}, false, b, 1, 0},
        {"none", {}, false, QString(), 0, 0},
    };
    for (const Case &c : cases) {
        // When set, ttyA is held for this case by a separate lock and released at the end of the
        // pass.
        std::unique_ptr<PortLock> other = c.holdA ? PortLock::Acquire(a) : nullptr;
        ConverterClaim claim = ClaimFreeConverter(c.found);
        EXPECT_EQ(claim.port, c.chosen) << c.name;
        EXPECT_EQ(claim.freeCount, c.freeCount) << c.name;
        ASSERT_EQ(claim.passedOver.size(), c.passedOver) << c.name;
        if (c.passedOver) {
            EXPECT_TRUE(claim.passedOver[0].contains(a)) << c.name;
        }
        // A lock is returned exactly when a port was chosen, and it holds that port.
        EXPECT_EQ(claim.lock != nullptr, !c.chosen.isEmpty()) << c.name;
        if (claim.lock) {
            EXPECT_TRUE(claim.lock->Holds(c.chosen)) << c.name;
        }
        // What was not chosen is not kept: B is claimed only with the choice.
        EXPECT_EQ(PortLock::Acquire(b) == nullptr, claim.port == b) << c.name;
    }
}

} // namespace
