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
  // kMaxEntries statements. A missing file gives none; a damaged one is skipped line by
  // line (lines that are not UTF-8 or too long) or whole (a file far too large).
  void Load(const QString& path);
  // Writes every entry crash-safely: the old file is replaced only by a complete new
  // one. On failure gives the reason in words for the user.
  std::optional<QString> Save(const QString& path) const;

 private:
  QList<HistoryEntry> entries_;
  qsizetype walk_ = 0;  // index of the entry shown; entries_.size() at the edited line
  QString edited_;
};

}  // namespace quelvar
