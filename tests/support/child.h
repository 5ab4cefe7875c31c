// Code run in a child process, so that it may be killed, limited or moved into a mount
// namespace; and counting what a save leaves beside its file.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>

namespace quelvar::test_support {

// Entries of `folder` other than `keep`: what a save leaves behind besides its file.
int CountOtherEntries(const std::filesystem::path& folder, const std::string& keep);

struct ChildResult {
  bool exitedNormally = false;
  std::string text;  // what the child's body returned
  rusage usage{};    // the child's own resource use, its peak memory included
};

// Runs `body` in a forked child and hands back the text that it returned.
ChildResult RunInChild(const std::function<std::string()>& body);

}  // namespace quelvar::test_support
