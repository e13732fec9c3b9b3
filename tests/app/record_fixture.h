#pragma once
// A realistic record for tests of the checks and files: four standard gases
// (CH4, O2, H2S, CO), channel 4 disabled, levels that pass every check of
// "Update", a sensor table, station names and identity. No flags raised.
#include "instrument/formatting.h"
#include "instrument/instrument.h"

inline void SetFixtureGas(clsInstrument &r, int g, const char *name, float fs, float step,
                          qint16 point, const char *unit)
{
    r.GasName(g, QString::fromLatin1(name));
    r.GasEnabled(g, true);
    r.GasFullScale(g, fs);
    r.GasDesit(g, step);
    r.GasPoint(g, point);
    r.GasUnit(g, QString::fromLatin1(unit));
}

inline clsInstrument FixtureRecord()
{
    clsInstrument r;
    r.SerialNo(QStringLiteral("SN0001"));
    r.UserID(QStringLiteral("USER A"));
    r.StationID(QStringLiteral("PLANT-1"));
    r.RomNumber(123);
    r.SUM(QStringLiteral("ABCD"));
    SetFixtureGas(r, 0, "CH4", 100, 1, 0, "%LEL");
    SetFixtureGas(r, 1, "O2", 40, 0.1f, 1, "VOL%");
    SetFixtureGas(r, 2, "H2S", 100, 0.5f, 1, "ppm");
    SetFixtureGas(r, 3, "CO", 500, 1, 0, "ppm");
    const float warn[] = {10, 19.5f, 10, 25, NoValue};
    const float alarm[] = {50, 18, 30, 50, NoValue};
    const float stel[] = {NoValue, NoValue, 15, 200, NoValue};
    const float twa[] = {NoValue, NoValue, 10, 25, NoValue};
    const float span[] = {50, 12, 10, 100, NoValue};
    for (int g = 0; g < 5; ++g) {
        r.Warning(g, warn[g]);
        r.Alarm(g, alarm[g]);
        r.Stel(g, stel[g]);
        r.Twa(g, twa[g]);
        r.AutoCalib(g, span[g]);
    }
    r.HcMode(1);
    r.AlarmMode(1);
    r.AlarmO2(1);
    r.CalLimit(180);
    r.Intervals(30);
    r.LcdBackLight(30);
    r.FlowLevel(300);
    r.pressOffset(5);
    r.LS_Name(0, QStringLiteral("CH4"));
    r.LS_Name(1, QStringLiteral("i-C4H10"));
    for (int k = 0; k < clsInstrument::StationCount; ++k)
        r.StationList(k, QStringLiteral("ST%1").arg(k + 1, 3, 10, QLatin1Char('0')));
    r.ClearChangeFlags();
    return r;
}
