// Calibration and readings: zero, span (with their record rows and
// certificate) and the current-reading poll.
#include "cli_session.h"

#include "record_json.h"

#include "messages/messages.h"
#include "app/user_config.h"
#include "instrument/formatting.h"
#include "instrument/span_text.h"
#include "report/calibration_certificate.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>

// Prints m_o.count sets of readings as the link's Densty signal delivers them: one compact JSON
// array or one "name=value" line per set, flushed at once. A single-shot guard runs between sets;
// if it fires before the count is reached, the loop ends with timedOut set and the command fails.
int CliSession::Readings()
{
    // Its result is not checked: the reading lines use whatever gas names and decimal points the
    // record then holds.
    m_link->GetGasInfo(&m_record);
    QEventLoop loop;
    // Receiver of the Densty connection: destroying it at the end of the function disconnects the
    // lambda, which captures locals by reference.
    QObject context;
    QTimer guard;
    guard.setSingleShot(true);
    // The allowed gap between two sets is thirty ticks plus one second; with --tick-ms 100 that is
    // 3100 + 1000 = 4000 ms.
    const int guardMs = 30 * m_o.tickMs + 1000;
    int sets = 0;
    bool timedOut = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(m_link.get(), &uclKqif::Densty, &context,
                     [&](float a, float b, float c, float d, float e) {
                         const float v[5] = {a, b, c, d, e};
                         if (m_o.json) {
                             QJsonArray values;
                             for (float x : v)
                                 values.append(JsonNumber(x));
                             m_out << QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact))
                                   << '\n';
                         } else {
                             QStringList parts;
                             for (int g = 0; g < 5; ++g) {
                                 const QString name = m_record.GasName(g).trimmed();
                                 // A channel with a blank gas name still takes its place in the
                                 // line, shown as "----".
                                 parts << (name.isEmpty() ? QStringLiteral("----") : name) + QLatin1Char('=')
                                              + FormatReading(v[g], m_record.GasPoint(g), false);
                             }
                             m_out << parts.join(QStringLiteral("  ")) << '\n';
                         }
                         m_out.flush();
                         // The guard restarts after each set, so the time-out bounds the wait for
                         // the next set, not the whole run.
                         if (++sets >= m_o.count)
                             loop.quit();
                         else
                             guard.start(guardMs);
                     });
    // Started before the stream is switched on, so a stream that never starts also times out.
    guard.start(guardMs);
    m_link->RunDensty(true);
    loop.exec();
    // The stream is switched off both when the count is reached and after a time-out.
    m_link->RunDensty(false);
    if (timedOut) {
        ErrorMessage(Msg::ReadingTimeout, {Now()});
        return CliExit::Failed;
    }
    return CliExit::Done;
}

// Reports one line, or one JSON object, per channel marked in `channels`. A channel is ok only
// when the run ran and status(g) is true, so with ran false every listed channel reports failed.
// The exit code is Done only if the run ran and every listed channel is ok; an empty list with ran
// true gives Done.
int CliSession::CalibrationReport(const std::array<bool, 5> &channels, bool ran,
                                  const std::function<bool(int)> &status)
{
    QJsonArray results;
    bool allGood = ran;
    for (int g = 0; g < 5; ++g) {
        if (!channels[size_t(g)])
            continue;
        const bool ok = ran && status(g);
        allGood = allGood && ok;
        const QString caption = GasCaption(m_record, g, true);
        if (m_o.json) {
            QJsonObject o;
            o.insert(QStringLiteral("channel"), g + 1);
            o.insert(QStringLiteral("gas"), m_record.GasName(g));
            o.insert(QStringLiteral("ok"), ok);
            results.append(o);
        } else if (ok) {
            Say(caption + QStringLiteral("  ") + LoadMessage(Msg::AdjustmentComplete));
        } else {
            // A failed channel shows the empty-reading text, formatted with the channel's
            // decimals, in parentheses before "Failed".
            Say(caption + QLatin1Char('(') + FormatReading(NoValue, m_record.GasPoint(g), false)
                + QStringLiteral(") Failed"));
        }
    }
    // In JSON mode the whole array is printed once, after all channels.
    if (m_o.json)
        Say(QString::fromUtf8(QJsonDocument(results).toJson(QJsonDocument::Compact)));
    return allGood ? CliExit::Done : CliExit::Failed;
}

// Switches the reading stream on, keeps the first set that arrives and switches it off. If no set
// comes within thirty ticks plus one second, all five values stay NoValue.
std::array<float, 5> CliSession::ReadOnce()
{
    std::array<float, 5> values{NoValue, NoValue, NoValue, NoValue, NoValue};
    QEventLoop loop;
    QObject context;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(m_link.get(), &uclKqif::Densty, &context,
                     [&](float a, float b, float c, float d, float e) {
                         values = {a, b, c, d, e};
                         loop.quit();
                     });
    guard.start(30 * m_o.tickMs + 1000);
    m_link->RunDensty(true);
    loop.exec();
    m_link->RunDensty(false);
    return values;
}

// Appends the record row, adds the history event and writes the certificate, returning `code` or
// NotRecorded when the row or the certificate could not be written. A failed append with ran false
// keeps the incoming code.
int CliSession::RecordCalibration(const CalibrationRun &run, bool ran, int code)
{
    const QString suffix = Config().FactoryRecordSuffix;
    QString error;
    if (!AppendCalibrationRecord(m_record, run, m_workdir, suffix, &error)) {
        ErrorMessage(Msg::FileCannotBeWritten, {QDir(m_workdir).filePath(CalibrationRecordFileName(suffix)), error});
        // The instrument has calibrated: a repeat would calibrate again.
        if (ran)
            code = CliExit::NotRecorded;
    }
    // The history gets the event whenever any channel was involved, even if the run itself failed.
    if (std::any_of(run.involved.begin(), run.involved.end(), [](bool b) { return b; }))
        RecordEvent(CalibrationHistoryEvent(m_record, run));
    // A certificate is written only for a run that ran and only when --certificate was given.
    if (ran && m_o.certificate
        && !WriteCalibrationCertificatePdf(*m_o.certificate, m_record, run, PcUserName(), &error)) {
        ErrorMessage(Msg::FileCannotBeWritten, {*m_o.certificate, error});
        code = CliExit::NotRecorded;
    }
    return code;
}

// Only the identity read must succeed; the gas information and span values are then read without
// checking. After a true return the pump is on, so each caller switches it off on every path.
bool CliSession::PrepareCalibration()
{
    if (!m_link->GetCalibrationIdentity(&m_record)) {
        ErrorMessage(Msg::InformationDownloadFailed);
        return false;
    }
    m_link->SetPump(true);
    m_link->GetGasInfo(&m_record);
    m_link->GetAutoCalDensty(&m_record);
    return true;
}

int CliSession::Zero()
{
    if (!PrepareCalibration())
        return CliExit::Failed;
    CalibrationRun run;
    run.kind = CalibrationKind::Zero;
    // The instrument zeroes every enabled channel, with or without a span gas.
    for (int g = 0; g < 5; ++g)
        run.involved[size_t(g)] = m_record.GasEnabled(g);
    // The reading before the run, taken with the pump already on.
    run.before = ReadOnce();
    run.when = QDateTime::currentDateTime();
    const bool ran = m_link->ZeroCal(QStringLiteral("11111"));
    if (!ran)
        ErrorMessage(Msg::CalibrationFail);
    // With ran false every channel is marked not ok without asking the instrument.
    for (int g = 0; g < 5; ++g)
        run.ok[size_t(g)] = ran && m_link->ZeroStatus(g);
    int code = CalibrationReport(run.involved, ran, [&run](int g) { return run.ok[size_t(g)]; });
    // Without a run, run.after stays as CalibrationRun sets it.
    if (ran)
        run.after = ReadOnce();
    code = RecordCalibration(run, ran, code);
    m_link->SetPump(false);
    return code;
}

// Span calibration of the usable channels, or of those --gases lists, each of which must be
// usable. Every early return switches the pump off that PrepareCalibration turned on.
int CliSession::Span()
{
    if (!PrepareCalibration())
        return CliExit::Failed;
    std::array<bool, 5> selected{};
    for (int g = 0; g < 5; ++g)
        selected[size_t(g)] = IsCalibrationUsable(m_record, g);
    if (m_o.gases) {
        std::array<bool, 5> listed{};
        ParseGasList(*m_o.gases, &listed);
        for (int g = 0; g < 5; ++g) {
            if (listed[size_t(g)] && !selected[size_t(g)]) {
                m_link->SetPump(false);
                ErrorMessage(Msg::ImproperValue, {QStringLiteral("--gases"), *m_o.gases});
                return CliExit::BadInput;
            }
        }
        selected = listed;
    }
    // An empty selection can only come from the defaults, when no channel is usable, since
    // ParseGasList refuses an empty list.
    if (std::none_of(selected.begin(), selected.end(), [](bool b) { return b; })) {
        m_link->SetPump(false);
        ErrorMessage(Msg::NoSensorsSelected);
        return CliExit::BadInput;
    }
    CalibrationRun run;
    run.kind = CalibrationKind::Span;
    run.involved = selected;
    // Span gas values are stored only for the selected channels; the others keep their defaults in
    // the run.
    for (int g = 0; g < 5; ++g)
        if (selected[size_t(g)])
            run.spanGas[size_t(g)] = m_record.AutoCalib(g);
    run.before = ReadOnce();
    run.when = QDateTime::currentDateTime();
    // The instrument log gets a start entry, stamped with the current time, before the span
    // upload.
    m_link->AddLog(LoadMessage(Msg::CalibrationUploadStartedLog, {Now()}));
    const bool ran = m_link->SpanCal(BuildSpanText(m_record, selected));
    if (!ran)
        ErrorMessage(Msg::CalibrationFail);
    for (int g = 0; g < 5; ++g)
        run.ok[size_t(g)] = ran && m_link->SpanStatus(g);
    // The reading just after the run: the certificate's "after", as for zero.
    if (ran)
        run.after = ReadOnce();
    // The latest history is read after the run and its success kept in run.historyRead for the
    // record.
    run.historyRead = m_link->GetLatestHistory(&m_record);
    int code = CalibrationReport(selected, ran, [&run](int g) { return run.ok[size_t(g)]; });
    code = RecordCalibration(run, ran, code);
    m_link->SetPump(false);
    return code;
}
