#include "gui/config/ParameterSync.h"

#include "core/common/Trace.h"
#include "core/config/TParameterView.h"
#include "core/session/TAdapterSession.h"
#include "gui/base/Application.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <array>
#include <chrono>
#include <thread>

namespace {

// The requests as the adapter takes them, to the session of the job that runs; the exchange
// does the waiting.
class TWindowSender final : public TParameterSender {
public:
    TAdapterSession* session = nullptr;

    void Get(std::uint16_t id) override {
        if (session)
            session->Frames().ParameterGet(id);
    }
    void SetByte(std::uint16_t id, std::uint8_t value) override {
        if (session)
            session->Frames().ParameterSetByte(id, value);
    }
    void SetWord(std::uint16_t id, std::uint16_t value) override {
        if (session)
            session->Frames().ParameterSetWord(id, value);
    }
    void SetText(std::uint16_t id, const std::uint8_t* bytes, std::uint8_t count) override {
        if (session)
            session->Frames().ParameterSetText(id, bytes, count);
    }
};

// The exchange, the event loop's timer that drives it, and what the configuration's jobs share.
struct TExchangeDriver {
    TExchangeDriver() {
        exchange.stopping = [this] { return ApplicationTerminating() || transferAborted; };
    }
    TWindowSender sender;
    TConfigExchange exchange{sender};
    QPointer<QTimer> timer;
    bool checkPosted = false;
    // Set when the adapter went away during a job; cleared by the next one.
    bool transferAborted = false;
};

TExchangeDriver& Driver() {
    static TExchangeDriver driver;
    return driver;
}

void Apply(TExchangeTimer next);

QTimer* Timer() {
    TExchangeDriver& driver = Driver();
    if (!driver.timer) {
        driver.timer = new QTimer(QCoreApplication::instance());
        driver.timer->setSingleShot(true);
        driver.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(driver.timer, &QTimer::timeout, [] { Apply(Driver().exchange.OnTimer()); });
        // The event loop ends with the program: what a running job has left to send goes out
        // now, without waiting for answers (a read stops; a write does not stop half-way).
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, FinishConfigJobNow);
    }
    return driver.timer;
}

void Apply(TExchangeTimer next) {
    switch (next.what) {
    case TExchangeTimer::What::Keep:
        break;
    case TExchangeTimer::What::Arm:
        Timer()->start(static_cast<int>(next.delayMs));
        break;
    case TExchangeTimer::What::Stop:
        if (QTimer* timer = Driver().timer)
            timer->stop();
        break;
    }
}

bool StopWaiting() {
    return ApplicationTerminating() || Driver().transferAborted;
}

// The windows that show parameters, in the order they are created.
std::array<TParameterView*, 3> Views() {
    return {Form1(), FRS232Settings(), FATSettings()};
}

// What goes out for id: the master-mode target's fields from the record, everything else from
// the window that shows it.
std::optional<TParameterValue> ValueToSend(std::uint16_t id) {
    const TAdapterSession* session = Driver().sender.session;
    if (!session)
        return std::nullopt;
    const TMasterModeDetails& target = session->MasterModeTarget();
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

// A job that cannot start now (another one runs) ends before it began.
bool BeginJob(TAdapterSession& session, TConfigExchange::Completion& done) {
    if (BeginConfigJob(session))
        return true;
    if (done)
        done(false);
    return false;
}

} // namespace

TConfigExchange& ConfigExchange() {
    return Driver().exchange;
}

bool BeginConfigJob(TAdapterSession& session) {
    if (!Driver().exchange.Begin())
        return false;
    Driver().sender.session = &session;
    return true;
}

void StartConfigJob(TConfigExchange::Completion done) {
    Driver().transferAborted = false;
    Apply(Driver().exchange.Start(std::move(done)));
}

void CheckConfigExchange() {
    TExchangeDriver& driver = Driver();
    if (driver.checkPosted)
        return;
    driver.checkPosted = true;
    // Behind the events already queued, as a wait in the event loop would have ended.
    QMetaObject::invokeMethod(
        Timer(),
        [] {
            Driver().checkPosted = false;
            Apply(Driver().exchange.Check());
        },
        Qt::QueuedConnection);
}

void FinishConfigJobNow() {
    if (QTimer* timer = Driver().timer)
        timer->stop();
    Driver().exchange.FinishWithoutWaiting(
        [](unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); });
}

void DropConfigJob() {
    if (QTimer* timer = Driver().timer)
        timer->stop();
    Driver().exchange.Drop();
}

bool ConfigTransferRunning() {
    return Driver().exchange.Running();
}

int PendingParameterAnswers() {
    return Driver().exchange.Pending();
}

void ParameterAnswerArrived() {
    Driver().exchange.Answered();
    CheckConfigExchange();
}

void RequestParameterAgain(TAdapterSession& session, std::uint16_t id) {
    if (Driver().transferAborted)
        return;
    // The local address comes with its own message; its answer is not waited for.
    if (ParameterAnswerCounted(id))
        Apply(Driver().exchange.Expect());
    session.Frames().ParameterGet(id);
}

void AbortConfigTransfer() {
    TExchangeDriver& driver = Driver();
    // Only a running transfer is ended; a wait outside one ends with the answers written off.
    if (driver.exchange.Running())
        driver.transferAborted = true;
    if (QTimer* timer = driver.timer)
        timer->stop();
    driver.exchange.Abort();
}

void ReadAllParameters(TAdapterSession& session, TConfigExchange::Completion done) {
    if (!BeginJob(session, done))
        return;
    ConfigExchange().WalkReads(GeneralReadOrder());
    ConfigExchange().WalkReads(SerialReadOrder());
    StartConfigJob(std::move(done));
}

void ReadSerialParameters(TAdapterSession& session, TConfigExchange::Completion done) {
    if (!BeginJob(session, done))
        return;
    ConfigExchange().WalkReads(SerialReadOrder());
    StartConfigJob(std::move(done));
}

void WriteAllParameters(TAdapterSession& session, TConfigExchange::Completion done) {
    if (!Form1()) {
        if (done)
            done(false);
        return;
    }
    if (!BeginJob(session, done))
        return;
    ConfigExchange().WalkWrites(GeneralWriteOrder(), ValueToSend);
    ConfigExchange().Then([](TConfigExchange& exchange) {
        if (StopWaiting())
            return;
        exchange.Pause(kSerialWritePauseMs);
        if (FRS232Settings())
            exchange.WalkWrites(SerialWriteOrder(), ValueToSend);
    });
    StartConfigJob(std::move(done));
}

void WriteSerialParameters(TAdapterSession& session, TConfigExchange::Completion done) {
    if (!FRS232Settings()) {
        if (done)
            done(false);
        return;
    }
    if (!BeginJob(session, done))
        return;
    ConfigExchange().WalkWrites(SerialWriteOrder(), ValueToSend);
    StartConfigJob(std::move(done));
}

void OnParameterSetConfirm(TAdapterSession& session, const std::uint8_t* payload, std::size_t length) {
    const TParameterReply reply = DecodeParameterReply(payload, length);
    // A refused value: show what the adapter really holds, or mark it unsupported.
    if (SetConfirmNeedsReread(reply))
        RequestParameterAgain(session, reply.id);
}

void MarkParameterUnsupported(std::uint16_t id) {
    for (TParameterView* view : Views())
        if (view)
            view->MarkParameterUnsupported(id);
}

void OnParameterAnswer(TMasterModeDetails& target, const std::uint8_t* payload, std::size_t length) {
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
        target.SetAddress(*address);
    } else if (reply.id == REMOTE_SCN) {
        target.serverChannel = static_cast<std::uint8_t>(reply.value & 0xFF);
        return;
    }
    for (TParameterView* view : Views())
        if (view)
            view->ShowParameter(reply);
}
