#pragma once
// The "Parameter" page of the factory dialog: the grid vfgDatas of the
// instrument's general settings, one row per setting.

#include "app/factory_tables.h"
#include "ui/factory/factory_grid.h"

#include <QWidget>
#include <array>

class QTableWidget;
class clsInstrument;

class ParameterPage : public QWidget, public GridHooks
{
    Q_OBJECT
public:
    explicit ParameterPage(QWidget *parent = nullptr);

    // Fills the grid from the working copy, which the page edits.
    void SetUp(clsInstrument *work);
    // Row writer: caption, value text and item list ("|"-separated, empty
    // for free text) into one row; nothing for a row outside 1..18.
    void WriteRow(int row, const QString &caption, const QString &value, const QString &items);
    // Takes the rows into the working copy: a list row only when its cell
    // was edited, every field only when its value differs.
    void Collect(clsInstrument &work) const;

    bool BeginEdit(int row, int col) override;
    QStringList ComboItems(int row, int col) override;
    bool KeyAllowed(int row, int col, const QString &after, QChar *key, QString *reason) override;
    bool ValidateEdit(int row, int col, QString *text, QString *reason) override;
    void AfterEdit(int row, int col) override;

    QTableWidget *vfgDatas = nullptr;
    GridDelegate *Delegate() const { return m_delegate; }

private:
    clsInstrument *m_work = nullptr;
    GridDelegate *m_delegate = nullptr;
    std::array<bool, factory::ParameterGridRows> m_edited{};
    bool m_validating = false;
};
