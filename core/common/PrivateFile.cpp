/*
 * Writes a secret text so that the target is replaced whole or not at all. A new file that only
 * the current user may open is created exclusively beside the target, filled, synced, closed and
 * renamed over it, and removed again when a later step fails. Small wrappers give the POSIX calls
 * and the Windows C library calls one set of names, so one template serves narrow paths and, on
 * Windows, wide ones. On Windows the file gets a protected access list through CreateFile and is
 * then wrapped in a C library descriptor; Windows error codes become errno values.
 */
#include "core/common/PrivateFile.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sddl.h>

#include <cstdint>
#include <type_traits>
#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

namespace {

#ifdef _WIN32
int WriteSome(int fd, const char* bytes, std::size_t count) {
    return _write(fd, bytes, static_cast<unsigned>(count));
}
int SyncFile(int fd) {
    return _commit(fd);
}
int CloseFile(int fd) {
    return _close(fd);
}
void RemoveFile(const std::string& path) {
    _unlink(path.c_str());
}
void RemoveFile(const std::wstring& path) {
    _wunlink(path.c_str());
}
#else
ssize_t WriteSome(int fd, const char* bytes, std::size_t count) {
    return ::write(fd, bytes, count);
}
int SyncFile(int fd) {
    return ::fsync(fd);
}
int CloseFile(int fd) {
    return ::close(fd);
}
void RemoveFile(const std::string& path) {
    ::unlink(path.c_str());
}
#endif

// Path is std::string or std::wstring; every helper called here needs an overload for it, so the
// wide form builds only on Windows.
template <typename Path> TPrivateFileWrite WriteThroughTemporary(const Path& path, const std::string& text) {
    // The name carries the process id, so two processes writing one target use different files; a
    // leftover with the same id makes the exclusive create fail with EEXIST.
    const Path temporary = PrivateTemporaryName(path);
    const int fd = CreatePrivateFile(temporary);
    if (fd < 0)
        return {TPrivateFileWrite::Step::Create, errno};
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = WriteSome(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried without counting anything.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero return means no progress and leaves errno unset, so it is reported as EIO.
            const int error = n < 0 ? errno : EIO;
            CloseFile(fd);
            RemoveFile(temporary);
            return {TPrivateFileWrite::Step::Write, error};
        }
        // Partial writes advance the offset: for 10 bytes, a first write of 6 leaves the next call
        // writing 4 from offset 6.
        written += static_cast<std::size_t>(n);
    }
    // Closed even when the sync fails: no descriptor is left behind, and Windows removes no file
    // that is still open.
    int error = SyncFile(fd) == 0 ? 0 : errno;
    // The first error wins: a sync error is kept when close fails as well.
    if (CloseFile(fd) != 0 && error == 0)
        error = errno;
    // The rename runs only after sync and close succeeded, so the target is replaced only by
    // complete, flushed content.
    if (error == 0 && RenameOver(temporary, path) != 0)
        error = errno;
    if (error != 0) {
        // The target is untouched here; only the new file goes.
        RemoveFile(temporary);
        return {TPrivateFileWrite::Step::Finish, error};
    }
    return {};
}

} // namespace

#ifdef _WIN32

namespace {

// errno for what Windows said, as the C library's own file functions set it.
void SetErrno(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
        errno = EACCES;
        break;
    case ERROR_INVALID_NAME:
        errno = EINVAL;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        errno = EMFILE;
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        errno = ENOMEM;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
        break;
    }
}

// Memory that Windows handed out with LocalAlloc.
struct TLocal {
    ~TLocal() {
        if (memory)
            LocalFree(memory);
    }
    void* memory = nullptr;
};

// A security descriptor whose access list is protected, so that nothing is inherited from the
// folder, and grants full access to the current user alone. The owner of a new file may be the
// Administrators group when the program runs elevated: the user is named, not the owner.
bool OwnerOnly(TLocal& descriptor) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    // The first call only reports the needed size; the second fills the buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool known = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    // Saved before CloseHandle can change it, then restored so that Create maps the token failure.
    const DWORD tokenError = GetLastError();
    CloseHandle(token);
    if (!known) {
        SetLastError(tokenError);
        return false;
    }
    TLocal sid;
    // The string SID is allocated with LocalAlloc; sid's destructor frees it.
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid,
                                reinterpret_cast<LPWSTR*>(&sid.memory)))
        return false;
    // Protected DACL (P) with one allow entry (A) of full file access (FA) for the user's SID.
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(static_cast<const wchar_t*>(sid.memory)) + L")";
    // The descriptor is owned by the caller's TLocal and must live until CreateFile has applied
    // it.
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor.memory, nullptr) != 0;
}

template <typename Char> int Create(const Char* path) {
    TLocal descriptor;
    if (!OwnerOnly(descriptor)) {
        SetErrno(GetLastError());
        return -1;
    }
    // FALSE: the handle is not inherited by child processes.
    SECURITY_ATTRIBUTES attributes{static_cast<DWORD>(sizeof(SECURITY_ATTRIBUTES)), descriptor.memory, FALSE};
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE; // as the C library's open() shares
    HANDLE handle;
    // CREATE_NEW fails when anything already exists at path, as O_EXCL does.
    if constexpr (std::is_same_v<Char, wchar_t>)
        handle =
            CreateFileW(path, GENERIC_WRITE, kShare, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    else
        handle =
            CreateFileA(path, GENERIC_WRITE, kShare, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrno(GetLastError());
        return -1;
    }
    // On success the descriptor owns the handle; closing the descriptor closes it.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        // errno is kept across the cleanup; the just-created empty file is deleted so that no file
        // is left behind.
        const int error = errno;
        CloseHandle(handle);
        if constexpr (std::is_same_v<Char, wchar_t>)
            DeleteFileW(path);
        else
            DeleteFileA(path);
        errno = error;
    }
    return fd;
}

} // namespace

int CreatePrivateFile(const std::string& path) {
    return Create(path.c_str());
}

int CreatePrivateFile(const std::wstring& path) {
    return Create(path.c_str());
}

int RenameOver(const std::string& from, const std::string& to) {
    // A rename on one volume: the file keeps its own access list.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    // Mapped so that the errno reads in WriteThroughTemporary see the cause.
    SetErrno(GetLastError());
    return -1;
}

int RenameOver(const std::wstring& from, const std::wstring& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    SetErrno(GetLastError());
    return -1;
}

std::wstring PrivateTemporaryName(const std::wstring& path) {
    return path + L".tmp-" + std::to_wstring(_getpid());
}

TPrivateFileWrite WritePrivateFile(const std::wstring& path, const std::string& text) {
    return WriteThroughTemporary(path, text);
}

#else

int CreatePrivateFile(const std::string& path) {
    // O_EXCL with O_CREAT fails with EEXIST on any existing entry, a symbolic link included;
    // O_CLOEXEC keeps the descriptor from programs started with exec; the umask can only narrow
    // mode 0600.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

int RenameOver(const std::string& from, const std::string& to) {
    // The temporary lies in the target's folder, so rename stays on one file system and replaces
    // the target in one step.
    return std::rename(from.c_str(), to.c_str());
}

#endif

// A target "config.ini" written by process 4321 goes through "config.ini.tmp-4321".
std::string PrivateTemporaryName(const std::string& path) {
#ifdef _WIN32
    return path + ".tmp-" + std::to_string(_getpid());
#else
    return path + ".tmp-" + std::to_string(::getpid());
#endif
}

TPrivateFileWrite WritePrivateFile(const std::string& path, const std::string& text) {
    return WriteThroughTemporary(path, text);
}
