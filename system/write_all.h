// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace quelvar::system {

// Writes all of `text`, going on after short writes and interrupted ones; 0, or the errno
// of the write that failed.
int WriteAll(int fd, std::string_view text);

}  // namespace quelvar::system
