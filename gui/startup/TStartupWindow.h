#ifndef TESSARLINK_GUI_STARTUP_TSTARTUPWINDOW_H
#define TESSARLINK_GUI_STARTUP_TSTARTUPWINDOW_H

#include <QStringList>

class QString;
class QWidget;
class TAsyncComm;

// What the start-up routine needs of the main window, and nothing more: the routine belongs
// to the link and never sees the window's controls. The main window implements it.
class TStartupWindow {
public:
    // Stops the start-up timer, sets the window's texts, loads the program settings and shows
    // the first page.
    virtual void PrepareStartup() = 0;
    // The command line that may name the port.
    virtual QStringList CommandLine() const = 0;
    // The parent of the dialogs the search shows.
    virtual QWidget* DialogParent() = 0;
    // The two panels of the status bar: 0 general, 1 the port.
    virtual void SetStatusText(int panel, const QString& text) = 0;
    virtual void RepaintStatusBar() = 0;
    // The port the adapter was found on, and whether it was opened directly (named on the
    // command line or a Bluetooth virtual port) rather than searched: a lost adapter is looked
    // for there again the same way.
    virtual void AdapterPort(const QString& name, bool direct) = 0;
    // The program's port object, created without a port.
    virtual TAsyncComm& CreatePortObject() = 0;
    // The configuration session is open: link state 1, the window says so, the reader starts.
    virtual void SessionOpened() = 0;
    // The opening requests are out: the service link shows and the first device search starts.
    virtual void OpeningSequenceSent() = 0;
    // A search or direct open of a port has begun or is over (TConnectAdapter::Running()
    // changed): what must not use the port meanwhile follows.
    virtual void AdapterSearchChanged() = 0;

protected:
    ~TStartupWindow() = default;
};

#endif
