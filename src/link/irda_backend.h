#pragma once
// Infrared back-end. This build has no infrared adapter support: the back-end
// reports itself unavailable, so the link always selects the serial port. It
// keeps the port properties it is given so reads return what was written.

#include "port_backend_base.h"

class IrdaBackend : public PortBackendBase
{
    Q_OBJECT
public:
    explicit IrdaBackend(QObject *parent = nullptr) : PortBackendBase(0, QStringLiteral("9600,n,8,1"), parent) {}

    bool Available() const override { return false; }

    bool PortOpen() const override { return false; }
    void PortOpen(bool) override {}

    void Output(const QByteArray &) override {}
    QByteArray Input() override { return {}; }
    int ModemStatus() const override { return 0; }
};
