#include "gui/config/ParameterSync.h"

#include "core/common/Trace.h"
#include "core/config/ParameterWalk.h"
#include "core/config/TParameterView.h"
#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace {

int pendingParameterAnswers = 0;
// The innermost running wait; an answer ends it at once.
QEventLoop* currentWait = nullptr;
TMasterModeDetails masterModeDetails;
bool transferRunning = false;
bool transferAborted = false;

bool StopWaiting() {
    return ApplicationTerminating() || transferAborted;
}

constexpr int kPollMs = kParameterPollMs;
constexpr int kMaxPolls = kParameterMaxPolls;

void AnswerArrived() {
    if (pendingParameterAnswers > 0)
        --pendingParameterAnswers;
    if (currentWait && pendingParameterAnswers == 0)
        currentWait->quit();
}

// The windows that show parameters, in the order they are created.
std::array<TParameterView*, 3> Views() {
    return {Form1(), FRS232Settings(), FATSettings()};
}

// What goes out for id: the master-mode target's fields from the record, everything else from
// the window that shows it.
std::optional<TParameterValue> ValueToSend(std::uint16_t id) {
    if (id == REMOTE_BD_ADDR) {
        const BD_ADDR& target = masterModeDetails.Address();
        return TParameterValue{0, std::vector<std::uint8_t>(target.begin(), target.end())};
    }
    if (id == REMOTE_SCN)
        return TParameterValue{masterModeDetails.serverChannel, {}};
    for (const TParameterView* view : Views())
        if (view)
            if (std::optional<TParameterValue> value = view->ParameterValue(id))
                return value;
    return std::nullopt;
}

// The program's side of the shared walk: requests wait in the event loop, pauses keep the
// windows alive.
class TWindowRequests final : public TParameterRequests {
public:
    void Pause(unsigned milliseconds) override { ProcessMessagesFor(milliseconds); }
    void Get(std::uint16_t id) override { GetParameter(id); }
    void SetByte(std::uint16_t id, std::uint8_t value) override { SetParameterByte(id, value); }
    void SetWord(std::uint16_t id, std::uint16_t value) override { SetParameterWord(id, value); }
    void SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) override {
        SetParameterText(id, bytes, count);
    }
    bool Stopping() const override { return StopWaiting(); }
};

void WalkReadOrder(std::span<const TParameterStep> steps) {
    TWindowRequests requests;
    WalkParameterReads(steps, requests);
}

void WalkWriteOrder(std::span<const TParameterStep> steps) {
    TWindowRequests requests;
    WalkParameterWrites(steps, requests, ValueToSend);
}

} // namespace

TConfigTransfer::TConfigTransfer() : started_(!transferRunning) {
    if (started_)
        transferAborted = false;
    transferRunning = true;
}

TConfigTransfer::~TConfigTransfer() {
    if (started_)
        transferRunning = false;
}

bool ConfigTransferRunning() {
    return transferRunning;
}

int PendingParameterAnswers() {
    return pendingParameterAnswers;
}

TMasterModeDetails& MasterModeDetails() {
    return masterModeDetails;
}

void ResetMasterModeDetails() {
    masterModeDetails = TMasterModeDetails{};
}

void CountParameterAnswer() {
    AnswerArrived();
}

void AbortConfigTransfer() {
    // Only a running transfer is ended; a wait outside one ends with the answers written off.
    if (transferRunning)
        transferAborted = true;
    pendingParameterAnswers = 0;
    if (currentWait)
        currentWait->quit();
}

bool ConfigTransferAborted() {
    return transferAborted;
}

void WaitForParameterAnswers() {
    int polls = 0;
    while (pendingParameterAnswers != 0) {
        // A program that is ending, or whose adapter is gone, does not wait for answers.
        if (StopWaiting())
            return;
        QEventLoop loop;
        QTimer poll;
        poll.setSingleShot(true);
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(kPollMs);
        QEventLoop* outer = currentWait;
        currentWait = &loop;
        const int ran = loop.exec();
        currentWait = outer;
        if (pendingParameterAnswers == 0)
            return;
        if (ran == -1) {
            // No event loop may run once the application has been told to quit: poll plainly.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            QCoreApplication::processEvents();
            if (pendingParameterAnswers == 0)
                return;
        }
        if ((ran == -1 || !poll.isActive()) && ++polls > kMaxPolls) {
            --pendingParameterAnswers; // no answer: written off
            return;
        }
    }
}

void SetParameterByte(std::uint16_t id, std::uint8_t value) {
    if (transferAborted)
        return; // the walk runs out without an adapter
    ++pendingParameterAnswers;
    TlParameterSetByte(id, value);
    WaitForParameterAnswers();
}

void SetParameterWord(std::uint16_t id, std::uint16_t value) {
    if (transferAborted)
        return; // the walk runs out without an adapter
    ++pendingParameterAnswers;
    TlParameterSetWord(id, value);
    WaitForParameterAnswers();
}

void SetParameterText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) {
    if (transferAborted)
        return; // the walk runs out without an adapter
    ++pendingParameterAnswers;
    TlParameterSetText(id, bytes, count);
    WaitForParameterAnswers();
}

void GetParameter(std::uint16_t id) {
    if (transferAborted)
        return;
    // The local address comes with its own message; its answer is not waited for.
    if (ParameterAnswerCounted(id))
        ++pendingParameterAnswers;
    TlParameterGet(id);
    WaitForParameterAnswers();
}

void ReadAllParameters() {
    const TConfigTransfer transfer;
    if (!transfer.Started())
        return;
    WalkReadOrder(GeneralReadOrder());
    WalkReadOrder(SerialReadOrder());
}

void ReadSerialParameters() {
    const TConfigTransfer transfer;
    if (transfer.Started())
        WalkReadOrder(SerialReadOrder());
}

void WriteAllParameters() {
    const TConfigTransfer transfer;
    if (!transfer.Started() || !Form1())
        return;
    WalkWriteOrder(GeneralWriteOrder());
    if (StopWaiting())
        return;
    ProcessMessagesFor(kSerialWritePauseMs);
    if (FRS232Settings())
        WalkWriteOrder(SerialWriteOrder());
}

void WriteSerialParameters() {
    const TConfigTransfer transfer;
    if (transfer.Started() && FRS232Settings())
        WalkWriteOrder(SerialWriteOrder());
}

void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    AnswerArrived();
    const TParameterReply reply = DecodeParameterReply(payload, length);
    // A refused value: show what the adapter really holds, or mark it unsupported.
    if (SetConfirmNeedsReread(reply))
        GetParameter(reply.id);
}

void MarkParameterUnsupported(std::uint16_t id) {
    for (TParameterView* view : Views())
        if (view)
            view->MarkParameterUnsupported(id);
}

void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    AnswerArrived();
    const TParameterReply reply = DecodeParameterReply(payload, length);
    if (!reply.valid)
        return;
    if (!reply.Succeeded()) {
        MarkParameterUnsupported(reply.id);
        return;
    }
    // The master-mode target is a record, not a control; the main window shows its address.
    if (reply.id == REMOTE_BD_ADDR) {
        const std::optional<BD_ADDR> address = reply.RemoteAddress();
        if (!address)
            return;
        masterModeDetails.SetAddress(*address);
    } else if (reply.id == REMOTE_SCN) {
        masterModeDetails.serverChannel = static_cast<std::uint8_t>(reply.value & 0xFF);
        return;
    }
    for (TParameterView* view : Views())
        if (view)
            view->ShowParameter(reply);
}
