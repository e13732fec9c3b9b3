// The main window at its design size: every caption fits its control in
// both languages. With KQ_SCREENSHOT_DIR set, pictures of the window are
// written there for a look.

#include "ui_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QTableWidget>

namespace {

void Grab(QWidget &widget, const QString &name)
{
    const QByteArray dir = qgetenv("KQ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

class LayoutTest : public ::testing::TestWithParam<Language>
{
};

TEST_P(LayoutTest, ConnectedWindowShowsEveryCaptionWhole)
{
    MainWindowHarness h(true, GetParam());
    ASSERT_TRUE(h.started);
    frmMain &w = h.W();
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(h.WaitConnected());
    w.cmdDown_Click(1);
    QCoreApplication::processEvents();

    const QString suffix = GetParam() == Language::English ? QStringLiteral("en") : QStringLiteral("ja");
    Grab(w, QStringLiteral("main_%1.png").arg(suffix));

    for (QAbstractButton *button : w.findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        EXPECT_GE(button->width(), button->minimumSizeHint().width())
            << button->objectName().toStdString() << " " << button->text().toStdString();
    }
    for (QLabel *label : w.findChildren<QLabel *>()) {
        if (!label->isVisible() || label->wordWrap())
            continue;
        EXPECT_GE(label->width(), label->minimumSizeHint().width())
            << label->objectName().toStdString() << " " << label->text().toStdString();
    }
    for (QGroupBox *frame : w.findChildren<QGroupBox *>()) {
        const int titleWidth = frame->fontMetrics().horizontalAdvance(frame->title());
        EXPECT_GE(frame->width(), titleWidth) << frame->objectName().toStdString();
    }
    // Every grid cell's text fits its column.
    QTableWidget *grid = Ui(w).vfgOption;
    for (int r = 1; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString text = grid->item(r, c)->text();
            const int needed = grid->fontMetrics().horizontalAdvance(text) + (c == 1 ? 0 : 6);
            EXPECT_GE(grid->columnWidth(c), needed) << r << "," << c << " " << text.toStdString();
        }
    }
    w.hide();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, LayoutTest,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const ::testing::TestParamInfo<Language> &info) {
                             return std::string(info.param == Language::English ? "English" : "Japanese");
                         });

} // namespace

namespace {

// In service mode every button shows: the window still fits a 1280 x 800
// screen (a panel and the title bar take some 60 pixels of its height),
// with the log, "Exit" and "Print report…" inside it and usable.
TEST_P(LayoutTest, ServiceModeWindowFitsA1280By800Screen)
{
    ServiceMode(true);
    MainWindowHarness h(true, GetParam());
    ServiceMode(false);
    ASSERT_TRUE(h.started);
    frmMain &w = h.W();
    ASSERT_TRUE(Ui(w).cmdFRAMDump->isVisibleTo(&w));
    const QSize minimum = w.MinimumWindowSize();
    EXPECT_LE(minimum.width(), 1280);
    EXPECT_LE(minimum.height(), 740);
    w.resize(1280, 740);
    w.show();
    ASSERT_TRUE(h.WaitConnected());
    w.cmdDown_Click(1);
    QCoreApplication::processEvents();
    const QString suffix = GetParam() == Language::English ? QStringLiteral("en") : QStringLiteral("ja");
    Grab(w, QStringLiteral("service_%1.png").arg(suffix));

    const QRect inside = w.rect();
    for (QWidget *control : std::initializer_list<QWidget *>{Ui(w).cmdExit, Ui(w).cmdReport, Ui(w).rtbLog, Ui(w).cmdOption[6],
                                                             Ui(w).cmdFRAMDump, Ui(w).cmdImportSetting}) {
        ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
        const QRect placed(control->mapTo(&w, QPoint(0, 0)), control->size());
        EXPECT_TRUE(inside.contains(placed)) << control->objectName().toStdString();
        EXPECT_GE(control->height(), control->minimumSizeHint().height()) << control->objectName().toStdString();
    }
    // The fleet window's button shares the last row with Exit.
    auto *fleet = w.centralWidget()->findChild<QPushButton *>(QStringLiteral("cmdFleet"));
    ASSERT_TRUE(fleet && fleet->isVisible());
    EXPECT_TRUE(inside.contains(QRect(fleet->mapTo(&w, QPoint(0, 0)), fleet->size())));
    EXPECT_GE(fleet->width(), fleet->minimumSizeHint().width());
    // Room for some lines of the log.
    EXPECT_GE(Ui(w).rtbLog->viewport()->height(), 4 * Ui(w).rtbLog->fontMetrics().lineSpacing());
    w.hide();
}

} // namespace
