// Pictures of the configuration windows for a look at their layouts: the settings page at the
// window's minimum and at its default size, the info page and both dialogs, filled with the
// values the simulated adapter reports. Usage: forms-screenshots <output directory>
#include "config/TFATSettings.h"
#include "config/TFRS232Settings.h"
#include "config/TForm1.h"
#include "gui/Strings.h"
#include "tests/support/WindowControls.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

// The minimum follows the help text's lines at the width the window has, so settle twice.
void ShrinkToMinimum(QWidget& window) {
    for (int pass = 0; pass < 2; ++pass) {
        window.show();
        QApplication::processEvents();
        window.resize(window.minimumSize());
        QApplication::processEvents();
    }
}

bool Save(QWidget& widget, const QDir& dir, const QString& name) {
    widget.show();
    QApplication::processEvents();
    const QString path = dir.filePath(name);
    const bool saved = widget.grab().save(path, "PNG");
    std::fprintf(stderr, saved ? "%s\n" : "Could not write %s\n", qPrintable(path));
    return saved;
}

void FillMainWindow(TForm1& form) {
    TForm1Controls ui = Controls(form);
    form.SetMainWindowTexts();
    form.ShowServiceLink();
    ui.ELocalName->setText("Tessarlink");
    ui.EPIN->setText("0000");
    ui.CBEnforceAuthentication->setChecked(true);
    ui.CBScannable->setChecked(true);
    ui.CBPageable->setChecked(true);
    ui.CBPairable->setChecked(true);
    ui.ENameOfSlave->setText("(00-11-22-33-44-55)");
    ui.CBEnableMasterMode->setChecked(true);
    ui.CBConOnDtr->setChecked(true);
    ui.CBDummDoedelMode->setChecked(true);
    ui.LTabSheetHelp->setText(Str(1051));
    ui.EBD_ADDR->setText("AB-CD-EF-12-34-56");
    ui.EEBMRevision->setText("BTM 4.2.1");
    ui.EFirmwareVersion->setText("Orvel_Elektron Tessarlink Revision 2.1");
    form.SetStatusText(0, Str(10003));
    form.SetStatusText(1, "COM1");
    form.SetLinkState(1);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "Cannot create %s\n", argv[1]);
        return 1;
    }

    TForm1 form;
    form.GPTimer()->stop();
    TFRS232Settings rs232(&form);
    TFATSettings at(&form);
    FillMainWindow(form);

    bool ok = true;
    TForm1Controls ui = Controls(form);
    QTabWidget* pages = ui.PageControl1;
    ShrinkToMinimum(form);
    ok &= Save(form, dir, "settings-page-minimum.png");
    ui.CBDummDoedelMode->setChecked(false);
    ShrinkToMinimum(form);
    ok &= Save(form, dir, "settings-page-minimum-no-help.png");
    ui.CBDummDoedelMode->setChecked(true);
    form.resize(562, 467);
    ok &= Save(form, dir, "settings-page.png");
    pages->setCurrentWidget(ui.TSInfo);
    ui.LTabSheetHelp->setText(Str(1052));
    ShrinkToMinimum(form);
    ok &= Save(form, dir, "info-page-minimum.png");
    form.resize(562, 467);
    ok &= Save(form, dir, "info-page.png");
    pages->setCurrentWidget(ui.TSSettings);

    rs232.BDefaultClick();
    Controls(rs232).CBStopBits->setCurrentIndex(0);
    rs232.EnableAckNak();
    rs232.EnableLowLatency();
    ok &= Save(rs232, dir, "rs232-dialog.png");

    at.SetTimeout(250);
    Controls(at).CBEnLocal->setChecked(true);
    ok &= Save(at, dir, "at-dialog.png");

    ok &= form.windowIcon().pixmap(256, 256).save(dir.filePath("icon-256.png"), "PNG");
    ok &= form.windowIcon().pixmap(32, 32).save(dir.filePath("icon-32.png"), "PNG");
    ok &= form.windowIcon().pixmap(16, 16).save(dir.filePath("icon-16.png"), "PNG");
    return ok ? 0 : 1;
}
