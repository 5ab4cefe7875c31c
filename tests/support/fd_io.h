// Whole reads on file descriptors: pipes from child processes.
#pragma once

#include <string>

namespace quelvar::test_support {

// Reads until end of file or a read error (interrupted reads are retried).
std::string ReadAll(int fd);

}  // namespace quelvar::test_support
