#ifndef TESSARLINK_GUI_STARTUP_TFASKHIGHERCOM_H
#define TESSARLINK_GUI_STARTUP_TFASKHIGHERCOM_H

#include <QDialog>

#include <memory>

namespace Ui {
class TFAskHigherCOM;
}

// Asks for a port beyond COM1 and COM2: COM3 to COM9, then the serial ports this
// machine has, with the first port that really exists preselected. OK or Cancel, the
// chosen port and whether it is a Bluetooth virtual port.
class TFAskHigherCOM : public QDialog {
    Q_OBJECT

public:
    explicit TFAskHigherCOM(QWidget* parent = nullptr);
    ~TFAskHigherCOM() override;

    QString PortName() const;
    bool BluetoothVirtualCom() const;

private:
    std::unique_ptr<Ui::TFAskHigherCOM> ui_;
};

#endif
