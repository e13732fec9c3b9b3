#pragma once
// A real full disk for a test: a small tmpfs mounted on a folder (root only:
// mount(8) must be allowed), which Fill() fills to the last byte. Unmounted
// when the object goes. Where mounting is not allowed, Mounted() is false and
// Reason() says why.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

class TinyDisk {
public:
    TinyDisk(const QString &folder, int kib) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_reason = Run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=%1k,mode=0777").arg(kib), QStringLiteral("tmpfs"), folder});
        m_mounted = m_reason.isEmpty();
    }
    ~TinyDisk()
    {
        if (m_mounted)
            Run({QStringLiteral("umount"), QStringLiteral("-l"), m_folder});
    }
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;

    bool Mounted() const { return m_mounted; }
    QString Reason() const { return m_reason; }
    QString Folder() const { return m_folder; }

    // Writes a filler file until the disk takes no more.
    bool Fill()
    {
        QFile filler(FillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        for (qint64 chunk : {qint64(64 * 1024), qint64(4096), qint64(512), qint64(1)}) {
            const QByteArray block(int(chunk), 'x');
            while (filler.write(block) == chunk) {
            }
        }
        return true;
    }
    bool Free() { return QFile::remove(FillerPath()); }

private:
    QString FillerPath() const { return QDir(m_folder).filePath(QStringLiteral("filler")); }
    static QString Run(const QStringList &command)
    {
        QProcess p;
        p.start(command.first(), command.mid(1));
        if (!p.waitForFinished(60000))
            return QStringLiteral("%1 did not finish").arg(command.first());
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("%1: %2").arg(command.join(QLatin1Char(' ')),
                                                QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return QString();
    }

    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
};
