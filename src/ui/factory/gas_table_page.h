#pragma once
// The "HC Gas Table" page of the factory dialog: the grid vfgGasTbl with the
// instrument's built-in hydrocarbon gases (rows 1..15, shown only) and the
// user gas of each of the two sensors (row 16, taken back on OK).

#include "app/factory_tables.h"
#include "ui/factory/factory_grid.h"

#include <QStringList>
#include <QWidget>
#include <array>

class QTableWidget;
class clsInstrument;

class GasTablePage : public QWidget, public GridHooks
{
    Q_OBJECT
public:
    // Column of a sensor's half: sensor 0 or 1, column 0..13 of the half.
    static int Column(int sensor, int sensorColumn)
    {
        return 1 + sensor * factory::GasColumnsPerSensor + sensorColumn;
    }

    explicit GasTablePage(QWidget *parent = nullptr);

    void SetUp(const clsInstrument &work);
    // Invalid while a coefficient group of the user gas is painted red.
    bool IsValid() const;
    // Takes the user gas row into sensor-table rows 0 and 1.
    void Collect(clsInstrument &work) const;
    // Paints the all-zero coefficient groups of the user gas red, the rest
    // white.
    void TestCoefficientGroups();

    bool BeginEdit(int row, int col) override;
    QStringList ComboItems(int row, int col) override;
    bool KeyAllowed(int row, int col, const QString &after, QChar *key, QString *reason) override;
    bool ValidateEdit(int row, int col, QString *text, QString *reason) override;
    void AfterEdit(int row, int col) override;

    QTableWidget *vfgGasTbl = nullptr;
    GridDelegate *Delegate() const { return m_delegate; }

private:
    QStringList UserGasTexts(int sensor) const;
    // Widens every column to its texts (never below its set-up width), so
    // no text and no drop-down item is cut.
    void FitColumns();

    GridDelegate *m_delegate = nullptr;
    std::array<QStringList, 2> m_original;
    std::array<std::array<bool, factory::GasColumnsPerSensor>, 2> m_edited{};
    bool m_validating = false;
};
