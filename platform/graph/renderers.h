#pragma once
// The renderers the view controls build their graphs with: the class ids and
// names they look for, and the interfaces a control uses to place the
// picture, take still pictures and set the volume.

#include <cstdint>

#include "platform/graph/interfaces.h"

namespace vtl::graph {

// Looked up in this order by the view controls; the suite registers its Qt
// renderer under the legacy name and id, so the first two are absent.
constexpr Guid kVideoMixingRenderer9Clsid = "{51B4ABF3-748F-4E3B-A276-C828330E926A}"_guid;
constexpr Guid kVideoMixingRenderer7Clsid = "{B87BEB7B-8D29-423F-AE4D-6582C10175AC}"_guid;
constexpr Guid kLegacyVideoRendererClsid = "{70E102B0-5556-11CE-97C0-00AA0055595A}"_guid;
constexpr const char* kVideoMixingRenderer9Name = "Video Mixing Renderer 9";
constexpr const char* kVideoMixingRenderer7Name = "Video Mixing Renderer 7";
constexpr const char* kLegacyVideoRendererName = "Legacy Video Renderer";

// The suite's SDL2 renderer registers under the first name the controls try.
constexpr Guid kDSoundAudioRendererClsid = "{79376820-07D0-11CF-A24D-0020AFD79767}"_guid;
constexpr Guid kAudioRendererClsid = "{E30629D1-27E5-11CE-875D-00608CB78066}"_guid;
constexpr Guid kAcmWrapperClsid = "{6A08CF80-0E18-11CF-A24D-0020AFD79767}"_guid;
constexpr const char* kDSoundAudioRendererName = "DSound Audio Renderer";
constexpr const char* kAudioRendererName = "Audio Renderer";
constexpr const char* kAcmWrapperName = "ACM Wrapper";

// Offered by video renderers. The picture is drawn into a widget of the
// user interface; the core passes the owner as an opaque pointer (a
// QWidget*) so that it never needs Qt itself. Without an owner the renderer
// keeps the latest picture but shows nothing.
class VideoWindow : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000020}"_guid;
    // Null detaches. Mouse and key input over the picture reach the owner.
    virtual Result SetOwner(void* ownerWidget) = 0;  // slot 3
    // In the owner's coordinates.
    virtual Result SetWindowPosition(int32_t x, int32_t y, int32_t width,
                                     int32_t height) = 0;  // slot 4
    virtual Result SetVisible(bool visible) = 0;           // slot 5
    virtual Result SetFullScreen(bool fullScreen) = 0;     // slot 6
    virtual Result GetFullScreen(bool* fullScreen) = 0;    // slot 7
    // The picture shown now as a packed device-independent bitmap: a 40-byte
    // information header (24 bits per pixel, uncompressed) followed by the
    // rows, bottom-up, each padded to 4 bytes. With a null `image`, `size`
    // receives the size needed; with `*size` too small, E_OUTOFMEMORY
    // and `size` receives the size needed; E_FAIL before the first picture.
    virtual Result GetCurrentImage(int32_t* size, uint8_t* image) = 0;  // slot 8
};

// Offered by every renderer on the stock base. Off (the default), a paused
// renderer holds its first sample until the graph runs; on, it shows that
// one sample at once, as a player needs after a seek while paused. The graph
// turns it on while a seekable source is a member.
class PausedPicture : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000022}"_guid;
    virtual Result SetShowWhilePaused(bool show) = 0;  // slot 3
};

// Offered by audio renderers.
class BasicAudio : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000021}"_guid;
    // Hundredths of a decibel: 0 full volume … −10000 silent.
    virtual Result SetVolume(int32_t volume) = 0;   // slot 3
    virtual Result GetVolume(int32_t* volume) = 0;  // slot 4
};

}  // namespace vtl::graph
