/*
 * Builds the text for a value that cannot be written or kept in a setting file, naming its
 * command, its 1-based channel or row, and the value.
 */
#include "messages/unwritable_value_text.h"

#include "instrument/command_set.h"
#include "messages/messages.h"

QString UnwritableValueText(const UnwritableValue &value)
{
    QString item = QString::fromLatin1(value.code);
    // A negative channel leaves the bare command code; code LS is placed as a row, any other as a
    // channel.
    if (value.channel >= 0)
        item = LoadMessage(value.code == "LS" ? Msg::RowPlace : Msg::ChannelPlace, {item, QString::number(value.channel + 1)});
    return LoadMessage(value.reason == UnwritableValue::NotReadBack ? Msg::ValueNotKeptInFile : Msg::ValueDoesNotFit, {item, value.value});
}
