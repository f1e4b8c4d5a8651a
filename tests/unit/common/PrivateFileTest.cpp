// The file that holds a secret: new, its owner's alone from the start, written byte for byte,
// and renamed over an older file without taking on that file's permissions.
#include "core/common/PrivateFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#include <sddl.h>

#include <vector>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

class PrivateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ =
            fs::temp_directory_path() / ("private-file-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string Path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Writes through the descriptor and closes it.
void WriteAndClose(int fd, const std::string& text) {
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    EXPECT_EQ(::close(fd), 0);
}

#ifdef _WIN32

struct TLocal {
    ~TLocal() { LocalFree(memory); }
    void* memory = nullptr;
};

std::wstring SidText(PSID sid) {
    TLocal text;
    if (!ConvertSidToStringSidW(sid, reinterpret_cast<LPWSTR*>(&text.memory)))
        return L"?";
    return static_cast<const wchar_t*>(text.memory);
}

std::wstring CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"?";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool known = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    return known ? SidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : L"?";
}

// Wine's version, or null on Windows itself.
const char* WineVersion() {
    const auto proc = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    return proc ? reinterpret_cast<const char* (*)()>(reinterpret_cast<void (*)()>(proc))() : nullptr;
}

struct TAccessList {
    std::wstring sddl;
    bool isProtected = false;
    std::vector<std::wstring> allowed; // whom an allowing entry names
    int others = 0;                    // entries of any other kind
};

TAccessList ReadAccessList(const std::wstring& path) {
    TAccessList list;
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const PSECURITY_DESCRIPTOR descriptor = buffer.data();
    if (size == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor, size, &size)) {
        ADD_FAILURE() << "no security descriptor: error " << GetLastError();
        return list;
    }
    TLocal text;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, reinterpret_cast<LPWSTR*>(&text.memory),
            nullptr))
        list.sddl = static_cast<const wchar_t*>(text.memory);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    list.isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present || !acl) {
        ++list.others; // no list at all: everyone may open the file
        return list;
    }
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(acl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE)
            list.allowed.push_back(SidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
        else
            ++list.others;
    }
    return list;
}

// No one but the user who made the file is let in. SYSTEM is let pass here: Wine reads back a
// list made from the Unix mode bits, and names it there.
void ExpectOwnerOnly(const std::wstring& path) {
    const std::wstring user = CurrentUser();
    const TAccessList list = ReadAccessList(path);
    EXPECT_EQ(list.others, 0) << list.sddl;
    EXPECT_NE(std::find(list.allowed.begin(), list.allowed.end(), user), list.allowed.end()) << list.sddl;
    for (const std::wstring& sid : list.allowed)
        EXPECT_TRUE(sid == user || sid == L"S-1-5-18") << list.sddl;
}

#else

void ExpectOwnerOnly(const std::string& path) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

#endif

// Nothing already at the path is opened, followed or truncated: the call fails and leaves it.
TEST_F(PrivateFileTest, NeverOpensWhatIsAlreadyThere) {
    Write(dir_ / "taken", "keep");
    EXPECT_EQ(CreatePrivateFile(Path("taken")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(dir_ / "taken"), "keep");
#ifndef _WIN32
    // Links another user may have put there: to a file, and to a name not yet taken.
    fs::create_symlink(dir_ / "taken", dir_ / "link");
    fs::create_symlink(dir_ / "nothing", dir_ / "dangling");
    for (const char* name : {"link", "dangling"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CreatePrivateFile(Path(name)), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(Read(dir_ / "taken"), "keep");
    EXPECT_FALSE(fs::exists(dir_ / "nothing"));
#endif
}

// The owner's alone, whatever the process's umask or the folder would grant; the bytes exactly
// as written (no line ends turned into CR LF on Windows).
TEST_F(PrivateFileTest, IsTheOwnersAloneAndHoldsTheBytesWritten) {
    const std::string text("pin=8472\nname=Lager\r\n\0end", 25);
#ifdef _WIN32
    // Wide, as the program passes it: a name the ANSI code page cannot spell.
    const std::wstring path = (dir_ / L"Sicherung-\u03a9.ini").wstring();
    WriteAndClose(CreatePrivateFile(path), text);
#else
    const std::string path = Path("backup.ini");
    const mode_t previous = ::umask(0);
    const int fd = CreatePrivateFile(path);
    ::umask(previous);
    WriteAndClose(fd, text);
#endif
    EXPECT_EQ(Read(path), text);
    ExpectOwnerOnly(path);
}

// The written file replaces an older one and keeps its own permissions, not the older file's.
TEST_F(PrivateFileTest, ReplacesAnOlderFileWithItsOwnPermissions) {
    const std::string target = Path("backup.ini");
    Write(target, "older, readable by all");
    const std::string temporary = Path("backup.ini.tmp-1");
    WriteAndClose(CreatePrivateFile(temporary), "newer");
    ASSERT_EQ(RenameOver(temporary, target), 0) << std::strerror(errno);
    EXPECT_EQ(Read(target), "newer");
    EXPECT_FALSE(fs::exists(temporary));
#ifdef _WIN32
    ExpectOwnerOnly(fs::path(target).wstring());
#else
    ExpectOwnerOnly(target);
#endif
}

// The whole write: over an older file, the owner's alone, and no new file left beside it.
TEST_F(PrivateFileTest, WritesTheWholeFileOverAnOlderOne) {
    const std::string target = Path("backup.ini");
    Write(target, "older, readable by all");
    const std::string text("pin=8472\n\0end", 13);
    const TPrivateFileWrite result = WritePrivateFile(target, text);
    ASSERT_TRUE(result) << std::strerror(result.error);
    EXPECT_EQ(Read(target), text);
    EXPECT_FALSE(fs::exists(PrivateTemporaryName(target)));
#ifdef _WIN32
    ExpectOwnerOnly(fs::path(target).wstring());
#else
    ExpectOwnerOnly(target);
#endif
}

// A step that fails says which and why, leaves no new file, and the target as it was.
TEST_F(PrivateFileTest, AFailedWriteLeavesTheTargetAndNoNewFile) {
    const TPrivateFileWrite missingFolder = WritePrivateFile(Path("no-such-folder/backup.ini"), "pin=1");
    EXPECT_EQ(missingFolder.failed, TPrivateFileWrite::Step::Create);
    EXPECT_EQ(missingFolder.error, ENOENT);

    // A folder where the file should be: the rename over it fails.
    const std::string target = Path("taken");
    fs::create_directories(fs::path(target) / "inside");
    const TPrivateFileWrite overFolder = WritePrivateFile(target, "pin=1");
    EXPECT_EQ(overFolder.failed, TPrivateFileWrite::Step::Finish);
    EXPECT_NE(overFolder.error, 0);
    EXPECT_TRUE(fs::is_directory(fs::path(target) / "inside"));
    EXPECT_FALSE(fs::exists(PrivateTemporaryName(target)));
}

#ifdef _WIN32
// The file's own list, protected so that the folder passes nothing on, names the user alone.
TEST_F(PrivateFileTest, OnWindowsItsAccessListIsProtectedAndNamesTheUserAlone) {
    const std::string path = Path("backup.ini");
    WriteAndClose(CreatePrivateFile(path), "pin=8472\n");
    const TAccessList list = ReadAccessList(fs::path(path).wstring());
    if (!list.isProtected) {
        if (const char* wine = WineVersion())
            GTEST_SKIP() << "Wine " << wine << " stores no access list of a file's own, only Unix mode bits: "
                         << "the list read back (" << list.sddl << ") is made from them, so whether the file "
                         << "got a protected list for its owner alone cannot be seen here";
    }
    EXPECT_EQ(list.sddl, L"D:P(A;;FA;;;" + CurrentUser() + L")");
}
#endif

} // namespace
