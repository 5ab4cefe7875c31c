// Files written so that a crash or a full disk part-way never leaves a broken one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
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

// Replaces `target` by a file holding `text` with `mode`: the text goes into a temporary
// file beside it, named `tempPrefix`, six random letters or digits and `tempSuffix`,
// which is made durable and then renamed over the target; the folder is synced last.
// A failure before the rename removes the temporary file and leaves the target as it was.
// 0, or the errno of the step that failed.
int ReplaceFile(const std::filesystem::path& target, std::string_view text, mode_t mode,
                std::string_view tempPrefix, std::string_view tempSuffix);

// The same, with the new content written by `fill` into the temporary file's descriptor,
// for content too large to hold: `fill` gives 0, or an errno that abandons the
// replacement and leaves the target as it was.
int ReplaceFile(const std::filesystem::path& target, mode_t mode, std::string_view tempPrefix,
                std::string_view tempSuffix, const std::function<int(int fd)>& fill);

}  // namespace quelvar::system
