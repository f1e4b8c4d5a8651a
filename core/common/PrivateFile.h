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

#endif
