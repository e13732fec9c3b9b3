// Every file the program writes reports a failed write or close: each writer
// runs once freely and once with a file size limit that its file crosses
// (the way a full disk or a removed device fails a write). A file written
// whole keeps its previous content; an append that fails leaves the file as
// it was before it, never half a row.

#include "link_fixture.h"
#include "support/file_size_limit_posix.h"

#include "app/calibration_record.h"
#include "app/setting_record.h"
#include "app/station_csv.h"
#include "app/user_config.h"
#include "instrument/setting_file.h"
#include "link/serial_log.h"
#ifdef KQ_FILE_FAULTS_WITH_REPORTS
#include "report/calibration_certificate.h"
#include "report/configuration_report.h"
#endif

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cerrno>

namespace {

// Smaller than every file below, larger than nothing.
constexpr qint64 Limit = 64;

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// "EP,R,nnnn" gets 512 bytes of block data; "EF,R," and each acknowledgement
// get the next of three dump list blocks of 8 lines (the last ends with EOT).
QList<QByteArray> DumpResponder(const QByteArray &frame, int *listBlock)
{
    const QByteArray body = BodyOf(frame);
    if (body.startsWith("EP,R,"))
        return {QByteArray(uclKqif::BlockSize, 'B')};
    if (body == "EF,R,")
        *listBlock = 0;
    else if (!body.startsWith(QByteArray(1, '\x06')))
        return {};
    if (*listBlock >= 3)
        return {};
    const int b = (*listBlock)++;
    const QList<QByteArray> lines(8, QByteArray(32, '4'));
    return {Reply("EF,R,0," + QByteArray::number(b + 1) + ",0," + lines.join(), b == 2 ? '\x04' : '\x17')};
}

} // namespace

class FileFaultTest : public LinkTest
{
protected:
    void SetUp() override
    {
        if (!FileSizeLimit::Available())
            GTEST_SKIP() << "no file size limit here";
        LinkTest::SetUp();
        ConnectLink();
        port->Respond([this](const QByteArray &frame) { return DumpResponder(frame, &listBlock); });
        // The link's own log goes elsewhere, so only the file under test
        // meets the limit.
        link->LogDirectory(logDir.path());
    }

    QString Path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir logDir;
    int listBlock = 0;
};

TEST_F(FileFaultTest, EveryWriterReportsAWriteItCouldNotFinish)
{
    struct Writer
    {
        const char *name;
        // Runs the writer; false and a reason when it reports a failure.
        std::function<bool(QString *reason)> write;
        // Files written whole keep their previous content when that fails.
        bool keepsPrevious;
        // Appends: the limit falls inside what the second run appends, and
        // the file is cut back to its length before it.
        bool appends = false;
    };
    CalibrationRun run;
    run.kind = CalibrationKind::Zero;
    run.when = QDateTime::currentDateTime();
    run.involved = {true, true, true, true, true};
    run.ok = {true, true, true, true, true};
    const QString previous = QStringLiteral("previous content");
    const Writer writers[] = {
        {"dump listing",
         [&](QString *reason) {
             const bool ok = link->GetRomDump2(Path("DumpEF.dat"));
             *reason = link->DumpFileError();
             return ok;
         },
         false},
        {"FLASH image, existing",
         [&](QString *reason) {
             const bool ok = link->GetBinDump(Path("image.dat"), 2, 3);
             *reason = link->DumpFileError();
             return ok;
         },
         false},
        {"FLASH image, created",
         [&](QString *reason) {
             QFile::remove(Path("new.dat"));
             const bool ok = link->GetBinDump(Path("new.dat"), 0, 0);
             *reason = link->DumpFileError();
             return ok;
         },
         false},
        {"setting file",
         [&](QString *reason) {
             clsInstrument rec;
             return ExportSettings(rec, Path("file.seq"), reason);
         },
         true},
        {"station CSV",
         [&](QString *reason) {
             return ExportStationCsv(QStringList(StationEntries, QStringLiteral("STATION")), Path("Station.csv"),
                                     reason);
         },
         true},
        {"setting record",
         [&](QString *reason) {
             return AppendSettingRecord(record, SettingRecordKind::Read, dir.path(), QString(),
                                        QDateTime::currentDateTime(), reason);
         },
         false, true},
        {"calibration record",
         [&](QString *reason) { return AppendCalibrationRecord(record, run, dir.path(), QString(), reason); },
         false, true},
#ifdef KQ_FILE_FAULTS_WITH_REPORTS
        {"configuration report",
         [&](QString *reason) {
             return WriteConfigurationReportPdf(Path("report.pdf"), record, QDateTime::currentDateTime(),
                                                QStringLiteral("tester"), reason);
         },
         true},
        {"calibration certificate",
         [&](QString *reason) {
             return WriteCalibrationCertificatePdf(Path("certificate.pdf"), record, run, QStringLiteral("tester"),
                                                   reason);
         },
         true},
#endif
        {"configuration",
         [&](QString *reason) { return WriteUserConfig(Path("KQ7300UserConfig.ini"), reason); }, true},
        {"serial log",
         [&](QString *reason) {
             SerialLog log;
             log.Directory(dir.path());
             const bool ok = log.WriteLine(QString(100, QLatin1Char('x')));
             *reason = log.WriteError();
             return ok;
         },
         false, true},
        {"serial log of the link",
         [&](QString *reason) {
             link->LogDirectory(dir.path());
             link->AddLog(QString(100, QLatin1Char('x')));
             *reason = link->LogWriteError();
             link->LogDirectory(logDir.path());
             return reason->isEmpty();
         },
         false, true},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        for (QString name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        WriteFile(Path("image.dat"), QByteArray(uclKqif::ImageSize, '\x11'));

        QString reason;
        EXPECT_TRUE(w.write(&reason)) << reason.toStdString();
        EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();

        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        QMap<QString, qint64> fullSizes;
        for (const QString &name : before)
            fullSizes.insert(name, QFileInfo(dir.filePath(name)).size());
        QMap<QString, QByteArray> appended;
        qint64 limitBytes = Limit;
        for (const QString &name : before) {
            if (name != QLatin1String("image.dat") && w.keepsPrevious)
                WriteFile(dir.filePath(name), previous.toUtf8());
            if (name != QLatin1String("image.dat") && w.appends) {
                appended.insert(name, ReadFile(dir.filePath(name)));
                limitBytes = std::max(limitBytes, qint64(appended.value(name).size()) + 16);
            }
        }
        ASSERT_TRUE(!w.appends || !appended.isEmpty());
        // A file written whole meets the limit early, and also near its end
        // (in the last write before the file is closed).
        QList<qint64> limits = {limitBytes};
        if (w.keepsPrevious) {
            qint64 largest = 0;
            for (const QString &name : before)
                if (name != QLatin1String("image.dat"))
                    largest = std::max(largest, qint64(fullSizes.value(name)));
            // Not too close to the end: a second PDF of a later time may
            // compress a few bytes shorter.
            if (largest - 512 > Limit)
                limits << largest - 512;
        }
        for (const qint64 limitBytes : limits) {
            SCOPED_TRACE("limit " + std::to_string(limitBytes));
            bool ok = true;
            {
                FileSizeLimit limit(limitBytes);
                ok = w.write(&reason);
            }
            EXPECT_FALSE(ok);
            EXPECT_FALSE(reason.isEmpty());
            // The system's reason, not a stand-in.
            EXPECT_TRUE(reason.contains(FileSizeLimit::Reason())) << reason.toStdString();
            for (auto it = appended.cbegin(); it != appended.cend(); ++it)
                EXPECT_EQ(ReadFile(dir.filePath(it.key())), it.value()) << it.key().toStdString();
            if (w.keepsPrevious) {
                for (const QString &name : before) {
                    if (name == QLatin1String("image.dat"))
                        continue;
                    EXPECT_EQ(ReadFile(dir.filePath(name)), previous.toUtf8()) << name.toStdString();
                }
            }
        }
    }
}

// A dump whose file cannot be put in place at its end (the path was taken by
// a folder meanwhile) fails with the system's reason, and the folder stays.
TEST_F(FileFaultTest, ADumpThatCannotPutItsFileInPlaceFailsWithTheReason)
{
    struct Dump
    {
        const char *name;
        const char *file;
        bool existed;
        std::function<bool(const QString &path)> run;
    };
    const Dump dumps[] = {
        {"dump listing", "DumpEF.dat", false, [&](const QString &path) { return link->GetRomDump2(path); }},
        {"FLASH image, existing", "image.dat", true,
         [&](const QString &path) { return link->GetBinDump(path, 2, 3); }},
        {"FLASH image, created", "new.dat", false, [&](const QString &path) { return link->GetBinDump(path, 0, 0); }},
    };
    for (const Dump &d : dumps) {
        SCOPED_TRACE(d.name);
        const QString path = Path(d.file);
        if (d.existed)
            WriteFile(path, QByteArray(uclKqif::ImageSize, '\x11'));
        QStringList others = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        others.removeAll(QLatin1String(d.file));
        bool taken = false;
        port->Respond([&](const QByteArray &frame) {
            if (!taken) {
                taken = true;
                QFile::remove(path);
                QDir(dir.path()).mkpath(QLatin1String(d.file) + QStringLiteral("/kept"));
            }
            return DumpResponder(frame, &listBlock);
        });

        EXPECT_FALSE(d.run(path));
        EXPECT_TRUE(taken);
        EXPECT_EQ(link->DumpFileError(), qt_error_string(EISDIR));
        EXPECT_TRUE(QFileInfo(path + QStringLiteral("/kept")).isDir());
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), others);
        QDir(path).removeRecursively();
    }
}
