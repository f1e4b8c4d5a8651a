/*
 * Runs the adapter start-up without blocking: TConnectSteps decides each step, and Perform carries
 * it out. Dialog steps run inline and feed their answer back to the steps. Search and direct-open
 * steps go to a background job, and Perform returns to the event loop. The job's completion is
 * queued back to this object's thread as BackgroundDone, which passes the result to steps_->Done
 * and continues. Reconnect uses the same job with a callback instead of the steps. While a job
 * runs, the frame writer has no sink, and comm_ is restored afterwards.
 */
#include "gui/startup/TConnectAdapter.h"

#include "core/common/Trace.h"
#include "core/wire/FrameSink.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/startup/TFAskHigherCOM.h"
#include "gui/startup/TStartupWindow.h"
#include "link/TAsyncComm.h"

#include <QStringList>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

QString SearchStatus(const QString& port) {
    return Str(1310) + "(" + port + ") ...";
}

// The opening requests, each with the pause before the next one.
struct TOpeningRequest {
    // A TFrameWriter member function, called on frames_ in OpenSession.
    int (TFrameWriter::*send)();
    int pauseMs;
};
// The requests go out in table order. The last one needs no pause because nothing follows it.
constexpr TOpeningRequest kOpening[] = {
    {&TFrameWriter::Startup21, 5},   {&TFrameWriter::HciReadBdAddr, 5},    {&TFrameWriter::Startup503, 5},
    {&TFrameWriter::ReadConfig, 10}, {&TFrameWriter::HciVendorVersion, 0},
};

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

// The step's collected port error texts are appended to the "not found" message.
QString NotFoundText(const TConnectStep& step) {
    return Str(1308) + QString::fromStdString(step.causes);
}

} // namespace

TConnectAdapter::TConnectAdapter(TStartupWindow& window, TFrameWriter& frames, QObject* parent)
    : QObject(parent), window_(window), frames_(frames) {}

TConnectAdapter::~TConnectAdapter() {
    Stop();
}

// The port object is created before the steps start, because every background search works through
// comm_.
void TConnectAdapter::Start() {
    window_.PrepareStartup();
    comm_ = &window_.CreatePortObject();

    const QStringList args = window_.CommandLine();
    DebugCommandLine(args);
    std::vector<std::string> commandLine;
    for (const QString& arg : args)
        commandLine.push_back(arg.toLocal8Bit().toStdString());
    steps_ = std::make_unique<TConnectSteps>(std::move(commandLine));
    Perform(steps_->Start());
}

// While a search or start-up runs, this returns false and never calls done. Otherwise done later
// gets true once the session is open, or false.
bool TConnectAdapter::Reconnect(const QString& port, bool direct, std::function<void(bool)> done) {
    if (Running())
        return false;
    const QByteArray name = port.toLocal8Bit();
    Trace("ReconnectAdapter %s\n", name.constData());
    comm_ = &window_.CreatePortObject();
    ClearLastPortError();
    reconnecting_ = true;
    reconnectPort_ = port;
    reconnectDone_ = std::move(done);
    RunInBackground(direct ? TSearchJob::TKind::Direct : TSearchJob::TKind::Search, name.toStdString());
    return true;
}

// The job is cancelled and collected before the sink is restored, so its bytes and the frames
// never share the line.
void TConnectAdapter::Stop() {
    if (!Running())
        return;
    job_.Cancel();
    job_.Collect();
    frames_.SetSink(comm_);
    steps_.reset();
    reconnecting_ = false;
    reconnectDone_ = nullptr;
}

// Dialog steps produce the next step and loop again. A background search, opening the session, a
// failure box and termination all leave the loop.
void TConnectAdapter::Perform(TConnectStep step) {
    for (;;) {
        const QString port = QString::fromLocal8Bit(step.port);
        switch (step.action) {
        case TConnectAction::Search:
        case TConnectAction::OpenDirect:
            // Only steps that probe a port are traced.
            if (step.origin == TPortOrigin::Probe)
                Trace("TryCOM %s\n", step.port.c_str());
            if (step.Announced()) {
                window_.SetStatusText(0, SearchStatus(port));
                window_.RepaintStatusBar();
            }
            RunInBackground(step.action == TConnectAction::Search ? TSearchJob::TKind::Search
                                                                  : TSearchJob::TKind::Direct,
                            step.port);
            return;
        case TConnectAction::AskHigherPort: {
            TFAskHigherCOM dialog(window_.DialogParent());
            if (ExecModal(dialog) == QDialog::Accepted)
                step = steps_->HigherPortChosen(dialog.PortName().toLocal8Bit().toStdString(),
                                                dialog.BluetoothVirtualCom());
            else
                step = steps_->HigherPortCancelled();
            break;
        }
        case TConnectAction::AskRetry:
            step = steps_->Retry(MessageBox(NotFoundText(step), Str(1309), MbButtons::RetryCancel,
                                            MbIcon::Error) == MbResult::Retry);
            break;
        case TConnectAction::ShowOpenFailed:
            MessageBox(NotFoundText(step), Str(1309), MbButtons::Ok, MbIcon::Error);
            TerminateApplication();
            return;
        case TConnectAction::OpenSession:
            window_.SetStatusText(1, port);
            window_.AdapterPort(port, step.direct);
            if (step.origin == TPortOrigin::CommandLine)
                DebugOutput("HAVE COM\n");
            OpenSession();
            return;
        case TConnectAction::Terminate:
            TerminateApplication();
            return;
        }
    }
}

// Each job gets a new generation number. The finish callback queues BackgroundDone onto this
// object's thread, carrying that number.
void TConnectAdapter::RunInBackground(TSearchJob::TKind kind, const std::string& port) {
    // The search's bytes are the only ones on the line until it is over.
    frames_.SetSink(nullptr);
    const unsigned generation = ++generation_;
    job_.Start(kind, port, *comm_, [this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { BackgroundDone(generation); }, Qt::QueuedConnection);
    });
    window_.AdapterSearchChanged();
}

// If the generation-1 job is stopped and a generation-2 job started, the queued call for
// generation 1 finds 1 != 2 and is dropped.
void TConnectAdapter::BackgroundDone(unsigned generation) {
    // Stopped meanwhile: that search is over and nothing follows from it.
    if (generation != generation_ || !Running())
        return;
    const TSearchResult result = job_.Collect();
    // The sink comes back before the reconnect finishes or the next step runs, so the opening
    // requests can be written.
    frames_.SetSink(comm_);
    window_.AdapterSearchChanged();
    if (reconnecting_) {
        FinishReconnect(result);
        return;
    }
    if (steps_)
        Perform(steps_->Done(result.Found(), PortErrorText(result.error)));
}

// The callback is taken out before it runs. A callback that starts another reconnect therefore
// keeps its new callback, should Reconnect accept it.
void TConnectAdapter::FinishReconnect(const TSearchResult& result) {
    reconnecting_ = false;
    ClearLastPortError();
    const std::function<void(bool)> done = std::exchange(reconnectDone_, nullptr);
    if (!result.Found()) {
        if (done)
            done(false);
        return;
    }
    window_.SetStatusText(1, reconnectPort_);
    OpenSession();
    if (done)
        done(true);
}

// The pauses in kOpening add up to 25 ms, slept on the GUI thread between the requests.
void TConnectAdapter::OpenSession() {
    window_.SessionOpened();
    // Pauses of a few milliseconds in all: the window takes no harm from them.
    for (const TOpeningRequest& request : kOpening) {
        (frames_.*request.send)();
        std::this_thread::sleep_for(std::chrono::milliseconds(request.pauseMs));
    }
    window_.OpeningSequenceSent();
}
