#include "app/TerminationSignals.h"
#include "config/ProgramSettings.h"
#include "config/TFATSettings.h"
#include "config/TFRS232Settings.h"
#include "config/TForm1.h"
#include "environment/TEnvironment.h"
#include "gui/Application.h"
#include "sdp/TFSDP.h"
#include "sdp/TFSDP2.h"
#include "sdp/TFTestCon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

// TESSARLINK_SCREENSHOT=<file>: once the adapter is connected and the window has
// settled, save a picture of the main window there and end. For documentation and
// for runs without a display.
void ScheduleScreenshot(TForm1& form, const QString& path) {
    auto* poll = new QTimer(&form);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, path] {
        if (form.LinkState() != 1)
            return;
        poll->stop();
        QTimer::singleShot(1500, &form, [&form, path] {
            QDir().mkpath(QFileInfo(path).absolutePath());
            const bool saved = form.grab().save(path, "PNG");
            std::fprintf(stderr, saved ? "Screenshot saved to %s\n" : "Could not save the screenshot to %s\n",
                         qPrintable(QFileInfo(path).absoluteFilePath()));
            TerminateApplication();
        });
    });
    poll->start();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetApplicationNames();
    InstallToolkitTranslations();
    InstallGuiLinkHooks();

    // The dialogs live as long as the program; the main window shows them when asked.
    TForm1 form;
    TFSDP sdp(&form);
    TFRS232Settings rs232Settings(&form);
    TFATSettings atSettings(&form);
    TFTestCon testCon(&form);
    TFSDP2 sdp2(&form);
    RegisterPlacedWindow(TPlacedWindow::SDP, &sdp);
    RegisterPlacedWindow(TPlacedWindow::SDP2, &sdp2);
    RegisterPlacedWindow(TPlacedWindow::TestCon, &testCon);
    // The adapter's service-search mode picks one of the two.
    Environment()->SetServiceQueries(&sdp, &sdp2);
    // Log-out, shutdown or Ctrl+C end the program as closing its window does: the settings are
    // saved, then the link closes the configuration session and releases the port.
    InstallTerminationSignals([&form](int) {
        form.close();
        TerminateApplication();
    });
    form.show();

    const QString screenshot = qEnvironmentVariable("TESSARLINK_SCREENSHOT");
    if (!screenshot.isEmpty())
        ScheduleScreenshot(form, screenshot);

    return app.exec();
}
