// kq7300-setup: start-up, then the main window after the password.

#include "app/app_state.h"
#include "app/user_config.h"
#include "history/history_location.h"
#include "messages/messages.h"
#include "ui/shell/startup.h"
#include "link/kqif.h"
#include "ui/main/main_window.h"
#include "ui/common/asker.h"
#include "ui/common/window_openers.h"

#ifdef KQ_WITH_SIMULATOR
#include "sim/simulator_connection.h"
#endif

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kq7300-setup"));
    QApplication::setApplicationVersion(QStringLiteral(KQ_PROGRAM_VERSION));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(qPrintable(StartupUsage()), stdout);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::printf("kq7300-setup %s\n", KQ_PROGRAM_VERSION);
        return 0;
    }
    StartupOptions options;
    QString error;
    if (!ParseStartupOptions(arguments, &options, &error)) {
        std::fprintf(stderr, "kq7300-setup: %s\n%s", qPrintable(error), qPrintable(StartupUsage()));
        return 2;
    }
    if (!options.Language.isEmpty()) {
        Language language = Language::English;
        ParseLanguageOption(options.Language, &language);
        SetLanguage(language);
    }

    // Configuration, serial log and records: the given folder, else the
    // user's data folder (never the folder of the program); made when it
    // does not exist yet.
    QString folderError;
    const QString folder = PrepareWorkingFolder(options.WorkingFolder, &folderError);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "kq7300-setup: %s\n", qPrintable(folderError));
        return 2;
    }
    WorkingFolder(folder);

    // The history database of --database; without it the main window takes
    // the configuration file's entry, else kq7300.sqlite in the working folder.
    std::optional<DatabaseLocation> database;
    if (!options.Database.isEmpty()) {
        DatabaseLocation given;
        if (!ResolveDatabaseLocation(options.Database, QString(), folder, &given, &folderError)) {
            std::fprintf(stderr, "kq7300-setup: %s\n", qPrintable(folderError));
            return 2;
        }
        database = given;
    }

    // Qt's own texts (the Yes and No of message boxes) in the language of
    // the windows, where Qt's translations are installed.
    QTranslator qtTexts;
    if (ActiveLanguage() == Language::Japanese &&
        qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The port claimed at start-up; the main window keeps it.
    std::unique_ptr<PortLock> lock;
    frmMain *mainWindow = nullptr;
    auto openMainWindow = [&mainWindow, &options, &database, &lock] {
        MainWindowOptions windowOptions;
        windowOptions.PortName = options.PortName;
        windowOptions.HeldPort = std::move(lock);
        windowOptions.Settings = options.PortSettings;
        windowOptions.Simulate = options.Simulate;
        windowOptions.Database = database;
        if (options.Simulate) {
#ifdef KQ_WITH_SIMULATOR
            // The window opens the simulated instrument like a named port;
            // in process, through the link's port back-end.
            std::shared_ptr<kqsim::SimulatorConnection> simulator =
                kqsim::SimulatorConnection::Start(options.Simulator, {}, &windowOptions.SimulatorFailure);
            if (simulator) {
                windowOptions.PortName = simulator->PortName();
                if (std::unique_ptr<PortBackend> backend = simulator->TakeBackend())
                    windowOptions.Link = std::make_shared<uclKqif>(std::move(backend), nullptr);
                windowOptions.Simulator = std::move(simulator);
            }
#else
            windowOptions.SimulatorFailure = QStringLiteral("--simulate");
#endif
        }
        mainWindow = new frmMain(std::move(windowOptions));
        mainWindow->setAttribute(Qt::WA_DeleteOnClose, true);
        mainWindow->show();
    };
    // "--fleet": the fleet window alone, on the same start-up; no instrument,
    // no port.
    // The configuration file names the database (unless --database does) and
    // the days before a due date that count as due; it is only read here.
    auto openFleetWindow = [&options, folder] {
        ApplyInitialConfigValues();
        ReadUserConfig();
        DatabaseLocation location = DefaultDatabaseLocation(folder);
        QString error;
        if (!ResolveDatabaseLocation(options.Database, Config().Database, folder, &location, &error)) {
            location = DefaultDatabaseLocation(folder);
            Asker().Tell(nullptr, LoadMessage(Msg::HistoryConfiguredDatabaseRefused, {error, location.Display()}),
                         UserProgramTitle(), AskIcon::Warning);
        }
        OpenFleetWindow(location, Config().FleetDueDays);
    };
    if (!Main(options, options.Fleet ? std::function<void()>(openFleetWindow) : openMainWindow, &lock))
        return 1;
    return app.exec();
}
