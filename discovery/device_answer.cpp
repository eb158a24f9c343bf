/*
 * Builds the answer datagrams a device sends back and checks the requests it receives, with
 * scripted malformations picked by their text names. buildAnswer lays out the header, the two
 * counted texts, a zeroed address block sized by family and a short option list, then writes the
 * length field into bytes 5 and 6 last, so the field covers everything appended before it.
 * parseRequest is the device-side check of the 9-byte request.
 */
#include "discovery/device_answer.h"

#include <cstring>

namespace vtl::discovery {
namespace {

constexpr size_t kLongNameSize = 40;
constexpr int kManyOptions = 1000;

void appendCounted(std::vector<uint8_t>& out, std::string_view text) {
    // The count is a single byte, so longer texts are cut: a 300-byte text goes out as the count
    // 255 followed by its first 255 bytes.
    const size_t length = std::min<size_t>(text.size(), 255);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

std::optional<AnswerFault> answerFaultFromText(std::string_view text) {
    static constexpr std::pair<std::string_view, AnswerFault> kNames[] = {
        {"none", AnswerFault::None},          {"short-length", AnswerFault::ShortLength},
        {"long-name", AnswerFault::LongName}, {"version1", AnswerFault::VersionOne},
        {"overrun", AnswerFault::Overrun},    {"options1000", AnswerFault::ManyOptions},
    };
    for (const auto& [name, fault] : kNames) {
        if (name == text) return fault;
    }
    return std::nullopt;
}

std::vector<uint8_t> buildAnswer(const DeviceAnswer& device, Family family, AnswerFault fault) {
    const uint8_t version = fault == AnswerFault::VersionOne ? 1 : 2;
    // Bytes 5 and 6 are placeholders for the length field and are filled in at the end; byte 7 is
    // the answer type 5.
    std::vector<uint8_t> a = {'L', 'U', 'M', 'O', version, 0, 0, 5, device.model};
    a.insert(a.end(), device.dataA.begin(), device.dataA.end());
    a.insert(a.end(), device.dataB.begin(), device.dataB.end());
    a.push_back(device.dataC);
    a.push_back(0);  // flags: no extra block, short IPv4 block, no padding byte
    std::string name = device.name;
    if (fault == AnswerFault::LongName) name.resize(kLongNameSize, 'N');
    appendCounted(a, name);
    appendCounted(a, device.secondText);
    a.insert(a.end(), family == Family::Ipv6 ? 76 : 12, 0);
    if (fault == AnswerFault::ManyOptions) {
        // 999 filler options plus the audio option appended below make 1000 options.
        for (int i = 0; i < kManyOptions - 1; ++i)
            a.insert(a.end(), {9, 1, 0});
    } else {
        a.insert(a.end(), {1, 2, 0xaa, 0xbb});  // an option the reader skips
    }
    a.insert(a.end(), {2, 1, static_cast<uint8_t>(device.audio ? 1 : 0)});
    // Type 9 claims 5 bytes, but only one byte follows it.
    if (fault == AnswerFault::Overrun) a.insert(a.end(), {9, 5, 0});
    size_t length = a.size();
    // The field then records one byte less than is sent: for example, a 40-byte datagram carries
    // 39.
    if (fault == AnswerFault::ShortLength) --length;
    // The length is stored low byte first.
    a[5] = static_cast<uint8_t>(length);
    a[6] = static_cast<uint8_t>(length >> 8);
    return a;
}

std::optional<Request> parseRequest(std::span<const uint8_t> d) {
    // The version and length bytes (4 to 6) are not checked; only the size, the magic and the type
    // are.
    if (d.size() != kRequestSize || std::memcmp(d.data(), "ADCT", 4) != 0) return std::nullopt;
    const uint8_t type = d[7];
    if (type != static_cast<uint8_t>(RequestType::Search) &&
        type != static_cast<uint8_t>(RequestType::RemoteScan))
        return std::nullopt;
    return Request{static_cast<RequestType>(type), d[8]};
}

}  // namespace vtl::discovery
