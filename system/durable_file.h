// Files written so that a crash or a full disk part-way never leaves a broken one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "system/unique_fd.h"

namespace quelvar::system {

// The folder that holds `path`: "." for a bare file name.
std::filesystem::path FolderOf(const std::filesystem::path& path);

// Writes all of `text` into a newly made file, gives it `mode`, and makes it durable
// before it is closed; 0, or the errno of the step that failed.
int FillNewFile(UniqueFd& file, std::string_view text, mode_t mode);

// Makes a rename or a new name in `folder` durable. Some file systems cannot sync a
// folder (EINVAL); the change has then been made as well as that system allows.
int SyncFolder(const std::filesystem::path& folder);

}  // namespace quelvar::system
