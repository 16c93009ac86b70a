#pragma once
// Files the programs find by name in the user's own folders, where anything may stand in their
// place: a FIFO, a device, a folder, a socket or a file of gigabytes. Symbolic links are
// followed, so a dotfile manager's link to a real file keeps working; only a regular file is
// used, nothing blocks, and a read never takes more than its bound.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/FileDescriptor.h"

namespace corvane::UserFile {

// Why a file cannot be read or used.
struct Unusable {
    int error = 0;       // the system's error number; 0 when the file itself is the problem
    std::string reason;  // "not a regular file", "larger than N MiB" or the system's own text
    bool missing() const { return error == ENOENT; }
};

// What tells one state of a file from another without reading it: the device and inode it is, its
// size and its time of modification to the nanosecond.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

Identity identity(const struct stat& info);

// The whole file when it is a regular file of at most `maxMebibytes` MiB. `opened`, when given,
// gets the identity of what was found before anything is read: of the open file, or of what
// stands at the path when it is no regular file. It says nothing after a failure with an error.
std::variant<std::string, Unusable> read(const std::filesystem::path& path, std::size_t maxMebibytes,
                                         Identity* opened = nullptr);

// The file opened for appending, created with `mode` when absent; refused when it is there but
// is not a regular file.
std::variant<FileDescriptor, Unusable> openToAppend(const std::filesystem::path& path, mode_t mode);

}  // namespace corvane::UserFile
