#pragma once
// The gas selection dialog: the operator picks the gas type of one channel.
// Option k corresponds to gas type k of ApplyGasType.

#include <QDialog>
#include <array>

class QGroupBox;
class QPushButton;
class QRadioButton;
class clsInstrument;

class frmGasSel : public QDialog
{
    Q_OBJECT
public:
    static constexpr int OptionCount = 16;

    // `record` supplies the HC gas table and linearisation rows listed for
    // channels 0 and 4; it must outlive the dialog.
    explicit frmGasSel(const clsInstrument &record, QWidget *parent = nullptr);

    qint16 GasNo() const { return m_gasNo; }
    void GasNo(qint16 channel); // rebuilds the list
    qint16 SelNum() const { return m_selNum; }
    void SelNum(qint16 index) { m_selNum = index; }
    bool Flags() const { return m_flags; }
    void Flags(bool value) { m_flags = value; }

    // The options as they stand: visible or not, and their captions.
    bool OptionVisible(int k) const;
    QString OptionCaption(int k) const;

    QGroupBox *fraList = nullptr;
    std::array<QRadioButton *, OptionCount> optGasList{};
    std::array<QPushButton *, 2> cmdGasSel{};

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildList();
    void SetOption(int k, bool shown, const QString &caption);

    const clsInstrument &m_record;
    qint16 m_gasNo = 0;
    qint16 m_selNum = -1;
    bool m_flags = false;
    std::array<bool, OptionCount> m_shown{};
};
