// The statements calculated before, for Up and Down in the expression box, kept from
// one run to the next in "history.txt" in the per-user data folder.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace quelvar {

// A statement as it was calculated, with the part of it to select when it comes back:
// where it failed, or nothing (length 0).
struct HistoryEntry {
  QString statement;
  int selectionStart = 0;
  int selectionLength = 0;
};

// Newest last. Walking starts after the newest entry, at the line being edited, which
// is kept and comes back when the walk returns past the newest entry.
class StatementHistory {
 public:
  static constexpr int kMaxEntries = 1000;
  // Longer statements are not kept: the engine refuses them, and a few pasted
  // megabytes would otherwise be written out at every close.
  static constexpr int kMaxStatementLength = 32767;

  // Adds a calculated statement and ends any walk. An empty statement is not kept; one
  // equal to the newest entry replaces it, so a repeat is stored once.
  void Add(HistoryEntry entry);

  // One step back, to an older entry; `edited` is the box's text, kept when the walk
  // begins. Nothing at the oldest entry.
  std::optional<HistoryEntry> Older(const QString& edited);
  // One step forward, to a newer entry or at last to the kept line. Nothing when no
  // walk is under way.
  std::optional<HistoryEntry> Newer();
  // Starts over: the next Older gives the newest entry again.
  void EndWalk();

  const QList<HistoryEntry>& Entries() const { return entries_; }

  // Reads the file, UTF-8 with one statement a line, oldest first, and keeps its last
  // kMaxEntries statements. It is read from its end, so memory stays bounded and the
  // time does not grow with what lies before them; lines that are no statement (too
  // long, not UTF-8) are skipped without being held. Only a regular file is read:
  // anything else (a folder, a FIFO, a device) is neither read nor replaced by Save. A
  // missing file gives none. What was skipped is told in one note, for the user.
  std::optional<QString> Load(const QString& path);
  // Writes every entry crash-safely: the old file is replaced only by a complete new
  // one. On failure gives the reason in words for the user. A file that Load would not
  // read is left as it is.
  std::optional<QString> Save(const QString& path) const;

 private:
  QList<HistoryEntry> entries_;
  qsizetype walk_ = 0;  // index of the entry shown; entries_.size() at the edited line
  QString edited_;
  bool leaveFileAlone_ = false;
};

}  // namespace quelvar
