// Prints how the environment page holds up under load against the simulated adapter:
// 1. 1000 devices answering one inquiry, then their names, at the pace of a 115200 baud line:
//    how long it takes, whether every node appears, and the longest pause of the event loop
//    meanwhile (a 1 ms heartbeat timer measures the gaps).
// 2. 100 searches over a population that keeps changing (every device is in range for two
//    searches, then leaves): the devices held and the program's memory along the way. The
//    simulator runs as a process of its own here, so that its log is not counted.
#include "config/TFATSettings.h"
#include "config/TFRS232Settings.h"
#include "config/TForm1.h"
#include "environment/TEnvironment.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/Strings.h"
#include "sim/TSimAdapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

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

// Resident memory of this process in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Measures the longest gap between two ticks of a 1 ms timer while it runs.
class THeartbeat {
public:
    THeartbeat() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longestNs_ = std::max(longestNs_, now - lastNs_);
            lastNs_ = now;
        });
    }
    void Start() {
        clock_.start();
        lastNs_ = 0;
        longestNs_ = 0;
        timer_.start(1);
    }
    double LongestMs() const { return longestNs_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
};

// The program's windows on one simulated adapter.
struct TProgram {
    explicit TProgram(const QString& port) {
        ResetApplicationTerminating();
        form = std::make_unique<TForm1>();
        new TFRS232Settings(form.get());
        new TFATSettings(form.get());
        form->SetCommandLine({"tessarlink-config", port});
        form->show();
        tree = form->findChild<QTreeWidget*>("TVDevices");
        search = form->findChild<QPushButton*>("BSearchDevices");
    }
    bool Ready() const {
        return form->StartupDone() && form->StatusText(0) == Str(10002) && search->isEnabled();
    }

    std::unique_ptr<TForm1> form;
    QTreeWidget* tree = nullptr;
    QPushButton* search = nullptr;
};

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
    TProgram p(QString::fromStdString(sim.PortName()));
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
    sim.start(TESSARLINK_SIM_PROGRAM, arguments);
    QString port;
    if (!WaitUntil(
            [&] {
                const QString line = QString::fromUtf8(sim.readLine()).trimmed();
                if (line.startsWith("Simulated adapter on "))
                    port = line.mid(QString("Simulated adapter on ").size());
                return !port.isEmpty() || sim.state() == QProcess::NotRunning;
            },
            10000) ||
        port.isEmpty()) {
        std::fprintf(stderr, "environment-load: the simulator did not start\n");
        return 1;
    }
    int result = 0;
    {
        TProgram p(port);
        if (!WaitUntil([&] { return p.Ready(); }, 30000))
            return 1;
        const long startKiB = ResidentKiB();
        std::printf("churn  after search   1: %3zu devices held, %6ld KiB resident\n",
                    Environment()->Devices().DeviceCount(), startKiB);
        for (int search = 2; search <= kSearches && result == 0; ++search) {
            p.search->click();
            if (!WaitUntil([&] { return p.Ready(); }, 30000)) {
                std::printf("churn  search %d did not finish\n", search);
                result = 1;
            } else if (search % 25 == 0) {
                std::printf("churn  after search %3d: %3zu devices held, %6ld KiB resident (%+ld KiB)\n",
                            search, Environment()->Devices().DeviceCount(), ResidentKiB(),
                            ResidentKiB() - startKiB);
            }
        }
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Settings go to a folder of their own, never into the user's.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    SetApplicationNames();
    InstallGuiLinkHooks();
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return MbResult::Ok; });
    SetModalAnswerer([](QDialog&) { return 0; });

    const int flood = Flood();
    const int churn = ChangingPopulation();
    return flood || churn;
}
