#pragma once
// The per-channel CSV records (calibration, bump test) as tables of columns:
// each column a header message and how its cell is made from the record,
// the run and the channel. A record writes one row per channel the run
// involved.

#include "instrument/instrument.h"
#include "messages/messages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

// What one cell is made from: the record, the run and the channel.
template <class Run>
struct ChannelCell {
    const clsInstrument &record;
    const Run &run;
    int g;
};

template <class Run>
struct RecordColumn {
    int header; // message number of the column title
    QString (*cell)(const ChannelCell<Run> &);
};

template <class Run, std::size_t N>
QStringList RecordColumnsHeader(const RecordColumn<Run> (&columns)[N], Language language)
{
    QStringList header;
    for (const RecordColumn<Run> &column : columns)
        header << ExpandPlaceholders(MessageText(language, column.header));
    return header;
}

// One row for each channel `run.involved` names, in channel order.
template <class Run, std::size_t N>
QList<QStringList> RecordColumnsRows(const RecordColumn<Run> (&columns)[N], const clsInstrument &record,
                                     const Run &run)
{
    QList<QStringList> rows;
    for (int g = 0; g < clsInstrument::GasCount; ++g) {
        if (!run.involved[std::size_t(g)])
            continue;
        const ChannelCell<Run> source{record, run, g};
        QStringList row;
        for (const RecordColumn<Run> &column : columns)
            row << column.cell(source);
        rows << row;
    }
    return rows;
}
