// The VtlTrueSpeech module: the TrueSpeech compressor for the media graph.
#include "platform/com/module.h"
#include "filters/audio/truespeech/truespeech_compressor.h"
#include "platform/graph/categories.h"

namespace vtl::truespeech {
namespace {

// Only in the compressor category: graph building never inserts a lossy
// compressor on its own, the control adds it by name.
constexpr com::Guid kCategories[] = {graph::kCategoryAudioCompressors};
constexpr com::TypePair kInputs[] = {{graph::major::kAudio, graph::subtype::kPCM}};

constexpr com::ClassInfo kClasses[] = {
    com::classInfo<TrueSpeechCompressor>(kTrueSpeechCompressorClsid, kTrueSpeechCompressorName,
                                         graph::kMeritDoNotUse, kCategories, kInputs),
};

constexpr com::VersionField kVersion[] = {
    {"CompanyName", "Vantrel"},
    {"FileDescription", "Vantrel TrueSpeech compressor"},
    {"FileVersion", "0.1.0.0"},
    {"InternalName", "VtlTrueSpeech"},
    {"OriginalFilename", "VtlTrueSpeech.so"},
    {"ProductName", "Vantrel"},
    {"ProductVersion", "0.1.0.0"},
};

constexpr com::ModuleInfo kModule{com::kModuleAbiVersion, "VtlTrueSpeech", kVersion,
                                  std::size(kVersion),    nullptr,         0};

}  // namespace
}  // namespace vtl::truespeech

VTL_MODULE(vtl::truespeech::kModule, vtl::truespeech::kClasses)
