// The steps the commands share: set-up, connection, reads, record rows.
#include "cli_session.h"

#include "app/app_state.h"
#include "messages/messages.h"
#include "app/setting_record.h"
#include "app/user_config.h"
#include "history/history_location.h"
#include "instrument/formatting.h"
#include "link/serial_log.h"
#include "link/usb_finder.h"

#ifdef KQ_CLI_WITH_SIMULATOR
#include "sim/simulator_connection.h"
#endif

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cerrno>
#include <cmath>

namespace {

// The characters the file-name suffix of the setting record may not hold.
bool SuffixUsable(const QString &suffix)
{
    static const QString forbidden = QStringLiteral("\\/:|<>*?\"");
    for (QChar c : suffix)
        if (forbidden.contains(c))
            return false;
    return true;
}

} // namespace

CliSession::CliSession(const CliOptions &options, QTextStream &out, QTextStream &err)
    : m_o(options), m_out(out), m_err(err)
{
}

CliSession::~CliSession()
{
    Close();
}

void CliSession::Say(const QString &text)
{
    m_out << Clean(text) << '\n';
    m_out.flush();
}

void CliSession::Error(const QString &text)
{
    m_err << Clean(text) << '\n';
    m_err.flush();
}

void CliSession::ErrorMessage(int id, const QStringList &args)
{
    Error(LoadMessage(id, args));
}

QString CliSession::Clean(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

QString CliSession::Now()
{
    return GeneralDateText(QDateTime::currentDateTime());
}

bool CliSession::PrepareWorkdir()
{
    // A folder that does not exist yet is made, as the default one is.
    QString error;
    m_workdir = PrepareWorkingFolder(m_o.workdir, &error);
    if (m_workdir.isEmpty()) {
        Error(error);
        return false;
    }
    WorkingFolder(m_workdir);
    ApplyInitialConfigValues();
    ReadUserConfig(UserConfigPath());

    // The history database: --database, else the configured one, else the
    // default file. A refused option is a usage error; a refused entry of
    // the configuration file is said, and the default file takes the history.
    DatabaseSource source = DatabaseSource::Default;
    if (!ResolveDatabaseLocation(m_o.database, Config().Database, m_workdir, &m_database, &error, &source)) {
        if (source == DatabaseSource::Option) {
            Error(error);
            return false;
        }
        ErrorMessage(Msg::HistoryConfiguredDatabaseRefused, {error, m_database.Display()});
    }
    return true;
}

int CliSession::OpenAndConnect()
{
    QString port = m_o.port;
    std::unique_ptr<PortBackend> serialBackend; // null: the serial port
    if (m_o.simulate) {
#ifdef KQ_CLI_WITH_SIMULATOR
        kqsim::SimulatorConnection::Options simOptions;
        if (!m_o.simState.isEmpty() && QFileInfo::exists(m_o.simState)) {
            QString error;
            if (!kqsim::State::LoadFile(m_o.simState, &simOptions.state, &error)) {
                ErrorMessage(Msg::SimulatorCannotStart, {error});
                return CliExit::BadInput;
            }
        }
        if (m_o.simDelayMs) {
            simOptions.timing.zeroCalMs = *m_o.simDelayMs;
            simOptions.timing.logClearMs = *m_o.simDelayMs;
            simOptions.timing.defaultResetMs = *m_o.simDelayMs;
        }
        QString error;
        if ((!m_o.simGas.isEmpty() && !kqsim::GasTimeline::Parse(m_o.simGas, &simOptions.gasTimeline, &error))
            || (!m_o.simFaults.isEmpty() && !kqsim::FaultSettings::Parse(m_o.simFaults, &simOptions.faults, &error))) {
            ErrorMessage(Msg::SimulatorCannotStart, {error});
            return CliExit::BadInput;
        }
        // The instrument's clock on the link's time base: 100 ms a tick.
        if (m_o.simLinkTime)
            simOptions.msPerLinkTick = 100;
        m_sim = kqsim::SimulatorConnection::Start(m_o.simulator, simOptions, &error);
        if (!m_sim) {
            ErrorMessage(Msg::SimulatorCannotStart, {error});
            return CliExit::BadInput;
        }
        port = m_sim->PortName();
        serialBackend = m_sim->TakeBackend();
#else
        ErrorMessage(Msg::SimulatorCannotStart, {QStringLiteral("--simulate")});
        return CliExit::BadInput;
#endif
    } else if (port.isEmpty()) {
        // The search passes over converters another program or tool holds.
        const QStringList found = FindUsbConverters();
        ConverterClaim claim = ClaimFreeConverter(found);
        for (const QString &why : claim.passedOver)
            Error(why + QLatin1Char(' ') + LoadMessage(Msg::ConverterPassedOver));
        if (claim.freeCount > 1) {
            ErrorMessage(Msg::SeveralConverters);
            return CliExit::BadInput;
        }
        if (found.isEmpty()) {
            ErrorMessage(Msg::NoConverter);
            return CliExit::BadInput;
        }
        if (claim.port.isEmpty())
            return CliExit::BadInput;
        port = claim.port;
        m_portLock = std::move(claim.lock);
    }

    // The serial log starts empty, as at the program's start.
    PrepareSerialLog(m_workdir, Config().SerialLogOn);

    m_link = std::make_unique<uclKqif>(std::move(serialBackend), nullptr);
    m_link->TickInterval(m_o.tickMs);
    m_link->LogDirectory(m_workdir);
    m_link->Retry(qint16(m_o.retry.value_or(Config().Retry)));
    m_link->Timeout(qint16(m_o.timeout.value_or(LinkTimeoutSeconds())));
    m_link->ChecksumCheck(Config().ChecksumCheck);
    m_link->SerialComm(true);
    m_link->PortName(port);
    m_link->RTSEnable(true);
    m_link->DTREnable(true);
    m_link->Settings(m_o.settings);

    m_link->AddLog(LoadMessage(Msg::SerialPortStandby, {Now()}));
    // No run without its serial log: refused before the port opens.
    if (SerialLogFailed())
        return CliExit::BadInput;
    // A named port another program or tool has open is refused before
    // anything is sent; the search claimed its converter already.
    if (!m_o.simulate && !m_portLock) {
        QString why;
        m_portLock = PortLock::Acquire(port, &why);
        if (!m_portLock) {
            Error(why);
            return CliExit::BadInput;
        }
    }
    m_record.SetChangeFlags(true, false);
    m_record.ImportFlag(-1);
    m_link->Instrument(&m_record);
    m_link->Status(LinkStatus::Done);

    QEventLoop loop;
    bool gaveUp = false;
    QObject context;
    QObject::connect(m_link.get(), &uclKqif::OnConnect, &context, [&] {
        if (m_link->Connected())
            loop.quit();
    });
    QObject::connect(m_link.get(), &uclKqif::AlarmMessage, &context, [&](const QString &) {
        gaveUp = true;
        loop.quit();
    });
    // A port whose lines never report makes the link wait without probing:
    // give up after the time the probes would have taken.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    const int retries = m_link->Retry();
    guard.start(m_o.tickMs * (12 * (retries + 1) + 30) + 2000);

    m_link->PortOpen(true);
    if (!m_link->PortOpen()) {
        Error(LoadMessage(Msg::PortOpenError) + QLatin1Char(' ') + port);
        return CliExit::BadInput;
    }
    if (!m_link->Connected())
        loop.exec();
    if (!m_link->Connected()) {
        ErrorMessage(Msg::NoResponseConnect);
        return CliExit::NoInstrument;
    }
    m_record.ClearDatas();
    return CliExit::Done;
}

void CliSession::Close()
{
    if (m_link) {
        m_link->RunDensty(false);
        m_link->TimerEnabled(false);
        m_link->PortOpen(false);
    }
#ifdef KQ_CLI_WITH_SIMULATOR
    if (m_sim && !m_o.simState.isEmpty()) {
        QString error;
        const std::optional<kqsim::State> state = m_sim->Snapshot();
        if (state && !state->SaveFile(m_o.simState, &error))
            ErrorMessage(Msg::FileCannotBeWritten, {m_o.simState, error});
    }
    m_sim.reset();
#endif
    m_link.reset();
    m_portLock.reset();
}

bool CliSession::ReadAll()
{
    const QDateTime start = QDateTime::currentDateTime();
    m_link->AddLog(LoadMessage(Msg::DownloadStartLog, {GeneralDateText(start)}));
    if (m_link->GetInstrument(&m_record)) {
        m_record.CommFlags(-1);
        m_record.ImportFlag(-1);
        m_asRead = m_record;
        for (int g = 0; g < 4; ++g)
            if (!m_record.GasEnabled(g) && Config().GasLocked[size_t(g)])
                m_record.GasEnabled(g, true);
        m_link->GetLatestHistory(&m_record);
        m_link->AddLog(LoadMessage(Msg::DownloadFinishedLog, {Now(), ElapsedText(start.secsTo(QDateTime::currentDateTime()))}));
        if (std::fabs(m_record.SysDateOffset()) > 1)
            ErrorMessage(Msg::DateMismatch);
        return true;
    }
    // Some reply having arrived is no success: the read did not complete.
    ErrorMessage(Msg::InformationDownloadFailed);
    m_link->AddLog(LoadMessage(Msg::DownloadFailLineLog));
    if (m_record.FailLine() == QLatin1String("HC,R"))
        ErrorMessage(Msg::DateInvalid);
    m_link->AddLog(LoadMessage(Msg::DownloadFailedLog, {Now(), ElapsedText(start.secsTo(QDateTime::currentDateTime()))}));
    return false;
}

int CliSession::ConnectAndReadAll()
{
    if (const int code = OpenAndConnect(); code != CliExit::Done)
        return code;
    return ReadAll() ? CliExit::Done : CliExit::Failed;
}

bool CliSession::CheckRecordSuffix()
{
    if (SuffixUsable(Config().FactoryRecordSuffix))
        return true;
    ErrorMessage(Msg::BadFileNameCharacter);
    return false;
}

bool CliSession::AppendRecord(SettingRecordKind kind)
{
    // The row and the history event of the same moment: the event's id is the row's.
    const QDateTime now = QDateTime::currentDateTime();
    QString error;
    const bool appended = AppendSettingRecord(m_record, kind, m_workdir, Config().FactoryRecordSuffix, now, &error);
    if (!appended)
        ErrorMessage(Msg::FileCannotBeWritten,
                     {QDir(m_workdir).filePath(SettingRecordFileName(Config().FactoryRecordSuffix)), error});
    RecordEvent(SettingHistoryEvent(m_record, kind, now));
    return appended;
}

bool CliSession::WriteRecord()
{
    m_link->AddLog(LoadMessage(Msg::UploadStartSequenceLog, {Now()}));
    if (m_link->SetInstrument(&m_record))
        return true;
    if (!m_link->WriteRefusal().isEmpty())
        Error(m_link->WriteRefusal());
    ErrorMessage(Msg::UploadFailed);
    return false;
}

bool CliSession::FileWritable(const QString &path)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (folder.isDir() && folder.isWritable() && (!info.exists() || (info.isFile() && info.isWritable())))
        return true;
    // The system's reason, from an attempt to open it ("No such file or
    // directory", "Is a directory"); a file the attempt made is removed.
    QString reason;
    QFile probe(path);
    const bool existed = info.exists();
    if (probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        probe.close();
        if (!existed)
            probe.remove();
        reason = qt_error_string(EACCES);
    } else {
        reason = probe.errorString();
    }
    ErrorMessage(Msg::FileCannotBeWritten, {path, reason});
    return false;
}

bool CliSession::SerialLogFailed()
{
    if (!m_link || m_link->LogWriteError().isEmpty())
        return false;
    if (!m_logFaultSaid)
        ErrorMessage(Msg::FileCannotBeWritten, {QDir::toNativeSeparators(m_link->LogFilePath()), m_link->LogWriteError()});
    m_logFaultSaid = true;
    return true;
}

int CliSession::CheckSerialLog(int code)
{
    // The instrument work was done: a repeat would do it again.
    if (SerialLogFailed() && code == CliExit::Done)
        return CliExit::NotRecorded;
    return code;
}
