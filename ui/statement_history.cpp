#include "ui/statement_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "system/output_file.h"

namespace quelvar {
namespace {

// The longest line that may hold a kept statement: each character as up to three bytes
// of UTF-8, and a CR before the LF.
constexpr qsizetype kMaxLineBytes = qsizetype{StatementHistory::kMaxStatementLength} * 3 + 1;
constexpr qint64 kChunkBytes = 64 * 1024;

// A line break inside a statement (only a paste can put one there) would split it
// into two entries in the file, so such a statement is not kept.
bool Keepable(const QString& statement) {
  return !statement.isEmpty() && statement.size() <= StatementHistory::kMaxStatementLength &&
         !statement.contains(u'\n') && !statement.contains(u'\r');
}

// The lines of a regular file from its last to its first, each gathered in bounded
// memory: a line longer than kMaxLineBytes is only counted.
class LinesFromTheEnd {
 public:
  LinesFromTheEnd(int fd, qint64 size) : fd_(fd), unread_(size), chunk_(kChunkBytes, '\0') {}

  // The next line back, without its LF; false at the start of the file or on an error.
  bool Previous(QByteArray& line, bool& tooLong) {
    line_.clear();
    tooLong_ = false;
    for (;;) {
      if (inChunk_ == 0 && !ReadBack()) {
        // The first line of the file ends the walk; a file ends with a LF as a rule.
        const bool any = !line_.isEmpty() || tooLong_ || !atStart_;
        atStart_ = true;
        line = line_;
        tooLong = tooLong_;
        return any && errno_ == 0;
      }
      const char* data = chunk_.constData();
      const auto* lineFeed = static_cast<const char*>(::memrchr(data, '\n', inChunk_));
      const qint64 start = lineFeed == nullptr ? 0 : lineFeed - data + 1;
      Prepend(data + start, inChunk_ - start);
      inChunk_ = lineFeed == nullptr ? 0 : lineFeed - data;
      if (lineFeed != nullptr) {
        line = line_;
        tooLong = tooLong_;
        return true;
      }
    }
  }

  // Whether bytes are left before the line given last.
  bool MoreBefore() const { return unread_ > 0 || inChunk_ > 0; }
  int Error() const { return errno_; }

 private:
  bool ReadBack() {
    if (unread_ == 0 || atStart_) {
      return false;
    }
    const qint64 size = std::min(unread_, kChunkBytes);
    unread_ -= size;
    qint64 done = 0;
    while (done < size) {
      const ssize_t got = ::pread(fd_, chunk_.data() + done, static_cast<size_t>(size - done),
                                  static_cast<off_t>(unread_ + done));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        errno_ = got < 0 ? errno : EIO;  // the file shrank while it was read
        unread_ = 0;
        return false;
      }
      done += got;
    }
    inChunk_ = size;
    return true;
  }

  void Prepend(const char* bytes, qint64 count) {
    if (tooLong_ || count == 0) {
      return;
    }
    if (line_.size() + count > kMaxLineBytes) {
      tooLong_ = true;
      line_.clear();
      return;
    }
    line_.prepend(bytes, count);
  }

  int fd_;
  qint64 unread_;
  QByteArray chunk_;
  qint64 inChunk_ = 0;
  QByteArray line_;
  bool tooLong_ = false;
  bool atStart_ = false;
  int errno_ = 0;
};

// A kept statement, or nothing for a line that is none.
std::optional<QString> StatementOf(QByteArray line) {
  if (line.endsWith('\r')) {
    line.chop(1);
  }
  if (!QByteArrayView(line).isValidUtf8()) {
    return std::nullopt;
  }
  QString statement = QString::fromUtf8(line);
  if (!Keepable(statement)) {
    return std::nullopt;
  }
  return statement;
}

QString KindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return QStringLiteral("a folder");
  }
  if (S_ISFIFO(mode)) {
    return QStringLiteral("a FIFO");
  }
  return S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
                                        : QStringLiteral("a special file");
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

std::optional<QString> StatementHistory::Load(const QString& path) {
  entries_.clear();
  EndWalk();
  leaveFileAlone_ = false;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENOENT || errno == ENOTDIR
               ? std::nullopt
               : std::optional(QStringLiteral("The statements calculated before "
                                              "could not be read from %1: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    leaveFileAlone_ = true;
    return QStringLiteral(
               "%1 is %2, not a regular file: the statements calculated before "
               "were not read, and those calculated now will not be kept.")
        .arg(path, KindOf(status.st_mode));
  }
  LinesFromTheEnd lines(fd, status.st_size);
  QList<HistoryEntry> newestFirst;
  int skipped = 0;
  QByteArray line;
  bool tooLong = false;
  while (newestFirst.size() < kMaxEntries && lines.Previous(line, tooLong)) {
    std::optional<QString> statement = tooLong ? std::nullopt : StatementOf(line);
    if (statement) {
      newestFirst.append(HistoryEntry{std::move(*statement)});
    } else if (tooLong || !line.isEmpty()) {
      ++skipped;
    }
  }
  const bool olderLeft = newestFirst.size() == kMaxEntries && lines.MoreBefore();
  const int error = lines.Error();
  ::close(fd);
  std::reverse(newestFirst.begin(), newestFirst.end());
  entries_ = std::move(newestFirst);
  EndWalk();

  QStringList parts;
  if (skipped > 0) {
    parts << (skipped == 1 ? QStringLiteral("1 line that is no statement (too long, or not "
                                            "UTF-8 text) was skipped")
                           : QStringLiteral("%1 lines that are no statement (too long, or not "
                                            "UTF-8 text) were skipped")
                                 .arg(skipped));
  }
  if (olderLeft) {
    parts << QStringLiteral("only the last %1 statements were read").arg(kMaxEntries);
  }
  if (error != 0) {
    parts << QStringLiteral("reading stopped early: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(error)));
  }
  if (parts.isEmpty()) {
    return std::nullopt;
  }
  return QStringLiteral("The statements calculated before, in %1: %2.")
      .arg(path, parts.join(QStringLiteral("; ")));
}

std::optional<QString> StatementHistory::Save(const QString& path) const {
  if (leaveFileAlone_) {
    return std::nullopt;
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  QByteArray text;
  for (const HistoryEntry& entry : entries_) {
    text += entry.statement.toUtf8();
    text += '\n';
  }
  const std::string problem = system::WriteOutputFile(
      QFile::encodeName(path).toStdString(),
      std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (problem.empty()) {
    return std::nullopt;
  }
  return path + QStringLiteral(": ") + QString::fromStdString(problem);
}

}  // namespace quelvar
