// The breakpoints of a program's runs, by file (the program's own and those it calls),
// kept for the main program in the settings store.
#pragma once

#include <QSet>
#include <QString>
#include <map>

namespace quelvar {

using FileBreakpoints = std::map<QString, QSet<int>>;  // absolute path -> 1-based lines

FileBreakpoints LoadBreakpoints(const QString& programPath);
void StoreBreakpoints(const QString& programPath, const FileBreakpoints& breakpoints);

}  // namespace quelvar
