// The history: recording the events of the other commands, and the commands
// that need no instrument: fleet, history SERIAL, history import.
#include "cli_session.h"

#include "app/csv_record.h"
#include "app/user_config.h"
#include "history/history_import.h"
#include "history/history_notice.h"
#include "messages/messages.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Text output formats; the JSON output uses ISO dates instead.
const QString kTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");
// What a text column shows where there is no value, as the records do.
const QString kNone = QStringLiteral("-----");

// An invalid time gives an empty cell, which the text table later shows as kNone and the CSV keeps
// empty.
QString TimeText(const QDateTime &t)
{
    return t.isValid() ? t.toString(kTimeFormat) : QString();
}

// An invalid time becomes JSON null.
QJsonValue JsonTime(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(t.toString(Qt::ISODate)) : QJsonValue();
}

// NaN and infinities show as kNone.
QString ValueText(double v)
{
    return std::isfinite(v) ? QString::number(v) : kNone;
}

// Pads each column to its widest cell, two spaces between columns.
QStringList Columns(const QList<QStringList> &rows)
{
    // The width list grows with the longest row, so rows may have different cell counts.
    QList<int> widths;
    for (const QStringList &row : rows)
        for (int c = 0; c < row.size(); ++c) {
            if (c >= widths.size())
                widths << 0;
            widths[c] = qMax(widths[c], int(row.at(c).size()));
        }
    QStringList lines;
    for (const QStringList &row : rows) {
        QString line;
        for (int c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row.at(c).leftJustified(widths[c] + 2) : row.at(c);
        lines << line;
    }
    return lines;
}

} // namespace

// Created on first use with the working folder and database, then reused for the rest of the
// session.
HistoryRecorder &CliSession::History()
{
    if (!m_history)
        m_history = std::make_unique<HistoryRecorder>(m_workdir, m_database);
    return *m_history;
}

void CliSession::RecordEvent(const HistoryEvent &event)
{
    // Standard error for both: standard output carries the command's result.
    for (const HistoryNotice &notice : RecordHistoryEvent(History(), event))
        Error(notice.text);
}

void CliSession::ReadIdentityForHistory()
{
    // The identity reads of the logger download; a failure leaves the
    // identity unknown, which the recording says, and the operation runs.
    m_link->GetRomNo(&m_record);
}

// Delivers spooled events into the database before opening it; when delivery could not store, the
// message goes to standard error and the result is null. Callers treat a null store as a failure.
HistoryStore *CliSession::OpenHistory()
{
    const HistoryOutcome delivery = History().DeliverSpool();
    if (!delivery.stored) {
        Error(delivery.message);
        return nullptr;
    }
    // The number of delivered events and the database name go to standard error.
    if (delivery.delivered > 0)
        ErrorMessage(Msg::HistoryDelivered, {QString::number(delivery.delivered), m_database.Display()});
    // The spool may not have been readable: the database still serves.
    if (!delivery.message.isEmpty())
        Error(delivery.message);
    QString error;
    return History().Store(&error);
}

// Lists the fleet as indented JSON, CSV or a padded text table; --due-within limits it to
// instruments due by today plus that many days.
int CliSession::Fleet()
{
    HistoryStore *store = OpenHistory();
    if (!store)
        return CliExit::Failed;
    const QDate today = QDate::currentDate();
    FleetQuery query;
    if (m_o.dueWithin)
        query.dueBy = today.addDays(*m_o.dueWithin);
    QString error;
    const QList<FleetRow> rows = store->Fleet(query, &error);
    // A non-empty error string is a failure, whatever rows came back.
    if (!error.isEmpty()) {
        Error(error);
        return CliExit::Failed;
    }
    // The configured number of days decides the state word of each row, both in JSON and in the
    // table.
    const int dueDays = Config().FleetDueDays;
    if (m_o.json) {
        QJsonArray list;
        for (const FleetRow &r : rows)
            list.append(QJsonObject{
                {QStringLiteral("serial"), r.serial},
                {QStringLiteral("station"), r.station},
                {QStringLiteral("user"), r.user},
                {QStringLiteral("lastSeen"), JsonTime(r.lastSeen)},
                {QStringLiteral("lastCalibration"), JsonTime(r.lastCalibration)},
                {QStringLiteral("calibrationDue"),
                 r.calibrationDue.isValid() ? QJsonValue(r.calibrationDue.toString(Qt::ISODate)) : QJsonValue()},
                {QStringLiteral("calLimit"), r.calLimit},
                {QStringLiteral("lastBump"), JsonTime(r.lastBump)},
                {QStringLiteral("lastBumpResult"), r.lastBumpResult},
                {QStringLiteral("state"), DueStateWord(FleetDueState(r, today, dueDays))}});
        Say(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
        return CliExit::Done;
    }
    // The first row is the header from the message table; CSV output includes it too.
    QList<QStringList> table;
    table << QStringList{LoadMessage(Msg::SerialNo), LoadMessage(Msg::StationId), LoadMessage(Msg::UserId),
                         LoadMessage(Msg::FleetLastSeen), LoadMessage(Msg::FleetLastCalibration),
                         LoadMessage(Msg::FleetCalibrationDue), LoadMessage(Msg::FleetLastBump),
                         LoadMessage(Msg::FleetBumpResult), LoadMessage(Msg::FleetState)};
    for (const FleetRow &r : rows)
        table << QStringList{r.serial,
                             r.station,
                             r.user,
                             TimeText(r.lastSeen),
                             TimeText(r.lastCalibration),
                             r.calibrationDue.isValid() ? r.calibrationDue.toString(kDateFormat) : QString(),
                             TimeText(r.lastBump),
                             r.lastBumpResult,
                             DueStateWord(FleetDueState(r, today, dueDays))};
    // CSV goes straight to standard output with empty cells kept empty.
    if (m_o.csv) {
        for (const QStringList &row : table)
            m_out << CsvLine(row) << '\n';
        m_out.flush();
        return CliExit::Done;
    }
    // Only the text table shows empty cells as kNone.
    for (QStringList &row : table)
        for (QString &cell : row)
            if (cell.isEmpty())
                cell = kNone;
    for (const QString &line : Columns(table))
        Say(line);
    return CliExit::Done;
}

// Prints every event of one serial number, as an indented JSON array or as a head line with one
// indented line per channel and one for the details.
int CliSession::HistoryList()
{
    HistoryStore *store = OpenHistory();
    if (!store)
        return CliExit::Failed;
    const QString serial = m_o.args.at(0);
    QList<HistoryEvent> events;
    QString error;
    if (!store->History(serial, &events, &error)) {
        Error(error);
        return CliExit::Failed;
    }
    if (m_o.json) {
        QJsonArray list;
        for (const HistoryEvent &e : events)
            list.append(HistoryEventToJson(e));
        Say(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
        return CliExit::Done;
    }
    // No events is not a failure: the message goes to standard error and the exit is Done.
    if (events.isEmpty()) {
        ErrorMessage(Msg::HistoryNoEvents, {serial});
        return CliExit::Done;
    }
    for (const HistoryEvent &e : events) {
        QStringList head{TimeText(e.pcTime), HistoryEventKindWord(e.kind)};
        if (!e.operation.isEmpty())
            head << e.operation;
        if (!e.result.isEmpty())
            head << e.result;
        head << e.station << e.user;
        // Filtering on "." keeps only non-empty names, so the result is "user@host", just one of
        // the two, or empty.
        const QString who = QStringList{e.pcUser, e.host}.filter(QRegularExpression(QStringLiteral("."))).join(QLatin1Char('@'));
        if (!who.isEmpty())
            head << who;
        Say(head.join(QStringLiteral("  ")));
        for (const HistoryChannel &c : e.channels) {
            QStringList parts{QString::number(c.channel), c.gas};
            // Span gas and the after-reading appear only when finite; the before-reading always
            // appears, as kNone when it has no value.
            if (std::isfinite(c.spanGas))
                parts << LoadMessage(Msg::SpanGasConcentration) + QLatin1Char(' ') + ValueText(c.spanGas);
            parts << LoadMessage(Msg::ReadingBefore) + QLatin1Char(' ') + ValueText(c.before);
            if (std::isfinite(c.after))
                parts << LoadMessage(Msg::AfterLastCalibration) + QLatin1Char(' ') + ValueText(c.after);
            parts << (c.ok ? QStringLiteral("OK") : QStringLiteral("Failed"));
            Say(QStringLiteral("    ") + parts.join(QStringLiteral("  ")));
        }
        if (!e.details.isEmpty())
            Say(QStringLiteral("    ") + e.details);
    }
    return CliExit::Done;
}

// Imports each listed file in order. An unreadable file gives BadInput and the next file is tried;
// a failure to store gives Failed and stops. Refused rows are reported one by one, and any refused
// row turns an otherwise Done result into BadInput. The summary is printed in every case.
int CliSession::HistoryImport()
{
    HistoryStore *store = OpenHistory();
    if (!store)
        return CliExit::Failed;
    HistoryImporter importer(*store);
    int code = CliExit::Done;
    const HistoryRefusalSink refused = [this](const HistoryImportRefusal &r) {
        ErrorMessage(Msg::ImportRefusedLine, {r.file, QString::number(r.line), r.reason});
    };
    for (const QString &path : m_o.args) {
        QString error;
        const HistoryImporter::Outcome outcome = importer.ImportFile(path, refused, &error);
        if (outcome == HistoryImporter::Outcome::Unreadable) {
            ErrorMessage(Msg::FileCannotBeRead, {path, error});
            code = CliExit::BadInput;
        } else if (outcome == HistoryImporter::Outcome::NotStored) {
            Error(error);
            code = CliExit::Failed;
            break;
        }
    }
    if (importer.RowsRefused() > 0 && code == CliExit::Done)
        code = CliExit::BadInput;
    Say(LoadMessage(Msg::ImportSummary, {QString::number(importer.RowsRead()), QString::number(importer.EventsAdded()),
                                         QString::number(importer.RowsRefused())}));
    return code;
}
