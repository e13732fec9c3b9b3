#pragma once
// A file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored), so a write past it
// fails with "file too large" the way a write to a full disk fails: for this
// process while a FileSizeLimit lives, or for a child process started through
// QProcess. POSIX only; elsewhere Available() is false and the tests that
// need it skip.

#include <QProcess>
#include <QString>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#endif

class FileSizeLimit
{
public:
    static bool Available()
    {
#ifdef Q_OS_UNIX
        return true;
#else
        return false;
#endif
    }

    explicit FileSizeLimit(qint64 bytes)
    {
#ifdef Q_OS_UNIX
        m_saved = getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (m_saved) {
            rlimit limit = m_old;
            limit.rlim_cur = static_cast<rlim_t>(bytes);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
#else
        Q_UNUSED(bytes);
#endif
    }

    ~FileSizeLimit()
    {
#ifdef Q_OS_UNIX
        if (m_saved)
            setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
#endif
    }

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // The system's description of a write past the limit ("File too large").
    static QString Reason()
    {
#ifdef Q_OS_UNIX
        return QString::fromLocal8Bit(std::strerror(EFBIG));
#else
        return QString();
#endif
    }

    // The child started by `process` runs with the limit.
    static void ForChild(QProcess &process, qint64 bytes)
    {
#ifdef Q_OS_UNIX
        process.setChildProcessModifier([bytes] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
                limit.rlim_cur = static_cast<rlim_t>(bytes);
                setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
#else
        Q_UNUSED(process);
        Q_UNUSED(bytes);
#endif
    }

private:
#ifdef Q_OS_UNIX
    rlimit m_old{};
    bool m_saved = false;
    void (*m_oldHandler)(int) = SIG_DFL;
#endif
};
