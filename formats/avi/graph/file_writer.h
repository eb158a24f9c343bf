#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "formats/avi/graph/avi_filters.h"
#include "platform/graph/filter_interfaces.h"

namespace vtl::avi {

// Creates its file exclusively (holding the write lock) when it pauses and
// hands it to the mux; what arrives on its input otherwise is dropped.
class FileWriter final : public graph::FilterWithInterfaces<FileSinkFilter, FileWriterSink> {
  public:
    FileWriter();

    Result SetFileName(const char* fileName) override;
    Result GetCurFile(char* fileName, int32_t size) override;
    std::unique_ptr<FileSink> TakeSink() override;

  protected:
    Result OnPause(graph::FilterState from) override;
    void OnStop() override;

  private:
    std::mutex lock_;
    std::string fileName_;            // guarded by lock_
    std::unique_ptr<FileSink> sink_;  // guarded by lock_
};

}  // namespace vtl::avi
