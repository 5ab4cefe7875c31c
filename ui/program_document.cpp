#include "ui/program_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "system/durable_file.h"
#include "system/unique_fd.h"
#include "vars/var_file_location.h"

namespace quelvar {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// FILE.recovered, then FILE.recovered.2 and on: a name to try in each folder at most.
constexpr int kMaxRecoveredNames = 100;
// The mode of a recovery file whose program's mode is unknown: the edits may be private.
constexpr mode_t kPrivateMode = 0600;

struct EncodingRow {
  TextEncoding encoding;
  const char* name;
};
constexpr EncodingRow kEncodingNames[] = {
    {TextEncoding::kUtf8, "UTF-8"},
    {TextEncoding::kUtf8WithBom, "UTF-8 with BOM"},
    {TextEncoding::kLatin1, "Latin-1"},
};

struct LineEndRow {
  LineEnd lineEnd;
  const char* name;
  QStringView text;
};
constexpr LineEndRow kLineEnds[] = {
    {LineEnd::kLf, "LF", u"\n"},
    {LineEnd::kCrLf, "CR LF", u"\r\n"},
    {LineEnd::kCr, "CR", u"\r"},
};

const LineEndRow& RowOf(LineEnd lineEnd) {
  return *std::find_if(std::begin(kLineEnds), std::end(kLineEnds),
                       [lineEnd](const LineEndRow& row) { return row.lineEnd == lineEnd; });
}

std::optional<QString> Utf8Text(std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return text;
}

// Turns every line end into LF and says how the lines ended: the most common way, and
// whether there was only one. A paragraph separator ends a line in the editor too, so
// text that holds one cannot come back as it was.
void MakeLinesEndInLineFeed(QString& text, TextForm& form) {
  std::array<qsizetype, 3> counts{};  // in the order of kLineEnds
  const qsizetype crlf = text.count(u"\r\n");
  counts[1] = crlf;
  counts[2] = text.count(u'\r') - crlf;
  counts[0] = text.count(u'\n') - crlf;
  const auto most = std::max_element(counts.begin(), counts.end());
  form.lineEnd = kLineEnds[most - counts.begin()].lineEnd;
  const auto used = std::count_if(counts.begin(), counts.end(), [](qsizetype n) { return n > 0; });
  form.exact = used <= 1 && !text.contains(QChar::ParagraphSeparator);
  if (counts[1] + counts[2] > 0) {
    text.replace(u"\r\n", u"\n");
    text.replace(u'\r', u'\n');
  }
}

// Where the first character that Latin-1 cannot hold stands, in words; "" when none.
QString FirstBeyondLatin1(const QString& text) {
  const auto beyond =
      std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xFF; });
  if (beyond == text.cend()) {
    return {};
  }
  const qsizetype at = beyond - text.cbegin();
  const qsizetype line = QStringView(text).left(at).count(u'\n') + 1;
  const int length = beyond->isHighSurrogate() ? 2 : 1;
  return QStringLiteral("%1 on line %2").arg(text.mid(at, length)).arg(line);
}

QString ErrnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

std::filesystem::path PathOf(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// A file that its owner may not write, or that this user may not, was made so to keep
// its content. Root passes every permission test, so the owner's bit is looked at too.
bool IsWriteProtected(const std::filesystem::path& path, const struct stat& status) {
  return (status.st_mode & S_IWUSR) == 0 ||
         (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES);
}

// Writes the bytes into a new file at `path`, never over one that stands there and never
// through a link; 0, EEXIST when the name is taken, or the errno of the step that failed.
int WriteNewFile(const std::filesystem::path& path, const QByteArray& bytes, mode_t mode) {
  system::UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode));
  if (!file.IsOpen()) {
    return errno;
  }
  const int error = system::FillNewFile(
      file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), mode);
  if (error != 0) {
    ::unlink(path.c_str());  // half a recovery file would be taken for the edits
  }
  return error;
}

// FILE.recovered in `folder`, or the first numbered name free there; the path written,
// or nothing with the errno of the failure.
std::optional<std::filesystem::path> WriteRecovered(const std::filesystem::path& folder,
                                                    const std::string& name,
                                                    const QByteArray& bytes, mode_t mode,
                                                    int& error) {
  for (int number = 1; number <= kMaxRecoveredNames; ++number) {
    const std::string suffix = number == 1 ? "" : "." + std::to_string(number);
    const std::filesystem::path path = folder / (name + ".recovered" + suffix);
    error = WriteNewFile(path, bytes, mode);
    if (error == 0) {
      return path;
    }
    if (error != EEXIST) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

QString TextForm::Describe() const {
  const auto* encodingRow =
      std::find_if(std::begin(kEncodingNames), std::end(kEncodingNames),
                   [this](const EncodingRow& row) { return row.encoding == encoding; });
  QString words = QStringLiteral("%1, %2").arg(QLatin1String(encodingRow->name),
                                               QLatin1String(RowOf(lineEnd).name));
  if (!exact) {
    words += QStringLiteral(" (line ends mixed: saved as %1)").arg(RowOf(lineEnd).name);
  }
  return words;
}

DecodedText DecodeProgram(std::string_view bytes) {
  DecodedText decoded;
  const bool marked = bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  std::optional<QString> utf8 = Utf8Text(marked ? bytes.substr(kByteOrderMark.size()) : bytes);
  if (utf8) {
    decoded.text = std::move(*utf8);
    decoded.form.encoding = marked ? TextEncoding::kUtf8WithBom : TextEncoding::kUtf8;
  } else {
    decoded.text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    decoded.form.encoding = TextEncoding::kLatin1;
  }
  MakeLinesEndInLineFeed(decoded.text, decoded.form);
  return decoded;
}

EncodedText EncodeProgram(const QString& text, const TextForm& form) {
  QString lines = text;
  if (form.lineEnd != LineEnd::kLf) {
    lines.replace(u'\n', RowOf(form.lineEnd).text);
  }
  EncodedText encoded;
  switch (form.encoding) {
    case TextEncoding::kLatin1:
      encoded.unwritable = FirstBeyondLatin1(text);
      if (encoded.unwritable.isEmpty()) {
        encoded.bytes = lines.toLatin1();
      }
      break;
    case TextEncoding::kUtf8WithBom:
      encoded.bytes = QByteArray(kByteOrderMark.data(), kByteOrderMark.size()) + lines.toUtf8();
      break;
    case TextEncoding::kUtf8:
      encoded.bytes = lines.toUtf8();
      break;
  }
  return encoded;
}

ProgramDocument::ProgramDocument(QString path) : path_(std::move(path)) {}

std::optional<QString> ProgramDocument::Load(QString& error) {
  loaded_ = false;
  const system::FileRead file = system::ReadRegularFile(PathOf(path_), kMaxBytes);
  if (file.status != system::FileRead::Status::kRead) {
    error = QStringLiteral("%1 cannot be loaded: it %2")
                .arg(path_, QString::fromStdString(file.error));
    if (file.status == system::FileRead::Status::kMissing ||
        file.status == system::FileRead::Status::kFailed) {
      error = QStringLiteral("%1 cannot be loaded: %2")
                  .arg(path_, QString::fromStdString(file.error));
    }
    return std::nullopt;
  }
  DecodedText decoded = DecodeProgram(file.bytes);
  form_ = decoded.form;
  stamp_ = file.stamp;
  loaded_ = true;
  readOnly_ = file.bytes.size() > kMaxEditableBytes;
  return std::move(decoded.text);
}

bool ProgramDocument::ChangedOnDisk() const {
  return loaded_ && system::StampOf(PathOf(path_)) != stamp_;
}

ProgramDocument::SaveResult ProgramDocument::Save(const QString& text, Overwrite overwrite,
                                                  QString& message) {
  if (!loaded_ || readOnly_) {
    message = QStringLiteral("%1 was not saved: its text was not loaded for editing").arg(path_);
    return SaveResult::kFailed;
  }
  const EncodedText encoded = EncodeProgram(text, form_);
  if (!encoded.unwritable.isEmpty()) {
    message = QStringLiteral("%1 is Latin-1, which cannot hold %2").arg(path_, encoded.unwritable);
    return SaveResult::kUnwritable;
  }
  if (overwrite == Overwrite::kNo && ChangedOnDisk()) {
    message = QStringLiteral("%1 changed on disk since it was loaded").arg(path_);
    return SaveResult::kNewerOnDisk;
  }
  // A link stays a link: the file it names is replaced.
  std::error_code ignored;
  const std::filesystem::path target = std::filesystem::weakly_canonical(PathOf(path_), ignored);
  struct stat status {};
  mode_t mode = 0644;
  if (::stat(target.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      message = QStringLiteral("%1 was not saved: it is no longer a regular file").arg(path_);
      return SaveResult::kFailed;
    }
    if (IsWriteProtected(target, status)) {
      message = QStringLiteral("%1 was not saved: it is write-protected").arg(path_);
      return SaveResult::kFailed;
    }
    mode = status.st_mode & 07777;
  }
  const std::string prefix = "." + target.filename().string() + ".";
  if (const int error = system::ReplaceFile(
          target,
          std::string_view(encoded.bytes.constData(), static_cast<std::size_t>(encoded.bytes.size())),
          mode, prefix, ".tmp");
      error != 0) {
    message = QStringLiteral("%1 could not be saved: %2").arg(path_, ErrnoText(error));
    return SaveResult::kFailed;
  }
  stamp_ = system::StampOf(PathOf(path_)).value_or(system::FileStamp{});
  return SaveResult::kSaved;
}

QString ProgramDocument::Recover(const QString& text) const {
  EncodedText encoded = EncodeProgram(text, form_);
  if (!encoded.unwritable.isEmpty()) {
    encoded = EncodeProgram(text, {TextEncoding::kUtf8, form_.lineEnd, true});
  }
  const std::filesystem::path program = PathOf(path_);
  struct stat status {};
  const mode_t mode =
      ::stat(program.c_str(), &status) == 0 ? (status.st_mode & 0666) : kPrivateMode;
  const std::string name = program.filename().string();
  int besideError = 0;
  auto written = WriteRecovered(system::FolderOf(program), name, encoded.bytes, mode, besideError);
  int dataError = 0;
  if (!written) {
    const std::filesystem::path folder = UserDataFolder() / "recovered";
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    written = WriteRecovered(folder, name, encoded.bytes, mode & 0600, dataError);
  }
  if (!written) {
    return QStringLiteral("The unsaved edits of %1 are lost: they could not be written beside it "
                          "(%2) nor in the data folder (%3)")
        .arg(path_, ErrnoText(besideError), ErrnoText(dataError));
  }
  return QStringLiteral("The unsaved edits of %1 were written to %2")
      .arg(path_, QFile::decodeName(written->c_str()));
}

}  // namespace quelvar
