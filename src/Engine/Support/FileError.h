#pragma once

#include <string>
#include <system_error>

// The errors of the file helpers: an errno, notRegularFile where a path names something other
// than the regular file it must be (a named pipe, a device, a socket), or changedWhileRead.
namespace FileError {

constexpr int notRegularFile = -1;
// A file used in place that another program changed before its bytes could be kept.
constexpr int changedWhileRead = -2;

// "Not a regular file", or the system's description of the errno.
inline std::string text(int error)
{
    switch (error) {
    case notRegularFile: return "Not a regular file";
    case changedWhileRead: return "It was changed by another program while it was being read";
    default: return std::generic_category().message(error);
    }
}

} // namespace FileError
