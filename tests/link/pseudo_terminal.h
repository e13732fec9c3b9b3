#pragma once
// A pseudo-terminal pair for exercising the serial back-end on a real device
// node. Available on POSIX systems only; elsewhere Open() returns false.

#include <QByteArray>
#include <QString>

class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool Open();
    // Device path of the slave side, which the serial back-end opens.
    QString SlavePath() const { return m_slavePath; }
    // Writes to / reads from the master side (the "instrument" end).
    bool Write(const QByteArray &bytes);
    QByteArray ReadAvailable();
    void CloseMaster();

private:
    int m_master = -1;
    QString m_slavePath;
};
