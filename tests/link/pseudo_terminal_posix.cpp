/*
 * Gives the tests a pseudo-terminal pair. Open creates the master, unlocks the slave and records
 * its path, and it sets the master to raw mode and non-blocking. Write and ReadAvailable act on
 * the master, which plays the instrument end. On non-UNIX builds every method is a stub that
 * reports failure or returns nothing.
 */
#include "pseudo_terminal.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

bool PseudoTerminal::Open()
{
    // O_NOCTTY keeps the master from becoming the test process's controlling terminal.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return false;
    // grantpt and unlockpt must both succeed before the slave node can be opened.
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        CloseMaster();
        return false;
    }
    const char *name = ptsname(m_master);
    if (!name) {
        CloseMaster();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Raw master side, non-blocking reads.
    termios tio{};
    if (tcgetattr(m_master, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_master, TCSANOW, &tio);
    }
    // With non-blocking reads, ReadAvailable's loop ends when no data is left instead of blocking.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

PseudoTerminal::~PseudoTerminal()
{
    CloseMaster();
}

bool PseudoTerminal::Write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    return ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
}

QByteArray PseudoTerminal::ReadAvailable()
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<int>(n));
    }
    return out;
}

void PseudoTerminal::CloseMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Resetting to -1 lets CloseMaster run again, including from the destructor, without closing
    // the descriptor twice.
    m_master = -1;
}

#else

PseudoTerminal::~PseudoTerminal() = default;
bool PseudoTerminal::Open() { return false; }
bool PseudoTerminal::Write(const QByteArray &) { return false; }
QByteArray PseudoTerminal::ReadAvailable() { return {}; }
void PseudoTerminal::CloseMaster() {}

#endif
