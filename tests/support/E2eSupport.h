#ifndef TESSARLINK_TESTS_SUPPORT_E2ESUPPORT_H
#define TESSARLINK_TESTS_SUPPORT_E2ESUPPORT_H

#include "core/wire/TlFrames.h"
#include "gui/base/Application.h"
#include "gui/base/MessageBox.h"
#include "gui/config/TConfigSync.h"
#include "link/SerialPort.h"
#include "sim/TSimAdapter.h"
#include "sim/TSimWire.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/SettingsSandbox.h"

#include <QString>
#include <QtTest>

#include <fstream>
#include <map>
#include <string>
#include <vector>

// Maps port names ("COM1") to devices for one test.
class TPortMap {
public:
    TPortMap() {
        SetPortPathMapper([this](const std::string& name) {
            if (name.rfind("/dev/", 0) == 0)
                return std::string(); // device paths stay as they are
            const auto it = map.find(name);
            return it != map.end() ? it->second : std::string("/dev/tessarlink-test-no-such-port");
        });
    }
    ~TPortMap() { SetPortPathMapper({}); }
    std::map<std::string, std::string> map;
};

inline std::vector<std::uint16_t> FrameTypes(const std::vector<TSimLogEntry>& log) {
    std::vector<std::uint16_t> types;
    for (const TSimLogEntry& entry : log)
        types.push_back(entry.type);
    return types;
}

inline bool SawRawBytesToAdapter(const TSimAdapter& sim) {
    for (const TSimLogEntry& entry : sim.Log())
        if (entry.kind == TSimLogEntry::Kind::Raw && entry.direction == TSimLogEntry::Direction::ToAdapter)
            return true;
    return false;
}

// No read or write of the configuration runs and no answer is outstanding.
inline bool ConfigExchangeIdle(const TConfigSync& sync) {
    return !sync.TransferRunning() && sync.PendingAnswers() == 0;
}

// With TESSARLINK_E2E_FRAME_LOG=<folder>, writes what the program sent to the adapter into
// <folder>/<name>.log, one line an entry, without times and with secrets masked: two runs of a
// test, before and after a change, can then be compared line by line.
inline void KeepFrameLog(const TSimAdapter& sim, const char* name) {
    const QString folder = qEnvironmentVariable("TESSARLINK_E2E_FRAME_LOG");
    if (folder.isEmpty())
        return;
    std::ofstream out((folder + "/" + name + ".log").toStdString());
    for (const TSimLogEntry& entry : sim.Log()) {
        if (entry.direction != TSimLogEntry::Direction::ToAdapter)
            continue;
        const bool raw = entry.kind == TSimLogEntry::Kind::Raw;
        out << (raw ? std::string("raw") : std::to_string(entry.type)) << ' '
            << MaskSecrets(raw ? 0 : entry.type, entry.payload) << '\n';
    }
}

#endif
