// Memory dumps: the FLASH image (512-byte blocks assembled into a 512 KiB
// image in a temporary file that replaces the image file once complete) and
// the dump list written as a hexadecimal listing.

#include "link/kqif.h"

#include "messages/messages.h"
#include "instrument/framing.h"
#include "instrument/output_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

namespace {

QString Hex(quint32 value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0')).right(digits);
}

const char *const ListingHeader =
    "Adrs   +0 +1 +2 +3 +4 +5 +6 +7  +8 +9 +A +B +C +D +E +F   List Of ASCII   ";

// Address, 16 bytes in hex (an extra space after the eighth), then the bytes
// as characters with anything outside 32..126 shown as ".". Missing or
// malformed digits read as FF.
QString ListingDataLine(quint32 address, const QString &hex32)
{
    QString line = Hex(address, 6) + QLatin1Char(' ');
    QString ascii;
    for (int i = 0; i < 16; ++i) {
        bool ok = false;
        uint byte = hex32.mid(i * 2, 2).toUInt(&ok, 16);
        if (!ok || hex32.mid(i * 2, 2).size() != 2)
            byte = 0xFF;
        line += Hex(byte, 2) + QLatin1Char(' ');
        if (i == 7)
            line += QLatin1Char(' ');
        ascii += (byte < 32 || byte > 126) ? QLatin1Char('.') : QChar::fromLatin1(static_cast<char>(byte));
    }
    return line + QLatin1String("  ") + ascii;
}

// Keeps the reason of the first file fault of a dump.
void NoteFileFault(QString *kept, const QString &reason)
{
    if (kept->isEmpty())
        *kept = reason;
}

// One line of the listing; after a fault the writer passes over the rest.
void WriteListingText(WholeFileWriter &file, const QString &line, QString *fault)
{
    if (!file.Write(line.toUtf8() + "\r\n"))
        NoteFileFault(fault, file.Error());
}

// Ends a whole-file write: committed, or the reason kept and the file left
// as it was.
bool CommitChecked(WholeFileWriter &file, QString *fault)
{
    if (file.Commit())
        return true;
    NoteFileFault(fault, file.Error());
    return false;
}

} // namespace

// Opens the temporary image: blank (0xFF), or a copy of the existing image
// completed to full length with blank bytes. Written whole at once, so a
// disk without room for the image fails before any block is asked for.
bool uclKqif::StartImage(const QString &path, bool blank)
{
    QByteArray bytes;
    if (!blank) {
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly)) {
            NoteFileFault(&m_dumpFileError, FileFaultReason(existing));
            return false;
        }
        bytes = existing.read(ImageSize);
        if (existing.error() != QFileDevice::NoError) {
            NoteFileFault(&m_dumpFileError, FileFaultReason(existing));
            return false;
        }
    }
    bytes.append(QByteArray(ImageSize - bytes.size(), static_cast<char>(0xFF)));
    m_image = std::make_unique<WholeFileWriter>(path);
    if (m_image->Open() && m_image->Write(bytes))
        return true;
    NoteFileFault(&m_dumpFileError, m_image->Error());
    m_image.reset();
    return false;
}

// Puts the block just received at its place in the temporary image.
bool uclKqif::StoreBlock(int block)
{
    if (m_image->WriteAt(qint64(block) * BlockSize, m_block))
        return true;
    NoteFileFault(&m_dumpFileError, m_image->Error());
    return false;
}

void uclKqif::WriteBlockBytes(const QByteArray &bytes)
{
    // Only the block's own 512 bytes are kept: anything after them never
    // reaches the next block of the image, and the image never grows.
    const qint32 room = BlockSize - m_received;
    const qint32 count = qMin<qint32>(room, static_cast<qint32>(bytes.size()));
    if (count > 0) {
        m_block.append(bytes.constData(), count);
        m_received += count;
    }
    if (m_received >= BlockSize)
        m_status = LinkStatus::Done;
}

bool uclKqif::GetBinDump(const QString &path, qint16 firstBlock, qint16 lastBlock)
{
    m_cancel = false;
    m_dumpFileError.clear();
    m_unsettledBlock = -1;
    if (firstBlock < 0 || lastBlock >= BlockCount || firstBlock > lastBlock || path.isEmpty()) {
        m_status = LinkStatus::Idle;
        return false;
    }
    emit DumpMessage(QStringLiteral("Initialize Local Image"));

    const bool whole = firstBlock == 0 && lastBlock == BlockCount - 1;
    if (!StartImage(path, whole || !QFile::exists(path))) {
        m_status = LinkStatus::Idle;
        return false;
    }

    // What is left of a block abandoned by an earlier attempt must not land
    // in this one.
    WaitForQuietLine();
    emit DumpMessage(QStringLiteral("Get FLASH Image"));
    const QDateTime start = QDateTime::currentDateTime();
    Log(LoadMessage(Msg::DumpListStartedLog, {GeneralDateText(start)}));

    m_success = true;
    m_cancel = false;
    m_binDumpPath = path;
    m_binaryRetry = false;

    // Modem lines that change during the dump put the link back to probing:
    // whatever arrives next may be a probe's reply, never block data.
    const quint32 lineChanges = m_lineChanges;
    bool complete = false;
    for (int n = firstBlock; n <= lastBlock; ++n) {
        const QString digits = Hex(static_cast<quint32>(n), 4);
        // Reads of this block so far; with verifying, the block is taken
        // once a read equals an earlier one.
        QList<QByteArray> reads;
        bool taken = false;
        while (!taken) {
            if (m_lineChanges != lineChanges) {
                m_status = LinkStatus::Failed;
                break;
            }
            m_filePosition = static_cast<qint64>(n) * BlockSize;
            m_received = 0;
            m_block.clear();
            DataSend(BuildFrame("EP,R," + digits.toLatin1(), Wire::EOT), true);
            m_status = LinkStatus::BlockTransfer;
            while (m_status == LinkStatus::BlockTransfer && !m_cancel)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (m_status != LinkStatus::Done || m_cancel || m_lineChanges != lineChanges)
                break;
            if (!m_verifyBlocks || reads.contains(m_block)) {
                taken = true;
            } else if (reads.size() + 1 >= VerifyReads) {
                m_unsettledBlock = n;
                m_status = LinkStatus::Failed;
                break;
            } else {
                reads.append(m_block);
            }
        }
        if (taken && !StoreBlock(n))
            m_status = LinkStatus::Failed;
        emit DumpMessage(QStringLiteral("Get FLASH Image ") + digits);
        const qint64 elapsed = start.secsTo(QDateTime::currentDateTime());
        Log(LoadMessage(Msg::DumpListFinishedLog, {GeneralDateText(QDateTime::currentDateTime()), ElapsedText(elapsed)}));
        if (!taken || m_status != LinkStatus::Done || m_cancel)
            break;
        complete = n == lastBlock;
    }

    // Only a complete image replaces the file.
    if (complete && m_status == LinkStatus::Done && m_success && CommitChecked(*m_image, &m_dumpFileError)) {
        m_image.reset();
        return true;
    }
    // Dropped without a commit: the file stays as it was.
    m_image.reset();
    m_status = LinkStatus::Idle;
    return false;
}

void uclKqif::DumpLine(quint32 address, const QString &hex32)
{
    m_listBytes += 16;
    if (m_listingCount >= 16)
        WriteListingBlock();
    m_listingLines[static_cast<size_t>(m_listingCount)] = {address, hex32};
    ++m_listingCount;
    if (m_listingCount == 16)
        WriteListingBlock();
}

void uclKqif::WriteListingBlock()
{
    if (m_listingCount == 0)
        return;
    if (m_listing) {
        WriteListingText(*m_listing, QString::fromLatin1(ListingHeader), &m_dumpFileError);
        WriteListingText(*m_listing, QString(74, QLatin1Char('-')), &m_dumpFileError);
        for (int i = 0; i < m_listingCount; ++i) {
            const ListingLine &line = m_listingLines[static_cast<size_t>(i)];
            WriteListingText(*m_listing, ListingDataLine(line.address, line.hex), &m_dumpFileError);
        }
        WriteListingText(*m_listing, QString(), &m_dumpFileError);
    }
    const quint32 first = m_listingLines[0].address;
    const quint32 last = m_listingLines[static_cast<size_t>(m_listingCount - 1)].address + 15;
    m_listingCount = 0;
    m_listingLines.fill({});
    emit DumpMessage(QStringLiteral("Get Dump ") + Hex(first, 6) + QLatin1Char('-') + Hex(last, 6));
}

bool uclKqif::GetRomDump2(const QString &path)
{
    m_cancel = false;
    const QDateTime start = QDateTime::currentDateTime();
    Log(LoadMessage(Msg::DumpListStartedLog, {GeneralDateText(start)}));

    m_dumpFileError.clear();
    // The listing is written to a temporary file that replaces the old one
    // only when it was written whole.
    m_listing = std::make_unique<WholeFileWriter>(path);
    if (!m_listing->Open()) {
        NoteFileFault(&m_dumpFileError, m_listing->Error());
        m_listing.reset();
        m_status = LinkStatus::Idle;
        return false;
    }
    WriteListingText(*m_listing, QStringLiteral(";\tKQ-7300 Data Logger Program"), &m_dumpFileError);
    WriteListingText(*m_listing, QStringLiteral(";\tFlush ROM Dump (EF) List ") + GeneralDateText(start),
                     &m_dumpFileError);
    WriteListingText(*m_listing, QString(), &m_dumpFileError);

    m_listingCount = 0;
    m_listingLines.fill({});
    m_listBlocks = 0;
    m_listBytes = 0;

    m_success = true;
    m_cancel = false;
    WaitForQuietLine();
    m_status = LinkStatus::ListTransfer;
    DataSend(BuildFrame("EF,R,", Wire::EOT), true);
    WaitWhileStatus(LinkStatus::ListTransfer);

    if (m_listingCount > 0) {
        // Complete the last block with FF lines at the following addresses.
        quint32 address = m_listingLines[static_cast<size_t>(m_listingCount - 1)].address;
        while (m_listingCount < 16) {
            address += 16;
            m_listingLines[static_cast<size_t>(m_listingCount)] = {address, QString(32, QLatin1Char('F'))};
            ++m_listingCount;
        }
        WriteListingBlock();
    }

    WriteListingText(*m_listing, QString(), &m_dumpFileError);
    const qint64 elapsed = start.secsTo(QDateTime::currentDateTime());
    WriteListingText(*m_listing, QStringLiteral(";\tTotal Download Time = ") + ElapsedText(elapsed),
                     &m_dumpFileError);
    // After a fault the listing is dropped without a commit.
    if (m_dumpFileError.isEmpty())
        CommitChecked(*m_listing, &m_dumpFileError);
    m_listing.reset();

    // A listing that could not be written whole is a failed dump.
    if (m_status == LinkStatus::Done && m_success && m_dumpFileError.isEmpty())
        return true;
    m_status = LinkStatus::Idle;
    return false;
}
