// Prints how the environment page holds up under load against the simulated adapter:
// 1. 1000 devices answering one inquiry, then their names, at the pace of a 115200 baud line:
//    how long it takes, whether every node appears, and the longest pause of the event loop
//    meanwhile (a 1 ms heartbeat timer measures the gaps).
// 2. 100 searches over a population that keeps changing (every device is in range for two
//    searches, then leaves): the devices held and the program's memory along the way. The
//    simulator runs as a process of its own here, so that its log is not counted.
// 3. The processor time the program uses while a service query waits 5 s for an SDP answer that
//    does not come: the wait sleeps until the dialog wakes it.
#include "bench/BenchSupport.h"
#include "sim/TSimAdapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

int Flood() {
    constexpr int kDevices = 1000;
    TSimScenario scenario = TSimScenario::Default();
    scenario.floodDevices = kDevices;
    scenario.paceOutput = true;
    TSimAdapter sim(scenario);
    if (!sim.Start()) {
        std::fprintf(stderr, "environment-load: the simulator did not start\n");
        return 1;
    }
    TProgramOnPort p(QString::fromStdString(sim.PortName()));
    THeartbeat heartbeat;
    if (!WaitUntil([&] { return p.form->StartupDone(); }, 20000))
        return 1;
    heartbeat.Start();
    QElapsedTimer elapsed;
    elapsed.start();
    const bool done = WaitUntil([&] { return p.Ready(); }, 180000);
    const double seconds = elapsed.elapsed() / 1000.0;
    const int expected = kDevices + static_cast<int>(scenario.devices.size());
    std::printf("flood  %d devices and their names: %.2f s, %d of %d nodes shown, longest event-loop pause "
                "%.1f ms%s\n",
                kDevices, seconds, p.tree->topLevelItemCount(), expected, heartbeat.LongestMs(),
                done ? "" : " (did not finish)");
    return done && p.tree->topLevelItemCount() == expected ? 0 : 1;
}

int ChangingPopulation() {
    constexpr int kSearches = 100;
    constexpr int kNewPerSearch = 6;
    QStringList arguments{"--type", "2", "--no-devices"};
    // Device i is in range for searches s and s + 1 (s counted from 1), then never again.
    for (int i = 0; i < (kSearches + 1) * kNewPerSearch; ++i) {
        const int first = i / kNewPerSearch + 1;
        arguments << "--device"
                  << QString("22-33-44-55-%1-%2,class=0x5A020C,in=%3+%4,name=Gerät %5")
                         .arg(i >> 8, 2, 16, QChar('0'))
                         .arg(i & 0xFF, 2, 16, QChar('0'))
                         .arg(first)
                         .arg(first + 1)
                         .arg(i);
    }
    QProcess sim;
    const QString port = StartSimulatorProcess(sim, TESSARLINK_SIM_PROGRAM, arguments);
    if (port.isEmpty()) {
        std::fprintf(stderr, "environment-load: the simulator did not start\n");
        return 1;
    }
    int result = 0;
    {
        TProgramOnPort p(port);
        if (!WaitUntil([&] { return p.Ready(); }, 30000))
            return 1;
        const long startKiB = ResidentKiB();
        std::printf("churn  after search   1: %3zu devices held, %6ld KiB resident\n",
                    p.form->Environment().Devices().DeviceCount(), startKiB);
        for (int search = 2; search <= kSearches && result == 0; ++search) {
            p.search->click();
            if (!WaitUntil([&] { return p.Ready(); }, 30000)) {
                std::printf("churn  search %d did not finish\n", search);
                result = 1;
            } else if (search % 25 == 0) {
                std::printf("churn  after search %3d: %3zu devices held, %6ld KiB resident (%+ld KiB)\n",
                            search, p.form->Environment().Devices().DeviceCount(), ResidentKiB(),
                            ResidentKiB() - startKiB);
            }
        }
    }
    StopSimulatorProcess(sim);
    return result;
}

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

int QueryWait() {
    // One device whose SDP server never answers: the query waits for its 20 s time-out.
    TSimScenario scenario = TSimScenario::Default();
    scenario.devices.resize(1);
    scenario.devices[0].sdpFault = TSimSdpFault::NoAnswer;
    TSimAdapter sim(scenario);
    if (!sim.Start())
        return 1;
    TProgramOnPort p(QString::fromStdString(sim.PortName()));
    // The name sequence asks the device's services by itself and waits inside the frame that
    // started it; the measurement runs from timers inside that wait. Closing the dialog ends it.
    double started = -1;
    double used = -1;
    bool busy = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!sim.WaitForFrame(TL_L2CAP_DATA, std::chrono::milliseconds(0)))
            return;
        watch.stop();
        started = ProcessSeconds();
        QTimer::singleShot(5000, [&] {
            used = ProcessSeconds() - started;
            busy = p.sdp->IsBusy();
            p.sdp->close();
        });
    });
    watch.start();
    if (!WaitUntil([&] { return used >= 0; }, 60000))
        return 1;
    std::printf("wait   a service query waiting 5 s for an SDP answer: %.3f s of processor time%s\n", used,
                busy ? "" : " (the query had ended early)");
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir settings;
    PrepareApplication(settings);

    // The first two measure the device list and its page: no service queries.
    SetAutoQueries(false);
    const int flood = Flood();
    const int churn = ChangingPopulation();
    SetAutoQueries(true);
    const int wait = QueryWait();
    return flood || churn || wait;
}
