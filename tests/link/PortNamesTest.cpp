// Port names, the list of serial ports, and why an open failed.

#include "tests/support/LinkTestSupport.h"

#include "link/HigherPorts.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace linktest;

TEST(PortNames, DevicePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"com7", "/dev/ttyS6"},
        {"COM12", "/dev/ttyS11"},
        {"\\\\.\\COM12", "/dev/ttyS11"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/rfcomm0", "/dev/rfcomm0"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COMx", "COMx"},
        {"COM1x", "COM1x"},
        {"COM99999999999999999999", "COM99999999999999999999"},
        {"", ""},
    };
    // Streaming the name into the failure message shows which input broke.
    for (const auto& [name, path] : cases)
        EXPECT_EQ(PortDevicePath(name), path) << name;
}

TEST(PortNames, TestsCanMapNames) {
    // The mapper is asked before the built-in rule. An empty answer means it has nothing to say,
    // so COM2 still falls back to /dev/ttyS1.
    SetPortPathMapper(
        [](const std::string& name) { return name == "COM1" ? std::string("/dev/pts/99") : ""; });
    EXPECT_EQ(PortDevicePath("COM1"), "/dev/pts/99");
    EXPECT_EQ(PortDevicePath("COM2"), "/dev/ttyS1");
    // The mapper stays set for every later call until nullptr removes it. This is why each test
    // that sets one clears it before ending.
    SetPortPathMapper(nullptr);
    EXPECT_EQ(PortDevicePath("COM1"), "/dev/ttyS0");
}

// PortNameLess compares the trailing number by value. So ttyUSB2 comes before ttyUSB10, and a name
// with no number (ttyUSB) comes before its numbered kin. ttyUSB2 and ttyUSB02 have equal values
// but still get a fixed order, with ttyUSB2 first.
TEST(PortNames, NaturalOrder) {
    std::vector<std::string> names = {"/dev/ttyUSB10", "/dev/ttyUSB2",  "/dev/ttyACM0", "/dev/ttyUSB1",
                                      "/dev/rfcomm0",  "/dev/ttyUSB02", "/dev/ttyUSB"};
    std::sort(names.begin(), names.end(), PortNameLess);
    const std::vector<std::string> expected = {"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB",
                                               "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB02",
                                               "/dev/ttyUSB10"};
    EXPECT_EQ(names, expected);
    // std::sort needs a strict weak ordering, so a name must never be less than itself.
    EXPECT_FALSE(PortNameLess("a1", "a1"));
}

TEST(PortNames, ListsTheSerialPortsThatExist) {
    namespace fs = std::filesystem;
    // The process id in the directory name keeps parallel runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("link-ports-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Empty files are enough because only the names are looked at. Of these ten, only rfcomm,
    // ttyACM, ttyAMA and ttyUSB followed by digits are expected back. ttyS0, a bare ttyUSB,
    // ttyUSBx, tty0 and console are left out.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "rfcomm1", "ttyAMA0", "ttyS0", "ttyUSB",
                             "ttyUSBx", "tty0", "console"})
        std::fclose(std::fopen((dir / name).c_str(), "w"));

    const std::string d = dir.string();
    // The result holds full paths in natural order, so ttyUSB2 comes before ttyUSB10.
    const std::vector<std::string> expected = {d + "/rfcomm1", d + "/ttyACM0", d + "/ttyAMA0", d + "/ttyUSB2",
                                               d + "/ttyUSB10"};
    EXPECT_EQ(ListSerialPorts(d), expected);
    fs::remove_all(dir);
    // Once the directory is gone, listing it yields an empty vector rather than failing.
    EXPECT_TRUE(ListSerialPorts(d).empty());
}

// HigherPortChoices returns the fixed COM3 to COM9 followed by the listed ports, whatever exists.
// It preselects the first of those names that the predicate accepts, scanning from the top. For
// {COM9, COM4, /dev/rfcomm0}, COM4 is at index 1, ahead of COM9 at 6 and rfcomm0 at 7, so COM4
// wins. When nothing is accepted, index 0 (COM3) is chosen.
TEST(HigherPorts, TheFirstPortTheMachineHasIsPreselected) {
    const std::vector<std::string> fixed = {"COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};
    const std::vector<std::string> listed = {"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB0"};
    struct Case {
        const char* name;
        std::vector<std::string> serialPorts;
        std::vector<std::string> present;
        std::string preselected;
    };
    const Case cases[] = {
        {"nothing exists", listed, {}, "COM3"},
        {"nothing exists, nothing listed", {}, {}, "COM3"},
        {"a USB adapter only", listed, {"/dev/ttyUSB0"}, "/dev/ttyUSB0"},
        {"the first listed one that exists", listed, {"/dev/ttyUSB0", "/dev/ttyACM0"}, "/dev/ttyACM0"},
        {"an on-board port wins", listed, {"/dev/ttyUSB0", "COM6"}, "COM6"},
        {"the first on-board port", listed, {"COM9", "COM4", "/dev/rfcomm0"}, "COM4"},
        {"COM3 itself", listed, {"COM3", "COM4"}, "COM3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The predicate answers from the case's present list, so no device is touched.
        const THigherPorts ports = HigherPortChoices(c.serialPorts, [&](const std::string& name) {
            return std::find(c.present.begin(), c.present.end(), name) != c.present.end();
        });
        std::vector<std::string> names = fixed;
        names.insert(names.end(), c.serialPorts.begin(), c.serialPorts.end());
        EXPECT_EQ(ports.names, names); // the list itself never changes
        // Asserting the bound first stops the case before an out-of-range index is used at the
        // next line.
        ASSERT_LT(ports.preselected, ports.names.size());
        EXPECT_EQ(ports.names[ports.preselected], c.preselected);
    }
}

// SerialPortPresent maps the name through PortDevicePath and requires the node to exist. For ttyS
// nodes it also reads the type file under the given class directory, where 0 counts as no
// hardware. ttyUSB0 has no type file here and still counts as present.
TEST(HigherPorts, APortIsPresentWhenItsDeviceExistsAndHasHardware) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("link-present-" + std::to_string(getpid()));
    const fs::path dev = dir / "dev";
    const fs::path ttyClass = dir / "tty";
    // Only dev is created here; the tty class directories appear with their type files below.
    fs::create_directories(dev);
    // ttyS2 and ttyS3 have nodes, but only ttyS3 has a UART; ttyS4 has no node at all.
    for (const char* name : {"ttyS2", "ttyS3", "ttyUSB0"})
        std::fclose(std::fopen((dev / name).c_str(), "w"));
    for (const auto& [name, type] :
         {std::pair{"ttyS2", "0\n"}, std::pair{"ttyS3", "4\n"}, std::pair{"ttyS4", "4\n"}}) {
        fs::create_directories(ttyClass / name);
        std::FILE* file = std::fopen((ttyClass / name / "type").c_str(), "w");
        std::fputs(type, file);
        std::fclose(file);
    }
    const std::string d = dev.string();
    // The mapper sends COMn to ttyS(n-1) in the test's dev directory: COM3 to ttyS2, COM4 to ttyS3
    // and COM5 to ttyS4. Other names map to empty and pass through as paths.
    SetPortPathMapper([d](const std::string& name) {
        return name.rfind("COM", 0) == 0 ? d + "/ttyS" + std::to_string(std::stoi(name.substr(3)) - 1)
                                         : std::string();
    });
    // The test's class directory is passed, so the check reads the type files written above.
    const auto present = [&](const std::string& name) { return SerialPortPresent(name, ttyClass.string()); };

    EXPECT_FALSE(present("COM3")); // a node without hardware
    EXPECT_TRUE(present("COM4"));
    EXPECT_FALSE(present("COM5")); // no node
    EXPECT_TRUE(present(d + "/ttyUSB0"));
    EXPECT_FALSE(present(d + "/ttyUSB1"));

    // The dialog's list over these: COM4 is the first port the machine has.
    THigherPorts ports = HigherPortChoices(ListSerialPorts(d), present);
    // The listed ports come after COM3 to COM9, so the adapter found in dev is last.
    EXPECT_EQ(ports.names.back(), d + "/ttyUSB0");
    // COM3 maps to ttyS2, which has type 0, so COM4 at index 1 is the first accepted name.
    EXPECT_EQ(ports.names[ports.preselected], "COM4");

    // Without it, the USB adapter further down the list.
    fs::remove(dev / "ttyS3");
    // COM4 now has no node, and COM5 to COM9 never had one, so the scan reaches ttyUSB0 at the
    // end.
    ports = HigherPortChoices(ListSerialPorts(d), present);
    EXPECT_EQ(ports.names[ports.preselected], d + "/ttyUSB0");

    // The mapper is cleared before the files go, so later tests get the plain COM rule.
    SetPortPathMapper(nullptr);
    fs::remove_all(dir);
}

TEST(PortOpen, AMissingDeviceIsNotFound) {
    // The failed open records a NotFound error together with the device.
    EXPECT_EQ(PortOpen("/dev/tessarlink-no-such-port"), kInvalidPort);
    EXPECT_EQ(LastPortError().kind, TPortError::Kind::NotFound);
    EXPECT_EQ(LastPortError().device, "/dev/tessarlink-no-such-port");
    // OpenPort fails the same way, and a missing device gets no text of its own.
    EXPECT_EQ(OpenPort("/dev/tessarlink-no-such-port"), kInvalidPort);
    EXPECT_EQ(PortErrorText(LastPortError()), "");
    ClearLastPortError();
    EXPECT_EQ(LastPortError().kind, TPortError::Kind::None);
    EXPECT_EQ(LastPortError().device, "");

    // Not a terminal at all.
    EXPECT_EQ(PortOpen("/dev/null"), kInvalidPort);
    EXPECT_EQ(LastPortError().kind, TPortError::Kind::Other);
    EXPECT_NE(PortErrorText(LastPortError()).find("/dev/null"), std::string::npos);
}

TEST(PortOpen, APortHeldByAnotherObjectIsBusy) {
    // The pseudo-terminal's slave side works as a real port. While holder keeps it open, a second
    // PortOpen must fail.
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    TAsyncComm holder(PortOpen(peer.SlaveName()));
    ASSERT_TRUE(holder.IsAttached());

    EXPECT_EQ(PortOpen(peer.SlaveName()), kInvalidPort);
    // The error is read at once, before any further open replaces the one recorded.
    const TPortError& error = LastPortError();
    EXPECT_EQ(error.kind, TPortError::Kind::Busy);
    EXPECT_EQ(error.device, peer.SlaveName());
    EXPECT_EQ(PortErrorText(error), peer.SlaveName() + " wird von einem anderen Programm benutzt.");

    // Free again once the holder lets go.
    holder.CloseHandle();
    // Closing the holder's handle ends its hold, so the same device opens again.
    const PortHandle again = PortOpen(peer.SlaveName());
    EXPECT_NE(again, kInvalidPort);
    PortClose(again);
}

namespace {

// Opens device as the user "nobody" in a child process; the kind of error and its text,
// or "opened".
std::string OpenAsNobody(const std::string& device) {
    // The pipe carries the child's report, in the form kind number, space, text, back to the
    // parent.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "no pipe";
    // The identity change happens in a forked child, so the test process keeps root.
    const pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        close(pipeFds[0]);
        std::string report = "setuid failed";
        // Clearing the supplementary groups keeps root's groups out of the check. setgid must come
        // before setuid, since after giving up root the process can no longer change its group.
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            const PortHandle handle = PortOpen(device);
            const TPortError& error = LastPortError();
            report = handle != kInvalidPort
                         ? "opened"
                         : std::to_string(static_cast<int>(error.kind)) + " " + PortErrorText(error);
        }
        [[maybe_unused]] const ssize_t n = write(pipeFds[1], report.data(), report.size());
        // _exit keeps the child from running the parent's exit handlers and test teardown.
        _exit(0);
    }
    // The parent closes its write end, so read sees end of file once the child exits.
    close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Waiting reaps the child after its report is fully read.
    waitpid(child, &status, 0);
    return report;
}

// This must match PermissionHint's exact output, so the cases can compare whole strings.
const std::string kOwnerOnly = "Nur der Besitzer des Geräts darf es öffnen.";

std::string JoinGroup(const std::string& group) {
    return "Zugriff haben Mitglieder der Gruppe \"" + group + "\" (sudo usermod -aG " + group +
           " $USER, danach neu anmelden).";
}

} // namespace

// A group is named only when its read and write bits are both set, its gid is not 0, and it has a
// name. A gid with no group entry is named by its number, as 1234 is. File type bits such as
// 020000 are ignored. With the group at read only, write only or no access, the bits for others do
// not help: 0606 still gives owner only.
TEST(PortErrors, AGroupIsNamedOnlyWhenJoiningItGrantsAccessAndItIsNotRoot) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t gid;
        const char* group;
        std::string hint;
    };
    const Case cases[] = {
        {0660, 20, "dialout", JoinGroup("dialout")},
        {020660, 20, "dialout", JoinGroup("dialout")}, // file type bits do not matter
        {0670, 20, "dialout", JoinGroup("dialout")},
        {0666, 20, "dialout", JoinGroup("dialout")},
        {0600, 0, "root", kOwnerOnly},
        {0660, 0, "root", kOwnerOnly},
        {0666, 0, "root", kOwnerOnly},
        {0600, 20, "dialout", kOwnerOnly},
        {0640, 20, "dialout", kOwnerOnly}, // the group may read only
        {0620, 5, "tty", kOwnerOnly},      // the group may write only
        {0606, 20, "dialout", kOwnerOnly},
        {0660, 1234, "1234", JoinGroup("1234")}, // a group without a name
        {0660, 20, "", kOwnerOnly},
    };
    for (const Case& c : cases) {
        // The mode is printed in octal, so a failing case reads like the table above.
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << std::dec << " " << c.gid << " " << c.group);
        EXPECT_EQ(PermissionHint(c.mode, c.gid, c.group), c.hint);
    }
}

TEST(PortErrors, TheTextNamesTheDeviceAndTheCause) {
    // Permission errors start with a sentence naming the device. The hint follows only when
    // accessKnown says mode and group were read.
    TPortError root600;
    root600.kind = TPortError::Kind::Permission;
    root600.errnum = EACCES;
    root600.device = "/dev/ttyS0";
    root600.accessKnown = true;
    root600.mode = 020600;
    root600.gid = 0;
    root600.group = "root";
    EXPECT_EQ(PortErrorText(root600),
              "Keine Berechtigung für /dev/ttyS0. Nur der Besitzer des Geräts darf es öffnen.");

    TPortError dialout = root600;
    dialout.mode = 020660;
    dialout.gid = 20;
    dialout.group = "dialout";
    EXPECT_EQ(PortErrorText(dialout), "Keine Berechtigung für /dev/ttyS0. " + JoinGroup("dialout"));

    TPortError unknown = root600;
    unknown.accessKnown = false;
    EXPECT_EQ(PortErrorText(unknown), "Keine Berechtigung für /dev/ttyS0.");

    TPortError other;
    other.kind = TPortError::Kind::Other;
    other.errnum = ENOTTY;
    other.device = "/dev/null";
    // Other errors give the device and the system's text for errnum.
    EXPECT_EQ(PortErrorText(other), "/dev/null: " + PortSystemErrorText(ENOTTY));
    EXPECT_FALSE(PortSystemErrorText(ENOTTY).empty());
}

// The companion speaks English: the same facts, the device left to its own message; a device
// that does not exist is a reason too, since the companion was told to open it.
TEST(PortErrors, TheCompanionGetsTheCausesInEnglish) {
    // The English reason is empty for kind None. It leaves the device out and, as in German, adds
    // the group or owner hint only with accessKnown. gid 0 switches to the owner-only sentence
    // even though mode 0660 grants group access.
    TPortError error;
    error.device = "/dev/ttyS0";
    error.errnum = EACCES;
    error.mode = 020660;
    error.gid = 20;
    error.group = "dialout";
    EXPECT_EQ(PortErrorReason(error), "");
    error.kind = TPortError::Kind::NotFound;
    EXPECT_EQ(PortErrorReason(error), "no such device");
    error.kind = TPortError::Kind::Busy;
    EXPECT_EQ(PortErrorReason(error), "another program is using it.");
    error.kind = TPortError::Kind::Permission;
    EXPECT_EQ(PortErrorReason(error), "permission denied.");
    error.accessKnown = true;
    EXPECT_EQ(PortErrorReason(error), "permission denied. Members of the group \"dialout\" may open it (sudo "
                                      "usermod -aG dialout $USER, then log in again).");
    error.gid = 0;
    EXPECT_EQ(PortErrorReason(error), "permission denied. Only the device's owner may open it.");
    error.kind = TPortError::Kind::Other;
    error.errnum = ENOTTY;
    EXPECT_EQ(PortErrorReason(error), PortSystemErrorText(ENOTTY));
}

TEST(PortOpen, ARefusedOpenSaysWhoMayOpenTheDevice) {
    // Root is needed to chown the pseudo-terminal and to drop to nobody in the child.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    const std::string device = peer.SlaveName();
    // A group that neither root nor the child belongs to ("dialout" on Debian).
    const gid_t serialGid = 20;
    const group* serial = getgrgid(serialGid);
    // A group with no entry is named by its number, as PermissionHint does.
    const std::string serialName = serial ? serial->gr_name : std::to_string(serialGid);

    const std::string refused = std::to_string(static_cast<int>(TPortError::Kind::Permission)) +
                                " Keine Berechtigung für " + device + ". ";
    struct Case {
        mode_t mode;
        gid_t gid;
        std::string report;
    };
    const Case cases[] = {
        {0660, serialGid, refused + JoinGroup(serialName)},
        {0600, 0, refused + kOwnerOnly}, // never "join root"
        {0660, 0, refused + kOwnerOnly},
        {0640, serialGid, refused + kOwnerOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << std::dec << " gid " << c.gid);
        // Asserting here keeps an unchanged mode from producing a result that looks meaningful.
        ASSERT_EQ(chown(device.c_str(), 0, c.gid), 0);
        ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
        EXPECT_EQ(OpenAsNobody(device), c.report);
    }
}
