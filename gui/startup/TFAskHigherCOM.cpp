/*
 * Builds the modal dialog that offers COM3 to COM9 and then the machine's serial ports, with the
 * first port SerialPortPresent confirms preselected. After exec returns, the caller reads the
 * chosen port and the Bluetooth flag.
 */
#include "gui/startup/TFAskHigherCOM.h"

#include "ui_TFAskHigherCOM.h"

#include "gui/base/Strings.h"
#include "link/HigherPorts.h"
#include "link/SerialPort.h"

#include <QGuiApplication>
#include <QScreen>

TFAskHigherCOM::TFAskHigherCOM(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFAskHigherCOM>()) {
    ui_->setupUi(this);
    setWindowTitle(Str(1400));
    ui_->LDescription->setText(Str(1401));
    ui_->BBOk->setText(Str(1500));
    ui_->BBCancel->setText(Str(1501));
    // The port list and the presence check are taken once, here, so the choices do not change
    // while the dialog is open.
    const THigherPorts ports =
        HigherPortChoices(ListSerialPorts(), [](const std::string& name) { return SerialPortPresent(name); });
    for (const std::string& port : ports.names)
        ui_->CBCOM->addItem(QString::fromStdString(port));
    // preselected is an index into ports.names, which always holds at least the seven fixed names;
    // 0 (COM3) when no port is present.
    ui_->CBCOM->setCurrentIndex(static_cast<int>(ports.preselected));
    ui_->CBBTCom->setChecked(false);

    connect(ui_->BBOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BBCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The dialog is centred on the primary screen's free area; without a screen it keeps the
    // position Qt gives it.
    resize(303, 220);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFAskHigherCOM::~TFAskHigherCOM() = default;

QString TFAskHigherCOM::PortName() const {
    return ui_->CBCOM->currentText();
}

bool TFAskHigherCOM::BluetoothVirtualCom() const {
    return ui_->CBBTCom->isChecked();
}
