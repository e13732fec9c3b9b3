// The guided bump test: the flow the bump-test window runs, with the bump
// time counted from the first reading that leaves fresh air.
#include "cli_session.h"

#include "app/bump_record.h"
#include "app/bump_test.h"
#include "app/user_config.h"
#include "instrument/formatting.h"
#include "instrument/span_text.h"
#include "messages/messages.h"
#include "report/bump_certificate.h"

#include <QDir>
#include <QEventLoop>

int CliSession::Bump()
{
    // What the record and the certificate name, the bump settings, the span
    // values and the gas configuration.
    if (!m_link->GetCalibrationIdentity(&m_record) || !m_link->GetBumpSettings(&m_record)
        || !m_link->GetAutoCalDensty(&m_record) || !m_link->GetGasInfo(&m_record)) {
        ErrorMessage(Msg::InformationDownloadFailed);
        return CliExit::Failed;
    }

    // The channels: every usable one, or the listed ones (each enabled).
    std::array<bool, 5> selected{};
    for (int g = 0; g < 5; ++g)
        selected[size_t(g)] = IsCalibrationUsable(m_record, g);
    if (m_o.gases) {
        std::array<bool, 5> listed{};
        ParseGasList(*m_o.gases, &listed);
        for (int g = 0; g < 5; ++g) {
            if (listed[size_t(g)] && !m_record.GasEnabled(g)) {
                ErrorMessage(Msg::ImproperValue, {QStringLiteral("--gases"), *m_o.gases});
                return CliExit::BadInput;
            }
        }
        selected = listed;
    }
    // The applied concentrations: the span values, or those given.
    std::array<float, 5> applied{};
    for (int g = 0; g < 5; ++g)
        applied[size_t(g)] = m_record.AutoCalib(g);
    if (m_o.gas) {
        std::array<float, 5> given{};
        std::array<bool, 5> named{};
        ParseGasConcentrations(*m_o.gas, &given, &named);
        for (int g = 0; g < 5; ++g) {
            if (!named[size_t(g)])
                continue;
            // A concentration for a channel that is not tested is a mistake.
            if (!selected[size_t(g)]) {
                ErrorMessage(Msg::ImproperValue, {QStringLiteral("--gas"), *m_o.gas});
                return CliExit::BadInput;
            }
            applied[size_t(g)] = given[size_t(g)];
        }
    }

    clsBumpTest test(m_link.get(), m_record);
    QString refusal;
    if (!test.Check(selected, applied, &refusal)) {
        Error(refusal);
        return CliExit::BadInput;
    }
    QEventLoop loop;
    BumpRun run;
    bool finished = false;
    QObject::connect(&test, &clsBumpTest::Finished, &loop, [&](const BumpRun &r) {
        run = r;
        finished = true;
        loop.quit();
    });
    QObject::connect(&test, &clsBumpTest::StepChanged, &loop, [this, &test](BumpStep step) {
        if (step == BumpStep::FreshAir)
            Say(LoadMessage(Msg::BumpStepFreshAir, {QString::number(BumpLimits::FreshAirSeconds)}));
        else if (step == BumpStep::ApplyGas)
            Say(LoadMessage(Msg::BumpStepApplyGas));
        else if (step == BumpStep::Exposure)
            Say(LoadMessage(Msg::BumpStepExposure, {QString::number(test.SecondsLeft())}));
        else if (step == BumpStep::RemoveGas)
            Say(LoadMessage(Msg::BumpStepRemoveGas));
    });
    Say(LoadMessage(Msg::BumpSettingsLine, {QString::number(BumpTimeSeconds(m_record.BumpTime())),
                                            QString::number(BumpThresholdPercent(m_record.BumpThreshold()))}));
    test.Start(selected, applied, clsBumpTest::GasStart::Detected);
    if (!finished)
        loop.exec();

    for (int g = 0; g < 5; ++g) {
        const size_t i = size_t(g);
        if (!run.involved[i])
            continue;
        const qint16 decimals = m_record.GasPoint(g);
        const QStringList args{GasCaption(m_record, g, true), FormatReading(run.freshAir[i], decimals, false),
                               FormatReading(run.peak[i], decimals, false),
                               QString::number(run.secondsToPass[i], 'f', 1)};
        Say(LoadMessage(run.ok[i] ? Msg::BumpChannelPassed : Msg::BumpChannelFailed, args));
    }
    const QString outcome = LoadMessage(BumpOutcomeMessage(run.outcome));
    if (run.Passed())
        Say(outcome);
    else
        Error(outcome);

    // A test that could not run (no pump, no readings) is an instrument
    // failure and is not recorded; every other end is a result.
    if (run.outcome == BumpOutcome::PumpFailed || run.outcome == BumpOutcome::ReadingsStopped)
        return CliExit::Failed;
    int code = run.Passed() ? CliExit::Done : CliExit::CheckFailed;
    const QString suffix = Config().FactoryRecordSuffix;
    QString error;
    if (!AppendBumpRecord(m_record, run, m_workdir, suffix, &error)) {
        ErrorMessage(Msg::FileCannotBeWritten, {QDir(m_workdir).filePath(BumpRecordFileName(suffix)), error});
        code = CliExit::NotRecorded;
    }
    RecordEvent(BumpHistoryEvent(m_record, run));
    if (m_o.certificate && !WriteBumpCertificatePdf(*m_o.certificate, m_record, run, PcUserName(), &error)) {
        ErrorMessage(Msg::FileCannotBeWritten, {*m_o.certificate, error});
        code = CliExit::NotRecorded;
    }
    return code;
}
