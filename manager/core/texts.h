#pragma once
// Numbered interface texts: each has a built-in English text and may be
// replaced, by number, from the language file "VantrelLanguage.ini".
//
// Numbers 1…149 and 501…649 may be replaced; 150…499 always show the built-in
// text. Some numbers serve two places with different built-in texts, so a
// text is always asked for with its number and the built-in text of the place.

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "manager/core/text_format.h"

namespace vtl::manager {

struct Text {
    int number;
    std::string_view builtin;
};

// The texts of the windows built so far; the others join as their windows do.
namespace texts {
inline constexpr Text kDeleteNodeMenu{14, "Delete Node Info."};
inline constexpr Text kModifyNodeMenu{15, "Modify Node Info."};
inline constexpr Text kStartRecording{48, "Start Recording"};
inline constexpr Text kEditRecordSchedule{49, "Edit Record Schedule"};
inline constexpr Text kModifyRecordingOptions{51, "Modify Recording Options"};
inline constexpr Text kCaptionMenu{54, " Caption "};
inline constexpr Text kCaptionFps{55, "FPS"};
inline constexpr Text kCaptionChannel{56, "Channel"};
inline constexpr Text kCaptionVideoSize{57, "Video Size"};
inline constexpr Text kCaptionEvent{58, "Event"};
inline constexpr Text kDisconnect{59, "Disconnect"};
inline constexpr Text kInfoNumber{69, "Number"};
inline constexpr Text kSystemError{122, "%s System-Error, You refer to the manual!!!\n"};
inline constexpr Text kNoAudioDevice{
    123, "An audio device is not found on PC \n\nDo you want to run %s without an audio device?"};
inline constexpr Text kModuleMissing{
    124, "Error : Not found %s\nin anywhere\nApplication Re-Install !!!"};
inline constexpr Text kCamerasFull{127, "Warning : Registered Cameras are full"};
inline constexpr Text kRemoveNode{128,
                                  "Warning : \nYou are about to remove a node.\nAre You Sure?"};
inline constexpr Text kScreensFull{132, "Screens are full!"};
inline constexpr Text kInfoCameraName{200, "Camera Name"};
// Storage: the gauge, the storage dialogs and their messages.
inline constexpr Text kStorageGaugeTip{17, "Display Used/Available Storage"};
inline constexpr Text kStoragePercentTip{18, "Used Storage Percentage"};
inline constexpr Text kNotAvailableDisk{129, "Not Available Disk"};
inline constexpr Text kRunningOut{
    546, "Recording space is running out: about %d minutes left at the current rate"};
inline constexpr Text kRecordingResumed{547, "%s: recording resumed after the disk was full"};
inline constexpr Text kRecordStorage{301, "Record Storage"};
inline constexpr Text kTimeInterval{101, "Time Interval"};
inline constexpr Text kDiskFullList{102, "DiskFull"};
inline constexpr Text kDeletionUnit{148, "Deletion Unit"};
inline constexpr Text kChangeStorageLocation{533, "Change Storage Location"};
inline constexpr Text kCurrentSaveFolder{534, "Current Save Folder"};
inline constexpr Text kEnterNewSaveFolder{535, "Enter New Save Folder"};
inline constexpr Text kFolderEmpty{540, "New Folder is empty..."};
inline constexpr Text kFolderTooLong{
    541, "Failed to update the request...\r\nThe new folder name is too long."};
inline constexpr Text kFolderBadCharacters{542,
                                           "Can not use the following characters as a file name :"};
inline constexpr Text kStopRecordingFirst{
    543, "Stop all the recording before changing the save folder."};
inline constexpr Text kStorageCaption{544, "Vantrel"};
inline constexpr Text kFolderDots{545, "Leading or Ending DOT(.) is NOT allowed ignoring blanks"};
// The node dialog.
inline constexpr Text kAddNodeTitle{13, "Add Node Info."};
inline constexpr Text kOkButton{74, "OK"};
inline constexpr Text kSearchButton{78, "Search"};
inline constexpr Text kIpAddressColumn{85, "IP Address"};
inline constexpr Text kAudioColumn{87, "Audio"};
inline constexpr Text kRefreshButton{88, "Refresh"};
inline constexpr Text kWriteAddress{113, "Write an IP Address, Please!!!"};
inline constexpr Text kWritePort{114, "Write a PORT Number, Please!!!"};
inline constexpr Text kWriteLogin{115, "Write a Login ID, Please!!!"};
inline constexpr Text kWritePassword{116, "Write a Password, Please!!!"};
inline constexpr Text kInvalidAddress{117, "Invalid Address\nInput again.."};
inline constexpr Text kInvalidHostName{118, "Host Name is Invalid"};
}  // namespace texts

// Texts that have no number; they never change with the language file.
inline constexpr std::string_view kNodeInfoFormat = "Camrea Info:\n %s : %s\n %s : %d";
inline constexpr std::string_view kNoCamera = "Sorry!! No Camera";
inline constexpr std::string_view kNoServerType = "NO SERVER TYPE";

class TextLookup {
  public:
    static constexpr int kFirstUpper = 501;
    static constexpr int kLastLower = 149;

    static bool replaceable(int number) {
        return (number >= 1 && number <= kLastLower) ||
               (number >= kFirstUpper && number <= kFirstUpper + kLastLower - 1);
    }

    // Reads section "Language" of `languageFile`: keys 1…149 and k+500 for
    // each of them. Texts that are not valid UTF-8 are left out.
    void load(const std::filesystem::path& languageFile);
    void clear();
    bool loaded() const { return loaded_; }

    // Language setup: with "MultiLang" of "EnableMultiLang" in the settings
    // file nonzero, loads the language file beside it; otherwise clears.
    void setup(const std::filesystem::path& settingsFile);

    // The language text of `text.number` when there is a non-empty one,
    // else the built-in text.
    std::string text(const Text& text) const;
    std::string text(int number, std::string_view builtin) const {
        return this->text({number, builtin});
    }

    // For texts used as formats: the language text only when its conversions
    // equal the built-in's, in order; then formatted by the suite's formatter.
    std::string formatString(const Text& text) const;
    std::string format(const Text& text, std::initializer_list<FormatArg> args) const;

  private:
    static size_t slotOf(int number);

    std::array<std::string, 2 * kLastLower> table_;
    bool loaded_ = false;
};

}  // namespace vtl::manager
