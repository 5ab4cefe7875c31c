// A toolpath's SVG page written on a thread of its own, so that a path of millions of moves
// never holds up the window: the window shows how far it got and hears when it is done.
// The file is written by the output rule, so a failure leaves the old one as it was.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program/toolpath.h"
#include "program/toolpath_svg.h"

namespace quelvar {

class ToolpathExport : public QObject {
  Q_OBJECT

 public:
  // Starts writing `toolpath` (a copy of its own) to `target`.
  ToolpathExport(program::Toolpath toolpath, std::vector<std::string> fileNames,
                 program::ToolpathSvgOptions page, std::filesystem::path target);
  ~ToolpathExport() override;  // gives up a page not yet written, and waits

  const std::filesystem::path& Target() const { return target_; }
  // How far the page has got, 0 to 100: each move is a line of it.
  int Percent() const;

 signals:
  // On the window's thread, once: "" when the page is written, else the reason.
  void Finished(const QString& error);
  // From the writing thread, carrying nothing: the result waits in `error_`.
  void Written();

 private:
  void Write();
  void TakeResult();

  const program::Toolpath toolpath_;
  const std::vector<std::string> fileNames_;
  const program::ToolpathSvgOptions page_;
  const std::filesystem::path target_;
  std::atomic<std::uint64_t> lines_{0};
  std::atomic<bool> cancel_{false};
  std::string error_;  // written by the thread before Written, read after it
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace quelvar
