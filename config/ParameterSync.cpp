/*
 * Carries out the GUI program's parameter exchange with the adapter: each get or set sends one
 * request through the Tl functions and then waits, running nested Qt event loops, until the
 * counted answers are in or the wait gives up. The answer handlers, run from inside those loops,
 * lower the shared pendingParameterAnswers count, end the innermost wait, and put the adapter's
 * values into the main form, the RS232 dialog and the AT dialog when they exist. The remote
 * address and server channel live in the file's TMasterModeDetails between a read and a write.
 * Reads walk the fixed read orders; writes take the controls' values, general parameters first,
 * then after a pause the serial ones.
 */
#include "config/ParameterSync.h"

#include "ui_TFRS232Settings.h"
#include "ui_TForm1.h"

#include "common/Trace.h"
#include "config/TFATSettings.h"
#include "config/TFRS232Settings.h"
#include "config/TForm1.h"
#include "gui/Application.h"
#include "gui/LocalText.h"
#include "protocol/DispatchTargets.h"
#include "protocol/TlFrames.h"
#include "sdp/BdAddr.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// Answers still expected: raised before each counted request, lowered by each answer, never below
// zero.
int pendingParameterAnswers = 0;
// The innermost running wait; an answer ends it at once.
QEventLoop* currentWait = nullptr;
// Master mode's remote address and server channel, filled by answers and sent again by
// WriteAllParameters.
TMasterModeDetails masterModeDetails;

// One poll lasts 10 ms; after more than 100 polls that ran out (about a second) one missing answer
// is given up.
constexpr int kPollMs = 10;
constexpr int kMaxPolls = 100;

void AnswerArrived() {
    // Guarded so an answer arriving after it was written off cannot drive the count negative.
    if (pendingParameterAnswers > 0)
        --pendingParameterAnswers;
    // Ends only the innermost wait, and only once no counted answer is outstanding; an outer wait
    // sees the zero on its next round.
    if (currentWait && pendingParameterAnswers == 0)
        currentWait->quit();
}

Ui::TForm1* MainControls() {
    TForm1* form = Form1();
    // Null when the main form does not exist; every caller checks for that.
    return form ? &form->Controls() : nullptr;
}

void ShowSlaveAddress() {
    // The address is shown in parentheses in the slave name edit.
    if (Ui::TForm1* ui = MainControls())
        ui->ENameOfSlave->setText(
            QString("(%1)").arg(QString::fromLatin1(BdAddrToText(masterModeDetails.Address()))));
}

std::uint8_t Checked(const QAbstractButton* box) {
    return box->isChecked() ? 1 : 0;
}

void WalkReadOrder(std::span<const TParameterStep> steps) {
    for (const TParameterStep& step : steps) {
        // Each step first lets events run for its pause, then sends its request and waits for the
        // answer; a terminating program stops the walk.
        if (ApplicationTerminating())
            return;
        ProcessMessagesFor(step.pauseBeforeMs);
        GetParameter(step.id);
    }
}

} // namespace

int PendingParameterAnswers() {
    return pendingParameterAnswers;
}

TMasterModeDetails& MasterModeDetails() {
    return masterModeDetails;
}

void ResetMasterModeDetails() {
    masterModeDetails = TMasterModeDetails{};
}

void WaitForParameterAnswers() {
    // polls counts only rounds whose timer ran out or whose loop could not start, so a round ended
    // early by an answer while others are still pending is not counted.
    int polls = 0;
    while (pendingParameterAnswers != 0) {
        // A program that is ending does not wait for its adapter.
        if (ApplicationTerminating())
            return;
        QEventLoop loop;
        QTimer poll;
        poll.setSingleShot(true);
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(kPollMs);
        // The previous wait is saved and restored because an answer handler may start a nested
        // wait, such as the re-read after a refused set, while this one runs.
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
        // With the budget spent only one outstanding answer is written off, and the function
        // returns even if others remain.
        if ((ran == -1 || !poll.isActive()) && ++polls > kMaxPolls) {
            --pendingParameterAnswers; // no answer: written off
            return;
        }
    }
}

void SetParameterByte(std::uint16_t id, std::uint8_t value) {
    // The count goes up before sending; otherwise the wait would see zero and return at once.
    ++pendingParameterAnswers;
    TlParameterSetByte(id, value);
    WaitForParameterAnswers();
}

void SetParameterWord(std::uint16_t id, std::uint16_t value) {
    ++pendingParameterAnswers;
    TlParameterSetWord(id, value);
    WaitForParameterAnswers();
}

void SetParameterText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) {
    ++pendingParameterAnswers;
    TlParameterSetText(id, bytes, count);
    WaitForParameterAnswers();
}

void GetParameter(std::uint16_t id) {
    // The local address comes with its own message; its answer is not waited for.
    if (ParameterAnswerCounted(id))
        ++pendingParameterAnswers;
    // For an uncounted id the wait returns at once unless other answers are still outstanding.
    TlParameterGet(id);
    WaitForParameterAnswers();
}

std::uint8_t SecurityModeFromControls() {
    Ui::TForm1* ui = MainControls();
    // Without the main form the security mode is 0.
    if (!ui)
        return 0;
    return SecurityModeFrom(ui->CBEnforceAuthentication->isChecked(), ui->CBEnforceEncryption->isChecked(),
                            ui->CBScannable->isChecked(), ui->CBPageable->isChecked(),
                            ui->CBPairable->isChecked());
}

void ReadAllParameters() {
    // General parameters first, then the serial ones.
    WalkReadOrder(GeneralReadOrder());
    ReadSerialParameters();
}

void ReadSerialParameters() {
    WalkReadOrder(SerialReadOrder());
}

void WriteAllParameters() {
    Ui::TForm1* ui = MainControls();
    TFATSettings* at = FATSettings();
    // Without the main form nothing is written; the AT parameters go out only when the AT dialog
    // exists.
    if (!ui)
        return;
    SetParameterByte(MASTER_MODE, Checked(ui->CBEnableMasterMode));
    const BD_ADDR& target = masterModeDetails.Address();
    // The target address is sent as text made of all its bytes.
    SetParameterText(REMOTE_BD_ADDR, target.data(), static_cast<std::uint8_t>(target.size()));
    SetParameterByte(REMOTE_SCN, masterModeDetails.serverChannel);
    SetParameterByte(DISCONNECT_REASON_MASTER, Checked(ui->CBDiscOnDtrDrop));
    SetParameterByte(CONNECT_REASON,
                     ConnectReasonFrom(ui->CBConOnDtr->isChecked(), ui->CBReconn->isChecked()));
    // The name travels with its zero byte; an empty name is that byte alone.
    const std::vector<std::uint8_t> name = LocalNameForAdapter(ToLocal(ui->ELocalName->text()));
    SetParameterText(LOCAL_NAME, name.data(), static_cast<std::uint8_t>(name.size()));
    std::vector<std::uint8_t> pin = PinForAdapter(ToLocal(ui->EPIN->text()));
    SetParameterText(PIN, pin.data(), static_cast<std::uint8_t>(pin.size()));
    // Wipes the local copy of the pin once it has been sent.
    std::fill(pin.begin(), pin.end(), 0);
    SetParameterByte(SECURITY_MODE, SecurityModeFromControls());
    SetParameterByte(CONFIG_DISABLE, Checked(ui->CBConfigDisable));
    if (at) {
        SetParameterByte(ATCMD_LOCAL_ENABLE, at->LocalEnable());
        SetParameterByte(ATCMD_REMOTE_ENABLE, at->RemoteEnable());
        SetParameterWord(ATCMD_DATA_TIMEOUT, static_cast<std::uint16_t>(at->Timeout()));
    }
    // A terminating program skips the pause and the serial parameters.
    if (ApplicationTerminating())
        return;
    ProcessMessagesFor(kSerialWritePauseMs);
    WriteSerialParameters();
}

void WriteSerialParameters() {
    TFRS232Settings* rs232 = FRS232Settings();
    // Without the RS232 dialog no serial parameter is sent.
    if (!rs232)
        return;
    SetParameterByte(RS232_MODE, rs232->RS232Mode());
    // With no rate selected there is no code to send; the adapter keeps its own.
    if (const std::optional<std::uint8_t> code = rs232->BaudRateCode())
        SetParameterByte(RS232_BAUD_RATE, *code);
    SetParameterByte(RS232_PARITY, rs232->Parity());
    SetParameterByte(RS232_STOP_BITS, rs232->StopBits());
    SetParameterByte(RS232_FLOW_CTRL, rs232->FlowControl());
    SetParameterByte(RPN_MODE, rs232->RpnMode());
    SetParameterByte(ACK_NAK_ON_RECEIVE, rs232->AckNak());
    SetParameterByte(LOW_LATENCY, rs232->LowLatency());
}

void OnParameterSetConfirm(const std::uint8_t* payload, std::size_t length) {
    // Counted before decoding, so even a malformed confirm ends the wait for it.
    AnswerArrived();
    const TParameterReply reply = DecodeParameterReply(payload, length);
    // A refused value: show what the adapter really holds, or mark it unsupported.
    if (SetConfirmNeedsReread(reply))
        GetParameter(reply.id);
}

void MarkParameterUnsupported(std::uint16_t id) {
    Ui::TForm1* ui = MainControls();
    TFRS232Settings* rs232 = FRS232Settings();
    // Disables the matching control and, for some ids, sets the value shown below; ids without a
    // case change nothing.
    auto disable = [](QWidget* control) { control->setEnabled(false); };
    switch (id) {
    case CONNECT_REASON:
        if (ui) {
            disable(ui->CBConOnDtr);
            ui->CBConOnDtr->setChecked(false);
            disable(ui->CBReconn);
            ui->CBReconn->setChecked(false);
        }
        break;
    case DISCONNECT_REASON_MASTER:
        if (ui) {
            disable(ui->CBDiscOnDtrDrop);
            // Unlike the other cases, this box is left checked rather than cleared.
            ui->CBDiscOnDtrDrop->setChecked(true);
        }
        break;
    case RS232_BAUD_RATE:
        if (rs232)
            disable(rs232->Controls().CBBaudRate);
        break;
    case RS232_PARITY:
        if (rs232)
            disable(rs232->Controls().CBParity);
        break;
    case RS232_STOP_BITS:
        if (rs232) {
            disable(rs232->Controls().CBStopBits);
            rs232->SetStopBits(0);
        }
        break;
    case RS232_DATA_BITS:
        if (rs232) {
            disable(rs232->Controls().CBDataBits);
            rs232->SetDataBits(3);
        }
        break;
    case RS232_FLOW_CTRL:
        if (rs232)
            disable(rs232->Controls().CBFlowControl);
        break;
    case ACK_NAK_ON_RECEIVE:
        if (rs232) {
            disable(rs232->Controls().CBAckNak);
            rs232->SetAckNak(0);
        }
        break;
    case LOW_LATENCY:
        if (rs232) {
            disable(rs232->Controls().CBLowLatency);
            rs232->SetLowLatency(0);
        }
        break;
    case CONFIG_DISABLE:
        if (ui) {
            disable(ui->CBConfigDisable);
            ui->CBConfigDisable->setChecked(false);
        }
        break;
    case ATCMD_LOCAL_ENABLE:
    case ATCMD_REMOTE_ENABLE:
    case ATCMD_DATA_TIMEOUT:
        if (ui)
            disable(ui->BATSettings);
        break;
    default:
        break;
    }
}

void OnParameterAnswer(const std::uint8_t* payload, std::size_t length) {
    // Counted before the validity check, so an answer that fails to decode still ends its wait.
    AnswerArrived();
    const TParameterReply reply = DecodeParameterReply(payload, length);
    if (!reply.valid)
        return;
    // A failed answer means the adapter lacks the parameter, so its controls are disabled instead
    // of set.
    if (!reply.Succeeded()) {
        MarkParameterUnsupported(reply.id);
        return;
    }
    Ui::TForm1* ui = MainControls();
    TFRS232Settings* rs232 = FRS232Settings();
    TFATSettings* at = FATSettings();
    const std::uint32_t value = reply.value;
    const bool hasText = reply.valueKind == TParameterReply::Text;

    switch (reply.id) {
    case MASTER_MODE:
        if (ui)
            ui->CBEnableMasterMode->setChecked(value != 0);
        break;
    case REMOTE_BD_ADDR:
        // Only an answer that yields an address replaces the stored one and its display.
        if (const std::optional<BD_ADDR> address = reply.RemoteAddress()) {
            masterModeDetails.SetAddress(*address);
            ShowSlaveAddress();
        }
        break;
    case LOCAL_NAME:
        if (hasText) {
            const std::string local = LocalTextFromAdapter(reply.text, kLocalNameShowCapacity);
            Trace("Got Local Name:");
            Trace(" %s", local.c_str());
            if (ui)
                ui->ELocalName->setText(FromLocal(local));
        }
        break;
    case REMOTE_SCN:
        // Only the low byte is kept as the server channel.
        masterModeDetails.serverChannel = static_cast<std::uint8_t>(value & 0xFF);
        break;
    case CONNECT_REASON: {
        Trace("Got Connect Reason: %d\n", static_cast<int>(value));
        const TConnectReasonControls reason = ConnectReasonControlsFrom(value);
        if (ui) {
            ui->CBConOnDtr->setChecked(reason.connectOnDtr);
            ui->CBReconn->setChecked(reason.reconnect);
        }
        break;
    }
    case DISCONNECT_REASON_MASTER:
        Trace("Got Disconnect Master Reason: %d\n", static_cast<int>(value));
        if (ui)
            ui->CBDiscOnDtrDrop->setChecked(value != 0);
        break;
    case PIN:
        // A secret: shown in its edit, never traced.
        if (hasText && ui)
            ui->EPIN->setText(FromLocal(LocalTextFromAdapter(reply.text, kPinShowCapacity)));
        break;
    case SECURITY_MODE: {
        Trace("Got SECURITY mode 0x%x\n", static_cast<unsigned>(value));
        const TSecurityControls security = SecurityControlsFrom(value);
        if (ui) {
            // Authentication first: its handler sets encryption, which the bit then corrects.
            ui->CBEnforceAuthentication->setChecked(security.authentication);
            ui->CBEnforceEncryption->setChecked(security.encryption);
            ui->CBScannable->setChecked(security.scannable);
            ui->CBPageable->setChecked(security.pageable);
            ui->CBPairable->setChecked(security.pairable);
        }
        Trace("    Set SECURITY mode done\n");
        break;
    }
    case RS232_MODE:
        Trace("Got RS232 Mode %d\n", static_cast<int>(value));
        if (rs232)
            rs232->SetRS232Mode(value);
        break;
    case RS232_BAUD_RATE:
        Trace("Got RS232 br %d\n", static_cast<int>(value));
        if (rs232)
            rs232->SetBaudRateCode(value);
        break;
    case RPN_MODE:
        Trace("Got RPN MODE %d\n", static_cast<int>(value));
        if (rs232) {
            // The dialog's Enable call comes before the value is set, as for ACK/NAK and low
            // latency below.
            rs232->EnableRpn();
            rs232->SetRpnMode(value);
        }
        break;
    case RS232_PARITY:
        Trace("Got RS232 Parity %d\n", static_cast<int>(value));
        if (rs232)
            rs232->SetParity(value);
        break;
    case RS232_STOP_BITS:
        Trace("Got RS232 StopBits %d\n", static_cast<int>(value));
        if (rs232)
            rs232->SetStopBits(value);
        break;
    case RS232_DATA_BITS:
        Trace("Got RS232 Data Bits %d\n", static_cast<int>(value));
        if (rs232)
            rs232->SetDataBits(value);
        break;
    case RS232_FLOW_CTRL:
        Trace("Got RS232 Flow Control %d\n", static_cast<int>(value));
        Trace(value == 1 ? " HW Checked true\n" : " HW Checked false\n");
        if (rs232)
            rs232->SetFlowControl(value);
        break;
    case ACK_NAK_ON_RECEIVE:
        Trace("Got ACK NAK MODE %d\n", static_cast<int>(value));
        if (rs232) {
            rs232->EnableAckNak();
            // Any nonzero value is shown as 1.
            rs232->SetAckNak(value != 0 ? 1 : 0);
        }
        break;
    case LOW_LATENCY:
        Trace("Got Low Latency %d\n", static_cast<int>(value));
        if (rs232) {
            rs232->EnableLowLatency();
            rs232->SetLowLatency(value != 0 ? 1 : 0);
        }
        break;
    case CONFIG_DISABLE:
        Trace("Got Config Disable %d\n", static_cast<int>(value));
        if (ui)
            ui->CBConfigDisable->setChecked(value != 0);
        break;
    case ATCMD_LOCAL_ENABLE:
        if (at)
            at->SetLocalEnable(value != 0 ? 1 : 0);
        break;
    case ATCMD_REMOTE_ENABLE:
        if (at)
            at->SetRemoteEnable(value != 0 ? 1 : 0);
        break;
    case ATCMD_DATA_TIMEOUT:
        if (at)
            at->SetTimeout(static_cast<int>(value > 0x7FFFFFFF ? 0 : value));
        break;
    default:
        break;
    }
}
