// The history database at fleet scale.
//
//   kq_fleet_bench generate DATABASE [INSTRUMENTS] [EVENTS]
//       fills DATABASE (a file or a postgresql:// address) with a made-up
//       fleet: by default 100,000 instruments and 2,000,000 events over ten
//       years (reads, writes, span and zero calibrations, bump tests, service
//       operations), through the same batch insert the program uses;
//   kq_fleet_bench measure DATABASE
//       times what the fleet and history windows ask of it: the first
//       screen of the fleet list (count and first page, by serial number and
//       by due date), a filter keystroke, one instrument's history; and the
//       bytes the database holds per event;
//   kq_fleet_bench import-csv FILE ROWS
//       writes a setting record of ROWS rows for `kq7300-cli history import`.
//
// The figures are medians and maxima of repeated runs, in milliseconds.

#include "app/calibration_record.h"
#include "app/csv_record.h"
#include "app/setting_record.h"
#include "history/history_store.h"
#include "instrument/command_set.h"
#include "instrument/instrument.h"
#include "messages/messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Gas slots 0 to 4 index kGases and kSpan; kStations has eight entries, picked by instrument
// number modulo 8.
const char *kGases[] = {"CH4", "O2", "H2S", "CO", "HC"};
// Span gas concentration per slot, used as the record's AutoCalib value and as the span gas of
// every made-up calibration and bump test.
const float kSpan[] = {50, 12, 25, 100, 50};
const char *kStations[] = {"PLANT-A", "PLANT-B", "TANK FARM", "DOCK 3", "LAB", "BOILER", "NORTH", "SOUTH"};

// One settings record shared by every made-up instrument: slot 4 is disabled, warning is a tenth
// and alarm a fifth of full scale (CO at 500 gives warning 50, alarm 100), and station slots past
// the first eight are left empty.
clsInstrument BaseRecord()
{
    clsInstrument r;
    const float fullScale[] = {100, 40, 100, 500, 100};
    const qint16 point[] = {0, 1, 1, 0, 0};
    const char *unit[] = {"%LEL", "VOL%", "ppm", "ppm", "VOL%"};
    for (int g = 0; g < 5; ++g) {
        r.GasName(g, QString::fromLatin1(kGases[g]));
        r.GasEnabled(g, g < 4);
        r.GasFullScale(g, fullScale[g]);
        r.GasPoint(g, point[g]);
        r.GasUnit(g, QString::fromLatin1(unit[g]));
        r.Warning(g, fullScale[g] / 10);
        r.Alarm(g, fullScale[g] / 5);
        r.AutoCalib(g, kSpan[g]);
    }
    r.RomNumber(7300);
    r.CalLimit(180);
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        r.StationList(k, k < 8 ? QString::fromLatin1(kStations[k]) : QString());
    return r;
}

QString Serial(int n)
{
    // Zero-padded to seven digits, so 42 gives "KQ0000042" and text order of serials matches
    // numeric order.
    return QStringLiteral("KQ%1").arg(n, 7, 10, QLatin1Char('0'));
}

// Fails with the error on stderr if the text is not a database location (relative paths resolve
// against ".") or the store cannot be opened.
bool Open(const QString &text, std::unique_ptr<HistoryStore> *store)
{
    DatabaseLocation location;
    QString error;
    if (!ParseDatabaseLocation(text, QStringLiteral("."), &location, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    *store = HistoryStore::Open(location, &error);
    if (!*store) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Ten years of one instrument's life: `count` events, oldest first.
void InstrumentEvents(int n, int count, const QDateTime &start, QRandomGenerator &random, clsInstrument &record,
                      QList<HistoryEvent> *out)
{
    // The record is reused from instrument to instrument: serial, station and user are overwritten
    // here, while alarm and calibration values carry over from the previous instrument except the
    // dates Generate resets.
    record.SerialNo(Serial(n));
    record.StationID(QString::fromLatin1(kStations[n % 8]));
    record.UserID(QStringLiteral("TECH %1").arg(n % 97));
    // Mean gap that would spread `count` events over 3652 days; with 20 events it is 15,776,640 s.
    // Each step below adds between span/2 and span, so the events fill about three quarters of the
    // ten years. A count of zero is kept from dividing by zero and makes no events.
    const qint64 span = qint64(3652) * 86400 / std::max(1, count);
    QDateTime when = start.addSecs(qint64(random.bounded(86400)));
    double sensitivity[5] = {1, 1, 1, 1, 1};
    for (int i = 0; i < count; ++i) {
        when = when.addSecs(span / 2 + qint64(random.bounded(quint32(span / 2))));
        // Mix of events: 0-39 read, 40-54 write, 55-74 span, 75-84 zero calibration, 85-94 bump,
        // 95-97 service, 98-99 download; the first event is always a read.
        const int pick = random.bounded(100);
        HistoryEvent e;
        if (pick < 40 || i == 0) {
            e = SettingHistoryEvent(record, SettingRecordKind::Read, when);
        } else if (pick < 55) {
            // The write changes slot 0's alarm to a value from 10 to 49, so written records differ
            // from one another.
            record.Alarm(0, float(10 + random.bounded(40)));
            e = SettingHistoryEvent(record, SettingRecordKind::Write, when);
        } else if (pick < 85) {
            CalibrationRun run;
            run.when = when;
            run.kind = pick < 75 ? CalibrationKind::Span : CalibrationKind::Zero;
            for (int g = 0; g < 4; ++g) {
                run.involved[size_t(g)] = true;
                run.ok[size_t(g)] = random.bounded(20) != 0;
                // Sensitivity only drifts down, by up to 0.02 per calibration and never below 0.3;
                // a span run's reading before is span gas times sensitivity, and a zero run uses 0
                // before and after with -101 as span gas.
                sensitivity[g] = std::max(0.3, sensitivity[g] - random.generateDouble() * 0.02);
                run.before[size_t(g)] = run.kind == CalibrationKind::Span ? float(kSpan[g] * sensitivity[g]) : 0.0f;
                run.spanGas[size_t(g)] = run.kind == CalibrationKind::Span ? kSpan[g] : -101.0f;
                run.after[size_t(g)] = run.kind == CalibrationKind::Span ? kSpan[g] : 0.0f;
                // Only a successful span run moves the record's calibration date and before/after
                // values, so later events carry the last good span calibration.
                if (run.ok[size_t(g)] && run.kind == CalibrationKind::Span) {
                    record.CalibDate(g, DateTimeToDays(when));
                    record.CalibBefore(g, run.before[size_t(g)]);
                    record.CalibAfter(g, run.after[size_t(g)]);
                }
            }
            run.historyRead = true;
            e = CalibrationHistoryEvent(record, run);
        } else if (pick < 95) {
            // One bump test in ten fails overall, while each channel's own result is always a
            // pass.
            e = OperationHistoryEvent(record, HistoryEventKind::Bump, QStringLiteral("Bump"), random.bounded(10) != 0,
                                      when);
            for (int g = 0; g < 4; ++g) {
                HistoryChannel c;
                c.channel = g + 1;
                c.gas = QString::fromLatin1(kGases[g]);
                c.spanGas = kSpan[g];
                c.peak = kSpan[g] * sensitivity[g];
                c.secondsToPass = 10 + random.bounded(20);
                c.ok = true;
                e.channels << c;
            }
        } else {
            e = OperationHistoryEvent(record, pick < 98 ? HistoryEventKind::Service : HistoryEventKind::Download,
                                      pick < 98 ? QStringLiteral("Clear peak") : QStringLiteral("Logger"), true, when);
        }
        out->append(e);
    }
}

// Events are shared evenly, the first events % instruments instruments getting one more; 2,000,000
// over 100,000 gives 20 each. Batches of at least 5,000 events go through InsertAll, and the last
// instrument flushes whatever remains. Returns 1 when opening or inserting fails.
int Generate(const QString &database, int instruments, qint64 events)
{
    std::unique_ptr<HistoryStore> store;
    if (!Open(database, &store))
        return 1;
    // A fixed seed gives the same fleet for the same counts, though dates are relative to the
    // current day.
    QRandomGenerator random(7300);
    clsInstrument record = BaseRecord();
    const QDateTime start = QDateTime::currentDateTime().addDays(-3652);
    QList<HistoryEvent> batch;
    qint64 written = 0;
    // Only makes the events: the generator's own share of the time.
    const bool dryRun = qEnvironmentVariableIsSet("KQ_FLEET_DRY_RUN");
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < instruments; ++n) {
        const qint64 share = events / instruments + (n < events % instruments ? 1 : 0);
        // Calibration dates restart at the start of the ten years for each instrument instead of
        // keeping the previous instrument's.
        for (int g = 0; g < 5; ++g)
            record.CalibDate(g, DateTimeToDays(start));
        InstrumentEvents(n, int(share), start, random, record, &batch);
        // With 20 events per instrument a batch is flushed every 250 instruments.
        if (batch.size() >= 5000 || n == instruments - 1) {
            int added = 0;
            QString error;
            // A dry run still counts the events as written.
            if (!dryRun && !store->InsertAll(batch, &added, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            written += batch.size();
            batch.clear();
            // The progress line, overwritten in place by \r, is printed only when a flush falls on
            // a multiple of 5,000 instruments or on the last one.
            if ((n + 1) % 5000 == 0 || n == instruments - 1)
                std::fprintf(stderr, "\r%d instruments, %lld events, %.0f s", n + 1, written,
                             double(clock.elapsed()) / 1000);
        }
    }
    std::fprintf(stderr, "\n");
    // After the bulk insert ANALYZE refreshes PostgreSQL's planner statistics, run on the first
    // named connection.
    if (store->Location().engine == DatabaseLocation::Engine::PostgreSQL) {
        QSqlQuery analyze(QSqlDatabase::database(QSqlDatabase::connectionNames().value(0)));
        analyze.exec(QStringLiteral("ANALYZE"));
    }
    std::printf("generated %d instruments, %lld events in %.1f s\n", instruments, written,
                double(clock.elapsed()) / 1000);
    return 0;
}

// Collects times in milliseconds. Median sorts in place and takes the upper middle for an even
// count (4 runs give index 2); both figures are 0 when empty.
struct Figure {
    std::vector<double> ms;
    void Add(qint64 ns) { ms.push_back(double(ns) / 1e6); }
    double Median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double Max() { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void Print(const char *what, Figure &f)
{
    std::printf("%-44s median %8.2f ms   max %8.2f ms   (%zu runs)\n", what, f.Median(), f.Max(), f.ms.size());
}

// For SQLite, the file plus its -wal file; otherwise the first connection on which
// pg_database_size answers, or -1 when none does.
qint64 DatabaseBytes(HistoryStore &store)
{
    const DatabaseLocation &l = store.Location();
    if (l.engine == DatabaseLocation::Engine::SQLite) {
        return QFileInfo(l.path).size() + QFileInfo(l.path + QStringLiteral("-wal")).size();
    }
    for (const QString &name : QSqlDatabase::connectionNames()) {
        QSqlQuery q(QSqlDatabase::database(name));
        if (q.exec(QStringLiteral("SELECT pg_database_size(current_database())")) && q.next())
            return q.value(0).toLongLong();
    }
    return -1;
}

// The open time includes parsing the location. Returns 1 when the fleet is empty, a count fails or
// any query fails.
int Measure(const QString &database)
{
    std::unique_ptr<HistoryStore> store;
    QElapsedTimer open;
    open.start();
    if (!Open(database, &store))
        return 1;
    std::printf("%-44s %8.2f ms\n", "open", double(open.nsecsElapsed()) / 1e6);
    QString error;
    const int events = store->EventCount(&error);
    const int instruments = store->FleetCount(FleetQuery(), &error);
    std::printf("%d instruments, %d events\n", instruments, events);
    if (instruments <= 0)
        return 1;

    // The first screen: the count for the scroll bar and one page of rows.
    auto firstScreen = [&](FleetColumn column, bool descending, const QString &filter, Figure &figure) {
        // Fifteen runs; each timed run is one count and one page, and fails on a negative count or
        // on an empty page when the count found rows.
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer t;
            t.start();
            FleetQuery q;
            q.sortColumn = column;
            q.descending = descending;
            q.filter = filter;
            const int count = store->FleetCount(q, &error);
            // The 64-row page applies to the Fleet call only; the count is taken before the limit
            // is set.
            q.limit = 64;
            const QList<FleetRow> rows = store->Fleet(q, &error);
            figure.Add(t.nsecsElapsed());
            if (count < 0 || (count > 0 && rows.isEmpty())) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return false;
            }
        }
        return true;
    };
    Figure bySerial, byDue, byDueDesc, byStation;
    if (!firstScreen(FleetColumn::Serial, false, QString(), bySerial) ||
        !firstScreen(FleetColumn::CalibrationDue, false, QString(), byDue) ||
        !firstScreen(FleetColumn::CalibrationDue, true, QString(), byDueDesc) ||
        !firstScreen(FleetColumn::Station, false, QString(), byStation))
        return 1;
    Print("fleet first screen, by serial", bySerial);
    Print("fleet first screen, by due date", byDue);
    Print("fleet first screen, by due date descending", byDueDesc);
    Print("fleet first screen, by station", byStation);

    // Typing a serial number: each keystroke re-queries.
    Figure keystroke;
    // The middle instrument's serial, typed one character more per query: nine prefixes, three
    // rounds, 15 runs each, so 405 samples.
    const QString typed = Serial(instruments / 2);
    for (int round = 0; round < 3; ++round)
        for (int n = 1; n <= typed.size(); ++n)
            if (!firstScreen(FleetColumn::Serial, false, typed.left(n), keystroke))
                return 1;
    Print("filter keystroke (count + first page)", keystroke);
    Figure stationFilter;
    // A text filter that is not a serial prefix.
    if (!firstScreen(FleetColumn::Serial, false, QStringLiteral("tank"), stationFilter))
        return 1;
    Print("filter by station text", stationFilter);

    Figure history;
    // Seed 1 picks the same 50 instruments each run; bounded gives 0 to instruments-1, the numbers
    // Generate used.
    QRandomGenerator random(1);
    std::size_t historyEvents = 0;
    for (int i = 0; i < 50; ++i) {
        QList<HistoryEvent> list;
        QElapsedTimer t;
        t.start();
        if (!store->History(Serial(int(random.bounded(instruments))), &list, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        history.Add(t.nsecsElapsed());
        historyEvents += std::size_t(list.size());
    }
    Print("one instrument's history", history);
    std::printf("  (%.1f events per instrument on average)\n", double(historyEvents) / 50);

    const qint64 bytes = DatabaseBytes(*store);
    // Bytes per event only when the size could be read and there are events.
    if (bytes > 0 && events > 0)
        std::printf("%-44s %lld bytes, %.0f bytes per event\n", "database size", bytes, double(bytes) / events);
    return 0;
}

// Writes a UTF-8 byte order mark, the header and CRLF lines. Each round takes a random instrument
// of 5,000 and writes a read or, half the time, read, write, read back. Rows step by `step`
// seconds, at least 1, from ten years ago; 1,000,000 rows give 315 s.
int ImportCsv(const QString &path, qint64 rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 1;
    }
    file.write("\xEF\xBB\xBF");
    file.write(CsvLine(SettingRecordHeader()).toUtf8() + "\r\n");
    // As a service shop's record grows: instruments come in one at a time
    // (read, then a write and a read back about half the time), 5,000
    // instruments over ten years.
    clsInstrument record = BaseRecord();
    QRandomGenerator random(7301);
    const QDateTime start = QDateTime::currentDateTime().addDays(-3652);
    const qint64 step = qint64(3652) * 86400 / std::max<qint64>(1, rows);
    qint64 written = 0;
    QDateTime when = start;
    while (written < rows) {
        const int n = int(random.bounded(5000));
        record.SerialNo(Serial(n));
        record.StationID(QString::fromLatin1(kStations[n % 8]));
        record.UserID(QStringLiteral("TECH %1").arg(n % 97));
        const bool changed = random.bounded(2) == 0;
        const SettingRecordKind kinds[] = {SettingRecordKind::Read, SettingRecordKind::Write, SettingRecordKind::Read};
        // Stops at exactly `rows` rows, even in the middle of a read-write-read group.
        for (int k = 0; k < (changed ? 3 : 1) && written < rows; ++k, ++written) {
            // The write row changes slot 0's alarm, and the read row after it carries the new
            // value.
            if (kinds[k] == SettingRecordKind::Write)
                record.Alarm(0, float(10 + random.bounded(40)));
            when = when.addSecs(std::max<qint64>(1, step));
            file.write(CsvLine(SettingRecordRow(record, kinds[k], when)).toUtf8() + "\r\n");
        }
    }
    // A failed flush is reported as a write failure of the file.
    if (!file.flush()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 1;
    }
    std::printf("wrote %lld rows to %s\n", rows, qPrintable(path));
    return 0;
}

} // namespace

// Messages print in English; each command needs at least two arguments, defaulting to 100,000
// instruments, 2,000,000 events or 1,000,000 rows. Anything else prints the usage and exits with
// 2.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetLanguage(Language::English);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == QLatin1String("generate"))
        return Generate(args.at(1), args.value(2, QStringLiteral("100000")).toInt(),
                        args.value(3, QStringLiteral("2000000")).toLongLong());
    if (args.size() >= 2 && args.at(0) == QLatin1String("measure"))
        return Measure(args.at(1));
    if (args.size() >= 2 && args.at(0) == QLatin1String("import-csv"))
        return ImportCsv(args.at(1), args.value(2, QStringLiteral("1000000")).toLongLong());
    std::fprintf(stderr, "usage: kq_fleet_bench generate|measure DATABASE [INSTRUMENTS] [EVENTS]\n"
                         "       kq_fleet_bench import-csv FILE [ROWS]\n");
    return 2;
}
