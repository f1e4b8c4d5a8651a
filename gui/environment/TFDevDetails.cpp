/*
 * Fills a read-only dialog once from one device: its name, its address, the raw class of device,
 * and that value's major, minor and service class fields decoded to text. The OK button only
 * accepts the dialog.
 */
#include "gui/environment/TFDevDetails.h"

#include "ui_TFDevDetails.h"

#include "core/bt/BdAddr.h"
#include "core/bt/ClassOfDevice.h"
#include "core/devices/DeviceList.h"
#include "gui/base/LocalText.h"
#include "gui/environment/DetailsText.h"

namespace {

constexpr int kMaxEditWidth = 480;

} // namespace

TFDevDetails::TFDevDetails(const TDeviceInfo& device, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFDevDetails>()) {
    ui_->setupUi(this);

    if (!device.name.empty())
        ui_->EName->setText(FromLocal(device.name));
    ui_->EBD_ADDR->setText(QString::fromLatin1(BdAddrToText(device.address).c_str()));
    ui_->ECoD->setText(QString::fromStdString(ClassOfDeviceText(device.classOfDevice)));

    const TClassOfDeviceFields cod = SplitClassOfDevice(device.classOfDevice);
    ui_->EMajorDC->setText(QString::fromLatin1(MajorClassText(cod.majorClass)));
    ui_->EMinorDC->setText(QString::fromStdString(MinorClassText(cod.majorClass, cod.minorClass)));
    ui_->EServiceClass->setText(QString::fromStdString(ServiceClassText(cod.serviceClass)));

    // Each edit grows to fit its text, up to 480 px, and is scrolled back to the start so that a
    // long text still shows its beginning.
    for (QLineEdit* edit : {ui_->EName, ui_->EMajorDC, ui_->EMinorDC, ui_->EServiceClass}) {
        WidenToText(*edit, kMaxEditWidth);
        edit->setCursorPosition(0);
    }

    connect(ui_->BOK, &QPushButton::clicked, this, &QDialog::accept);
}

TFDevDetails::~TFDevDetails() = default;
