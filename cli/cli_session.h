#pragma once
// One run of kq7300-cli: the working folder, the link to the instrument (or
// the built-in simulated one), the record read from it, and the steps the
// commands share. Each command family implements its handlers in its own
// file (cli_reads.cpp, cli_writes.cpp, cli_calibration.cpp, cli_report.cpp,
// cli_downloads.cpp); cli_app.cpp holds the table that dispatches to them.

#include "cli_options.h"

#include "app/calibration_record.h"
#include "app/setting_record.h"
#include "history/history_recorder.h"
#include "instrument/instrument.h"
#include "link/kqif.h"
#include "link/port_lock.h"

#include <QString>
#include <QTextStream>
#include <array>
#include <functional>
#include <memory>

#ifdef KQ_CLI_WITH_SIMULATOR
namespace kqsim {
class SimulatorConnection;
} // namespace kqsim
#endif

class CliSession
{
public:
    CliSession(const CliOptions &options, QTextStream &out, QTextStream &err);
    ~CliSession();

    // Runs the command; the exit code (CliExit).
    int Run();

    // ---- commands (the dispatch table in cli_app.cpp names them)
    // reads: cli_reads.cpp
    int Info();
    int Export();
    int SaveRecord();
    // the site template: cli_check.cpp
    int Check();
    // writes: cli_writes.cpp
    int Apply();
    int SetId();
    int SetClock();
    int StationsExport();
    int StationsImport();
    // calibration and readings: cli_calibration.cpp
    int Readings();
    int Zero();
    int Span();
    // the guided bump test: cli_bump.cpp
    int Bump();
    // reports: cli_report.cpp
    int Report();
    // downloads and service operations: cli_downloads.cpp
    int FlashDump();
    int DumpList();
    // A service command of the shared table (clear-logger, defaults, ...).
    int Service();
    // the history, no instrument needed: cli_history.cpp
    int Fleet();
    int HistoryList();
    int HistoryImport();

    // ---- set-up, for the dispatcher and the commands that connect themselves
    bool PrepareWorkdir();
    int OpenAndConnect();
    // The file can be written (or made); else says why.
    bool FileWritable(const QString &path);
    // The setting record's file-name suffix is usable; else says so.
    bool CheckRecordSuffix();

private:
    // ---- output
    void Say(const QString &text);
    void Error(const QString &text);
    void ErrorMessage(int id, const QStringList &args = {});
    static QString Clean(const QString &text);
    static QString Now();

    void Close();
    // A serial log that could not be written is said once, and a run that
    // would exit 0 exits 4: the work was done, do not repeat it.
    int CheckSerialLog(int code);
    bool SerialLogFailed();
    // A dump whose file could not be written names the file and its reason.
    int DumpFailed(const QString &path);

    // ---- shared steps
    bool ReadAll();
    // Connects, then reads everything: Done, else the exit code of what failed.
    int ConnectAndReadAll();
    // Before zero and span: the identity reads and the calibration interval
    // (what the record and the certificate name; nothing else), then pump
    // on, the gas configuration and the span values.
    bool PrepareCalibration();
    bool AppendRecord(SettingRecordKind kind);
    bool WriteRecord(); // SetInstrument with the upload log line
    // Writes the record and appends its setting record row of `kind`; a row
    // that could not be appended exits 4 (written, not recorded).
    int WriteAndRecord(SettingRecordKind kind);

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

    // ---- the history (cli_history.cpp)
    // The run's recorder, made at first use.
    HistoryRecorder &History();
    // Records the event; a failure (and where the event went) and spooled
    // events delivered are said on standard error. The exit code stays.
    void RecordEvent(const HistoryEvent &event);
    // The open database for the history commands, the spool delivered
    // first; null when it cannot be opened (said).
    HistoryStore *OpenHistory();
    // The instrument's identity for an event of an operation that reads
    // nothing itself (service operations, the dump list).
    void ReadIdentityForHistory();

    const CliOptions &m_o;
    QTextStream &m_out;
    QTextStream &m_err;
    QString m_workdir;
    DatabaseLocation m_database;
    std::unique_ptr<HistoryRecorder> m_history;
    std::unique_ptr<uclKqif> m_link;
    // The claim on the port, held from before the port opens until it closes.
    std::unique_ptr<PortLock> m_portLock;
    bool m_logFaultSaid = false;
    clsInstrument m_record;
    // The record as the last read left it, before the configuration's
    // locked channels were switched on.
    clsInstrument m_asRead;
#ifdef KQ_CLI_WITH_SIMULATOR
    std::unique_ptr<kqsim::SimulatorConnection> m_sim;
#endif
};
