// The main window when the adapter goes away and comes back: the link ends, the windows stay,
// and the program looks for the adapter's port until a search finds the adapter there again.
#include "gui/main/TForm1.h"

#include "core/common/Trace.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/base/Strings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/services/TFAsk4PIN.h"
#include "gui/services/TFSDP.h"
#include "gui/services/TFTestCon.h"
#include "gui/startup/TConnectAdapter.h"
#include "link/SerialPort.h"
#include "link/TAsyncComm.h"
#include "link/TReadC99.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// A port that is there but holds no adapter is searched again only after the pause.
constexpr auto kReturnRetryPause = std::chrono::seconds(5);
// An adapter lost again this soon after it was found again is not at once looked for a third
// time: each such loss doubles the pause, up to the longest.
constexpr auto kShortLivedReturn = std::chrono::seconds(10);
constexpr auto kLongestReturnPause = std::chrono::seconds(60);

} // namespace

void TForm1::ShutdownLink() {
    // A search still under way ends first: it uses the port object that goes below.
    if (connectAdapter_)
        connectAdapter_->Stop();
    // A device still waiting for its PIN gets its answer before the session ends.
    if (pinRequests_)
        pinRequests_->RefuseAll();
    if (linkState_ == 1) {
        Trace("~TForm1: DS_C99\n");
        session_.Frames().CloseConfigSession();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StopReaderAndPort();
    if (comm_) {
        session_.Frames().SetSink(nullptr);
        comm_.reset();
    }
}

void TForm1::StopReaderAndPort() {
    if (reader_)
        reader_->Stop();
    // Purging releases the reader's blocked read; it must have left the port object
    // before that object goes away.
    if (comm_)
        comm_->Purge();
    if (reader_)
        reader_->Join();
    reader_.reset();
    if (comm_)
        comm_->CloseHandle();
}

void TForm1::OnLinkLost() {
    if (linkLost_ || linkState_ != 1 || ApplicationTerminating())
        return;
    Trace("TForm1: link lost\n");
    linkLost_ = true;
    ++linkLosses_;
    linkState_ = 0;
    StopReaderAndPort();
    // A read or write of the configuration, and the dialogs that wait on the adapter, end
    // now; what the user typed stays in the windows.
    sync_.AbortTransfer();
    EndWaitingDialogs();
    SetStatusText(0, Str(10004));
    returnChecks_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (lastReturn_ != std::chrono::steady_clock::time_point{} && now - lastReturn_ < kShortLivedReturn) {
        returnPause_ = std::min<std::chrono::steady_clock::duration>(
            returnPause_ == returnPause_.zero() ? kReturnRetryPause : 2 * returnPause_, kLongestReturnPause);
        Trace("TForm1: lost again soon after its return, next look in %d s\n",
              static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(returnPause_).count()));
    } else {
        returnPause_ = returnPause_.zero();
    }
    nextReturnAttempt_ = now + returnPause_;
    WatchPortFolder();
    returnTimer_->start();
}

void TForm1::EndWaitingDialogs() {
    pinRequests_->RefuseAll();
    if (connectionTest_ && connectionTest_->isVisible())
        connectionTest_->BCancelClick();
    if (discovery_ && discovery_->IsBusy())
        discovery_->BCloseClick();
}

void TForm1::WatchPortFolder() {
    delete portWatcher_;
    portWatcher_ = nullptr;
    const QString device = QString::fromLocal8Bit(PortDevicePath(adapterPort_.toLocal8Bit().toStdString()));
    const QString folder = QFileInfo(device).absolutePath();
    if (device.isEmpty() || !QFileInfo(folder).isDir())
        return;
    portWatcher_ = new QFileSystemWatcher(this);
    if (!portWatcher_->addPath(folder)) {
        delete portWatcher_;
        portWatcher_ = nullptr;
        return;
    }
    connect(portWatcher_, &QFileSystemWatcher::directoryChanged, this, &TForm1::CheckAdapterReturn);
}

void TForm1::CheckAdapterReturn() {
    if (!linkLost_ || reconnecting_ || ApplicationTerminating())
        return;
    ++returnChecks_;
    const std::string device = PortDevicePath(adapterPort_.toLocal8Bit().toStdString());
    if (device.empty() || !QFileInfo::exists(QString::fromLocal8Bit(device)))
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextReturnAttempt_)
        return;
    Trace("TForm1: the adapter's port is back\n");
    // Until the search is over, neither the timer nor the watcher starts another one.
    reconnecting_ = true;
    // The configuration is read as at the start; edits not applied yet keep their windows.
    sync_.KeepEditedWindows(SettingsEdited());
    if (!connectAdapter_->Reconnect(adapterPort_, adapterPortDirect_,
                                    [this](bool found) { AdapterReturnChecked(found); }))
        reconnecting_ = false;
}

void TForm1::AdapterReturnChecked(bool found) {
    reconnecting_ = false;
    if (found) {
        if (!linkLost_) {
            lastReturn_ = std::chrono::steady_clock::now();
            returnTimer_->stop();
            delete portWatcher_;
            portWatcher_ = nullptr;
        }
        return;
    }
    SetStatusText(0, Str(10004));
    nextReturnAttempt_ = std::chrono::steady_clock::now() + kReturnRetryPause;
}

bool TForm1::AdapterSearchRunning() const {
    return connectAdapter_ && connectAdapter_->Running();
}

void TForm1::AdapterSearchChanged() {
    // The environment page's buttons that send frames are off while the search has the port.
    if (environment_)
        environment_->AdapterSearchChanged();
}
