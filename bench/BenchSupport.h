#ifndef TESSARLINK_BENCH_BENCHSUPPORT_H
#define TESSARLINK_BENCH_BENCHSUPPORT_H

// What the benchmarks that run the program's windows share: the application set up without a
// user to answer, the windows on one port, waits, the simulator as a process of its own and the
// resident memory.

#include "gui/base/Application.h"
#include "gui/base/MessageBox.h"
#include "gui/base/Strings.h"
#include "gui/environment/TEnvironment.h"
#include "gui/main/TForm1.h"
#include "gui/main/TProgram.h"
#include "gui/services/TFSDP.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>

// Settings go to a folder of their own, never into the user's; every message box and modal
// dialog is answered at once.
inline void PrepareApplication(const QTemporaryDir& settings) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    SetApplicationNames();
    WatchApplicationQuit();
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return MbResult::Ok; });
    SetModalAnswerer([](QDialog&) { return 0; });
}

// Whether the name sequence asks every device for its services (the main window's check box,
// read from the program settings when the program starts).
inline void SetAutoQueries(bool on) {
    QSettings("Tavrix", "Kalvora").setValue("MainWin/AutoSDP", on ? "1" : "0");
}

// Sleeps between events instead of spinning, so that the wait takes no processor time from the
// simulator or the program; a short timer makes sure the condition is looked at often.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(2);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Heap memory this process has in use in KiB: unlike the resident memory, not blurred by pages
// the allocator keeps after a free.
inline long HeapInUseKiB() {
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

// Resident memory of this process in KiB.
inline long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Measures the longest gap between two ticks of a 1 ms timer while it runs, and when that gap
// ended. A probe, if given, runs on every tick, so that the moment a condition first holds is
// seen from inside the program's own nested waits too.
class THeartbeat {
public:
    explicit THeartbeat(std::function<bool()> probe = {}) : probe_(std::move(probe)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        clock_.start();
        lastNs_ = 0;
        longestNs_ = 0;
        longestEndNs_ = 0;
        metNs_ = -1;
        timer_.start(1);
    }
    void Stop() { timer_.stop(); }
    // Also looked at by the caller's wait, in case no tick came after the condition began to hold.
    bool Met() {
        Tick();
        return metNs_ >= 0;
    }
    double LongestMs() const { return longestNs_ / 1e6; }
    double LongestEndS() const { return longestEndNs_ / 1e9; }
    double MetS() const { return metNs_ / 1e9; }
    double NowS() const { return clock_.nsecsElapsed() / 1e9; }

private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        if (now - lastNs_ > longestNs_) {
            longestNs_ = now - lastNs_;
            longestEndNs_ = now;
        }
        lastNs_ = now;
        if (metNs_ < 0 && probe_ && probe_())
            metNs_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    std::function<bool()> probe_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestEndNs_ = 0;
    qint64 metNs_ = -1;
};

// The program, with a session of its own, on one simulated adapter.
struct TProgramOnPort {
    explicit TProgramOnPort(const QString& port) {
        ResetApplicationTerminating();
        program = std::make_unique<TProgram>();
        form = &program->MainWindow();
        sdp = &program->ServiceDiscovery();
        form->SetCommandLine({"tessarlink-config", port});
        form->show();
        tree = form->findChild<QTreeWidget*>("TVDevices");
        search = form->findChild<QPushButton*>("BSearchDevices");
    }
    // Connected, and the last search with its names (and services) is over.
    bool Ready() const {
        return form->StartupDone() && form->StatusText(0) == Str(10002) && search->isEnabled();
    }

    std::unique_ptr<TProgram> program;
    TForm1* form = nullptr;
    TFSDP* sdp = nullptr;
    QTreeWidget* tree = nullptr;
    QPushButton* search = nullptr;
};

// Starts the simulator program with these options and returns the port it says it serves;
// empty when it does not start. A process of its own, so that its log is not counted.
inline QString StartSimulatorProcess(QProcess& sim, const QString& program, const QStringList& arguments) {
    const QString prefix = "Simulated adapter on ";
    sim.start(program, arguments);
    QString port;
    WaitUntil(
        [&] {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            if (line.startsWith(prefix))
                port = line.mid(prefix.size());
            return !port.isEmpty() || sim.state() == QProcess::NotRunning;
        },
        10000);
    return port;
}

inline void StopSimulatorProcess(QProcess& sim) {
    sim.terminate();
    sim.waitForFinished(5000);
}

#endif
