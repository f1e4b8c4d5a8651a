// Prints how long the program's event loop stands still while it finds the adapter, against the
// simulated adapter sending at the pace of a 115200 baud line (a 1 ms heartbeat timer on the GUI
// thread measures the gaps):
// 1. return: the program runs on the adapter it found on COM1, a USB adapter whose port keeps its
//    name; the adapter is pulled out and, once the program says so, plugged in again. Measured
//    from the unplug until the configuration has been read again after the return.
// 2. start-up: the program searches COM1 and COM2 and finds the adapter on COM2, with COM1
//    missing and with a silent device on COM1. Measured from the windows built and shown (the
//    search starts with the event loop's first turn) until the configuration has been read.
// Figures, not verdicts: a run that does not finish says so, and the program ends with 0.
#include "bench/BenchSupport.h"

#include "core/config/ParameterTable.h"
#include "link/SerialPort.h"
#include "sim/TSimAdapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kTimeoutMs = 60000;

// Port names ("COM1") to devices for one run; a name not mapped is a port that does not exist.
class TPorts {
public:
    TPorts() {
        SetPortPathMapper([this](const std::string& name) {
            if (name.rfind("/dev/", 0) == 0)
                return std::string();
            const auto it = map.find(name);
            return it != map.end() ? it->second : std::string("/dev/tessarlink-bench-no-such-port");
        });
    }
    ~TPorts() { SetPortPathMapper({}); }
    TPorts(const TPorts&) = delete;
    TPorts& operator=(const TPorts&) = delete;
    std::map<std::string, std::string> map;
};

TSimScenario Paced() {
    TSimScenario scenario = TSimScenario::Default();
    scenario.paceOutput = true;
    return scenario;
}

// The program as the program entry builds it, searching COM1 and COM2 itself. Each run has a
// session of its own; what an earlier run left behind outside it is reset. The search starts
// from the event loop.
struct TSearchingProgram {
    TSearchingProgram() {
        ResetApplicationTerminating();
        program = std::make_unique<TProgram>();
        form = &program->MainWindow();
        form->SetCommandLine({"tessarlink-config"});
        form->show();
    }
    std::unique_ptr<TProgram> program;
    TForm1* form = nullptr;
};

std::size_t ParameterGets(const TSimAdapter& sim) {
    std::size_t gets = 0;
    for (const TSimParameterRequest& request : sim.ParameterRequests())
        gets += request.set ? 0 : 1;
    return gets;
}

// The configuration has been read: connected, and every request of a whole read since `from`
// gets has reached the adapter and been answered.
bool ConfigurationRead(const TForm1& form, const TSimAdapter& sim, std::size_t from) {
    static const std::size_t kWholeRead = GeneralReadOrder().size() + SerialReadOrder().size();
    return form.LinkState() == 1 && !form.LinkLost() && !form.ConfigSync().TransferRunning() &&
           form.ConfigSync().PendingAnswers() == 0 && ParameterGets(sim) >= from + kWholeRead;
}

void Return() {
    QTemporaryDir folder;
    TSimScenario scenario = Paced();
    scenario.portLink = folder.filePath("ttyUSB0").toStdString();
    TSimAdapter sim(scenario);
    std::string error;
    if (!folder.isValid() || !sim.Start(&error)) {
        std::printf("return    did not complete: the simulator did not start (%s)\n", error.c_str());
        return;
    }
    TPorts ports;
    ports.map["COM1"] = scenario.portLink;
    TSearchingProgram p;
    // Found, the configuration read, and the first device search with its names over.
    const auto* search = p.form->findChild<QPushButton*>("BSearchDevices");
    if (!WaitUntil(
            [&] {
                return p.form->StartupDone() && ConfigurationRead(*p.form, sim, 0) &&
                       p.form->StatusText(0) == Str(10002) && search->isEnabled();
            },
            kTimeoutMs)) {
        std::printf("return    did not complete: the program did not find the adapter\n");
        return;
    }

    std::size_t from = 0;
    bool replugged = false;
    THeartbeat heartbeat([&] { return replugged && ConfigurationRead(*p.form, sim, from); });
    heartbeat.Start();
    sim.Unplug();
    const bool lost = WaitUntil([&] { return p.form->LinkLost(); }, kTimeoutMs);
    const double lostS = heartbeat.NowS();
    from = ParameterGets(sim);
    if (!lost || !sim.Replug(&error)) {
        std::printf("return    did not complete: %s\n", lost ? error.c_str() : "the loss was not noticed");
        return;
    }
    replugged = true;
    const double repluggedS = heartbeat.NowS();
    const bool read = WaitUntil([&] { return heartbeat.Met(); }, kTimeoutMs);
    heartbeat.Stop();
    if (!read) {
        std::printf("return    did not complete: the configuration was not read after the return\n");
        return;
    }
    std::printf(
        "return    unplug to configuration read %.2f s (loss noticed after %.2f s, plugged in again at "
        "once, read %.2f s after that), longest event-loop pause %.1f ms, ending %.2f s after the unplug\n",
        heartbeat.MetS(), lostS, heartbeat.MetS() - repluggedS, heartbeat.LongestMs(),
        heartbeat.LongestEndS());
}

void StartUp(bool silentCom1) {
    const char* const what =
        silentCom1 ? "start-up  COM1 silent, adapter on COM2" : "start-up  COM1 missing, adapter on COM2";
    TSimScenario silent = TSimScenario::Default();
    silent.fault = TSimFault::Silence;
    TSimAdapter com1(silent);
    TSimAdapter sim(Paced());
    if ((silentCom1 && !com1.Start()) || !sim.Start()) {
        std::printf("%s: did not complete: the simulator did not start\n", what);
        return;
    }
    TPorts ports;
    if (silentCom1)
        ports.map["COM1"] = com1.PortName();
    ports.map["COM2"] = sim.PortName();

    TSearchingProgram p;
    THeartbeat heartbeat([&] { return p.form->StartupDone() && ConfigurationRead(*p.form, sim, 0); });
    heartbeat.Start();
    const bool read = WaitUntil([&] { return heartbeat.Met(); }, kTimeoutMs);
    heartbeat.Stop();
    if (!read) {
        std::printf("%s: did not complete\n", what);
        return;
    }
    std::printf("%s: start to configuration read %.2f s, longest event-loop pause %.1f ms, ending %.2f s "
                "after the start\n",
                what, heartbeat.MetS(), heartbeat.LongestMs(), heartbeat.LongestEndS());
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTemporaryDir settings;
    PrepareApplication(settings);
    // Service queries of the devices found are not what is measured here.
    SetAutoQueries(false);
    Return();
    StartUp(false);
    StartUp(true);
    std::fflush(stdout);
    return 0;
}
