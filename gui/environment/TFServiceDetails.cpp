/*
 * Shows one service entry in a read-only dialog: the time it was queried and, when a service
 * record exists, its names, the protocol values that suit its kind, and its class UUID. ShowRecord
 * runs before the edits are widened, since their widths follow the texts filled in.
 */
#include "gui/environment/TFServiceDetails.h"

#include "ui_TFServiceDetails.h"

#include "core/bt/ServiceRecord.h"
#include "core/devices/DeviceList.h"
#include "gui/base/LocalText.h"
#include "gui/environment/DetailsText.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr int kMaxEditWidth = 480;

struct TFormatName {
    std::uint32_t bit;
    const char* name;
};

// The names keep their trailing blanks: they are what separates them in the edit.
constexpr TFormatName kFormatNames[] = {
    {FORMAT_VCARD21, "vCard 2.1  "}, {FORMAT_VCARD30, "vCard 3.0  "}, {FORMAT_VCAL10, "vCal 1.0  "},
    {FORMAT_ICAL20, "iCal 2.0  "},   {FORMAT_VNOTE, "vNote  "},       {FORMAT_VMESSAGE, "vMessage"},
};

QString Text(const std::optional<std::string>& text) {
    return text ? FromLocal(*text) : QString();
}

// Example: 31 gives "0x001F"; only the digits are upper-cased.
QString Hex16(std::uint16_t value) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString QueryTimeText(std::chrono::system_clock::time_point queried) {
    // The time is converted to milliseconds since the epoch and shown in local time, as the system
    // locale's short date followed by its long time.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queried.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale = QLocale::system();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::LongFormat);
}

QString FormatsText(std::uint32_t formats) {
    QString text;
    for (const TFormatName& format : kFormatNames)
        if (formats & format.bit)
            text += QLatin1String(format.name);
    return text;
}

QString UuidText(const Uuid128& uuid) {
    QString text;
    for (std::uint8_t byte : uuid)
        text += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

} // namespace

TFServiceDetails::TFServiceDetails(const TService& service, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFServiceDetails>()) {
    ui_->setupUi(this);

    // Every edit gets the button colour as its background, which marks it as not editable.
    const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
    for (QLineEdit* edit : edits) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        edit->setPalette(palette);
    }

    ui_->ETimeStamp->setText(QueryTimeText(service.queried));
    ui_->EObjPushFormats->clear();
    // The formats edit stays hidden unless the record is an object push service.
    ui_->EObjPushFormats->hide();
    if (service.record)
        ShowRecord(*service.record);

    for (QLineEdit* edit : edits) {
        WidenToText(*edit, kMaxEditWidth);
        edit->setCursorPosition(0);
    }
    // The formats edit stands under the UUID: one width for both.
    const int uuidWidth = std::max(ui_->EUUID->minimumWidth(), ui_->EObjPushFormats->minimumWidth());
    ui_->EUUID->setMinimumWidth(uuidWidth);
    ui_->EObjPushFormats->setMinimumWidth(uuidWidth);

    connect(ui_->BOK, &QPushButton::clicked, this, &QDialog::accept);
}

TFServiceDetails::~TFServiceDetails() = default;

void TFServiceDetails::ShowRecord(const ServiceRecord& record) {
    ui_->ESN->setText(Text(record.name));
    ui_->ESD->setText(Text(record.description));
    ui_->EPN->setText(Text(record.provider));

    const auto showRfcomm = [&] {
        ui_->Label6->setText(QStringLiteral("PSM (Protocol Service Multiplexer):"));
        ui_->Label5->setText(QStringLiteral("SCN (Server Channel No.):"));
        // A PSM of 0 leaves the edit as the form has it.
        if (record.psm != 0)
            ui_->EPSM->setText(Hex16(record.psm));
        // Only the low byte of the channel is shown: a channel of 0x0103 shows as "3".
        ui_->ESCN->setText(QString::number(record.channel & 0xFF));
    };
    switch (record.kind) {
    case SERVICE_KIND_UNKNOWN:
        if (record.psm != 0)
            ui_->EPSM->setText(Hex16(record.psm));
        break;
    case SERVICE_KIND_SERIAL:
        showRfcomm();
        break;
    case SERVICE_KIND_HCRP:
        // HCRP reuses the PSM and channel edits: the data PSM comes from the channel field and the
        // control PSM from controlPsm.
        ui_->Label6->setText(QStringLiteral("HCRP Data PSM:"));
        ui_->Label5->setText(QStringLiteral("HCRP Control PSM:"));
        ui_->EPSM->setText(Hex16(record.channel));
        ui_->ESCN->setText(Hex16(record.controlPsm));
        break;
    case SERVICE_KIND_OBEX_PUSH:
        showRfcomm();
        // Only the low 8 bits of formats are named.
        ui_->EObjPushFormats->setText(FormatsText(record.formats & 0xFF));
        ui_->EObjPushFormats->show();
        break;
    // Other kinds leave the labels and protocol edits as the form has them.
    default:
        break;
    }

    ui_->EUUID->setText(UuidText(record.classUuid));
}
