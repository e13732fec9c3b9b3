#pragma once
// The text naming a value that cannot be written. Beside the message table
// so that the link, which reports such a value, needs nothing above it.

#include <QString>

struct UnwritableValue;

// The message for a value that cannot be written (Msg::ValueDoesNotFit), or cannot be kept
// in a setting file (Msg::ValueNotKeptInFile), naming the command, its channel or sensor table
// row, and the value.
QString UnwritableValueText(const UnwritableValue &value);
