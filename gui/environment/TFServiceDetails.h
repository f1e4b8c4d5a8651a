#ifndef TESSARLINK_GUI_ENVIRONMENT_TFSERVICEDETAILS_H
#define TESSARLINK_GUI_ENVIRONMENT_TFSERVICEDETAILS_H

#include <QDialog>

#include <memory>

struct ServiceRecord;
struct TService;

namespace Ui {
class TFServiceDetails;
}

// What is known of one service of a device: its names, when it was asked for, and how to
// reach it. Filled once when it is created; nothing in it can be changed. GUI thread only.
class TFServiceDetails : public QDialog {
    Q_OBJECT

public:
    TFServiceDetails(const TService& service, QWidget* owner = nullptr);
    ~TFServiceDetails() override;

private:
    void ShowRecord(const ServiceRecord& record);

    std::unique_ptr<Ui::TFServiceDetails> ui_;
};

#endif
