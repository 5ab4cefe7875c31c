// The variables file: the macro variables kept from one run to the next.
//
//   [Variable Values]
//   #1=5
//   #100=3.14159265358979
//
// A new file gets one line per variable that holds a value, in ascending order, every
// line ended by CR LF. A file without the header is read only when every line in it that
// is not blank is such a line.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/var_values.h"

namespace quelvar {

inline constexpr const char* kVarFileName = "variables.txt";
inline constexpr const char* kVarFileHeader = "[Variable Values]";

struct FileResult {
  bool ok = true;
  std::string error;  // what went wrong, in words for the user, when !ok
};

// What a load found where the file should be.
enum class VarFileState {
  Missing,           // no file: nothing read
  Loaded,            // a variables file, read to its end
  Unreadable,        // it exists but could not be opened or read to its end
  NotRegular,        // a folder, a FIFO, a device or a socket: never read
  NotVariablesFile,  // text without the header that holds other lines than "#n=value"
  ReadOnly,          // a variables file whose write permission is off: read, never replaced
};

struct LoadResult {
  VarFileState state = VarFileState::Missing;
  bool ok = true;     // Missing or Loaded: the file may be replaced by a save
  std::string error;  // in words for the user, naming the file, when !ok
};

// Fills `varValues` from the file. A missing file leaves every variable as it is; lines
// that do not fit the format are passed over; a byte-order mark before the first line is
// skipped. A file that cannot be read keeps the variables read until then; one that is
// not a variables file changes none. Opening never blocks: a FIFO or a device is refused
// without being read.
LoadResult LoadVarFile(VarValues& varValues, const std::filesystem::path& path);

// Writes the whole table to the file. The old file is replaced only once the new one is
// complete on disk, so a failure part-way leaves the old file as it was. A symbolic link
// stays a link: its target is replaced. Anything but a regular file, and a read-only
// file, is never replaced.
FileResult SaveVarFile(const VarValues& varValues, const std::filesystem::path& path);

// Whether a save could replace the file: its folder (a link's target's folder) must let
// this user create and rename files. Read-only file systems and folders without write
// permission are found before anything is saved, so the user can be told at start-up.
FileResult CheckCanSave(const std::filesystem::path& path);

// What a session's save did.
struct SaveOutcome {
  bool ok = true;                 // the values are on disk, in the file or beside it
  std::filesystem::path savedTo;  // the file written; empty when nothing needed writing
  bool setAside = false;          // savedTo is a new file beside the user's file
  std::string error;              // why the user's file was not replaced, when it was not
};

// How a program uses its variables file.
enum class VarFileUse {
  kRead,         // loaded, never saved
  kMergeAtSave,  // loaded, and saved at the end over what the file holds then
  kLockedRun,    // the same, holding the file's lock from the load to the save
};

// One program's use of the variables file, from start-up to close. Two programs may
// hold the same file: a save writes only the variables this session set or emptied
// (all of them after Clear All) over the file's current content, read again under an
// exclusive lock, so neither erases the other's values and the later save wins where
// both changed the same variable. The save changes only the lines of those variables
// and puts the line of a variable new to the file before the first line of a higher
// number (at the end when there is none); every other line stays as it was, byte for
// byte: comments, values in the user's own form, the order, the line ends.
//
// A run that holds the lock from its load to its save (kLockedRun) also keeps the
// updates of runs started beside it: each reads what the one before it wrote, as one
// after another. A window that stays open for hours must not keep others waiting, so
// it only merges at its save.
//
// A file that existed but could not be used at the load (unreadable, not a regular
// file, not a variables file, read-only) is never replaced: the save writes the whole
// table to a new file "variables.txt.recovered-<date>-<time>" beside it instead.
class VarFileSession {
 public:
  // Told once, in words for the user, when a locked run has waited a second for the lock.
  using WaitNotice = std::function<void(const std::string& text)>;

  explicit VarFileSession(std::filesystem::path path, VarFileUse use = VarFileUse::kMergeAtSave,
                          WaitNotice waitNotice = {});
  ~VarFileSession();
  VarFileSession(const VarFileSession&) = delete;
  VarFileSession& operator=(const VarFileSession&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // Fills `varValues` from the file, then forgets the loading as changes.
  LoadResult Load(VarValues& varValues);

  // Saves the changes of `varValues` once: later calls write nothing and give the first
  // outcome again, so a window closed by several requests writes the file once. A locked
  // run lets the lock go here.
  SaveOutcome Save(const VarValues& varValues);

  bool HasSaved() const { return outcome_.has_value(); }

 private:
  class HeldLock;

  SaveOutcome SaveChanges(const VarValues& varValues);
  SaveOutcome SaveAside(const VarValues& varValues, const std::string& reason) const;

  std::filesystem::path path_;
  VarFileUse use_;
  WaitNotice waitNotice_;
  std::unique_ptr<HeldLock> heldLock_;
  bool mayReplace_ = true;
  std::string loadError_;
  std::optional<SaveOutcome> outcome_;
};

}  // namespace quelvar
