#pragma once
// The instrument record as JSON (info --json) and as a readable summary.

#include <QJsonObject>
#include <QString>

class clsInstrument;

// One object whose keys are the record's property names: the scalars,
// SysDate and SysDateOffset (day counts), Gases (5 objects), StationList
// (256 texts), LS (2 rows), LI (31 rows), AnalogValue (8 numbers) and
// AdrealValue. Numbers as stored (-101 where no value is held).
QJsonObject RecordToJson(const clsInstrument &record);

// A JSON number for a stored value: a value that a Single holds exactly is
// written in the shortest form that reads back as that Single (0.1f -> 0.1).
double JsonNumber(double value);

// The readable summary: identity, clock, each gas with its levels, settings.
QString RecordSummary(const clsInstrument &record);
