#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <array>
#include <cstdio>
#include <cstdlib>

QByteArray FuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

void WriteSeed(const QString &folder, const QString &name, const QByteArray &content)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        FuzzFail("cannot write a seed", file.fileName());
}

namespace {

bool SeenHash(size_t hash)
{
    static std::array<size_t, 1 << 16> seen{};
    size_t &slot = seen[hash & (seen.size() - 1)];
    if (slot == hash)
        return true;
    slot = hash;
    return false;
}

constexpr size_t HashSeed = 0x6b71;

} // namespace

bool FuzzCheckedBefore(QByteArrayView text)
{
    return SeenHash(qHashBits(text.data(), size_t(text.size()), HashSeed));
}

bool FuzzCheckedBefore(const QStringList &lines)
{
    size_t hash = HashSeed;
    for (const QString &line : lines)
        hash = qHashBits(line.constData(), size_t(line.size()) * sizeof(QChar), hash) + 1;
    return SeenHash(hash);
}

// The address sanitizer records the stack of every allocation and free in a
// depot it never shrinks. Its default, fast unwinder follows frame pointers,
// which the Qt libraries are built without: inside Qt it reads stray words
// as return addresses, so nearly every allocation Qt makes looks like a new
// stack, and the depot grew by the input (past a gigabyte in ten minutes)
// though nothing read is kept from one input to the next. The slower
// unwinder reads the unwind tables: the stacks are the real ones, their
// number is bounded, and reports name the real callers. ASAN_OPTIONS given
// at run time override this.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QByteArray folder = qgetenv("KQ_FUZZ_WRITE_SEEDS");
    if (!folder.isEmpty()) {
        FuzzWriteSeeds(QString::fromLocal8Bit(folder));
        std::exit(0);
    }
    return 0;
}

void FuzzFail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}
