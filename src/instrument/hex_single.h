#pragma once
// The wire form of Single values: the four bytes of the IEEE-754 value, most
// significant first, each as two upper-case hex digits (1.0 -> "3F800000").

#include <QString>

// Two upper-case hex digits of the low byte of `value`, with a leading "0".
QString PadHexByte(int value);

// Eight upper-case hex digits of the IEEE-754 single `value`.
QString SingleToHex(float value);

// Reads characters 1-2, 3-4, 5-6, 7-8 as the bytes from most to least
// significant. A byte pair that is missing or not hexadecimal counts as 0;
// `ok` (when given) tells whether the text was exactly eight hex digits.
float HexToSingle(QStringView text, bool *ok = nullptr);
