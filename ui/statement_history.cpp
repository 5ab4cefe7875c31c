#include "ui/statement_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <utility>

namespace quelvar {
namespace {

// Far more than kMaxEntries statements of the longest kept length in UTF-8: a larger
// file is not a history this program wrote, and is not read into memory.
constexpr qint64 kMaxFileBytes =
    qint64{StatementHistory::kMaxEntries} * (StatementHistory::kMaxStatementLength * 3 + 1);

// A line break inside a statement (only a paste can put one there) would split it
// into two entries in the file, so such a statement is not kept.
bool Keepable(const QString& statement) {
  return !statement.isEmpty() && statement.size() <= StatementHistory::kMaxStatementLength &&
         !statement.contains(u'\n') && !statement.contains(u'\r');
}

std::optional<QString> FromUtf8(QByteArrayView line) {
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decode(line);
  if (decode.hasError()) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

void StatementHistory::Add(HistoryEntry entry) {
  EndWalk();
  if (!Keepable(entry.statement)) {
    return;
  }
  if (!entries_.isEmpty() && entries_.last().statement == entry.statement) {
    entries_.last() = std::move(entry);
  } else {
    entries_.append(std::move(entry));
    if (entries_.size() > kMaxEntries) {
      entries_.removeFirst();
    }
  }
  walk_ = entries_.size();
}

std::optional<HistoryEntry> StatementHistory::Older(const QString& edited) {
  if (walk_ == 0) {
    return std::nullopt;
  }
  if (walk_ == entries_.size()) {
    edited_ = edited;
  }
  return entries_[--walk_];
}

std::optional<HistoryEntry> StatementHistory::Newer() {
  if (walk_ == entries_.size()) {
    return std::nullopt;
  }
  ++walk_;
  if (walk_ == entries_.size()) {
    return HistoryEntry{std::exchange(edited_, QString())};
  }
  return entries_[walk_];
}

void StatementHistory::EndWalk() {
  walk_ = entries_.size();
  edited_.clear();
}

void StatementHistory::Load(const QString& path) {
  QFile file(path);
  if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
    return;
  }
  QList<HistoryEntry> read;
  for (QByteArray& line : file.readAll().split('\n')) {
    if (line.endsWith('\r')) {
      line.chop(1);
    }
    const std::optional<QString> statement = FromUtf8(line);
    if (statement && Keepable(*statement)) {
      read.append(HistoryEntry{*statement});
    }
  }
  entries_ = read.mid(std::max<qsizetype>(0, read.size() - kMaxEntries));
  EndWalk();
}

std::optional<QString> StatementHistory::Save(const QString& path) const {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    for (const HistoryEntry& entry : entries_) {
      file.write(entry.statement.toUtf8());
      file.write("\n");
    }
    if (file.commit()) {
      return std::nullopt;
    }
  }
  return file.errorString();
}

}  // namespace quelvar
