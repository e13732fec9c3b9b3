#pragma once
// Helpers shared by the fuzz targets.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QString>
#include <cstddef>
#include <cstdint>

// The fuzzer's input as a byte array (copied: libFuzzer's buffer is const).
QByteArray FuzzBytes(const uint8_t *data, size_t size);

// Each target defines this: writes its seed inputs (real frames, real files)
// into `folder`. Called instead of fuzzing when the environment variable
// KQ_FUZZ_WRITE_SEEDS names a folder (fuzz/run.sh --seeds).
void FuzzWriteSeeds(const QString &folder);

// Writes one seed file into `folder`.
void WriteSeed(const QString &folder, const QString &name, const QByteArray &content);

// Whether a text was seen by an earlier call (and notes it). A check that
// depends on one text alone need not run again for the same text: most
// mutations of an input change nothing that its reading keeps. A
// direct-mapped table of 64-bit hashes, allocated once: a slot taken over by
// another text only costs a repeated check.
bool FuzzCheckedBefore(QByteArrayView text);
bool FuzzCheckedBefore(const QStringList &lines);

// Aborts with a message: a broken invariant counts as a finding.
[[noreturn]] void FuzzFail(const char *what, const QString &detail = QString());
