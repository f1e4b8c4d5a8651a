// Prints whether the program's memory stays flat over many device searches: the main window and
// the environment page against the simulated adapter (a process of its own, so that its log is
// not counted) through --cycles N searches (10,000 unless told) over a population that keeps
// changing:
// - passers-by: a new device comes into range with every search and stays for two, then leaves
//   for good; most have names (some long), some fail every name request, some offer more
//   services than a serial port;
// - regulars: four devices that come and go on rhythms of their own, long enough away for some
//   to be aged out of the list and found again; one changes its class half-way;
// - every 50th search asks the devices in the list for their services.
// It prints the resident memory and the heap in use after the first search, along the way and at
// the end, and the searches per second. Figures only: it fails only when a search does not
// finish.
//
// The simulator answers an inquiry after 10 ms instead of the adapter's 100 ms (what is measured
// is the program's memory, not the radio's pace); one HCI Inquiry Result event holds all the
// devices here, so a search costs about 15 ms of waiting for the adapter.
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultCycles = 10'000;
constexpr int kRegulars = 4;
constexpr int kServiceEvery = 50;

QString Address(int prefix, int index) {
    return QString("22-33-%1-%2-%3-%4")
        .arg(prefix, 2, 16, QChar('0'))
        .arg((index >> 16) & 0xFF, 2, 16, QChar('0'))
        .arg((index >> 8) & 0xFF, 2, 16, QChar('0'))
        .arg(index & 0xFF, 2, 16, QChar('0'))
        .toUpper();
}

// The simulator's options for a run whose searches are inquiries 1 (the one at start-up) to
// cycles + 1.
QStringList Population(int cycles) {
    const int inquiries = cycles + 1;
    QStringList arguments{
        "--type",          "2", "--no-devices", "--hci-inquiry", "--responses-per-event", "18",
        "--inquiry-delay", "10"};
    static const char* const kClasses[] = {"0x5A020C", "0x120104", "0x040680", "0x240404"};
    for (int i = 0; i < inquiries; ++i) {
        const QString address = Address(0x01, i);
        QString device = QString("%1,class=%2,in=%3+%4").arg(address, kClasses[i % 4]).arg(i + 1).arg(i + 2);
        if (i % 7 == 6)
            device += ",name-fail";
        else if (i % 10 == 3)
            device += ",name-bytes=200,name=Langer Name ";
        else
            device += QString(",name=Gerät %1").arg(i);
        arguments << "--device" << device;
        if (i % 5 == 2)
            arguments << "--services" << address + ",serial=2,obex-push=4,hcrp,dun=5";
    }
    // Regular r is in range for 2 + r searches, then away for as long.
    for (int r = 0; r < kRegulars; ++r) {
        const int period = 2 + r;
        QString in;
        for (int inquiry = 1; inquiry <= inquiries; ++inquiry) {
            if ((inquiry - 1) / period % 2 == 0)
                in += (in.isEmpty() ? "" : "+") + QString::number(inquiry);
        }
        QString device = QString("%1,class=%2,in=%3").arg(Address(0x02, r), kClasses[r], in);
        if (r == 1)
            device += QString(",new-class=0x200404@%1").arg(inquiries / 2);
        device += QString(",name=Stammgast %1").arg(r);
        arguments << "--device" << device;
    }
    return arguments;
}

int ParseCycles(int argc, char* argv[]) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0) {
            const int cycles = std::atoi(argv[i + 1]);
            return cycles > 0 ? cycles : -1;
        }
    }
    return kDefaultCycles;
}

struct TMemory {
    long resident = 0;
    long heap = 0;
};

TMemory Memory() {
    return {ResidentKiB(), HeapInUseKiB()};
}

void PrintMemory(TForm1& form, const char* when, int searches, const TMemory& start, double seconds) {
    const TMemory now = Memory();
    std::printf(
        "soak   %-5s %5d searches: %2zu devices held, %6ld KiB resident (%+5ld), heap in use %6ld KiB "
        "(%+5ld), %.1f searches/s\n",
        when, searches, form.Environment().Devices().DeviceCount(), now.resident,
        now.resident - start.resident, now.heap, now.heap - start.heap,
        seconds > 0 ? searches / seconds : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int cycles = ParseCycles(argc, argv);
    if (cycles < 0) {
        std::fprintf(stderr, "usage: inquiry-soak [--cycles N]\n");
        return 2;
    }
    QTemporaryDir settings;
    PrepareApplication(settings);
    SetAutoQueries(false);

    QProcess sim;
    const QString port = StartSimulatorProcess(sim, TESSARLINK_SIM_PROGRAM, Population(cycles));
    if (port.isEmpty()) {
        std::fprintf(stderr, "inquiry-soak: the simulator did not start\n");
        return 1;
    }
    int result = 0;
    {
        TProgramOnPort p(port);
        auto* autoQueries = p.form->findChild<QCheckBox*>("CBAutoSDP");
        if (!WaitUntil([&] { return p.Ready(); }, 30000)) {
            std::fprintf(stderr, "inquiry-soak: the program did not connect\n");
            StopSimulatorProcess(sim);
            return 1;
        }
        // The first search ran at start-up: the memory from then on is the program's steady
        // state, and inquiry n + 1 answers search n.
        const TMemory start = Memory();
        QElapsedTimer elapsed;
        elapsed.start();
        PrintMemory(*p.form, "start", 0, start, 0);
        const int step = std::max(1, cycles / 5);
        for (int search = 1; search <= cycles; ++search) {
            autoQueries->setChecked(search % kServiceEvery == 0);
            p.search->click();
            if (!WaitUntil([&] { return p.Ready(); }, 30000)) {
                std::printf("soak   search %d did not finish\n", search);
                result = 1;
                break;
            }
            if (search == 100 || search % step == 0)
                PrintMemory(*p.form, search == cycles ? "end" : "after", search, start,
                            elapsed.elapsed() / 1000.0);
        }
    }
    StopSimulatorProcess(sim);
    return result;
}
