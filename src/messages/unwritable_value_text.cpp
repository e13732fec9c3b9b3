#include "messages/unwritable_value_text.h"

#include "instrument/command_set.h"
#include "messages/messages.h"

QString UnwritableValueText(const UnwritableValue &value)
{
    QString item = QString::fromLatin1(value.code);
    if (value.channel >= 0)
        item = LoadMessage(value.code == "LS" ? MSG(20062) : MSG(20061), {item, QString::number(value.channel + 1)});
    return LoadMessage(value.reason == UnwritableValue::NotReadBack ? MSG(20063) : MSG(20060), {item, value.value});
}
