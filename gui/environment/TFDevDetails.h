#ifndef TESSARLINK_GUI_ENVIRONMENT_TFDEVDETAILS_H
#define TESSARLINK_GUI_ENVIRONMENT_TFDEVDETAILS_H

#include <QDialog>

#include <memory>

struct TDeviceInfo;

namespace Ui {
class TFDevDetails;
}

// What is known of one found device: name, address and its class of device, decoded.
// Filled once when it is created; nothing in it can be changed. GUI thread only.
class TFDevDetails : public QDialog {
    Q_OBJECT

public:
    TFDevDetails(const TDeviceInfo& device, QWidget* owner = nullptr);
    ~TFDevDetails() override;

private:
    std::unique_ptr<Ui::TFDevDetails> ui_;
};

#endif
