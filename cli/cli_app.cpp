#include "cli_app.h"

#include "cli_options.h"
#include "record_json.h"

#include "app/app_state.h"
#include "app/calibration_record.h"
#include "app/change_preview.h"
#include "messages/messages.h"
#include "messages/unwritable_value_text.h"
#include "app/service_commands.h"
#include "app/setting_file_text.h"
#include "app/setting_record.h"
#include "app/station_csv.h"
#include "app/update_checks.h"
#include "app/user_config.h"
#include "app/utilities.h"
#include "instrument/command_set.h"
#include "instrument/formatting.h"
#include "instrument/input_file.h"
#include "instrument/instrument.h"
#include "instrument/setting_file.h"
#include "instrument/span_text.h"
#include "link/kqif.h"
#include "link/serial_log.h"
#include "link/service_call.h"
#include "link/usb_finder.h"
#include "report/calibration_certificate.h"
#include "report/configuration_report.h"

#ifdef KQ_CLI_WITH_SIMULATOR
#include "sim/embedded_simulator.h"
#include "sim/inprocess_backend.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>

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

// The identity boxes' rule: at most `limit` characters, each passing IsIdKey;
// lower-case letters become upper-case.
bool IdentityText(const QString &text, int limit, QString *out)
{
    if (text.size() > limit)
        return false;
    QString upper;
    for (QChar c : text) {
        if (!IsIdKey(c.unicode()) || c.unicode() == 8)
            return false;
        upper += (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? c.toUpper() : c;
    }
    *out = upper;
    return true;
}

class CliSession
{
public:
    CliSession(const CliOptions &options, QTextStream &out, QTextStream &err)
        : m_o(options), m_out(out), m_err(err)
    {
    }

    ~CliSession() { Close(); }

    int Run();

private:
    // ---- output
    void Say(const QString &text) { m_out << Clean(text) << '\n'; m_out.flush(); }
    void Error(const QString &text) { m_err << Clean(text) << '\n'; m_err.flush(); }
    void ErrorMessage(int id, const QStringList &args = {}) { Error(LoadMessage(id, args)); }
    static QString Clean(const QString &text)
    {
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return t;
    }
    QString Now() const { return GeneralDateText(QDateTime::currentDateTime()); }

    // ---- set-up
    bool PrepareWorkdir();
    int OpenAndConnect();
    void Close();
    int RunCommand();
    // A serial log that could not be written is said once, and a run that
    // would exit 0 exits 4: the work was done, do not repeat it.
    int CheckSerialLog(int code);
    bool SerialLogFailed();
    // A dump whose file could not be written names the file and its reason.
    int DumpFailed(const QString &path);

    // ---- shared steps
    bool ReadAll();
    // The identity reads and the calibration interval, for zero and span.
    bool ReadCalibrationIdentity();
    bool AppendRecord(int kind);
    bool CheckRecordSuffix();
    bool WriteRecord();  // SetInstrument with the upload log line
    bool FileWritable(const QString &path);

    // ---- commands
    int Info();
    int Export();
    int Apply();
    int SetId();
    int SaveRecord();
    int SetClock();
    int StationsExport();
    int Report();
    int StationsImport();
    int Readings();
    int Zero();
    int Span();
    int FlashDump();
    int DumpList();
    // A service command of the shared table (clear-logger, defaults, ...).
    int Service();

    // Per-channel calibration results.
    int CalibrationReport(const std::array<bool, 5> &channels, bool ran,
                          const std::function<bool(int)> &status);
    // One set of current readings (-101 each when none arrives in time).
    std::array<float, 5> ReadOnce();
    // Appends the run's calibration record rows and writes the certificate
    // when asked; the exit code after a run that ended with `code`.
    int RecordCalibration(const CalibrationRun &run, bool ran, int code);

    // Prints the change preview of an apply that stops before writing.
    int PrintPreview(const clsInstrument &read);

    friend const std::vector<struct CommandEntry> &CommandTable();

    const CliOptions &m_o;
    QTextStream &m_out;
    QTextStream &m_err;
    QString m_workdir;
    std::unique_ptr<uclKqif> m_link;
    bool m_logFaultSaid = false;
    clsInstrument m_record;
#ifdef KQ_CLI_WITH_SIMULATOR
    std::unique_ptr<kqsim::EmbeddedSimulator> m_sim;
    kqsim::InProcessBackend *m_inProcessSim = nullptr; // owned by the link
#endif
};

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
    return true;
}

int CliSession::OpenAndConnect()
{
    QString port = m_o.port;
    std::unique_ptr<PortBackend> serialBackend; // null: the serial port
    if (m_o.simulate) {
#ifdef KQ_CLI_WITH_SIMULATOR
        kqsim::EmbeddedSimulator::Options simOptions;
        if (!m_o.simState.isEmpty() && QFileInfo::exists(m_o.simState)) {
            QString error;
            if (!kqsim::State::LoadFile(m_o.simState, &simOptions.state, &error)) {
                ErrorMessage(20023, {error});
                return CliExit::BadInput;
            }
        }
        if (m_o.simDelayMs) {
            simOptions.timing.zeroCalMs = *m_o.simDelayMs;
            simOptions.timing.logClearMs = *m_o.simDelayMs;
            simOptions.timing.defaultResetMs = *m_o.simDelayMs;
        }
        if (UseInProcessSimulator(m_o.simulator, kqsim::EmbeddedSimulator::Available())) {
            kqsim::InProcessBackend::Options inProcess;
            inProcess.state = simOptions.state;
            inProcess.timing = simOptions.timing;
            auto backend = std::make_unique<kqsim::InProcessBackend>(inProcess);
            m_inProcessSim = backend.get();
            port = backend->PortName();
            serialBackend = std::move(backend);
        } else {
            m_sim = std::make_unique<kqsim::EmbeddedSimulator>(simOptions);
            QString error;
            if (!kqsim::EmbeddedSimulator::Available() || !m_sim->Start(&error)) {
                ErrorMessage(20023, {error});
                return CliExit::BadInput;
            }
            port = m_sim->PortName();
        }
#else
        ErrorMessage(20023, {QStringLiteral("--simulate")});
        return CliExit::BadInput;
#endif
    } else if (port.isEmpty()) {
        const QStringList found = FindUsbConverters();
        if (found.size() > 1) {
            ErrorMessage(20014);
            return CliExit::BadInput;
        }
        if (found.isEmpty()) {
            ErrorMessage(20019);
            return CliExit::BadInput;
        }
        port = found.first();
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

    m_link->AddLog(LoadMessage(5541, {Now()}));
    // No run without its serial log: refused before the port opens.
    if (SerialLogFailed())
        return CliExit::BadInput;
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
        Error(LoadMessage(5540) + QLatin1Char(' ') + port);
        return CliExit::BadInput;
    }
    if (!m_link->Connected())
        loop.exec();
    if (!m_link->Connected()) {
        ErrorMessage(5405);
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
    if (m_inProcessSim && !m_o.simState.isEmpty()) {
        QString error;
        if (!m_inProcessSim->Snapshot().SaveFile(m_o.simState, &error))
            ErrorMessage(20017, {m_o.simState, error});
    }
    m_inProcessSim = nullptr;
    if (m_sim) {
        if (!m_o.simState.isEmpty()) {
            QString error;
            if (!m_sim->Snapshot().SaveFile(m_o.simState, &error))
                ErrorMessage(20017, {m_o.simState, error});
        }
        m_sim->Stop();
        m_sim.reset();
    }
#endif
    m_link.reset();
}

bool CliSession::ReadAll()
{
    const QDateTime start = QDateTime::currentDateTime();
    m_link->AddLog(LoadMessage(5517, {GeneralDateText(start)}));
    if (m_link->GetInstrument(&m_record)) {
        m_record.CommFlags(-1);
        m_record.ImportFlag(-1);
        for (int g = 0; g < 4; ++g)
            if (!m_record.GasEnabled(g) && Config().GasLocked[size_t(g)])
                m_record.GasEnabled(g, true);
        m_link->GetLatestHistory(&m_record);
        m_link->AddLog(LoadMessage(5519, {Now(), ElapsedText(start.secsTo(QDateTime::currentDateTime()))}));
        if (std::fabs(m_record.SysDateOffset()) > 1)
            ErrorMessage(5591);
        return true;
    }
    // Some reply having arrived is no success: the read did not complete.
    ErrorMessage(5416);
    m_link->AddLog(LoadMessage(5520));
    if (m_record.FailLine() == QLatin1String("HC,R"))
        ErrorMessage(5590);
    m_link->AddLog(LoadMessage(5521, {Now(), ElapsedText(start.secsTo(QDateTime::currentDateTime()))}));
    return false;
}

bool CliSession::CheckRecordSuffix()
{
    if (SuffixUsable(Config().FactoryRecordSuffix))
        return true;
    ErrorMessage(5382);
    return false;
}

bool CliSession::AppendRecord(int kind)
{
    QString error;
    if (AppendSettingRecord(m_record, kind, m_workdir, Config().FactoryRecordSuffix,
                            QDateTime::currentDateTime(), &error))
        return true;
    ErrorMessage(20017, {QDir(m_workdir).filePath(SettingRecordFileName(Config().FactoryRecordSuffix)),
                         error});
    return false;
}

bool CliSession::WriteRecord()
{
    m_link->AddLog(LoadMessage(5535, {Now()}));
    if (m_link->SetInstrument(&m_record))
        return true;
    if (!m_link->WriteRefusal().isEmpty())
        Error(m_link->WriteRefusal());
    ErrorMessage(5418);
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
    ErrorMessage(20017, {path, reason});
    return false;
}

// ---------------------------------------------------------------- commands

int CliSession::Info()
{
    if (!ReadAll())
        return CliExit::Failed;
    if (m_o.json)
        m_out << QString::fromUtf8(QJsonDocument(RecordToJson(m_record)).toJson(QJsonDocument::Indented));
    else
        m_out << RecordSummary(m_record);
    m_out.flush();
    return CliExit::Done;
}

int CliSession::Export()
{
    if (!ReadAll())
        return CliExit::Failed;
    QString error;
    UnwritableValue refused;
    if (!ExportSettings(m_record, m_o.args.at(0), &error, &refused)) {
        ErrorMessage(20017, {m_o.args.at(0), refused.code.isEmpty() ? error : UnwritableValueText(refused)});
        return CliExit::BadInput;
    }
    return CliExit::Done;
}

int CliSession::Report()
{
    if (!ReadAll())
        return CliExit::Failed;
    QString error;
    if (!WriteConfigurationReportPdf(m_o.args.at(0), m_record, QDateTime::currentDateTime(), PcUserName(),
                                     &error)) {
        ErrorMessage(20017, {m_o.args.at(0), error});
        return CliExit::BadInput;
    }
    return CliExit::Done;
}

int CliSession::Apply()
{
    const QString path = m_o.args.at(0);
    // The file is read once (a pipe or a FIFO gives its content only once),
    // and a bad one, or one without a single setting, is refused before
    // anything is sent.
    QByteArray data;
    {
        clsInstrument scratch;
        SettingFileError fault;
        if (!ReadSettingFile(path, &data, &fault) || !ImportSettingsData(scratch, data, path, &fault)) {
            Error(SettingFileErrorText(fault));
            return CliExit::BadInput;
        }
    }
    if (!m_o.dryRun && !CheckRecordSuffix())
        return CliExit::BadInput;
    if (const int code = OpenAndConnect(); code != CliExit::Done)
        return code;
    if (!ReadAll())
        return CliExit::Failed;
    const clsInstrument read = m_record;

    SettingFileError fault;
    if (!ImportSettingsData(m_record, data, path, &fault)) {
        Error(SettingFileErrorText(fault));
        return CliExit::BadInput;
    }
    for (int g = 0; g < 4; ++g)
        if (!m_record.GasEnabled(g) && Config().GasLocked[size_t(g)])
            m_record.GasEnabled(g, true);

    if (const int failed = RunUpdateChecks(m_record)) {
        ErrorMessage(failed);
        return CliExit::BadInput;
    }
    // Exactly what "Update" writes: the write-all steps. The file's flow
    // level and pressure offset stay in the record only; they belong to the
    // unit the file came from and are never written to this one.
    FlagForUpdate(m_record);
    if (m_o.dryRun)
        return PrintPreview(read);
    if (!WriteRecord())
        return CliExit::Failed;
    Say(LoadMessage(5429));
    if (!AppendRecord(SettingRecordKind::Write)) {
        // Written, but not recorded: a script must not write again.
        ErrorMessage(20025);
        return CliExit::NotRecorded;
    }
    return CliExit::Done;
}

int CliSession::PrintPreview(const clsInstrument &read)
{
    const std::vector<PreviewEntry> entries = ChangePreview(read, m_record);
    if (m_o.json) {
        QJsonArray list;
        for (const PreviewEntry &entry : entries)
            list.append(QJsonObject{{QStringLiteral("setting"), entry.setting},
                                    {QStringLiteral("old"), entry.old},
                                    {QStringLiteral("new"), entry.now}});
        Say(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
    } else {
        for (const QString &line : PreviewLines(entries))
            Say(line);
    }
    return CliExit::Done;
}

int CliSession::SetId()
{
    struct Field
    {
        const std::optional<QString> &given;
        const char *option;
        int limit;
        QString value;
    };
    Field fields[] = {{m_o.serial, "--serial", clsInstrument::SerialLength, {}},
                      {m_o.station, "--station", clsInstrument::IdLength, {}},
                      {m_o.user, "--user", clsInstrument::IdLength, {}}};
    for (Field &f : fields) {
        if (f.given && !IdentityText(*f.given, f.limit, &f.value)) {
            ErrorMessage(20020, {QLatin1String(f.option), *f.given});
            return CliExit::BadInput;
        }
    }
    if (!CheckRecordSuffix())
        return CliExit::BadInput;
    if (const int code = OpenAndConnect(); code != CliExit::Done)
        return code;
    if (!ReadAll())
        return CliExit::Failed;

    if (m_o.serial)
        m_record.SerialNo(fields[0].value);
    if (m_o.station)
        m_record.StationID(fields[1].value);
    if (m_o.user)
        m_record.UserID(fields[2].value);

    if (const int failed = RunUpdateChecks(m_record)) {
        ErrorMessage(failed);
        return CliExit::BadInput;
    }
    FlagForUpdateId(m_record);
    if (!WriteRecord())
        return CliExit::Failed;
    Say(LoadMessage(5429));
    if (!AppendRecord(SettingRecordKind::WriteID)) {
        // Written, but not recorded: a script must not write again.
        ErrorMessage(20025);
        return CliExit::NotRecorded;
    }
    return CliExit::Done;
}

int CliSession::SaveRecord()
{
    if (!CheckRecordSuffix())
        return CliExit::BadInput;
    if (const int code = OpenAndConnect(); code != CliExit::Done)
        return code;
    // Only a complete read is recorded.
    if (!ReadAll())
        return CliExit::Failed;
    // Read, but not recorded: the read itself did not fail.
    if (!AppendRecord(SettingRecordKind::Read))
        return CliExit::NotRecorded;
    Say(LoadMessage(5415));
    return CliExit::Done;
}

int CliSession::SetClock()
{
    QDateTime when = QDateTime::currentDateTime();
    if (m_o.time) {
        when = QDateTime::fromString(m_o.time->trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!when.isValid() || when.date().year() < 2000 || when.date().year() > 2099) {
            ErrorMessage(20020, {QStringLiteral("--time"), *m_o.time});
            return CliExit::BadInput;
        }
    }
    if (const int code = OpenAndConnect(); code != CliExit::Done)
        return code;
    m_record.SysDateOffset(0);
    m_link->AddLog(LoadMessage(5535, {Now()}));
    // The clock write's result counts: a refused write is a failure.
    if (!m_link->SetDateTime(when)) {
        ErrorMessage(20024);
        return CliExit::Failed;
    }
    Say(LoadMessage(5429));
    return CliExit::Done;
}

int CliSession::StationsExport()
{
    if (!ReadAll())
        return CliExit::Failed;
    QStringList names;
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        names << m_record.StationList(k);
    if (FirstInvalidStation(names) >= 0) {
        ErrorMessage(8056, {QStringLiteral("Station List")});
        return CliExit::BadInput;
    }
    QString error;
    if (!ExportStationCsv(names, m_o.args.at(0), &error)) {
        ErrorMessage(20017, {m_o.args.at(0), error});
        return CliExit::BadInput;
    }
    Say(QStringLiteral("Export Complete"));
    return CliExit::Done;
}

int CliSession::StationsImport()
{
    const QString path = m_o.args.at(0);
    // Read once: a pipe or a FIFO gives its content only once.
    QByteArray data;
    {
        InputFileFault fault;
        if (!ReadInputFile(path, &data, &fault)) {
            ErrorMessage(20016, {path, InputFileFaultText(fault)});
            return CliExit::BadInput;
        }
    }
    {
        // The file's own names are checked before anything is sent.
        QStringList names(clsInstrument::StationCount);
        QString error;
        const int lines = ImportStationCsvData(data, &names, &error);
        if (lines < 0) {
            ErrorMessage(MSG(8073), {path, error});
            return CliExit::BadInput;
        }
        if (FirstInvalidStation(names.mid(0, lines)) >= 0) {
            ErrorMessage(8056, {QStringLiteral("Station List")});
            return CliExit::BadInput;
        }
    }
    if (const int code = OpenAndConnect(); code != CliExit::Done)
        return code;
    if (!ReadAll())
        return CliExit::Failed;

    QStringList names;
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        names << m_record.StationList(k);
    const int entries = ImportStationCsvData(data, &names);
    if (FirstInvalidStation(names) >= 0) {
        ErrorMessage(8056, {QStringLiteral("Station List")});
        return CliExit::BadInput;
    }
    // Only the entries that would reach the instrument differently are
    // written (a name and the same name with its field's padding are one).
    m_record.ClearChangeFlags();
    int changed = 0;
    for (int k = 0; k < clsInstrument::StationCount; ++k) {
        if (EncodeText(names.at(k), clsInstrument::IdLength)
            != EncodeText(m_record.StationList(k), clsInstrument::IdLength)) {
            m_record.StationList(k, names.at(k));
            ++changed;
        }
    }
    Say(LoadMessage(8078, {path, QString::number(entries), QString::number(changed)}));
    if (changed == 0)
        return CliExit::Done;
    if (!WriteRecord())
        return CliExit::Failed;
    Say(LoadMessage(5429));
    return CliExit::Done;
}

int CliSession::Readings()
{
    m_link->GetGasInfo(&m_record);
    QEventLoop loop;
    QObject context;
    QTimer guard;
    guard.setSingleShot(true);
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
                                 parts << (name.isEmpty() ? QStringLiteral("----") : name) + QLatin1Char('=')
                                              + FormatReading(v[g], m_record.GasPoint(g), false);
                             }
                             m_out << parts.join(QStringLiteral("  ")) << '\n';
                         }
                         m_out.flush();
                         if (++sets >= m_o.count)
                             loop.quit();
                         else
                             guard.start(guardMs);
                     });
    guard.start(guardMs);
    m_link->RunDensty(true);
    loop.exec();
    m_link->RunDensty(false);
    if (timedOut) {
        ErrorMessage(5560, {Now()});
        return CliExit::Failed;
    }
    return CliExit::Done;
}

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
            Say(caption + QStringLiteral("  ") + LoadMessage(5354));
        } else {
            Say(caption + QLatin1Char('(') + FormatReading(NoValue, m_record.GasPoint(g), false)
                + QStringLiteral(") Failed"));
        }
    }
    if (m_o.json)
        Say(QString::fromUtf8(QJsonDocument(results).toJson(QJsonDocument::Compact)));
    return allGood ? CliExit::Done : CliExit::Failed;
}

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

int CliSession::RecordCalibration(const CalibrationRun &run, bool ran, int code)
{
    const QString suffix = Config().FactoryRecordSuffix;
    QString error;
    if (!AppendCalibrationRecord(m_record, run, m_workdir, suffix, &error)) {
        ErrorMessage(20017, {QDir(m_workdir).filePath(CalibrationRecordFileName(suffix)), error});
        // The instrument has calibrated: a repeat would calibrate again.
        if (ran)
            code = CliExit::NotRecorded;
    }
    if (ran && m_o.certificate
        && !WriteCalibrationCertificatePdf(*m_o.certificate, m_record, run, PcUserName(), &error)) {
        ErrorMessage(20017, {*m_o.certificate, error});
        code = CliExit::NotRecorded;
    }
    return code;
}

bool CliSession::ReadCalibrationIdentity()
{
    if (m_link->GetCalibrationIdentity(&m_record))
        return true;
    ErrorMessage(5416);
    return false;
}

int CliSession::Zero()
{
    // The calibration record and the certificate name the instrument
    // (identity, calibration interval); nothing else is read before the
    // pump goes on.
    if (!ReadCalibrationIdentity())
        return CliExit::Failed;
    m_link->SetPump(true);
    m_link->GetGasInfo(&m_record);
    m_link->GetAutoCalDensty(&m_record);
    CalibrationRun run;
    run.kind = CalibrationKind::Zero;
    // The instrument zeroes every enabled channel, with or without a span gas.
    for (int g = 0; g < 5; ++g)
        run.involved[size_t(g)] = m_record.GasEnabled(g);
    run.before = ReadOnce();
    run.when = QDateTime::currentDateTime();
    const bool ran = m_link->ZeroCal(QStringLiteral("11111"));
    if (!ran)
        ErrorMessage(5413);
    for (int g = 0; g < 5; ++g)
        run.ok[size_t(g)] = ran && m_link->ZeroStatus(g);
    int code = CalibrationReport(run.involved, ran, [&run](int g) { return run.ok[size_t(g)]; });
    if (ran)
        run.after = ReadOnce();
    code = RecordCalibration(run, ran, code);
    m_link->SetPump(false);
    return code;
}

int CliSession::Span()
{
    // As for Zero: identity and calibration interval only.
    if (!ReadCalibrationIdentity())
        return CliExit::Failed;
    m_link->SetPump(true);
    m_link->GetGasInfo(&m_record);
    m_link->GetAutoCalDensty(&m_record);
    std::array<bool, 5> selected{};
    for (int g = 0; g < 5; ++g)
        selected[size_t(g)] = IsCalibrationUsable(m_record, g);
    if (m_o.gases) {
        std::array<bool, 5> listed{};
        ParseGasList(*m_o.gases, &listed);
        for (int g = 0; g < 5; ++g) {
            if (listed[size_t(g)] && !selected[size_t(g)]) {
                m_link->SetPump(false);
                ErrorMessage(20020, {QStringLiteral("--gases"), *m_o.gases});
                return CliExit::BadInput;
            }
        }
        selected = listed;
    }
    if (std::none_of(selected.begin(), selected.end(), [](bool b) { return b; })) {
        m_link->SetPump(false);
        ErrorMessage(5345);
        return CliExit::BadInput;
    }
    CalibrationRun run;
    run.kind = CalibrationKind::Span;
    run.involved = selected;
    for (int g = 0; g < 5; ++g)
        if (selected[size_t(g)])
            run.spanGas[size_t(g)] = m_record.AutoCalib(g);
    run.before = ReadOnce();
    run.when = QDateTime::currentDateTime();
    m_link->AddLog(LoadMessage(5515, {Now()}));
    const bool ran = m_link->SpanCal(BuildSpanText(m_record, selected));
    if (!ran)
        ErrorMessage(5413);
    for (int g = 0; g < 5; ++g)
        run.ok[size_t(g)] = ran && m_link->SpanStatus(g);
    // The reading just after the run: the certificate's "after", as for zero.
    if (ran)
        run.after = ReadOnce();
    run.historyRead = m_link->GetLatestHistory(&m_record);
    int code = CalibrationReport(selected, ran, [&run](int g) { return run.ok[size_t(g)]; });
    code = RecordCalibration(run, ran, code);
    m_link->SetPump(false);
    return code;
}

bool CliSession::SerialLogFailed()
{
    if (!m_link || m_link->LogWriteError().isEmpty())
        return false;
    if (!m_logFaultSaid)
        ErrorMessage(20017, {QDir::toNativeSeparators(m_link->LogFilePath()), m_link->LogWriteError()});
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

int CliSession::DumpFailed(const QString &path)
{
    ErrorMessage(5469);
    // A file that could not be written whole is not replaced.
    if (!m_link->DumpFileError().isEmpty()) {
        ErrorMessage(20017, {path, m_link->DumpFileError()});
        ErrorMessage(22661, {path});
    }
    return CliExit::Failed;
}

int CliSession::FlashDump()
{
    const QString path = m_o.args.at(0);
    m_link->VerifyBlocks(m_o.verify);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!m_link->GetRomNo(&m_record)) {
            ErrorMessage(5469);
            return CliExit::Failed;
        }
        if (m_link->GetBinDump(path, qint16(m_o.first), qint16(m_o.last)))
            return CliExit::Done;
        if (!m_link->DumpFileError().isEmpty())
            return DumpFailed(path);
        if (!m_link->BinaryRetry() || attempt == 2)
            break;
        // A block timed out: one more attempt, as the logger download does.
        Error(QStringLiteral("One more time !"));
    }
    if (m_link->UnsettledBlock() >= 0)
        ErrorMessage(22662, {QString::number(m_link->UnsettledBlock()), QString::number(uclKqif::VerifyReads)});
    ErrorMessage(5469);
    // Only a complete image replaces the file.
    ErrorMessage(22661, {path});
    return CliExit::Failed;
}

int CliSession::DumpList()
{
    if (m_link->GetRomDump2(m_o.args.at(0)))
        return CliExit::Done;
    return DumpFailed(m_o.args.at(0));
}

int CliSession::Service()
{
    const ServiceCommand *command = ServiceCommandByTool(m_o.command);
    if (!command)
        return CliExit::BadInput;
    if (command->startLog)
        m_link->AddLog(LoadMessage(command->startLog, {Now()}));
    if (RunServiceCall(*m_link, command->call)) {
        Say(LoadMessage(command->successLine));
        return CliExit::Done;
    }
    ErrorMessage(command->failureLine);
    return CliExit::Failed;
}

int CliSession::Run()
{
    return CheckSerialLog(RunCommand());
}

// How the dispatcher prepares a command before its handler runs.
enum class Connect
{
    Itself, // the handler checks its input, then connects
    First,  // connected before the handler runs
};
enum class FileCheck
{
    None,
    Output,      // the file argument can be written
    Calibration, // the record suffix, and the certificate file when asked for
};

// One command of the tool.
struct CommandEntry
{
    const char *name;
    int arguments; // positional arguments after the command
    Connect connect;
    FileCheck check;
    int (CliSession::*handler)();
};

const std::vector<CommandEntry> &CommandTable()
{
    using S = CliSession;
    static const std::vector<CommandEntry> table = {
        {"info",            0, Connect::First,  FileCheck::None,        &S::Info},
        {"export",          1, Connect::First,  FileCheck::Output,      &S::Export},
        {"apply",           1, Connect::Itself, FileCheck::None,        &S::Apply},
        {"set-id",          0, Connect::Itself, FileCheck::None,        &S::SetId},
        {"save-record",     0, Connect::Itself, FileCheck::None,        &S::SaveRecord},
        {"set-clock",       0, Connect::Itself, FileCheck::None,        &S::SetClock},
        {"stations export", 1, Connect::First,  FileCheck::Output,      &S::StationsExport},
        {"stations import", 1, Connect::Itself, FileCheck::None,        &S::StationsImport},
        {"readings",        0, Connect::First,  FileCheck::None,        &S::Readings},
        {"zero",            0, Connect::First,  FileCheck::Calibration, &S::Zero},
        {"span",            0, Connect::First,  FileCheck::Calibration, &S::Span},
        {"flash-dump",      1, Connect::First,  FileCheck::Output,      &S::FlashDump},
        {"dump-list",       1, Connect::First,  FileCheck::Output,      &S::DumpList},
        {"report",          1, Connect::First,  FileCheck::Output,      &S::Report},
        {"power-off",       0, Connect::First,  FileCheck::None,        &S::Service},
        {"clear-logger",    0, Connect::First,  FileCheck::None,        &S::Service},
        {"clear-power-log", 0, Connect::First,  FileCheck::None,        &S::Service},
        {"defaults",        0, Connect::First,  FileCheck::None,        &S::Service},
        {"check-data",      0, Connect::First,  FileCheck::None,        &S::Service},
    };
    return table;
}

const CommandEntry *FindCommand(const QString &name)
{
    for (const CommandEntry &entry : CommandTable())
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

int CliSession::RunCommand()
{
    if (!m_o.lang.isEmpty()) {
        Language language;
        ParseLanguageOption(m_o.lang, &language);
        SetLanguage(language);
    }
    if (!PrepareWorkdir())
        return CliExit::BadInput;

    const CommandEntry *entry = FindCommand(m_o.command);
    if (!entry)
        return CliExit::BadInput;
    switch (entry->check) {
    case FileCheck::None:
        break;
    case FileCheck::Output:
        if (!FileWritable(m_o.args.at(0)))
            return CliExit::BadInput;
        break;
    case FileCheck::Calibration:
        // Where the calibration's files go is checked before calibrating.
        if (!CheckRecordSuffix() || (m_o.certificate && !FileWritable(*m_o.certificate)))
            return CliExit::BadInput;
        break;
    }
    if (entry->connect == Connect::First)
        if (const int code = OpenAndConnect(); code != CliExit::Done)
            return code;
    return (this->*entry->handler)();
}

} // namespace

const QStringList &CliCommands()
{
    static const QStringList names = [] {
        QStringList list;
        for (const CommandEntry &entry : CommandTable())
            list << QString::fromLatin1(entry.name);
        return list;
    }();
    return names;
}

int CliArgumentCount(const QString &command)
{
    const CommandEntry *entry = FindCommand(command);
    return entry ? entry->arguments : 0;
}

int RunCli(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    CliOptions options;
    CliParseError parseError;
    if (!ParseCliArguments(arguments, &options, &parseError)) {
        // The language option is honoured for the usage message when it was readable.
        const int lang = arguments.indexOf(QStringLiteral("--lang"));
        Language language;
        if (lang >= 0 && lang + 1 < arguments.size() && ParseLanguageOption(arguments.at(lang + 1), &language))
            SetLanguage(language);
        err << LoadMessage(parseError.message, parseError.args) << '\n'
            << QStringLiteral("kq7300-cli --help") << '\n';
        err.flush();
        return CliExit::BadInput;
    }
    if (options.help) {
        out << CliUsage();
        out.flush();
        return CliExit::Done;
    }
    if (options.version) {
        out << QStringLiteral("kq7300-cli ") << QCoreApplication::applicationVersion() << '\n';
        out.flush();
        return CliExit::Done;
    }
    CliSession session(options, out, err);
    return session.Run();
}
