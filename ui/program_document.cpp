#include "ui/program_document.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "system/output_file.h"
#include "vars/var_file_location.h"

namespace quelvar {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
  const char* text;
};
constexpr LineEndRow kLineEnds[] = {
    {LineEnd::kLf, "LF", "\n"},
    {LineEnd::kCrLf, "CR LF", "\r\n"},
    {LineEnd::kCr, "CR", "\r"},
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
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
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

std::filesystem::path PathOf(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

std::string_view BytesView(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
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
    lines.replace(u'\n', QLatin1String(RowOf(form.lineEnd).text));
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
    // "is a FIFO, ..." tells of the file; "No such file ..." of the system call.
    const bool ofTheFile = file.status == system::FileRead::Status::kNotRegular ||
                           file.status == system::FileRead::Status::kTooLarge;
    error = QStringLiteral("%1 cannot be loaded: %2%3")
                .arg(path_, ofTheFile ? QStringLiteral("it ") : QString(),
                     QString::fromStdString(file.error));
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
  // Only over a regular file: one that became a FIFO since would take the text away.
  struct stat status {};
  if (::stat(PathOf(path_).c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    message = QStringLiteral("%1 was not saved: it is no longer a regular file").arg(path_);
    return SaveResult::kFailed;
  }
  const std::string problem = system::WriteOutputFile(PathOf(path_), BytesView(encoded.bytes));
  if (!problem.empty()) {
    message =
        QStringLiteral("%1 could not be saved: %2").arg(path_, QString::fromStdString(problem));
    return SaveResult::kFailed;
  }
  stamp_ = system::StampOf(PathOf(path_)).value_or(system::FileStamp{});
  return SaveResult::kSaved;
}

ProgramDocument::SaveResult ProgramDocument::SaveAs(const QString& path, const QString& text,
                                                    QString& message) {
  const QString oldPath = std::exchange(path_, path);
  const system::FileStamp oldStamp = stamp_;
  const SaveResult result = Save(text, Overwrite::kYes, message);
  if (result != SaveResult::kSaved) {
    path_ = oldPath;
    stamp_ = oldStamp;
  }
  return result;
}

QString ProgramDocument::Recover(const QString& text) const {
  EncodedText encoded = EncodeProgram(text, form_);
  if (!encoded.unwritable.isEmpty()) {
    encoded = EncodeProgram(text, {TextEncoding::kUtf8, form_.lineEnd, true});
  }
  const system::RecoveryFile kept =
      system::WriteRecoveryFile(PathOf(path_), BytesView(encoded.bytes), UserDataFolder());
  if (kept.path.empty()) {
    return QStringLiteral("The unsaved edits of %1 are lost: %2")
        .arg(path_, QString::fromStdString(kept.problem));
  }
  return QStringLiteral("The unsaved edits of %1 were written to %2")
      .arg(path_, QFile::decodeName(kept.path.c_str()));
}

}  // namespace quelvar
