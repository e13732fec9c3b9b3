#include "history/history_import.h"

#include "app/calibration_record.h"
#include "app/csv_record.h"
#include "app/setting_record.h"
#include "history/history_store.h"
#include "messages/messages.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <QIODevice>

#include <optional>

namespace {

// The calibration record's columns.
namespace CalColumn {
constexpr int PcTime = 0, Serial = 1, Station = 2, User = 3, Kind = 4, Channel = 5, Gas = 6, SpanGas = 7,
              Before = 8, Result = 9, LastCalibration = 10, BeforeLast = 11, AfterLast = 12;
}

constexpr int CalibrationColumns = 13;

enum class RecordType { Setting, Calibration };

// "yyyy/MM/dd HH:mm:ss" (local time), as the records write it; invalid for
// anything else. Read by hand: a million rows are read in one import.
QDateTime RecordTime(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.size() != 19)
        return QDateTime();
    static constexpr int separators[] = {4, 7, 10, 13, 16};
    static constexpr char marks[] = {'/', '/', ' ', ':', ':'};
    for (int i = 0; i < 5; ++i)
        if (t.at(separators[i]) != QLatin1Char(marks[i]))
            return QDateTime();
    const auto number = [&t](int from, int count, bool *ok) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = t.at(i).unicode();
            if (c < u'0' || c > u'9')
                *ok = false;
            value = value * 10 + int(c - u'0');
        }
        return value;
    };
    bool ok = true;
    const QDate date(number(0, 4, &ok), number(5, 2, &ok), number(8, 2, &ok));
    const QTime time(number(11, 2, &ok), number(14, 2, &ok), number(17, 2, &ok));
    if (!ok || !date.isValid() || !time.isValid())
        return QDateTime();
    const QDateTime when(date, time);
    return when.isValid() ? when : QDateTime();
}

// Splits one CSV record (its line end removed) into fields: quoted fields
// may hold commas, line breaks and doubled quotes. A quote left open at the
// end of the file keeps what followed it in the last field.
QStringList SplitCsv(const QString &line)
{
    if (!line.contains(QLatin1Char('"')))
        return line.split(QLatin1Char(','));
    QStringList fields;
    CsvFields(line, &fields);
    return fields;
}

// Reads one CSV record: a physical line, joined with the next ones while a
// quoted field is open. Null at the end of the device.
std::optional<QByteArray> NextRecord(QIODevice &device, qint64 *lineNumber, qint64 *linesUsed)
{
    if (device.atEnd())
        return std::nullopt;
    QByteArray record;
    qint64 lines = 0;
    qint64 quotes = 0;
    do {
        const QByteArray part = device.readLine();
        ++lines;
        quotes += part.count('"');
        record += part;
    } while (quotes % 2 != 0 && !device.atEnd());
    while (record.endsWith('\n') || record.endsWith('\r'))
        record.chop(1);
    *lineNumber += *linesUsed;
    *linesUsed = lines;
    return record;
}

std::optional<RecordType> HeaderType(const QStringList &fields)
{
    for (Language language : {Language::English, Language::Japanese}) {
        if (fields == SettingRecordHeader(language))
            return RecordType::Setting;
        if (fields == CalibrationRecordHeader(language)) {
            Q_ASSERT(fields.size() == CalibrationColumns);
            return RecordType::Calibration;
        }
    }
    return std::nullopt;
}

double Number(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : NoHistoryValue;
}

// A date cell that may be empty or hold the no-value mark.
bool OptionalDate(const QString &text, QDateTime *date)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == QLatin1String("-----")) {
        *date = QDateTime();
        return true;
    }
    *date = RecordTime(t);
    return date->isValid();
}

// Turns the rows of one file into events.
class RecordParser {
public:
    RecordParser(RecordType type, const QString &fileName, const HistoryEventSink &events,
                 const HistoryRefusalSink &refused)
        : m_type(type), m_fileName(fileName), m_events(events), m_refused(refused),
          m_details(LoadMessage(Msg::ImportedFrom, {QFileInfo(fileName).fileName()}))
    {
    }

    // One record line. False when the sink stopped the reading.
    bool Row(const QString &text, qint64 line)
    {
        return m_type == RecordType::Setting ? SettingRow(text, line) : CalibrationRow(SplitCsv(text), line);
    }

    bool Finish() { return FlushRun(); }

private:
    void Refuse(qint64 line, const QString &reason) { m_refused({m_fileName, line, reason}); }

    bool ColumnsRight(qsizetype columns, int expected, qint64 line)
    {
        if (columns == expected)
            return true;
        Refuse(line, LoadMessage(Msg::ImportWrongColumnCount,
                                 {QString::number(columns), QString::number(expected)}));
        return false;
    }

    bool DateRight(QStringView text, QDateTime *date, qint64 line)
    {
        // The rows of one run share their time: read once.
        if (text != m_lastTimeText) {
            m_lastTimeText = text.toString();
            m_lastTime = RecordTime(text);
        }
        *date = m_lastTime;
        if (date->isValid())
            return true;
        Refuse(line, LoadMessage(Msg::ImportBadDate, {text.toString()}));
        return false;
    }

    // The history keeps events by instrument: a row naming none is refused.
    bool SerialRight(QStringView serial, qint64 line)
    {
        if (!serial.trimmed().isEmpty())
            return true;
        Refuse(line, LoadMessage(Msg::NoSerialNumber));
        return false;
    }

    // The event keeps the row as its line only: a million rows of 329
    // fields are read in place, never split into strings of their own.
    bool SettingRow(const QString &text, qint64 line)
    {
        QStringList quoted;   // a line with quotes, split properly
        QList<QStringView> row;
        if (text.contains(QLatin1Char('"'))) {
            quoted = SplitCsv(text);
            row.reserve(quoted.size());
            for (const QString &field : std::as_const(quoted))
                row << QStringView(field);
        } else {
            row = QStringView(text).split(u',');
        }
        if (!ColumnsRight(row.size(), SettingRecordColumns, line))
            return true;
        static const QList<QPair<QString, HistoryEventKind>> kinds = {
            {QStringLiteral("Read"), HistoryEventKind::Read},
            {QStringLiteral("Write"), HistoryEventKind::Write},
            {QStringLiteral("WriteID"), HistoryEventKind::WriteID}};
        const QStringView word = row.at(SettingColumn::Kind);
        std::optional<HistoryEventKind> kind;
        for (const auto &k : kinds)
            if (k.first == word)
                kind = k.second;
        if (!kind) {
            Refuse(line, LoadMessage(Msg::ImportUnknownKind, {word.toString()}));
            return true;
        }
        if (!SerialRight(row.at(SettingColumn::Serial), line))
            return true;
        HistoryEvent e;
        if (!DateRight(row.at(SettingColumn::PcTime), &e.pcTime, line)
            || !DateRight(row.at(SettingColumn::InstrumentTime), &e.instrumentTime, line))
            return true;
        e.kind = *kind;
        // The id the live recording gives this row.
        // A line without quotes is its fields joined again, as written.
        e.settingsLine = quoted.isEmpty() ? text : CsvLine(quoted);
        e.id = HistoryEventIdFor(QStringLiteral("setting-record\n") + e.settingsLine);
        e.serial = row.at(SettingColumn::Serial).toString();
        e.programNumber = row.at(SettingColumn::Rom).toString();
        e.station = row.at(SettingColumn::Station).toString();
        e.user = row.at(SettingColumn::User).toString();
        e.result = QStringLiteral("OK");
        e.details = m_details;
        return m_events(std::move(e));
    }

    bool CalibrationRow(const QStringList &row, qint64 line)
    {
        if (!ColumnsRight(row.size(), CalibrationColumns, line))
            return true;
        QDateTime when;
        if (!DateRight(row.at(CalColumn::PcTime), &when, line) || !SerialRight(row.at(CalColumn::Serial), line))
            return true;
        const QString kindWord = row.at(CalColumn::Kind);
        bool kindKnown = false;
        for (CalibrationKind k : {CalibrationKind::Zero, CalibrationKind::Span, CalibrationKind::Nitrogen})
            kindKnown = kindKnown || CalibrationKindWord(k) == kindWord;
        if (!kindKnown) {
            Refuse(line, LoadMessage(Msg::ImportUnknownKind, {kindWord}));
            return true;
        }
        bool numeric = false;
        const int channel = row.at(CalColumn::Channel).toInt(&numeric);
        if (!numeric || channel < 1 || channel > 5) {
            Refuse(line, LoadMessage(Msg::ImportBadChannel, {row.at(CalColumn::Channel)}));
            return true;
        }
        const QString result = row.at(CalColumn::Result);
        if (result != CalibrationResultWord(true) && result != CalibrationResultWord(false)) {
            Refuse(line, LoadMessage(Msg::ImportBadResult, {result}));
            return true;
        }
        QDateTime lastCalibration;
        if (!OptionalDate(row.at(CalColumn::LastCalibration), &lastCalibration)) {
            Refuse(line, LoadMessage(Msg::ImportBadDate, {row.at(CalColumn::LastCalibration)}));
            return true;
        }

        // A run is the consecutive rows of one time, serial and kind, its
        // channels ascending; anything else starts the next run.
        const QStringList key = {row.at(CalColumn::PcTime), row.at(CalColumn::Serial), kindWord};
        if (!m_runRows.isEmpty() && (key != m_runKey || channel <= m_run.channels.last().channel))
            if (!FlushRun())
                return false;
        if (m_runRows.isEmpty()) {
            m_runKey = key;
            m_run = HistoryEvent();
            m_run.kind = HistoryEventKind::Calibration;
            m_run.pcTime = when;
            m_run.serial = row.at(CalColumn::Serial);
            m_run.station = row.at(CalColumn::Station);
            m_run.user = row.at(CalColumn::User);
            m_run.operation = kindWord;
            m_run.details = m_details;
        }
        HistoryChannel c;
        c.channel = channel;
        c.gas = row.at(CalColumn::Gas);
        c.ok = result == CalibrationResultWord(true);
        if (kindWord == CalibrationKindWord(CalibrationKind::Span))
            c.spanGas = Number(row.at(CalColumn::SpanGas));
        c.before = Number(row.at(CalColumn::Before));
        c.after = Number(row.at(CalColumn::AfterLast));
        c.lastCalibration = lastCalibration;
        m_run.channels << c;
        m_runRows << row;
        return true;
    }

    bool FlushRun()
    {
        if (m_runRows.isEmpty())
            return true;
        // The id the live recording gives the run's rows.
        QString content = QStringLiteral("calibration-record");
        bool allOk = true;
        for (const QStringList &row : std::as_const(m_runRows))
            content += QLatin1Char('\n') + CsvLine(row);
        for (const HistoryChannel &c : std::as_const(m_run.channels))
            allOk = allOk && c.ok;
        m_run.id = HistoryEventIdFor(content);
        m_run.result = CalibrationResultWord(allOk);
        m_runRows.clear();
        return m_events(std::move(m_run));
    }

    RecordType m_type;
    QString m_fileName;
    const HistoryEventSink &m_events;
    const HistoryRefusalSink &m_refused;
    QString m_details;
    QString m_lastTimeText;
    QDateTime m_lastTime;
    // The calibration run being gathered.
    QStringList m_runKey;
    QList<QStringList> m_runRows;
    HistoryEvent m_run;
};

} // namespace

bool ReadHistoryRecord(QIODevice &device, const QString &fileName, const HistoryEventSink &events,
                       const HistoryRefusalSink &refused, qint64 *rowsRead)
{
    qint64 line = 1;
    qint64 used = 0;
    std::optional<QByteArray> first = NextRecord(device, &line, &used);
    if (!first)
        return true; // an empty file holds no rows
    if (first->startsWith("\xEF\xBB\xBF"))
        first->remove(0, 3);
    const std::optional<RecordType> type = HeaderType(SplitCsv(QString::fromUtf8(*first)));
    if (!type) {
        refused({fileName, 1, LoadMessage(Msg::ImportUnknownHeader)});
        return true;
    }
    RecordParser parser(*type, fileName, events, refused);
    while (std::optional<QByteArray> record = NextRecord(device, &line, &used)) {
        if (record->isEmpty())
            continue;
        ++*rowsRead;
        const QString text = QString::fromUtf8(*record);
        if (!parser.Row(text, line))
            return false;
    }
    return parser.Finish();
}

namespace {

// A second connection to a database server, storing every other batch on a
// thread of its own: the server works on one batch while this program
// sends the other's rows. (SQLite takes one writer at a time: it gets none.)
class SecondWriter {
public:
    explicit SecondWriter(const DatabaseLocation &location) : m_thread([this, location] { Run(location); }) {}
    ~SecondWriter()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_changed.notify_all();
        }
        m_thread.join();
    }
    SecondWriter(const SecondWriter &) = delete;
    SecondWriter &operator=(const SecondWriter &) = delete;

    // False when it could not connect: the caller then stores every batch.
    bool Connected()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_opened; });
        return m_connected;
    }
    bool Busy() const { return m_busy; }

    void Start(HistoryBatch batch)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(batch);
        m_hasJob = true;
        m_busy = true;
        m_changed.notify_all();
    }

    // Waits for the batch started last; false with `error` when it was not
    // stored. The batch comes back in `done` to be freed by the caller.
    bool Finish(int *added, QString *error, HistoryBatch *done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_hasJob; });
        m_busy = false;
        *added = m_added;
        *done = std::move(m_job);
        if (!m_stored)
            *error = m_error;
        return m_stored;
    }

private:
    void Run(const DatabaseLocation &location)
    {
        QString reason;
        std::unique_ptr<HistoryStore> store = HistoryStore::Open(location, &reason);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opened = true;
            m_connected = store != nullptr;
            m_changed.notify_all();
        }
        if (!store)
            return;
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_quit || m_hasJob; });
            if (!m_hasJob)
                break;
            lock.unlock();
            int added = 0;
            QString error;
            const bool stored = store->Store(m_job, &added, &error);
            lock.lock();
            m_added = added;
            m_stored = stored;
            m_error = error;
            m_hasJob = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false, m_connected = false, m_quit = false;
    bool m_hasJob = false;     // m_job is being stored
    bool m_busy = false;       // started and not yet finished (the caller's thread only)
    HistoryBatch m_job;
    bool m_stored = false;
    int m_added = 0;
    QString m_error;
    std::thread m_thread;      // last: starts once the rest is made
};

} // namespace

HistoryImporter::HistoryImporter(HistoryStore &store, int batchSize)
    : m_store(store), m_batchSize(qMax(1, batchSize))
{
}

HistoryImporter::Outcome HistoryImporter::ImportFile(const QString &path, const HistoryRefusalSink &refused,
                                                     QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return Outcome::Unreadable;
    }
    // The file is read, split and made ready for storing on a thread of its
    // own while the database stores the batch before: a bench PC has more
    // than one core. Batches go through a short queue, in file order, and
    // come back to the reader to be freed; the database is only ever used
    // from this thread.
    struct Chunk {
        HistoryBatch batch;
        QList<HistoryImportRefusal> refusals;
        bool last = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> queue;
    std::deque<HistoryBatch> spent;
    bool stop = false;
    constexpr size_t kQueued = 1;

    qint64 rowsRead = 0;
    std::thread reader([&] {
        QList<HistoryEvent> events;
        QList<HistoryImportRefusal> refusals;
        auto hand = [&](bool last) {
            Chunk chunk;
            chunk.batch = HistoryBatch(std::move(events));
            chunk.refusals = std::move(refusals);
            chunk.last = last;
            events = QList<HistoryEvent>();
            refusals = QList<HistoryImportRefusal>();
            std::deque<HistoryBatch> free;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || queue.size() < kQueued; });
                free.swap(spent);
                if (stop)
                    return false;
                queue.push_back(std::move(chunk));
                changed.notify_all();
            }
            return true;  // `free` goes here, on this thread
        };
        const HistoryEventSink sink = [&](HistoryEvent &&event) {
            events << std::move(event);
            return events.size() < m_batchSize || hand(false);
        };
        const HistoryRefusalSink keep = [&](const HistoryImportRefusal &refusal) { refusals << refusal; };
        ReadHistoryRecord(file, path, sink, keep, &rowsRead);
        hand(true);
    });

    // A server takes a second connection; storing every other batch on it
    // keeps both this program and the server at work.
    std::unique_ptr<SecondWriter> second;
    if (m_store.Location().engine == DatabaseLocation::Engine::PostgreSQL) {
        second = std::make_unique<SecondWriter>(m_store.Location());
        if (!second->Connected())
            second.reset();
    }
    bool storeFailed = false;
    int turn = 0;
    // The outcome of the batch the second connection stored; false when it
    // failed (the first failure's message is kept).
    const auto finishSecond = [&] {
        if (!second || !second->Busy())
            return true;
        int added = 0;
        QString reason;
        HistoryBatch done;
        const bool stored = second->Finish(&added, &reason, &done);
        m_eventsAdded += added;
        std::lock_guard<std::mutex> lock(mutex);
        spent.push_back(std::move(done));
        if (!stored && !storeFailed)
            *error = reason;
        return stored;
    };
    for (;;) {
        Chunk chunk;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !queue.empty(); });
            chunk = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
        }
        for (const HistoryImportRefusal &refusal : chunk.refusals) {
            ++m_rowsRefused;
            refused(refusal);
        }
        if (!storeFailed && second && turn++ % 2 == 0) {
            storeFailed = !finishSecond();
            if (!storeFailed)
                second->Start(std::move(chunk.batch));
        } else if (!storeFailed) {
            int added = 0;
            storeFailed = !m_store.Store(chunk.batch, &added, error);
            m_eventsAdded += added;
            std::lock_guard<std::mutex> lock(mutex);
            spent.push_back(std::move(chunk.batch));
        }
        if (chunk.last && !storeFailed)
            storeFailed = !finishSecond();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (storeFailed) {
                // The reader stops at its next hand-over.
                stop = true;
                changed.notify_all();
            }
        }
        if (chunk.last || storeFailed)
            break;
    }
    // After a failure the other connection's batch still ends, stored or not.
    if (!finishSecond())
        storeFailed = true;
    reader.join();
    m_rowsRead += rowsRead;
    if (storeFailed)
        return Outcome::NotStored;
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return Outcome::Unreadable;
    }
    return Outcome::Done;
}
