#include "gui/config/TConfigSync.h"

#include "core/common/Trace.h"
#include "gui/base/Application.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

TConfigSync::TConfigSync(TAdapterSession& session)
    : session_(session), sender_(session.Frames()), exchange_(sender_) {
    exchange_.stopping = [this] { return StopWaiting(); };
}

TConfigSync::~TConfigSync() {
    // The timer, and with it the checks still queued and the end-of-loop finish, go with this.
    delete timer_.data();
}

void TConfigSync::AttachMainWindow(TMainSettingsView& view) {
    mainWindow_ = &view;
}

void TConfigSync::DetachMainWindow(const TMainSettingsView& view) {
    if (mainWindow_ == &view)
        mainWindow_ = nullptr;
}

void TConfigSync::AttachRS232Dialog(TFRS232Settings& dialog) {
    rs232Dialog_ = &dialog;
}

void TConfigSync::DetachRS232Dialog(const TFRS232Settings& dialog) {
    if (rs232Dialog_ == &dialog)
        rs232Dialog_ = nullptr;
}

void TConfigSync::AttachATDialog(TFATSettings& dialog) {
    atDialog_ = &dialog;
}

void TConfigSync::DetachATDialog(const TFATSettings& dialog) {
    if (atDialog_ == &dialog)
        atDialog_ = nullptr;
}

QTimer* TConfigSync::Timer() {
    if (!timer_) {
        timer_ = new QTimer(QCoreApplication::instance());
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, [this] { Apply(exchange_.OnTimer()); });
        // The event loop ends with the program: what a running job has left to send goes out
        // now, without waiting for answers (a read stops; a write does not stop half-way).
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, timer_,
                         [this] { FinishJobNow(); });
    }
    return timer_;
}

void TConfigSync::Apply(TExchangeTimer next) {
    switch (next.what) {
    case TExchangeTimer::What::Keep:
        break;
    case TExchangeTimer::What::Arm:
        Timer()->start(static_cast<int>(next.delayMs));
        break;
    case TExchangeTimer::What::Stop:
        if (timer_)
            timer_->stop();
        break;
    }
}

bool TConfigSync::StopWaiting() const {
    return ApplicationTerminating() || transferAborted_;
}

// The windows that show parameters, in the order they are created.
std::array<TParameterView*, 3> TConfigSync::Views() const {
    return {mainWindow_, rs232Dialog_, atDialog_};
}

// What goes out for id: the master-mode target's fields from the record, everything else from
// the window that shows it.
std::optional<TParameterValue> TConfigSync::ValueToSend(std::uint16_t id) const {
    const TMasterModeDetails& target = session_.MasterModeTarget();
    if (id == REMOTE_BD_ADDR) {
        const BD_ADDR& address = target.Address();
        return TParameterValue{0, std::vector<std::uint8_t>(address.begin(), address.end())};
    }
    if (id == REMOTE_SCN)
        return TParameterValue{target.serverChannel, {}};
    for (const TParameterView* view : Views())
        if (view)
            if (std::optional<TParameterValue> value = view->ParameterValue(id))
                return value;
    return std::nullopt;
}

// A job that cannot start now ends before it began: a window it needs is not there, or another
// job runs.
bool TConfigSync::BeginJob(std::initializer_list<const TParameterView*> windows,
                           TConfigExchange::Completion& done) {
    const bool windowsThere =
        std::all_of(windows.begin(), windows.end(), [](const TParameterView* window) { return window; });
    if (windowsThere && BeginJob())
        return true;
    if (done)
        done(false);
    return false;
}

TConfigExchange& TConfigSync::Exchange() {
    return exchange_;
}

bool TConfigSync::BeginJob() {
    return exchange_.Begin();
}

void TConfigSync::StartJob(TConfigExchange::Completion done) {
    transferAborted_ = false;
    Apply(exchange_.Start(std::move(done)));
}

void TConfigSync::CheckExchange() {
    if (checkPosted_)
        return;
    checkPosted_ = true;
    // Behind the events already queued, as a wait in the event loop would have ended.
    QMetaObject::invokeMethod(
        Timer(),
        [this] {
            checkPosted_ = false;
            Apply(exchange_.Check());
        },
        Qt::QueuedConnection);
}

void TConfigSync::FinishJobNow() {
    if (timer_)
        timer_->stop();
    exchange_.FinishWithoutWaiting(
        [](unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); });
}

void TConfigSync::DropJob() {
    if (timer_)
        timer_->stop();
    exchange_.Drop();
}

bool TConfigSync::TransferRunning() const {
    return exchange_.Running();
}

int TConfigSync::PendingAnswers() const {
    return exchange_.Pending();
}

void TConfigSync::ParameterAnswerArrived() {
    exchange_.Answered();
    CheckExchange();
}

void TConfigSync::RequestParameterAgain(std::uint16_t id) {
    if (transferAborted_)
        return;
    // The local address comes with its own message; its answer is not waited for.
    if (ParameterAnswerCounted(id))
        Apply(exchange_.Expect());
    session_.Frames().ParameterGet(id);
}

void TConfigSync::AbortTransfer() {
    // Only a running transfer is ended; a wait outside one ends with the answers written off.
    if (exchange_.Running())
        transferAborted_ = true;
    if (timer_)
        timer_->stop();
    exchange_.Abort();
}

void TConfigSync::ReadAllParameters(TConfigExchange::Completion done) {
    if (!BeginJob({}, done))
        return;
    exchange_.WalkReads(GeneralReadOrder());
    exchange_.WalkReads(SerialReadOrder());
    StartJob(std::move(done));
}

void TConfigSync::ReadSerialParameters(TConfigExchange::Completion done) {
    if (!BeginJob({}, done))
        return;
    exchange_.WalkReads(SerialReadOrder());
    StartJob(std::move(done));
}

void TConfigSync::WriteAllParameters(TConfigExchange::Completion done) {
    if (!BeginJob({mainWindow_}, done))
        return;
    const auto source = [this](std::uint16_t id) { return ValueToSend(id); };
    exchange_.WalkWrites(GeneralWriteOrder(), source);
    exchange_.Then([this, source](TConfigExchange& exchange) {
        if (StopWaiting())
            return;
        exchange.Pause(kSerialWritePauseMs);
        if (rs232Dialog_)
            exchange.WalkWrites(SerialWriteOrder(), source);
    });
    StartJob(std::move(done));
}

void TConfigSync::WriteSerialParameters(TConfigExchange::Completion done) {
    if (!BeginJob({rs232Dialog_}, done))
        return;
    exchange_.WalkWrites(SerialWriteOrder(), [this](std::uint16_t id) { return ValueToSend(id); });
    StartJob(std::move(done));
}

void TConfigSync::OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    const TParameterReply reply = DecodeParameterReply(payload, length);
    // A refused value: show what the adapter really holds, or mark it unsupported.
    if (SetConfirmNeedsReread(reply))
        RequestParameterAgain(reply.id);
}

void TConfigSync::MarkParameterUnsupported(std::uint16_t id) {
    for (TParameterView* view : Views())
        if (view)
            view->MarkParameterUnsupported(id);
}

void TConfigSync::OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    const TParameterReply reply = DecodeParameterReply(payload, length);
    if (!reply.valid)
        return;
    if (!reply.Succeeded()) {
        MarkParameterUnsupported(reply.id);
        return;
    }
    // The master-mode target is a record, not a control; the main window shows its address.
    TMasterModeDetails& target = session_.MasterModeTarget();
    if (reply.id == REMOTE_BD_ADDR) {
        const std::optional<BD_ADDR> address = reply.RemoteAddress();
        if (!address)
            return;
        target.SetAddress(*address);
    } else if (reply.id == REMOTE_SCN) {
        target.serverChannel = static_cast<std::uint8_t>(reply.value & 0xFF);
        return;
    }
    for (TParameterView* view : Views())
        if (view)
            view->ShowParameter(reply);
}
