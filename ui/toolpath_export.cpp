#include "ui/toolpath_export.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>

#include "system/output_file.h"
#include "system/write_all.h"

namespace quelvar {

ToolpathExport::ToolpathExport(program::Toolpath toolpath, std::vector<std::string> fileNames,
                               program::ToolpathSvgOptions page, std::filesystem::path target)
    : toolpath_(std::move(toolpath)),
      fileNames_(std::move(fileNames)),
      page_(page),
      target_(std::move(target)) {
  connect(this, &ToolpathExport::Written, this, &ToolpathExport::TakeResult, Qt::QueuedConnection);
  thread_ = std::thread([this] { Write(); });
}

ToolpathExport::~ToolpathExport() {
  cancel_.store(true, std::memory_order_relaxed);
  thread_.join();
}

int ToolpathExport::Percent() const {
  // The page's head and tail are a few dozen lines beside the moves.
  const std::uint64_t moves = std::max<std::uint64_t>(toolpath_.size(), 1);
  return static_cast<int>(std::min<std::uint64_t>(lines_.load(std::memory_order_relaxed), moves) *
                          100 / moves);
}

void ToolpathExport::Write() {
  try {
    error_ = system::WriteOutputFile(target_, [this](int fd) {
      int error = 0;
      program::WriteToolpathSvg(toolpath_, fileNames_, page_, [&](std::string_view piece) {
        if (cancel_.load(std::memory_order_relaxed)) {
          error = ECANCELED;
          return false;
        }
        error = system::WriteAll(fd, piece);
        lines_.fetch_add(static_cast<std::uint64_t>(std::count(piece.begin(), piece.end(), '\n')),
                         std::memory_order_relaxed);
        return error == 0;
      });
      return error;
    });
  } catch (const std::bad_alloc&) {
    error_ = "out of memory";
  }
  done_.store(true, std::memory_order_release);
  emit Written();
}

void ToolpathExport::TakeResult() {
  if (done_.load(std::memory_order_acquire)) {
    emit Finished(QString::fromStdString(error_));
  }
}

}  // namespace quelvar
