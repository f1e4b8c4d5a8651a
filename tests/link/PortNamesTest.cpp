// Port names, the list of serial ports, and why an open failed.

#include "LinkTestSupport.h"

#include <algorithm>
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
    for (const auto& [name, path] : cases)
        EXPECT_EQ(PortDevicePath(name), path) << name;
}

TEST(PortNames, TestsCanMapNames) {
    SetPortPathMapper(
        [](const std::string& name) { return name == "COM1" ? std::string("/dev/pts/99") : ""; });
    EXPECT_EQ(PortDevicePath("COM1"), "/dev/pts/99");
    EXPECT_EQ(PortDevicePath("COM2"), "/dev/ttyS1");
    SetPortPathMapper(nullptr);
    EXPECT_EQ(PortDevicePath("COM1"), "/dev/ttyS0");
}

TEST(PortNames, NaturalOrder) {
    std::vector<std::string> names = {"/dev/ttyUSB10", "/dev/ttyUSB2",  "/dev/ttyACM0", "/dev/ttyUSB1",
                                      "/dev/rfcomm0",  "/dev/ttyUSB02", "/dev/ttyUSB"};
    std::sort(names.begin(), names.end(), PortNameLess);
    const std::vector<std::string> expected = {"/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyUSB",
                                               "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB02",
                                               "/dev/ttyUSB10"};
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(PortNameLess("a1", "a1"));
}

TEST(PortNames, ListsTheSerialPortsThatExist) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("link-ports-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "rfcomm1", "ttyAMA0", "ttyS0", "ttyUSB",
                             "ttyUSBx", "tty0", "console"})
        std::fclose(std::fopen((dir / name).c_str(), "w"));

    const std::string d = dir.string();
    const std::vector<std::string> expected = {d + "/rfcomm1", d + "/ttyACM0", d + "/ttyAMA0", d + "/ttyUSB2",
                                               d + "/ttyUSB10"};
    EXPECT_EQ(ListSerialPorts(d), expected);
    fs::remove_all(dir);
    EXPECT_TRUE(ListSerialPorts(d).empty());
}

TEST(PortOpen, AMissingDeviceIsNotFound) {
    EXPECT_EQ(PortOpen("/dev/tessarlink-no-such-port"), kInvalidPort);
    EXPECT_EQ(LastPortError().kind, TPortError::Kind::NotFound);
    EXPECT_EQ(LastPortError().device, "/dev/tessarlink-no-such-port");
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
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    TAsyncComm holder(PortOpen(peer.SlaveName()));
    ASSERT_TRUE(holder.IsAttached());

    EXPECT_EQ(PortOpen(peer.SlaveName()), kInvalidPort);
    const TPortError& error = LastPortError();
    EXPECT_EQ(error.kind, TPortError::Kind::Busy);
    EXPECT_EQ(error.device, peer.SlaveName());
    EXPECT_EQ(PortErrorText(error), peer.SlaveName() + " wird von einem anderen Programm benutzt.");

    // Free again once the holder lets go.
    holder.CloseHandle();
    const PortHandle again = PortOpen(peer.SlaveName());
    EXPECT_NE(again, kInvalidPort);
    PortClose(again);
}

TEST(PortOpen, APortWithoutPermissionNamesTheGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    TPtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    ASSERT_EQ(chmod(peer.SlaveName().c_str(), 0660), 0);
    struct stat st {};
    ASSERT_EQ(stat(peer.SlaveName().c_str(), &st), 0);
    const group* owner = getgrgid(st.st_gid);
    const std::string groupName = owner ? owner->gr_name : std::to_string(st.st_gid);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        std::string report = "setuid failed";
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            const PortHandle handle = PortOpen(peer.SlaveName());
            const TPortError& error = LastPortError();
            report = handle != kInvalidPort ? "opened"
                                            : std::to_string(static_cast<int>(error.kind)) + "\n" +
                                                  error.group + "\n" + PortErrorText(error);
        }
        [[maybe_unused]] const ssize_t n = write(pipeFds[1], report.data(), report.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);

    const std::string expected = std::to_string(static_cast<int>(TPortError::Kind::Permission)) + "\n" +
                                 groupName + "\nKeine Berechtigung für " + peer.SlaveName() +
                                 ". Zugriff haben Mitglieder der Gruppe \"" + groupName +
                                 "\" (sudo usermod -aG " + groupName + " $USER, danach neu anmelden).";
    EXPECT_EQ(report, expected);
}
