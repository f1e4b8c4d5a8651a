#include "app/TerminationSignals.h"
#include "core/common/Version.h"
#include "gui/base/Application.h"
#include "gui/main/TForm1.h"
#include "gui/main/TProgram.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char kUsage[] =
    "Usage: tessarlink-config [PORT]\n"
    "\n"
    "Sets up the Tessarlink adapter over a serial port. Without PORT it looks for the adapter on\n"
    "COM1, then COM2 (/dev/ttyS0 and /dev/ttyS1 on Linux), then asks for another port.\n"
    "PORT (COM3, \\\\.\\COM12, /dev/ttyUSB0, ...) is opened directly at 115200 baud, without\n"
    "identification and handshake: for an adapter already in configuration mode or a Bluetooth\n"
    "virtual serial port.\n"
    "\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "\n"
    "TESSARLINK_TRACE=FILE appends trace lines to FILE.\n";

// --help and --version are answered before the application exists: on a terminal without a
// display, and never taken for a port name.
std::optional<int> AnswerInformationOption(int argc, char* argv[]) {
#ifdef _WIN32
    // A windowed program has no console of its own: answer into the one it was started from.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool hasOutput = out != nullptr && out != INVALID_HANDLE_VALUE;
#endif
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        const bool version = std::strcmp(argv[i], "--version") == 0;
        if (!help && !version)
            continue;
#ifdef _WIN32
        if (!hasOutput && AttachConsole(ATTACH_PARENT_PROCESS)) {
            [[maybe_unused]] std::FILE* const console = std::freopen("CONOUT$", "w", stdout);
        }
#endif
        if (help)
            std::fputs(kUsage, stdout);
        else
            std::printf("tessarlink-config %d.%d.%d\n", TESSARLINK_VERSION_MAJOR, TESSARLINK_VERSION_MINOR,
                        TESSARLINK_VERSION_PATCH);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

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
    if (const std::optional<int> answered = AnswerInformationOption(argc, argv))
        return *answered;
    QApplication app(argc, argv);
    SetApplicationNames();
    InstallToolkitTranslations();
    WatchApplicationQuit();

    // The session, the main window and the dialogs that live as long as the program.
    TProgram program;
    TForm1& form = program.MainWindow();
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
