// Pseudo-terminal, stop-signal and standard-input handling for POSIX systems. This is the
// only file of the simulator that calls the operating system directly.
#include "pty_port.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kqsim {

// master is the descriptor of our end, or -1 when closed. peer is true while some process holds
// the slave open. pending holds bytes the full line has not yet taken. The notifiers and timer
// exist only between Open() and Close().
struct PtyPort::Impl
{
    int master = -1;
    QString slavePath;
    bool peer = false;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QTimer *peerPoll = nullptr;
    QByteArray pending;
};

namespace {

// While no process holds the slave open the master reports a hang-up; it
// is checked this often to notice the next open.
constexpr int kPeerPollMs = 20;

QString ErrnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A zero timeout makes this a non-blocking check. A failing poll reports "not hung up", which the
// peer poll takes as the slave being open.
bool SlaveHungUp(int master)
{
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & POLLHUP) != 0;
}

} // namespace

PtyPort::PtyPort(QObject *parent) : QObject(parent), d(new Impl) {}

PtyPort::~PtyPort()
{
    Close();
}

bool PtyPort::Available()
{
    return true;
}

bool PtyPort::Open(QString *error)
{
    // Closing first makes Open() usable as a reopen; the fail lambda closes again so a
    // half-created pair never stays behind.
    Close();
    auto fail = [this, error](const QString &message) {
        if (error)
            *error = message;
        Close();
        return false;
    };
    d->master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (d->master < 0)
        return fail(ErrnoText("posix_openpt"));
    ::fcntl(d->master, F_SETFD, FD_CLOEXEC);
    // The slave device cannot be opened until the pair is granted and unlocked.
    if (::grantpt(d->master) != 0 || ::unlockpt(d->master) != 0)
        return fail(ErrnoText("grantpt/unlockpt"));
#if defined(Q_OS_LINUX)
    char name[256] = {};
    if (::ptsname_r(d->master, name, sizeof name) != 0)
        return fail(ErrnoText("ptsname"));
    d->slavePath = QString::fromLocal8Bit(name);
#else
    {
        static QMutex ptsnameMutex; // ptsname() returns a shared buffer
        QMutexLocker lock(&ptsnameMutex);
        const char *name = ::ptsname(d->master);
        if (!name)
            return fail(ErrnoText("ptsname"));
        d->slavePath = QString::fromLocal8Bit(name);
    }
#endif
    // Raw mode on the slave side: no echo, no line editing, no CR/LF
    // translation, 8 data bits. The setting stays with the terminal while the
    // master is open, so the program finds it when it opens the device.
    const int slave = ::open(d->slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail(ErrnoText("open slave"));
    // The attributes are set through a slave descriptor opened briefly here, because the slave
    // side is what the program sees.
    termios tio{};
    if (::tcgetattr(slave, &tio) != 0) {
        ::close(slave);
        return fail(ErrnoText("tcgetattr"));
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem-control lines and CREAD enables receiving. VMIN 1 with VTIME 0 makes a
    // blocking read return as soon as one byte is there. The 115200 speed is only reported to the
    // program; a pseudo-terminal has no real line rate.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slave, TCSANOW, &tio) != 0) {
        ::close(slave);
        return fail(ErrnoText("tcsetattr"));
    }
    ::close(slave);

    // Non-blocking, so the read and write loops end with EAGAIN instead of stalling the event
    // loop.
    const int flags = ::fcntl(d->master, F_GETFL);
    ::fcntl(d->master, F_SETFL, flags | O_NONBLOCK);

    d->readNotifier = new QSocketNotifier(qintptr(d->master), QSocketNotifier::Read, this);
    connect(d->readNotifier, &QSocketNotifier::activated, this, [this]() {
        QByteArray data;
        char buffer[4096];
        bool hungUp = false;
        // Drains everything available into one DataReceived. EINTR retries; EAGAIN ends the loop
        // normally; zero or any other error means the slave side hung up.
        for (;;) {
            const ssize_t n = ::read(d->master, buffer, sizeof buffer);
            if (n > 0) {
                data.append(buffer, int(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                hungUp = true; // EIO: the last holder of the slave closed it
            break;
        }
        if (!data.isEmpty())
            emit DataReceived(data);
        // On a real close the queued output is dropped and both directions of the line are
        // flushed, so stale bytes never reach the next opener. A hung-up master stays readable, so
        // the notifiers are switched off and the peer poll takes over.
        if (hungUp && d->peer) {
            d->peer = false;
            d->pending.clear();
            ::tcflush(d->master, TCIOFLUSH);
            d->readNotifier->setEnabled(false);
            d->writeNotifier->setEnabled(false);
            d->peerPoll->start();
            emit PeerClosed();
        } else if (hungUp) {
            d->readNotifier->setEnabled(false);
            d->peerPoll->start();
        }
    });
    d->writeNotifier = new QSocketNotifier(qintptr(d->master), QSocketNotifier::Write, this);
    d->writeNotifier->setEnabled(false);
    // Called with an empty array, Write() only pushes out what is already pending.
    connect(d->writeNotifier, &QSocketNotifier::activated, this, [this]() { Write(QByteArray()); });

    d->peerPoll = new QTimer(this);
    d->peerPoll->setInterval(kPeerPollMs);
    // Fires every 20 ms while no peer is connected; once the hang-up condition clears, a process
    // has opened the slave.
    connect(d->peerPoll, &QTimer::timeout, this, [this]() {
        if (d->master < 0 || SlaveHungUp(d->master))
            return;
        d->peerPoll->stop();
        d->peer = true;
        d->readNotifier->setEnabled(true);
        emit PeerOpened();
    });
    // Closing our own slave descriptor above left the line hung up until
    // the program opens it.
    d->peer = false;
    d->readNotifier->setEnabled(false);
    d->peerPoll->start();
    return true;
}

void PtyPort::Close()
{
    delete d->readNotifier;
    d->readNotifier = nullptr;
    delete d->writeNotifier;
    d->writeNotifier = nullptr;
    delete d->peerPoll;
    d->peerPoll = nullptr;
    if (d->master >= 0)
        ::close(d->master);
    d->master = -1;
    d->peer = false;
    d->pending.clear();
    d->slavePath.clear();
}

bool PtyPort::IsOpen() const
{
    return d->master >= 0;
}

QString PtyPort::SlavePath() const
{
    return d->slavePath;
}

bool PtyPort::PeerConnected() const
{
    return d->peer;
}

// Example: 100 bytes with the line taking 60 before EAGAIN leaves 40 pending, turns the write
// notifier on and returns 100, because queued bytes count as taken. Without a peer, everything is
// discarded and 0 is returned.
qint64 PtyPort::Write(const QByteArray &bytes)
{
    if (d->master < 0 || !d->peer) {
        d->pending.clear();
        return 0;
    }
    d->pending.append(bytes);
    while (!d->pending.isEmpty()) {
        const ssize_t n = ::write(d->master, d->pending.constData(), size_t(d->pending.size()));
        if (n > 0) {
            d->pending.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        d->pending.clear(); // hung up: the read side notices and reports it
        break;
    }
    d->writeNotifier->setEnabled(!d->pending.isEmpty());
    return bytes.size();
}

// ------------------------------------------------------------ stop signals

namespace {

// Global because a signal handler cannot reach any object. The handler writes to index 1; the
// watcher reads index 0.
int g_stopPipe[2] = {-1, -1};

// Does nothing but one write(), which may be called from a signal handler. errno is restored
// because the interrupted code may be inspecting it.
extern "C" void OnStopSignal(int signalNumber)
{
    const int saved = errno;
    const char byte = char(signalNumber);
    if (g_stopPipe[1] >= 0)
        (void)!::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

struct StopSignalWatcher::Impl
{
    QSocketNotifier *notifier = nullptr;
};

StopSignalWatcher::StopSignalWatcher(QObject *parent) : QObject(parent), d(new Impl) {}

StopSignalWatcher::~StopSignalWatcher() = default;

bool StopSignalWatcher::Install(QString *error)
{
    // The pipe is created once per process and shared by every watcher that installs itself.
    if (g_stopPipe[0] < 0) {
        if (::pipe(g_stopPipe) != 0) {
            if (error)
                *error = ErrnoText("pipe");
            return false;
        }
        // Non-blocking on both ends: the handler's write never blocks on a full pipe, and the
        // drain loop below ends when the pipe is empty.
        for (int fd : g_stopPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &sa, nullptr) != 0 || ::sigaction(SIGTERM, &sa, nullptr) != 0) {
        if (error)
            *error = ErrnoText("sigaction");
        return false;
    }
    d->notifier = new QSocketNotifier(qintptr(g_stopPipe[0]), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this]() {
        char buffer[16];
        // Several quick signals are drained together and produce one StopRequested.
        while (::read(g_stopPipe[0], buffer, sizeof buffer) > 0) {
        }
        emit StopRequested();
    });
    return true;
}

// ----------------------------------------------------------- standard input

namespace {

// A read refused because the process is in a terminal's background is
// tried again after this long.
constexpr int kBackgroundRetryMs = 1000;

} // namespace

struct StdinLineReader::Impl
{
    QSocketNotifier *notifier = nullptr;
    QTimer *retry = nullptr;
    QByteArray partial;
};

StdinLineReader::StdinLineReader(QObject *parent) : QObject(parent), d(new Impl) {}

StdinLineReader::~StdinLineReader() = default;

bool StdinLineReader::Start(QString *error)
{
    // A second Start() returns true and does not add a second notifier.
    if (d->notifier)
        return true;
    // F_GETFD fails only when descriptor 0 is not open.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
        if (error)
            *error = ErrnoText("standard input");
        return false;
    }
    // A background process that reads its terminal would be stopped;
    // ignoring the signal turns that into an error, and the read waits.
    std::signal(SIGTTIN, SIG_IGN);
    d->retry = new QTimer(this);
    d->retry->setSingleShot(true);
    d->retry->setInterval(kBackgroundRetryMs);
    d->notifier = new QSocketNotifier(qintptr(STDIN_FILENO), QSocketNotifier::Read, this);
    connect(d->retry, &QTimer::timeout, this, [this]() { d->notifier->setEnabled(true); });
    connect(d->notifier, &QSocketNotifier::activated, this, [this]() {
        char buffer[4096];
        // Ready to read: one read returns what is there without waiting.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0) {
            // EIO here means a background process tried to read its terminal. Reading pauses and
            // resumes after kBackgroundRetryMs, so the notifier does not fire in a tight loop.
            if (errno == EIO) { // in the background of its terminal
                d->notifier->setEnabled(false);
                d->retry->start();
            }
            return; // EINTR, EAGAIN: the next notification reads again
        }
        // End of input: a last line without a newline is still delivered, and reading stops for
        // good.
        if (n == 0) {
            d->notifier->setEnabled(false);
            if (!d->partial.isEmpty())
                emit LineRead(QString::fromLocal8Bit(d->partial));
            d->partial.clear();
            emit Finished();
            return;
        }
        d->partial.append(buffer, int(n));
        int end;
        // Bytes are kept until a newline arrives, so a line split across reads arrives whole; a
        // trailing CR is dropped, so CRLF input works.
        while ((end = int(d->partial.indexOf('\n'))) >= 0) {
            QByteArray line = d->partial.left(end);
            d->partial.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            emit LineRead(QString::fromLocal8Bit(line));
        }
    });
    return true;
}

} // namespace kqsim

#else // no pseudo-terminals

namespace kqsim {

// Without Q_OS_UNIX every operation fails or reports nothing, so main() stops at Available()
// before trying to serve.
struct PtyPort::Impl
{
};

PtyPort::PtyPort(QObject *parent) : QObject(parent), d(new Impl) {}
PtyPort::~PtyPort() = default;
bool PtyPort::Available() { return false; }
bool PtyPort::Open(QString *error)
{
    if (error)
        *error = QStringLiteral("pseudo-terminals are not available on this system");
    return false;
}
void PtyPort::Close() {}
bool PtyPort::IsOpen() const { return false; }
QString PtyPort::SlavePath() const { return QString(); }
bool PtyPort::PeerConnected() const { return false; }
qint64 PtyPort::Write(const QByteArray &) { return 0; }

struct StopSignalWatcher::Impl
{
};

StopSignalWatcher::StopSignalWatcher(QObject *parent) : QObject(parent), d(new Impl) {}
StopSignalWatcher::~StopSignalWatcher() = default;
bool StopSignalWatcher::Install(QString *error)
{
    if (error)
        *error = QStringLiteral("stop signals are not available on this system");
    return false;
}

struct StdinLineReader::Impl
{
};

StdinLineReader::StdinLineReader(QObject *parent) : QObject(parent), d(new Impl) {}
StdinLineReader::~StdinLineReader() = default;
bool StdinLineReader::Start(QString *error)
{
    if (error)
        *error = QStringLiteral("standard input cannot be watched on this system");
    return false;
}

} // namespace kqsim

#endif
