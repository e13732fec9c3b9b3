#pragma once
// The "Station ID" page of the factory dialog: the 256 station names in the
// grid vfgStation, checked while typed, with CSV export and import.

#include "ui/factory/factory_grid.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class clsInstrument;

class StationPage : public QWidget, public GridHooks
{
    Q_OBJECT
public:
    static constexpr int NameCol = 1;

    explicit StationPage(QWidget *parent = nullptr);

    void SetUp(const clsInstrument &work);
    // Invalid while a name cell is painted red.
    bool IsValid() const;
    // The names as the grid shows them.
    QStringList Names() const;
    // Takes every name that differs into the working copy.
    void Collect(clsInstrument &work) const;
    // Paints one name cell white or red by the name rules.
    void PaintRow(int row);

    // Export and import on a chosen file; the buttons ask for the file. A
    // file the import refuses changes nothing and is said in a box; an
    // import that reads one reports what it read and changed (ImportReport).
    bool ExportTo(const QString &path);
    bool ImportFrom(const QString &path);

    // "(Left space n)" for the text in question.
    static QString SpaceCountText(const QString &text);

    bool BeginEdit(int row, int col) override;
    bool KeyAllowed(int row, int col, const QString &after, QChar *key, QString *reason) override;
    bool ValidateEdit(int row, int col, QString *text, QString *reason) override;
    void AfterEdit(int row, int col) override;
    void EditTextChanged(int row, int col, const QString &text) override;

    QLabel *lblStationList = nullptr;
    QPushButton *cmdExport = nullptr;
    QPushButton *cmdImport = nullptr;
    QTableWidget *vfgStation = nullptr;
    GridDelegate *Delegate() const { return m_delegate; }

signals:
    // The text for lblSpaceCount (empty when no name cell is current).
    void SpaceCount(const QString &text);
    // "Station file F: n entries read, m changed."
    void ImportReport(const QString &text);

private:
    void cmdExport_Click();
    void cmdImport_Click();
    void ShowCurrentCount();
    // Msg::ImproperDataFound for an invalid list; true when the list is invalid.
    bool RefuseInvalidList();

    GridDelegate *m_delegate = nullptr;
};
