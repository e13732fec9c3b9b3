#pragma once
// Memory downloads of the main window: the logger's FLASH image (with one
// more attempt after a block time-out) and the FRAM dump list, with the
// progress dialog counting blocks as the link reports them.

#include <QElapsedTimer>
#include <QString>

class CommandHost;

class DownloadCommands
{
public:
    explicit DownloadCommands(CommandHost &host);

    // "Download Logger Data": the FLASH image, blocks first to last, into a
    // file the user chooses; true when the image is complete.
    bool DownloadLogger(int firstBlock = 0, int lastBlock = 1023);
    // "FRAM Dump": the dump list into a file the user chooses.
    void cmdFRAMDump_Click();

    // Block counts of a running FLASH download, from its dump messages.
    void TrackDumpMessage(const QString &text);
    // Blocks of a running FRAM dump list, as the link takes them.
    void OnListBlock(int blocks, qint64 bytes);

private:
    CommandHost &m_host;
    struct FlashProgress
    {
        int first = 0;         // first block requested
        int total = 0;         // blocks requested; 0: no download runs
        int done = 0;          // blocks received
        int lastReported = -1; // last block the link reported
        QElapsedTimer clock;
    } m_flash;
    struct ListProgress
    {
        bool running = false;
        int blocks = 0;    // reply blocks taken
        qint64 bytes = 0;  // listing bytes they held
        QElapsedTimer clock;
    } m_list;
};
