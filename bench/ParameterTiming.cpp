// Prints how long a full parameter read (22 requests) and a full write (20 requests) take
// against the simulated adapter sending at the pace of a 115200 baud line, and the ratio of
// each, less its prescribed pause, to the line time of every byte exchanged.
#include "core/session/TAdapterSession.h"
#include "gui/base/Application.h"
#include "gui/base/MessageBox.h"
#include "gui/config/TFATSettings.h"
#include "gui/config/TFRS232Settings.h"
#include "gui/main/TForm1.h"
#include "sim/TSimAdapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace {

constexpr double kByteMicros = 86.8; // 10 bits at 115200 baud

std::size_t BytesSince(const TSimAdapter& sim, std::size_t from) {
    const auto log = sim.Log();
    std::size_t bytes = 0;
    for (std::size_t i = from; i < log.size(); ++i)
        if (log[i].kind == TSimLogEntry::Kind::Frame)
            bytes += 4 + log[i].payload.size();
    return bytes;
}

void Report(const char* what, std::size_t requests, double elapsedMs, double pauseMs, std::size_t bytes) {
    const double lineMs = bytes * kByteMicros / 1000.0;
    std::printf("%-6s %2zu requests: %7.1f ms (pause %3.0f ms), %5zu bytes on the line = %6.1f ms line time, "
                "ratio %.2f\n",
                what, requests, elapsedMs, pauseMs, bytes, lineMs, (elapsedMs - pauseMs) / lineMs);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    WatchApplicationQuit();
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return MbResult::Ok; });

    TSimScenario scenario = TSimScenario::Default();
    scenario.paceOutput = true;
    TSimAdapter sim(scenario);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "param-timing: %s\n", error.c_str());
        return 1;
    }
    // The windows the parameter exchange uses, without the service dialogs: no service query
    // runs while the device search passes. The session outlives them.
    TAdapterSession session;
    TConfigSync sync(session);
    TForm1 form(sync);
    TFRS232Settings rs232(sync, &form);
    TFATSettings at(sync, &form);
    form.SetCommandLine({"tessarlink-config", QString::fromStdString(sim.PortName())});
    form.show();
    // Connected, and the read the identity starts is done.
    if (!WaitUntil(
            [&] {
                return form.LinkState() == 1 && sim.ParameterRequests().size() >= 22 &&
                       sync.PendingAnswers() == 0 && !sync.TransferRunning();
            },
            30000)) {
        std::fprintf(stderr, "param-timing: the program did not connect and read\n");
        return 1;
    }
    WaitUntil([] { return false; }, 1500); // let the device search pass

    QElapsedTimer timer;
    std::size_t from = sim.Log().size();
    timer.start();
    bool done = false;
    sync.ReadAllParameters([&done](bool) { done = true; });
    WaitUntil([&done] { return done; }, 30000);
    Report("read", 22, timer.nsecsElapsed() / 1e6, 100, BytesSince(sim, from));

    from = sim.Log().size();
    timer.start();
    done = false;
    sync.WriteAllParameters([&done](bool) { done = true; });
    WaitUntil([&done] { return done; }, 30000);
    Report("write", 20, timer.nsecsElapsed() / 1e6, 50, BytesSince(sim, from));
    SetMessageBoxAnswerer({});
    return 0;
}
