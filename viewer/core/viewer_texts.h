#pragma once
// The viewer's numbered texts (2000 and up), each with a built-in English
// text. With multi-language on ("MultiLang" of "EnableMultiLang" in
// "Vantrel.ini") they come from section "Language" of "PekLanguage.ini", and
// every text the language file lacks is written into it the first time it is
// needed, so a translator finds them all.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vtl::viewer {

struct ViewerText {
    int number;
    std::string_view builtin;
};

namespace texts {
inline constexpr ViewerText kResolution{
    2001, "Apply your destop Resolution to 1024 X 768 Mode or higher\n\nAnd the try again..."};
inline constexpr ViewerText kPlay{2002, "Play"};
inline constexpr ViewerText kPause{2003, "Pause"};
inline constexpr ViewerText kToFirst{2004, "To First"};
inline constexpr ViewerText kToLast{2006, "To Last"};
inline constexpr ViewerText kRewind{2007, "Rewind"};
inline constexpr ViewerText kFastForward{2008, "Fast Forward"};
inline constexpr ViewerText kCurrentSpeed{2010, "Current Speed"};
inline constexpr ViewerText kChannels[] = {
    {2012, "Channel 1"}, {2013, "Channel 2"}, {2014, "Channel 3"}, {2015, "Channel 4"}};
inline constexpr ViewerText kSelectAll{2016, "Select All"};
inline constexpr ViewerText kClose{2017, "Close"};
inline constexpr ViewerText kMultiViewerMode{2020, "Multi Viewer Mode"};
inline constexpr ViewerText kSingleViewerMode{2021, "Single Viewer Mode"};
inline constexpr ViewerText kSnapShot{2023, "SnapShot"};
inline constexpr ViewerText kZoom{2030, "Zoom"};
inline constexpr ViewerText kFree{2011, "Free"};
inline constexpr ViewerText kDelete{2022, "Delete"};
inline constexpr ViewerText kDeleteQuestion{
    2024, "You can NOT undo this work\n\nDo you want to DELETE anyway?"};
inline constexpr ViewerText kWarning{2025, "Warning"};
inline constexpr ViewerText kAll{2026, "All"};
inline constexpr ViewerText kPleaseWait{2028, "Please wait for a while...."};
inline constexpr ViewerText kCannotQuit{2029, "Please wait for a while...\n\nSorry, Can't quit."};
// Export of a time range.
inline constexpr ViewerText kExport{2031, "Export"};
inline constexpr ViewerText kExportFrom{2032, "From"};
inline constexpr ViewerText kExportTo{2033, "To"};
inline constexpr ViewerText kExporting{2034, "Exporting..."};
inline constexpr ViewerText kExportFailed{2035, "The export failed"};
inline constexpr ViewerText kExportDone{2036, "Exported to %s"};
}  // namespace texts

inline constexpr std::string_view kPathMissing = "The Path does NOT exist";

class ViewerTexts {
  public:
    static constexpr size_t kMaxTextLength = 129;

    // Reads the multi-language switch from `settingsFile` and, when it is on,
    // the texts from `languageFile`.
    void load(const std::filesystem::path& settingsFile, const std::filesystem::path& languageFile);
    // The files in the suite folder.
    void load();

    bool multiLanguage() const { return multi_; }
    // The language text, else the built-in one (written back when
    // multi-language is on).
    std::string text(const ViewerText& text);

  private:
    bool multi_ = false;
    std::filesystem::path languageFile_;
    std::map<int, std::string> table_;
};

}  // namespace vtl::viewer
