#ifndef TESSARLINK_CORE_COMMON_PRIVATEFILE_H
#define TESSARLINK_CORE_COMMON_PRIVATEFILE_H

// Files that hold a secret, such as a configuration backup with the adapter's PIN: written under
// a new name beside the target, readable and writable by their owner only from the moment they
// exist, then renamed over the target.

#include <string>

// Creates `path` as a new file that only its owner may open, opened for writing in binary mode,
// and returns its C library file descriptor (close it with close()); -1 with errno set when it
// fails. A file or link already at `path` is left alone: the call fails with EEXIST.
// On POSIX the file's mode is 0600. On Windows, where those bits mean nothing, it gets a
// protected access list that grants the current user alone, whatever the folder passes on.
// The narrow path is in the C library's encoding (the ANSI code page on Windows).
int CreatePrivateFile(const std::string& path);
#ifdef _WIN32
int CreatePrivateFile(const std::wstring& path);
#endif

// Renames `from` over `to`, replacing a file there as POSIX rename() does; the file keeps its own
// permissions. 0, or -1 with errno set. (The C library's rename() on Windows refuses to replace.)
int RenameOver(const std::string& from, const std::string& to);
#ifdef _WIN32
int RenameOver(const std::wstring& from, const std::wstring& to);
#endif

// The name WritePrivateFile gives its new file beside `path`: path + ".tmp-<process id>".
std::string PrivateTemporaryName(const std::string& path);
#ifdef _WIN32
std::wstring PrivateTemporaryName(const std::wstring& path);
#endif

// What WritePrivateFile did: the step that failed, with its errno, or none. Create and Write
// concern the new file; Finish (sync, close, rename) the target.
struct TPrivateFileWrite {
    enum class Step { None, Create, Write, Finish };
    Step failed = Step::None;
    int error = 0;
    explicit operator bool() const { return failed == Step::None; }
};

// Writes `text` as the whole content of `path`, which only its owner may read from the moment it
// exists: into a new private file beside it (PrivateTemporaryName), synced to the disk, closed and
// renamed over `path`. When a step fails, the new file is removed and `path` is as it was.
TPrivateFileWrite WritePrivateFile(const std::string& path, const std::string& text);
#ifdef _WIN32
TPrivateFileWrite WritePrivateFile(const std::wstring& path, const std::string& text);
#endif

#endif
