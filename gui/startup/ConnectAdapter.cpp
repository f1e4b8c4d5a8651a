/*
 * Finds the adapter at start-up and opens the configuration session, blocking the GUI thread while
 * it does so. A port named on the command line is opened directly. Otherwise COM1 and COM2 are
 * searched, then the user may pick a higher port. Failed rounds offer Retry until a port is found
 * or the user cancels, which terminates the application. TOpenFailures gathers the port error
 * texts of the current round for the "not found" box. OpenSession then sends the opening requests
 * with short pauses. ReconnectAdapter repeats a single search on a known port without any dialog.
 */
#include "gui/startup/ConnectAdapter.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/startup/TFAskHigherCOM.h"
#include "gui/startup/TStartupWindow.h"
#include "link/TAsyncComm.h"
#include "link/TSuchePlug.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Both kInvalidPort and a zero handle count as failure.
bool IsValid(PortHandle handle) {
    return handle != kInvalidPort && handle != 0;
}

QString SearchStatus(const QString& port) {
    return Str(1310) + "(" + port + ") ...";
}

// Why ports could not be opened, for the "not found" box: a port that exists but is
// locked or forbidden should not look like a missing adapter. The box follows the ports
// just tried, so what a step notes is reset when the user picks another port.
class TOpenFailures {
public:
    void Reset() { text_.clear(); }
    // Each distinct cause is added once: if COM1 and COM2 fail with the same error text, the box
    // shows it only once. Clearing the error afterwards makes the next attempt report only its own
    // cause.
    void Note() {
        const QString cause = QString::fromStdString(PortErrorText(LastPortError()));
        if (!cause.isEmpty() && !text_.contains(cause))
            text_ += "\n\n" + cause;
        ClearLastPortError();
    }
    QString Append(const QString& message) const { return message + text_; }

private:
    QString text_;
};

// The sleep blocks the GUI thread. processEvents then lets pending repaints and input run before
// the next request.
void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    QCoreApplication::processEvents();
}

// Logs the whole line, then the argument count without the program name (args[0]), then each
// argument. An empty list logs only "!CmdLine".
void DebugCommandLine(const QStringList& args) {
    if (args.isEmpty()) {
        DebugOutput("!CmdLine");
        return;
    }
    DebugOutput((args.join(' ') + "\n").toLocal8Bit().constData());
    DebugOutput(QString("ArgCnt: %1\n").arg(args.size() - 1).toLocal8Bit().constData());
    for (const QString& arg : args)
        DebugOutput((arg + "\n").toLocal8Bit().constData());
}

// The one form of command line that names the port: opened directly, no identification.
bool IsPortArgument(const QString& arg) {
    // Windows names, the device-namespace form and /dev/ paths count as a port. Any other argument
    // leads to the normal search.
    return arg.startsWith("COM") || arg.startsWith("\\\\.\\COM") || arg.startsWith("/dev/");
}

// The session is open: the reader starts and the opening requests go out.
void OpenSession(TStartupWindow& window) {
    // The window hears that the session is open before any request goes out, then again once the
    // last one is sent.
    window.SessionOpened();

    TlStartup21();
    Pause(5);
    TlHciReadBdAddr();
    Pause(5);
    TlStartup503();
    Pause(5);
    TlReadConfig();
    Pause(10);
    TlHciVendorVersion();
    QCoreApplication::processEvents();

    window.OpeningSequenceSent();
}

} // namespace

// The status text is repainted at once because Suche blocks until the search is over. Status field
// 1 gets the port name only on success.
PortHandle TryCOM(TStartupWindow& window, TSuchePlug& plug, const QString& name) {
    const QByteArray port = name.toLocal8Bit();
    Trace("TryCOM %s\n", port.constData());
    window.SetStatusText(0, SearchStatus(name));
    window.RepaintStatusBar();
    const PortHandle handle = plug.Suche(port.constData());
    if (IsValid(handle))
        window.SetStatusText(1, name);
    return handle;
}

void ConnectAdapter(TStartupWindow& window) {
    window.PrepareStartup();
    QCoreApplication::processEvents();

    window.CreatePortObject();

    const QStringList args = window.CommandLine();
    DebugCommandLine(args);
    TOpenFailures failures;

    // Only when exactly one argument follows the program name and it looks like a port, for
    // example "COM5", is the port opened directly.
    if (args.size() == 2 && IsPortArgument(args[1])) {
        // Cleared first, so Note reports only the error of this open.
        ClearLastPortError();
        if (!IsValid(OpenCOMDirect(args[1].toLocal8Bit().constData()))) {
            failures.Note();
            MessageBox(failures.Append(Str(1308)), Str(1309), MbButtons::Ok, MbIcon::Error);
            TerminateApplication();
            return;
        }
        window.SetStatusText(1, args[1]);
        window.AdapterPort(args[1], true);
        DebugOutput("HAVE COM\n");
    } else {
        auto plug = std::make_unique<TSuchePlug>();
        bool found = false;
        // Each pass resets the causes, so the box lists only what failed in the round just tried.
        // Retry starts again at COM1.
        while (!found) {
            failures.Reset();
            ClearLastPortError();
            found = IsValid(TryCOM(window, *plug, "COM1"));
            failures.Note();
            if (found)
                window.AdapterPort("COM1", false);
            if (!found) {
                found = IsValid(TryCOM(window, *plug, "COM2"));
                failures.Note();
                if (found)
                    window.AdapterPort("COM2", false);
            }
            if (!found) {
                // The dialog comes only after both COM1 and COM2 fail, once per round. Cancelling
                // it goes straight to the Retry box.
                TFAskHigherCOM dialog(window.DialogParent());
                if (ExecModal(dialog) == QDialog::Accepted) {
                    // COM1's or COM2's trouble says nothing about the port chosen now.
                    failures.Reset();
                    const QString port = dialog.PortName();
                    const QByteArray name = port.toLocal8Bit();
                    window.SetStatusText(0, SearchStatus(port));
                    window.RepaintStatusBar();
                    // A Bluetooth virtual COM port is opened directly without identification. Any
                    // other chosen port is searched like COM1.
                    const PortHandle handle = dialog.BluetoothVirtualCom() ? OpenCOMDirect(name.constData())
                                                                           : plug->Suche(name.constData());
                    failures.Note();
                    found = IsValid(handle);
                    if (found) {
                        window.SetStatusText(1, port);
                        window.AdapterPort(port, dialog.BluetoothVirtualCom());
                    }
                }
            }
            // Cancel or closing the box frees the search object before the application terminates.
            if (!found && MessageBox(failures.Append(Str(1308)), Str(1309), MbButtons::RetryCancel,
                                     MbIcon::Error) != MbResult::Retry) {
                plug.reset();
                TerminateApplication();
                return;
            }
        }
    }

    OpenSession(window);
}

// The port error is cleared after the attempt too, so a failed reconnect leaves no cause behind
// for a later Note.
bool ReconnectAdapter(TStartupWindow& window, const QString& port, bool direct) {
    const QByteArray name = port.toLocal8Bit();
    Trace("ReconnectAdapter %s\n", name.constData());
    window.CreatePortObject();
    ClearLastPortError();
    PortHandle handle = kInvalidPort;
    if (direct) {
        handle = OpenCOMDirect(name.constData());
    } else {
        TSuchePlug plug;
        handle = plug.Suche(name.constData());
    }
    ClearLastPortError();
    if (!IsValid(handle))
        return false;
    window.SetStatusText(1, port);
    OpenSession(window);
    return true;
}
