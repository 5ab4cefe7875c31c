#include "cli/report.h"

namespace quelvar::cli {

bool ReportSave(std::ostream& err, std::string_view program, const SaveOutcome& saved) {
  if (!saved.ok) {
    ReportError(err, program, "cannot save variables: ", saved.error);
    return false;
  }
  if (saved.setAside) {
    ReportError(err, program, saved.error, "; the variables were saved to ", saved.savedTo.string(),
                " instead");
    return false;
  }
  return true;
}

}  // namespace quelvar::cli
