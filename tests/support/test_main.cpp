// Shared test entry point: one Qt application object for the whole run, so
// tests can use timers, event loops and (under the offscreen platform) widgets.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#if __has_include(<QApplication>) && defined(KQ_TESTS_WITH_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(KQ_TESTS_WITH_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    // The runtime folder (where the programs and the tool keep their port
    // locks) is this run's own, handed on to the programs it starts: tests
    // running side by side never meet each other's or the user's locks.
    QTemporaryDir runtime;
    if (runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
