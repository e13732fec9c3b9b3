/*
 * Manages the bench part of the main window's status area through a CommandHost: two due labels, a
 * template label with its difference list, and two buttons. InstrumentRead stores the serial, then
 * looks up the due notice in the history store and compares the instrument's record with the
 * configured site template. Forget clears the serial and the notices. m_compared records whether
 * the template line shows a real comparison, and ShowNotCompared resets it when the instrument's
 * contents stop being known. Choosing a template stores its path in the configuration, compares at
 * once and has the host renew its control states; the apply button only calls the callback given
 * at construction.
 */
#include "ui/main/bench_status.h"

#include "app/setting_file_text.h"
#include "app/site_template.h"
#include "app/user_config.h"
#include "history/history_recorder.h"
#include "messages/messages.h"
#include "ui/common/file_chooser.h"
#include "ui/main/command_host.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

// The backgrounds of the fleet window's due and overdue rows.
const QColor kCaution(255, 196, 80);
const QColor kDanger(255, 110, 110);

void Paint(QLabel *label, NoticeLevel level)
{
    // Starts from the parent's palette, so a label going back to Normal loses an earlier color.
    // Caution and danger get a filled background with black text.
    QPalette palette = label->parentWidget()->palette();
    if (level != NoticeLevel::Normal) {
        palette.setColor(QPalette::Window, level == NoticeLevel::Danger ? kDanger : kCaution);
        palette.setColor(QPalette::WindowText, Qt::black);
    }
    label->setPalette(palette);
    // Only caution and danger fill their background; a Normal label shows the frame behind it.
    label->setAutoFillBackground(level != NoticeLevel::Normal);
}

QLabel *NoticeLabel(QWidget *frame, const char *name)
{
    auto *label = new QLabel(frame);
    label->setObjectName(QLatin1String(name));
    label->setMargin(2);
    // The whole text in its tool tip where a narrow window cuts it.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Lets the user select and copy the notice text.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void SetNotice(QLabel *label, const QString &text, NoticeLevel level)
{
    label->setText(text);
    // The tool tip always holds the full text, even when the label is cut.
    label->setToolTip(text);
    Paint(label, level);
}

// The template's file name, a very long one shortened in the middle.
QString TemplateName(const QString &path)
{
    // A 50-character name becomes its first 19 characters, an ellipsis and its last 20 characters,
    // 40 in all; names of 40 or fewer characters are kept whole.
    constexpr int Longest = 40;
    const QString name = QFileInfo(path).fileName();
    if (name.size() <= Longest)
        return name;
    return name.left(Longest / 2 - 1) + QChar(0x2026) + name.right(Longest / 2);
}

} // namespace

BenchStatus::BenchStatus(CommandHost &host, QWidget *frame, std::function<void()> applyTemplate)
    : QObject(frame), m_host(host), m_applyTemplate(std::move(applyTemplate))
{
    lblDue = NoticeLabel(frame, "lblDue");
    lblBump = NoticeLabel(frame, "lblBump");
    lblTemplate = NoticeLabel(frame, "lblTemplate");
    lstTemplate = new QListWidget(frame);
    lstTemplate->setObjectName(QStringLiteral("lstTemplate"));
    lstTemplate->setSelectionMode(QAbstractItemView::NoSelection);
    lstTemplate->setFocusPolicy(Qt::NoFocus);
    // A few lines, scrolled when more differ: the log below keeps its room.
    lstTemplate->setMaximumHeight(lstTemplate->fontMetrics().lineSpacing() * 4 + 8);
    // Becomes visible only when a comparison finds differences.
    lstTemplate->setVisible(false);
    cmdTemplate = new QPushButton(frame);
    cmdTemplate->setObjectName(QStringLiteral("cmdTemplate"));
    cmdTemplate->setAutoDefault(false);
    cmdApplyTemplate = new QPushButton(frame);
    cmdApplyTemplate->setObjectName(QStringLiteral("cmdApplyTemplate"));
    cmdApplyTemplate->setAutoDefault(false);
    connect(cmdTemplate, &QPushButton::clicked, this, &BenchStatus::ChooseTemplate);
    // When the callback is empty, the button does nothing.
    connect(cmdApplyTemplate, &QPushButton::clicked, this, [this] {
        if (m_applyTemplate)
            m_applyTemplate();
    });
}

void BenchStatus::Place(QGridLayout *grid, int row, int columns)
{
    // With 5 columns, half is 2: the due label spans columns 0–1, column 2 stays empty, and the
    // bump label spans 3–4. The next row holds the template label and the buttons, and the row
    // after it holds the list across all columns.
    const int half = columns / 2;
    grid->addWidget(lblDue, row, 0, 1, half);
    grid->addWidget(lblBump, row, half + 1, 1, columns - half - 1);
    grid->addWidget(lblTemplate, row + 1, 0, 1, half);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdTemplate);
    buttons->addWidget(cmdApplyTemplate);
    buttons->addStretch(1);
    grid->addLayout(buttons, row + 1, half + 1, 1, columns - half - 1);
    grid->addWidget(lstTemplate, row + 2, 0, 1, columns);
}

void BenchStatus::ApplyCaptions()
{
    cmdTemplate->setText(LoadMessage(Msg::SiteTemplateButton));
    cmdApplyTemplate->setText(LoadMessage(Msg::SiteTemplateApply));
    // Also at start, once the configuration has named the template.
    if (!m_compared)
        ShowNotCompared();
}

void BenchStatus::UpdateStates(bool canWrite)
{
    // Apply needs both a possible write and a configured template path.
    cmdApplyTemplate->setEnabled(canWrite && !Config().SiteTemplate.isEmpty());
    // What the comparison was made against is no longer known (defaults,
    // power off, a lost connection): it stands no more.
    if (m_compared && !m_host.Instrument().Known())
        ShowNotCompared();
}

// ------------------------------------------------------------------ due state

void BenchStatus::InstrumentRead(const QString &serial)
{
    m_serial = serial;
    RefreshDue();
    CompareTemplate();
}

void BenchStatus::RefreshDue()
{
    // A null serial means nothing has been read yet, or Forget ran, so there is nothing to look
    // up; an empty but non-null serial is still looked up.
    if (m_serial.isNull())
        return;
    QString error;
    // The store may come back null with an error text; LookUpDueNotice receives both.
    HistoryStore *store = m_host.History().Store(&error);
    ShowDue(LookUpDueNotice(store, error, m_serial, QDate::currentDate(), Config().FleetDueDays));
}

void BenchStatus::ShowDue(const DueNotice &notice)
{
    SetNotice(lblDue, notice.calibration, notice.calibrationLevel);
    SetNotice(lblBump, notice.bump, notice.bumpLevel);
    // The labels are updated in any case; a lookup failure is also logged in the failure color.
    if (!notice.failure.isEmpty())
        m_host.AddInfo(notice.failure, WindowHost::ColorFailure());
}

void BenchStatus::Forget()
{
    m_serial = QString();
    // A default-constructed notice clears both labels and their colors.
    ShowDue(DueNotice{});
    // With the instrument unknown, this falls back to ShowNotCompared.
    CompareTemplate();
}

// ------------------------------------------------------------------ site template

void BenchStatus::ShowNotCompared()
{
    m_compared = false;
    lstTemplate->clear();
    lstTemplate->setVisible(false);
    // Even without a comparison, the label names the configured template or says that none is set.
    const QString path = Config().SiteTemplate;
    SetNotice(lblTemplate,
              path.isEmpty() ? LoadMessage(Msg::SiteTemplateNone)
                             : LoadMessage(Msg::SiteTemplateNotCompared, {TemplateName(path)}),
              NoticeLevel::Normal);
}

void BenchStatus::CompareTemplate()
{
    const QString path = Config().SiteTemplate;
    // A comparison needs both a template path and known instrument contents.
    if (path.isEmpty() || !m_host.Instrument().Known()) {
        ShowNotCompared();
        return;
    }
    // Compares the instrument's known record with the template file; each difference runs from
    // instrument to template.
    const SiteTemplateCheck check = CheckSiteTemplate(m_host.Instrument().Record(), path);
    m_compared = true;
    lstTemplate->clear();
    if (!check.read) {
        // Never "matches": the instrument was not compared with anything.
        // Why, with the file's full name, goes into the log.
        SetNotice(lblTemplate, LoadMessage(Msg::SiteTemplateUnusable, {TemplateName(path)}), NoticeLevel::Danger);
        lstTemplate->setVisible(false);
        m_host.AddInfo(SettingFileErrorText(check.error), WindowHost::ColorFailure());
        return;
    }
    // No differences: a Normal-level match notice with no list.
    if (check.differences.empty()) {
        SetNotice(lblTemplate, LoadMessage(Msg::SiteTemplateMatches, {TemplateName(path)}), NoticeLevel::Normal);
        lstTemplate->setVisible(false);
        return;
    }
    // The count goes into the message and each difference gets a line in the list, at caution
    // level.
    SetNotice(lblTemplate,
              LoadMessage(Msg::SiteTemplateDiffers, {QString::number(check.differences.size()), TemplateName(path)}),
              NoticeLevel::Caution);
    for (const PreviewEntry &entry : check.differences)
        lstTemplate->addItem(PreviewLine(entry));
    lstTemplate->setVisible(true);
}

void BenchStatus::ChooseTemplate()
{
    FileDialogRequest request;
    request.caption = LoadMessage(Msg::SiteTemplateChoose);
    // The dialog starts at the current template, or at the application folder when none is set.
    request.suggested = Config().SiteTemplate.isEmpty() ? m_host.ApplicationFolder() : Config().SiteTemplate;
    request.filters = {QStringLiteral("All files (*)"), QStringLiteral("Config Data (*.seq)")};
    // Preselects the second filter, the .seq one.
    request.selectedFilter = 1;
    request.defaultSuffix = QStringLiteral("seq");
    const QString path = ChooseFile(m_host.HostWindow(), request);
    // A canceled dialog returns an empty path and leaves the configuration unchanged.
    if (path.isEmpty())
        return;
    Config().SiteTemplate = path;
    m_host.AddInfo(LoadMessage(Msg::SiteTemplateChosenLog, {QDir::toNativeSeparators(path)}),
                   WindowHost::ColorMessage());
    CompareTemplate();
    // Lets the host renew control states now that a template may be configured.
    m_host.UpdateControlStates();
}
