// The stock filters module: one table of classes.
#include "platform/com/module.h"
#include "platform/graph/categories.h"
#include "platform/graph/renderers.h"
#include "platform/graph/stock/acm_wrapper.h"
#include "platform/graph/stock/colour_converter.h"
#include "platform/graph/stock/mjpeg_decompressor.h"
#include "platform/graph/stock/null_renderer.h"
#include "platform/graph/stock/sample_grabber.h"
#include "platform/graph/stock/test_source.h"
#include "platform/graph/stock/video_decoder.h"

namespace vtl::graph::stock {
namespace {

using com::TypePair;

// The single category that every class in the table below is registered under.
constexpr Guid kFilters[] = {kCategoryFilters};

// Input types the generic video decoder is registered for: each entry pairs the video major type
// with a compressed subtype.
constexpr TypePair kCompressedVideo[] = {
    {major::kVideo, subtype::kMP4S},         {major::kVideo, subtype::kDX50},
    {major::kVideo, subtype::kDIVX},         {major::kVideo, subtype::kXVID},
    {major::kVideo, subtype::kH263},         {major::kVideo, subtype::kMJPG},
    {major::kVideo, subtype::kMPEG1Payload}, {major::kVideo, subtype::kMPEG2Video},
};
// MJPG alone, so the MJPEG decompressor is matched only for motion JPEG, a type the generic
// decoder's list also holds.
constexpr TypePair kMotionJpeg[] = {{major::kVideo, subtype::kMJPG}};
// The raw picture layouts the colour converter is registered for, at the same low merit as the
// MJPEG decompressor.
constexpr TypePair kPictures[] = {
    {major::kVideo, subtype::kYV12},   {major::kVideo, subtype::kI420},
    {major::kVideo, subtype::kYUY2},   {major::kVideo, subtype::kUYVY},
    {major::kVideo, subtype::kRGB32},  {major::kVideo, subtype::kRGB24},
    {major::kVideo, subtype::kRGB565}, {major::kVideo, subtype::kRGB555},
};

// Input types registered for the audio wrapper: the wave-stream subtype and PCM.
constexpr TypePair kCompressedAudio[] = {
    {major::kAudio, subtype::kWaveStream},
    {major::kAudio, subtype::kPCM},
};

// The class table the module exports. Each entry binds a class to its id, display name, merit and
// categories, and for the last four also the input types graph building can match. The null
// renderer, sample grabber and test source carry kMeritDoNotUse and no type list.
constexpr com::ClassInfo kClasses[] = {
    com::classInfo<NullRenderer>(kNullRendererClsid, kNullRendererName, kMeritDoNotUse, kFilters),
    com::classInfo<SampleGrabberFilter>(kSampleGrabberClsid, kSampleGrabberName, kMeritDoNotUse,
                                        kFilters),
    com::classInfo<TestSourceFilter>(kTestSourceClsid, kTestSourceName, kMeritDoNotUse, kFilters),
    com::classInfo<VideoDecoder>(kVideoDecoderClsid, kVideoDecoderName, kMeritNormal, kFilters,
                                 kCompressedVideo),
    // Below the stock decoder, so automatic graph building keeps choosing that.
    com::classInfo<MjpegDecompressor>(kMjpegDecompressorClsid, kMjpegDecompressorName,
                                      kMeritUnlikely, kFilters, kMotionJpeg),
    com::classInfo<ColourConverter>(kColourConverterClsid, kColourConverterName, kMeritUnlikely,
                                    kFilters, kPictures),
    com::classInfo<AcmWrapper>(kAcmWrapperClsid, kAcmWrapperName, kMeritNormal, kFilters,
                               kCompressedAudio),
};

// Version fields for the module; kModule takes this array together with its element count.
constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Vantrel stock media-graph filters"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "VtlStockFilters"},
    {"OriginalFilename", "VtlStockFilters.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

// Module descriptor: ABI version, module name, then the version fields with std::size as their
// count, so adding a field needs no count change; the trailing pair is a null pointer with a zero
// count.
constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "VtlStockFilters", kVersion,
                                  std::size(kVersion),    nullptr,           0};

}  // namespace
}  // namespace vtl::graph::stock

// Hands the module descriptor and the class table to the module macro from module.h.
VTL_MODULE(vtl::graph::stock::kModule, vtl::graph::stock::kClasses)
