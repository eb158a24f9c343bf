/*
 * Holds only constants: TextLookup resolves each by number, so constants sharing a number show one
 * language text once the file replaces it, while without one each keeps its own built-in text.
 */
#pragma once
// The numbered texts of the main window, its control bar, pane menus and
// pane warnings. Shared numbers carry the built-in text of each place; the
// language file replaces both places alike.

#include "manager/core/texts.h"

namespace vtl::manager::texts {

// Number 1 is the generic OK; the node dialog's OK button uses number 74 instead.
inline constexpr Text kOk{1, "OK"};
inline constexpr Text kCancel{2, "Cancel"};
inline constexpr Text kClickToCancel{3, "\n\nClick here to cancel"};
inline constexpr Text kReconnecting{4, "\nReconnecting Server ......\nClick here to Cancel"};
inline constexpr Text kSingleScreen{5, "Display Single Screen"};
inline constexpr Text kFourScreen{6, "Display 4-Screen"};
inline constexpr Text kSevenScreen{7, "Display 7-Screen"};
inline constexpr Text kNineScreen{8, "Display 9-Screen"};
inline constexpr Text kTenScreen{9, "Display 10-Screen"};
inline constexpr Text kThirteenScreen{10, "Display 13-Screen"};
inline constexpr Text kSixteenScreen{11, "Display 16-Screen"};
inline constexpr Text kExpandFullScreen{12, "Expand Full Screen"};
// 13, 14 and 15 are shared with the node menu and dialog texts in texts.h, so replacing one
// renames both the tool tip and that entry.
inline constexpr Text kAddNodeTip{13, "Add Node"};
inline constexpr Text kDeleteNodeTip{14, "Delete Node"};
inline constexpr Text kEditNodeTip{15, "Edit Node"};
inline constexpr Text kScanDrive{19, "Scan Drive"};
// Both places use 28 and differ only by the space before the colon.
inline constexpr Text kSpeedAfterMove{28, "Current Speed :"};
inline constexpr Text kSpeedWhenCreated{28, "Current Speed:"};
inline constexpr Text kMinimize{29, "Minimize"};
inline constexpr Text kClose{30, "Close"};
// Number 30 stands for both Close and Record SW, so one translation must suit both buttons.
inline constexpr Text kRecordSwitch{30, "Record SW"};
inline constexpr Text kRunPlayback{31, "Run Playback"};
inline constexpr Text kCameraControl{32, "Camera Control"};
inline constexpr Text kSystemSetting{33, "System Setting"};
// System Setting and QCIF Mode share 33.
inline constexpr Text kQcifMode{33, "QCIF Mode"};
inline constexpr Text kQvgaMode{34, "QVGA Mode"};
inline constexpr Text kCifMode{35, "CIF Mode"};
inline constexpr Text kVgaMode{36, "VGA Mode"};
inline constexpr Text k4CifMode{37, "4CIF Mode"};
inline constexpr Text kD1Mode{38, "D1 Mode"};
inline constexpr Text kSpeakerOnOff{39, "SPK. On/Off"};
inline constexpr Text kMicOnOff{40, "MIC. On/Off"};
inline constexpr Text kSetBitrate{41, "Set Bitrate"};
// Set Bitrate and Set Quality share 41.
inline constexpr Text kSetQuality{41, "Set Quality"};
inline constexpr Text kPanLeft{42, "Pan Left Camera"};
// Pan Left and Show/Hide Caption share 42.
inline constexpr Text kShowHideCaption{42, "Show/Hide Caption"};
inline constexpr Text kPanRight{43, "Pan Right Camera"};
inline constexpr Text kTiltUp{44, "Tilt Up Camera"};
inline constexpr Text kTiltDown{45, "Tilt Down Camera"};
inline constexpr Text kZoomIn{46, "Zoom In"};
inline constexpr Text kZoomOut{47, "Zoom Out"};
// 48 and 49 are also kStartRecording and kEditRecordSchedule in texts.h.
inline constexpr Text kFocusIn{48, "Focus In"};
inline constexpr Text kFocusOut{49, "Focus Out"};
inline constexpr Text kWebView{53, "Web View"};
inline constexpr Text kNormalScreen{61, "Normal Screen"};
inline constexpr Text kLockFullScreen{133, "Lock Full Screen"};
inline constexpr Text kUnlockFullScreen{134, "Unlock Full Screen"};
inline constexpr Text kVolume{135, "VOL"};
inline constexpr Text kSpeaker{136, "SPK"};
inline constexpr Text kMicrophone{137, "MIC"};
inline constexpr Text kPleaseWait{139, "Please Wait..."};
inline constexpr Text kQuickRec{144, "Quick REC."};
inline constexpr Text kAutoPanRun{145, "Auto Pan Run"};
inline constexpr Text kAutoPanStop{146, "Auto Pan Stop"};
inline constexpr Text kExtControl{147, "Ext. Control"};
// Numbers from 501 up fall in the upper replaceable range, stored after the 149 lower slots.
inline constexpr Text kOn{536, "On"};
inline constexpr Text kOff{537, "Off"};
inline constexpr Text kPreset{538, "Preset"};
// Through TextLookup::format a replacement is taken only if its conversions are exactly one %d:
// "Nr. %d" passes, "Nr. %s" falls back to "Num %d".
inline constexpr Text kPresetNumber{539, "Num %d"};

// The split-mode buttons' tool tips, mode 1…7.
inline constexpr Text kModeTips[7] = {kSingleScreen, kFourScreen,     kSevenScreen,  kNineScreen,
                                      kTenScreen,    kThirteenScreen, kSixteenScreen};
// "Camera01" … "Camera16": never replaced by a language file.
inline constexpr int kFirstCameraButton = 313;

}  // namespace vtl::manager::texts
