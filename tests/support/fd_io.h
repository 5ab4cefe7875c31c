// Whole reads and writes on file descriptors: pipes to and from child processes.
#pragma once

#include <string>

namespace quelvar::test_support {

// Writes all of `text`, going on after partial writes; false when a write fails.
bool WriteAll(int fd, const std::string& text);

// Reads until end of file or a read error (interrupted reads are retried).
std::string ReadAll(int fd);

}  // namespace quelvar::test_support
