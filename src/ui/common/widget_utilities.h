#pragma once
// Small helpers every window uses: greying of input controls, the shared
// font, grid rows, finding an open window by name, twips and the minimum
// window size.

#include <QStringList>

class QFont;
class QTableWidget;
class QWidget;
struct FontDescription;

// Enables or disables an input control and paints it accordingly: the
// window-background and window-text colours when enabled, the button-face and
// grey-text colours when disabled.
void SetInputEnabled(QWidget *control, bool enabled);

// Copies bold, character set, italic, name, size, strikethrough, underline
// and weight from `source` onto `destination`. An empty name keeps the
// destination's family.
void CopyFontProps(QFont &destination, const FontDescription &source);
void CopyFontProps(QFont &destination, const QFont &source);

// SharedFont onto the window and every widget inside it.
void ApplySharedFont(QWidget *window);

// Writes value k into cell (row, firstColumn + k), stopping at the last
// column. With `fill`, every cell after the last value written up to the
// last column gets the last value (the empty text for an empty list).
void FillGridRow(QTableWidget *grid, int row, int firstColumn, bool fill,
                 const QStringList &values);

// The open top-level window whose object name is exactly `name`, or null.
QWidget *FindLoadedForm(const QString &name);

// Twips per pixel of the primary screen (1440 / logical dots per inch).
double TwipsPerPixelX();
double TwipsPerPixelY();
// Twips converted to the nearest whole number of pixels.
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);

// Keeps one window at least `width` x `height` pixels. Only one window can be
// hooked at a time: a second call while a hook is in place does nothing.
void HookMinTrackSize(QWidget *window, qint32 width, qint32 height);
// Removes the hook and gives the window back its previous minimum size.
void UnhookMinTrackSize();
// The window hooked now, or null.
QWidget *HookedWindow();
