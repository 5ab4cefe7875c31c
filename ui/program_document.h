// A program file as its window holds it: the text read from disk and the form its bytes
// had there (encoding, line ends), the version that was read, and what becomes of edits:
// saved in the same form, never over a newer file unasked, kept aside when the window
// must close without asking.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

#include "program/limits.h"
#include "system/regular_file.h"

namespace quelvar {

enum class TextEncoding { kUtf8, kUtf8WithBom, kLatin1 };
enum class LineEnd { kLf, kCrLf, kCr };

// How a program's bytes became text, and so how the text goes back to bytes.
struct TextForm {
  TextEncoding encoding = TextEncoding::kUtf8;
  LineEnd lineEnd = LineEnd::kLf;
  // Whether the text written back in this form gives the bytes read: false when the
  // lines ended in more than one way (all then end as the most of them did).
  bool exact = true;

  // The status bar's words: "UTF-8, CR LF".
  QString Describe() const;
};

// The text of a program's bytes, its lines ended by LF: UTF-8 when the bytes are valid
// UTF-8, Latin-1 otherwise (the Ø and ° of shop comments), so every byte comes back.
struct DecodedText {
  QString text;
  TextForm form;
};
DecodedText DecodeProgram(std::string_view bytes);

// The text (lines ended by LF) as the form writes it, or where a character is that the
// encoding cannot hold: "€ on line 3".
struct EncodedText {
  QByteArray bytes;
  QString unwritable;  // "" when every character was written
};
EncodedText EncodeProgram(const QString& text, const TextForm& form);

class ProgramDocument {
 public:
  // The most one run reads; a larger file is not loaded.
  static constexpr std::size_t kMaxBytes = program::kMaxTotalBytes;
  // Above this the text is shown read-only and uncoloured: filling an editor with it
  // takes seconds and hundreds of megabytes more.
  static constexpr std::size_t kMaxEditableBytes = std::size_t{8} << 20;

  explicit ProgramDocument(QString path);

  const QString& Path() const { return path_; }
  // Whether a load succeeded: only then is there text that Save may write.
  bool IsLoaded() const { return loaded_; }
  bool IsReadOnly() const { return readOnly_; }
  const TextForm& Form() const { return form_; }

  // Reads the file: its text, or nothing with the reason in `error`. A failed load leaves
  // the document without text until a later load succeeds.
  std::optional<QString> Load(QString& error);

  // Whether the file on disk is no longer the version loaded or last saved.
  bool ChangedOnDisk() const;

  enum class SaveResult { kSaved, kNewerOnDisk, kUnwritable, kFailed };
  enum class Overwrite { kNo, kYes };
  // Writes the text in the form it was loaded in. kNewerOnDisk: the file changed since
  // it was read and `overwrite` did not allow writing over it. kUnwritable: a character
  // cannot be written in the encoding (`message` says which); WriteAsUtf8() then lets a
  // save go on. kFailed: `message` says why.
  SaveResult Save(const QString& text, Overwrite overwrite, QString& message);
  void WriteAsUtf8() { form_.encoding = TextEncoding::kUtf8; }
  // Writes the text in its form to `path`, which the user chose and agreed to write
  // over, and makes it the document's file from then on; on any other result than kSaved
  // the document stays at its old file.
  SaveResult SaveAs(const QString& path, const QString& text, QString& message);

  // Keeps edits that cannot wait for a question in a new file beside the program
  // (FILE.recovered, or a numbered name when one stands there; never through a link),
  // or in the per-user data folder when the program's folder refuses; says where, or
  // why the edits are lost.
  QString Recover(const QString& text) const;

 private:
  QString path_;
  TextForm form_;
  system::FileStamp stamp_;
  bool loaded_ = false;
  bool readOnly_ = false;
};

}  // namespace quelvar
