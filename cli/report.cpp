/*
 * Formats messages for standard error: control bytes are shown as \xHH escapes, and a variables
 * save that did not simply replace the file is reported before the run fails for it.
 */
#include "cli/report.h"

namespace quelvar::cli {

namespace {

constexpr unsigned char kDelete = 0x7F;
// UTF-8 writes the C1 controls (U+0080 to U+009F) as 0xC2 and a byte up to 0x9F.
constexpr unsigned char kC1Lead = 0xC2;
constexpr unsigned char kLastC1Trail = 0x9F;

bool IsControl(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  // The bounds check keeps a 0xC2 at the very end from reading past the text; such a byte is
  // copied as it is.
  const bool c1 = byte == kC1Lead && at + 1 < text.size() &&
                  static_cast<unsigned char>(text[at + 1]) <= kLastC1Trail;
  return (byte < 0x20 && byte != '\t') || byte == kDelete || c1;
}

void AppendEscaped(std::string& shown, unsigned char byte) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  shown += "\\x";
  shown += kHexDigits[byte >> 4];
  shown += kHexDigits[byte & 0xF];
}

}  // namespace

std::string EscapedControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsControl(text, i)) {
      shown += text[i];
      continue;
    }
    // Both bytes of a C1 control are escaped and i steps past the lead, so the two bytes C2 85
    // become the eight characters \xC2\x85.
    if (static_cast<unsigned char>(text[i]) == kC1Lead) {
      AppendEscaped(shown, static_cast<unsigned char>(text[i++]));
    }
    AppendEscaped(shown, static_cast<unsigned char>(text[i]));
  }
  return shown;
}

bool ReportSave(std::ostream& err, std::string_view program, const SaveOutcome& saved) {
  if (!saved.ok) {
    ReportError(err, program, "cannot save variables: ", saved.error);
    return false;
  }
  // The save succeeded but the values went to another file, so the run still fails.
  if (saved.setAside) {
    ReportError(err, program, saved.error, "; the variables were saved to ", saved.savedTo.string(),
                " instead");
    return false;
  }
  return true;
}

}  // namespace quelvar::cli
