#pragma once
// Shared pieces of the window tests: an asker that records every box and
// answers from a script, and a main window on a temporary working folder,
// optionally connected to the simulated instrument.

#include "app/app_state.h"
#include "messages/messages.h"
#include "ui/common/asker.h"
#include "ui/shell/startup.h"
#include "app/user_config.h"
#include "instrument/formatting.h"
#include "instrument/instrument.h"
#include "e2e/sim_time.h"
#include "sim/embedded_simulator.h"
#include "link/kqif.h"
#include "ui/main/main_window.h"
#include "ui/main/status_lamp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The main window's controls, found by their object names as a user's
// automation finds them: the window keeps its controls to itself.
struct MainControls
{
    explicit MainControls(const frmMain &w) : m_central(w.centralWidget())
    {
        vfgOption = Find<QTableWidget>(QStringLiteral("vfgOption"));
        for (int i = 0; i < 3; ++i)
            txtOption[size_t(i)] = Find<QLineEdit>(QStringLiteral("txtOption%1").arg(i));
        cmbInterval = Find<QComboBox>(QStringLiteral("cmbInterval"));
        cmbStation = Find<QComboBox>(QStringLiteral("cmbStation"));
        txtSuffix = Find<QLineEdit>(QStringLiteral("txtSuffix"));
        for (int i : {1, 2, 4, 5})
            cmdDown[size_t(i)] = Find<QPushButton>(QStringLiteral("cmdDown%1").arg(i));
        for (int i = 0; i < 8; ++i)
            cmdOption[size_t(i)] = Find<QPushButton>(QStringLiteral("cmdOption%1").arg(i));
        cmdFRAMDump = Find<QPushButton>(QStringLiteral("cmdFRAMDump"));
        chkVerify = Find<QCheckBox>(QStringLiteral("chkVerify"));
        cmdFactorySetting = Find<QPushButton>(QStringLiteral("cmdFactorySetting"));
        cmdImportSetting = Find<QPushButton>(QStringLiteral("cmdImportSetting"));
        cmdExportSetting = Find<QPushButton>(QStringLiteral("cmdExportSetting"));
        cmdReport = Find<QPushButton>(QStringLiteral("cmdReport"));
        cmdExit = Find<QPushButton>(QStringLiteral("cmdExit"));
        for (int i = 0; i < 4; ++i) {
            shpStatus[size_t(i)] = Find<StatusLamp>(QStringLiteral("shpStatus%1").arg(i));
            lblStatus[size_t(i)] = Find<QLabel>(QStringLiteral("lblStatus%1").arg(i));
        }
        for (int i = 0; i < 8; ++i)
            lblOption[size_t(i)] = Find<QLabel>(QStringLiteral("lblOption%1").arg(i));
        for (int i = 6; i < 10; ++i)
            lblInst[size_t(i)] = Find<QLabel>(QStringLiteral("lblInst%1").arg(i));
        fraStatus = Find<QGroupBox>(QStringLiteral("fraStatus"));
        for (int i = 0; i < 3; ++i)
            fraCommand[size_t(i)] = Find<QGroupBox>(QStringLiteral("fraCommand%1").arg(i));
        rtbLog = Find<QTextEdit>(QStringLiteral("rtbLog"));
    }

    QTableWidget *vfgOption = nullptr;
    std::array<QLineEdit *, 3> txtOption{};
    QComboBox *cmbInterval = nullptr;
    QComboBox *cmbStation = nullptr;
    QLineEdit *txtSuffix = nullptr;
    std::array<QPushButton *, 6> cmdDown{}; // indices 1, 2, 4, 5
    std::array<QPushButton *, 8> cmdOption{};
    QPushButton *cmdFRAMDump = nullptr;
    QCheckBox *chkVerify = nullptr;
    QPushButton *cmdFactorySetting = nullptr;
    QPushButton *cmdImportSetting = nullptr;
    QPushButton *cmdExportSetting = nullptr;
    QPushButton *cmdReport = nullptr;
    QPushButton *cmdExit = nullptr;
    std::array<StatusLamp *, 4> shpStatus{};
    std::array<QLabel *, 4> lblStatus{};
    std::array<QLabel *, 8> lblOption{};
    std::array<QLabel *, 10> lblInst{}; // 6..9
    QGroupBox *fraStatus = nullptr;
    std::array<QGroupBox *, 3> fraCommand{};
    QTextEdit *rtbLog = nullptr;

private:
    // The one control of that name and type; a missing one fails the test.
    template <class T> T *Find(const QString &name) const
    {
        const QList<T *> found = m_central->findChildren<T *>(name);
        if (found.size() != 1) {
            ADD_FAILURE() << "main window control " << name.toStdString() << ": " << found.size() << " found";
            return nullptr;
        }
        return found.first();
    }

    const QWidget *m_central;
};

inline MainControls Ui(const frmMain &w)
{
    return MainControls(w);
}

class FakeAsker : public UserAsker
{
public:
    struct Box
    {
        bool question = false;
        QString text;
        QString title;
        AskIcon icon = AskIcon::None;
        bool defaultNo = false; // a question whose default button is No
    };

    FakeAsker() { SetAsker(this); }
    ~FakeAsker() override { SetAsker(nullptr); }

    void Tell(QWidget *, const QString &text, const QString &title, AskIcon icon) override
    {
        boxes.push_back({false, text, title, icon});
    }

    bool AskYesNo(QWidget *, const QString &text, const QString &title, AskIcon icon,
                  bool defaultNo = false) override
    {
        boxes.push_back({true, text, title, icon, defaultNo});
        if (answers.isEmpty())
            return defaultAnswer;
        return answers.takeFirst();
    }

    int Exec(QDialog &dialog) override
    {
        ++dialogs;
        if (onExec)
            return onExec(dialog);
        dialog.reject();
        return QDialog::Rejected;
    }

    void Beep() override { ++beeps; }

    // Texts of the boxes shown so far.
    QStringList Texts() const
    {
        QStringList texts;
        for (const Box &box : boxes)
            texts << box.text;
        return texts;
    }
    bool Showed(int message) const { return Texts().contains(LoadMessage(message)); }

    QList<Box> boxes;
    QList<bool> answers;      // Yes/No answers in order
    bool defaultAnswer = true; // when the script is used up
    std::function<int(QDialog &)> onExec;
    int dialogs = 0;
    int beeps = 0;
};

// The driven clock of the newest main window harness; null without one.
inline e2e::TickDriver *&CurrentClock()
{
    static e2e::TickDriver *clock = nullptr;
    return clock;
}

// Processes events until `done` holds or `ms` of real time pass: for what
// the window system does in its own time (an activation, a resize, a
// dialog's own start-up timer), never for the link, whose time stands still
// meanwhile.
inline bool WaitForWindowSystem(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Processes events, letting the thread sleep, until `done` holds; false when
// `boundTicks` link ticks passed first. The harness's link and simulator
// move on by one tick whenever the thread would sleep with nothing on the
// line, so a wait for an answer, a poll or a time-out costs no real time.
// The wall-clock backstop only ends a test that stopped time altogether.
inline bool WaitFor(const std::function<bool()> &done, quint64 boundTicks = 3000)
{
    e2e::TickDriver *clock = CurrentClock();
    if (!clock) {
        ADD_FAILURE() << "WaitFor needs a window harness; WaitForWindowSystem waits without one";
        return false;
    }
    const quint64 until = clock->Ticks() + boundTicks;
    QDeadlineTimer backstop(60000);
    while (!done()) {
        if (clock->Ticks() >= until || backstop.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Channel g set up and enabled with the given gas, range and levels.
inline void SetGas(clsInstrument &r, int g, const QString &name, float fullScale, float step,
                   qint16 points, const QString &unit, float warning, float alarm, float stel, float twa, float autoCal)
{
    r.GasName(g, name);
    r.GasEnabled(g, true);
    r.GasFullScale(g, fullScale);
    r.GasDesit(g, step);
    r.GasPoint(g, points);
    r.GasUnit(g, unit);
    r.Warning(g, warning);
    r.Alarm(g, alarm);
    r.Stel(g, stel);
    r.Twa(g, twa);
    r.AutoCalib(g, autoCal);
}

// A record every check of "Update" accepts.
inline void StandardRecord(clsInstrument &r)
{
    SetGas(r, 0, "CH4", 100, 1, 0, "%LEL", 10, 50, NoValue, NoValue, 50);
    SetGas(r, 1, "O2", 40, 0.1f, 1, "VOL%", 19.5f, 18.0f, NoValue, NoValue, 12);
    SetGas(r, 2, "H2S", 100, 0.5f, 1, "ppm", 10, 30, 15, 10, 10);
    SetGas(r, 3, "CO", 500, 1, 0, "ppm", 25, 50, 200, 25, 100);
    SetGas(r, 4, "CH4", 100, 1, 0, "vol%", NoValue, NoValue, NoValue, NoValue, 50);
    r.AlarmO2(1);
    r.HcMode(0);
}

// A main window in a fresh temporary working folder. Without a simulator
// no converter is found and the link stays unconnected. The link's timer is
// parked: its ticks come from the driven clock, and so does the simulator's
// time, as in the end-to-end tests.
class MainWindowHarness
{
public:
    // `config`: the configuration file the window finds in its folder, if any.
    explicit MainWindowHarness(bool simulate, Language language = Language::English,
                               const QByteArray &config = QByteArray())
    {
        ResetConfigState();
        ResetAppState();
        SetLanguage(language);
        WorkingFolder(folder.path());
        if (!config.isEmpty()) {
            QFile file(QDir(folder.path()).filePath(QStringLiteral("KQ7300UserConfig.ini")));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(config);
        }
        SuppressSizeHook(true);
        m_outer = CurrentClock();
        CurrentClock() = &clock;
        MainWindowOptions options;
        options.TickInterval = e2e::kParkedTickMs;
        options.FindConverters = [] { return QStringList(); };
        std::shared_ptr<uclKqif> link(clock.MakeLink());
        options.Link = link;
        if (simulate) {
            kqsim::EmbeddedSimulator::Options simOptions;
            clock.Prepare(&simOptions);
            simulator = std::make_unique<kqsim::EmbeddedSimulator>(simOptions);
            QString error;
            started = simulator->Start(&error);
            EXPECT_TRUE(started) << error.toStdString();
            options.PortName = simulator->PortName();
        }
        clock.Attach(simulator.get(), link.get());
        window = std::make_unique<frmMain>(std::move(options));
        window->FirstActivate();
    }

    ~MainWindowHarness()
    {
        window.reset();
        clock.Detach();
        CurrentClock() = m_outer;
        simulator.reset();
        SuppressSizeHook(false);
        ClearLanguageOverride();
    }

    bool WaitConnected() { return WaitFor([this] { return window->Link()->Connected(); }); }

    frmMain &W() { return *window; }

    // The link's and the simulator's clock; goes last.
    e2e::TickDriver clock;
    QTemporaryDir folder;
    FakeAsker asker;
    std::unique_ptr<kqsim::EmbeddedSimulator> simulator;
    std::unique_ptr<frmMain> window;
    bool started = false;

private:
    e2e::TickDriver *m_outer = nullptr;
};
