/*
 * Holds the helpers shared by windows: greying of controls, copying of font properties onto a
 * window and its children, filling of table rows, lookup of top-level windows by object name, and
 * twip-to-pixel conversion from the primary screen's logical DPI. The only state is a single
 * minimum-size hook, kept in a function-local static. HookMinTrackSize fills the hook,
 * UnhookMinTrackSize undoes it and HookedWindow reads it. Because the hook holds its window in a
 * QPointer, unhooking still works after the window has been deleted.
 */
#include "ui/common/widget_utilities.h"

#include "app/app_state.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QWidget>
#include <cmath>

void SetInputEnabled(QWidget *control, bool enabled)
{
    if (!control)
        return;
    control->setEnabled(enabled);
    // Colours come from the application palette, not the control's own, so repeated calls do not
    // build on earlier changes.
    const QPalette system = QApplication::palette();
    QPalette palette = control->palette();
    const QColor back = enabled ? system.color(QPalette::Active, QPalette::Base)
                                : system.color(QPalette::Active, QPalette::Button);
    const QColor fore = enabled ? system.color(QPalette::Active, QPalette::Text)
                                : system.color(QPalette::Disabled, QPalette::Text);
    // The same colours go into all three groups, so the control looks the same whether its window
    // is active or inactive, and the disabled look is exactly the colours chosen here.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, back);
        palette.setColor(group, QPalette::Text, fore);
        palette.setColor(group, QPalette::ButtonText, fore);
    }
    control->setPalette(palette);
    // An editable combo box paints its text through its line edit.
    if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
        combo->lineEdit()->setPalette(palette);
}

void CopyFontProps(QFont &destination, const FontDescription &source)
{
    destination.setBold(source.Bold);
    // Qt picks the character set from the text itself; nothing to copy.
    destination.setItalic(source.Italic);
    // Only a name that is non-empty after trimming replaces the family.
    if (!source.Name.trimmed().isEmpty())
        destination.setFamily(source.Name.trimmed());
    // A size of zero or less keeps the destination's size.
    if (source.Size > 0)
        destination.setPointSizeF(source.Size);
    destination.setStrikeOut(source.Strikethrough);
    destination.setUnderline(source.Underline);
    // Weight comes last and decides; a bold description is at least bold
    // whatever weight it carries.
    int weight = (source.Weight >= 1 && source.Weight <= 1000) ? source.Weight : 400;
    if (source.Bold && weight < 700)
        weight = 700;
    destination.setWeight(static_cast<QFont::Weight>(weight));
}

void CopyFontProps(QFont &destination, const QFont &source)
{
    destination.setBold(source.bold());
    destination.setItalic(source.italic());
    destination.setFamilies(source.families());
    // A pixel-sized source font reports a non-positive point size, which leaves the destination's
    // size alone.
    if (source.pointSizeF() > 0)
        destination.setPointSizeF(source.pointSizeF());
    destination.setStrikeOut(source.strikeOut());
    destination.setUnderline(source.underline());
    destination.setWeight(source.weight());
}

void ApplySharedFont(QWidget *window)
{
    if (!window)
        return;
    QFont font = window->font();
    CopyFontProps(font, SharedFont());
    window->setFont(font);
    // findChildren is recursive, so every descendant is included. Each child keeps its own font
    // with the shared properties copied onto it, rather than taking the window's font.
    const auto children = window->findChildren<QWidget *>();
    for (QWidget *child : children) {
        // A child that asked for its own font (a bold log title, a large
        // splash caption) keeps it.
        if (child->property("kqOwnFont").toBool())
            continue;
        QFont childFont = child->font();
        CopyFontProps(childFont, SharedFont());
        child->setFont(childFont);
    }
}

void FillGridRow(QTableWidget *grid, int row, int firstColumn, bool fill,
                 const QStringList &values)
{
    // An invalid grid, row or first column is ignored without writing anything.
    if (!grid || row < 0 || row >= grid->rowCount() || firstColumn < 0)
        return;
    const int lastColumn = grid->columnCount() - 1;
    // Creates a missing item before writing to it, so empty cells work too.
    auto put = [grid, row](int column, const QString &text) {
        QTableWidgetItem *item = grid->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            grid->setItem(row, column, item);
        }
        item->setText(text);
    };
    int column = firstColumn;
    for (const QString &value : values) {
        // Values past the last column are dropped, and no filling happens, since no columns
        // remain.
        if (column > lastColumn)
            return;
        put(column++, value);
    }
    if (!fill)
        return;
    // With 5 columns, firstColumn 1 and values {"a","b"}, filling gives a, b, b, b in columns 1 to
    // 4.
    const QString last = values.isEmpty() ? QString() : values.last();
    for (; column <= lastColumn; ++column)
        put(column, last);
}

QWidget *FindLoadedForm(const QString &name)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // The first match in topLevelWidgets order is returned; hidden windows are searched as
        // well.
        if (window->objectName() == name)
            return window;
    }
    return nullptr;
}

namespace {

double DotsPerInch(bool horizontal)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    double dpi = 96;
    if (screen)
        dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    // With no screen, or a non-positive DPI, 96 is used.
    return dpi > 0 ? dpi : 96;
}

struct MinSizeHook
{
    QPointer<QWidget> window;
    QSize previousMinimum;
    bool installed = false;
};

MinSizeHook &Hook()
{
    static MinSizeHook hook;
    return hook;
}

} // namespace

double TwipsPerPixelX()
{
    // There are 1440 twips to the inch, so 96 DPI gives 15 twips per pixel and 120 DPI gives 12.
    return 1440.0 / DotsPerInch(true);
}

double TwipsPerPixelY()
{
    return 1440.0 / DotsPerInch(false);
}

int TwipsToPixelsX(double twips)
{
    // At 96 DPI, 1500 twips become 100 pixels; lround rounds halves away from zero.
    return static_cast<int>(std::lround(twips / TwipsPerPixelX()));
}

int TwipsToPixelsY(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixelY()));
}

void HookMinTrackSize(QWidget *window, qint32 width, qint32 height)
{
    MinSizeHook &hook = Hook();
    // A second call is ignored while a hook is installed, even for the same window, and so is a
    // null window.
    if (hook.installed || !window)
        return;
    hook.window = window;
    // Saved so that UnhookMinTrackSize can restore it.
    hook.previousMinimum = window->minimumSize();
    hook.installed = true;
    window->setMinimumSize(width, height);
}

void UnhookMinTrackSize()
{
    MinSizeHook &hook = Hook();
    if (!hook.installed)
        return;
    // If the window has since been deleted the QPointer is null; then only the hook state is
    // reset.
    if (hook.window)
        hook.window->setMinimumSize(hook.previousMinimum);
    hook.window = nullptr;
    hook.installed = false;
}

QWidget *HookedWindow()
{
    // An installed hook whose window has been deleted also yields null.
    return Hook().installed ? Hook().window.data() : nullptr;
}
