#ifndef TESSARLINK_GUI_STARTUP_TCONNECTADAPTER_H
#define TESSARLINK_GUI_STARTUP_TCONNECTADAPTER_H

#include "core/wire/TlFrames.h"
#include "link/TConnectSteps.h"
#include "link/TSearchJob.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TAsyncComm;
class TStartupWindow;

// Finds the adapter and opens the configuration session: at the start (TConnectSteps decides
// which port comes next and what the user is asked) and after the adapter was lost. The search
// of a port and its direct open run on a TSearchJob; the GUI thread learns that they are over
// by a queued call and goes on from there, so the window stays alive meanwhile. The dialog and
// the boxes of the start-up are modal to the user.
//
// While a search runs the port is the search's: the program's frames go nowhere (the frame
// sink is withheld until the search is over) and Running() tells the window that nothing may
// start a second search or use the port.
class TConnectAdapter : public QObject {
    Q_OBJECT

public:
    TConnectAdapter(TStartupWindow& window, TFrameWriter& frames, QObject* parent = nullptr);
    // Ends a search still running and waits for it.
    ~TConnectAdapter() override;
    TConnectAdapter(const TConnectAdapter&) = delete;
    TConnectAdapter& operator=(const TConnectAdapter&) = delete;

    // The start-up routine, run once from the main window's first timer tick: prepares the
    // window, then looks for the adapter; once found, the session opens and the opening
    // requests go out. Returns at once.
    void Start();

    // Looks for the adapter once more on the port it was found on (after it was lost), without
    // asking the user anything; when found, opens the session and sends the opening requests as
    // at the start. done(found) runs in the GUI thread when that is over. Returns at once; false
    // (and done never runs) while a search is running.
    bool Reconnect(const QString& port, bool direct, std::function<void(bool found)> done);

    // A search or direct open of the port is under way.
    bool Running() const { return job_.Running(); }

    // Ends a running search early and waits for it; nothing follows from it, and the window
    // hears nothing of it. For a program that is ending, before its port object goes.
    void Stop();

private:
    void Perform(TConnectStep step);
    void RunInBackground(TSearchJob::TKind kind, const std::string& port);
    // The search numbered `generation` has its result.
    void BackgroundDone(unsigned generation);
    void FinishReconnect(const TSearchResult& result);
    // The session is open: the reader starts and the opening requests go out.
    void OpenSession();

    TStartupWindow& window_;
    // Withheld while a search has the port: its bytes are the only ones on the line.
    TFrameWriter& frames_;
    // The window's port object, made on the first search; it outlives this object.
    TAsyncComm* comm_ = nullptr;
    std::unique_ptr<TConnectSteps> steps_;
    TSearchJob job_;
    unsigned generation_ = 0;
    bool reconnecting_ = false;
    QString reconnectPort_;
    std::function<void(bool)> reconnectDone_;
};

#endif
