#pragma once
// The media-graph contracts. Filters live in modules and meet the graph and
// each other only through these interfaces; the base classes in this folder
// implement them for the common cases.

#include <cstdint>
#include <string>

#include "platform/com/unknown.h"
#include "platform/graph/media_type.h"

namespace vtl::graph {

using com::ComPtr;
using com::Result;
using com::Unknown;

enum class FilterState : int32_t { Stopped = 0, Paused = 1, Running = 2 };
enum class PinDirection : int32_t { Input = 0, Output = 1 };

// Graph-specific results (facility 4, as the other interface results).
constexpr Result E_NOT_CONNECTED = static_cast<Result>(0x80040209);
constexpr Result E_ALREADY_CONNECTED = static_cast<Result>(0x80040204);
constexpr Result E_NO_ACCEPTABLE_TYPES = static_cast<Result>(0x80040207);
constexpr Result E_TYPE_NOT_ACCEPTED = static_cast<Result>(0x8004022A);
constexpr Result E_CANNOT_CONNECT = static_cast<Result>(0x80040217);
constexpr Result E_CANNOT_RENDER = static_cast<Result>(0x80040218);
constexpr Result E_SIZE_NOT_AGREED = static_cast<Result>(0x80040230);
constexpr Result E_NOT_STOPPED = static_cast<Result>(0x80040224);
constexpr Result E_WRONG_STATE = static_cast<Result>(0x80040227);
constexpr Result E_NOT_COMMITTED = static_cast<Result>(0x80040211);
constexpr Result E_NOT_IN_GRAPH = static_cast<Result>(0x8004025F);
constexpr Result E_NO_TIME = static_cast<Result>(0x80040249);
constexpr Result E_TIMEOUT = static_cast<Result>(0x80040250);
constexpr Result E_DUPLICATE_NAME = static_cast<Result>(0x80040240);

class ReferenceClock : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000001}"_guid;
    // Never goes back; 100 ns units from an arbitrary origin.
    virtual Result GetTime(ReferenceTime* time) = 0;  // slot 3
};

class Sample : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000002}"_guid;
    virtual Result GetPointer(uint8_t** buffer) = 0;  // slot 3
    virtual int32_t GetSize() = 0;                    // slot 4
    // E_NO_TIME when the sample carries no time stamps.
    virtual Result GetTime(ReferenceTime* start, ReferenceTime* end) = 0;  // slot 5
    // Null start clears the stamps; null end sets start only (end = start).
    virtual Result SetTime(const ReferenceTime* start, const ReferenceTime* end) = 0;  // slot 6
    virtual bool IsSyncPoint() = 0;                                                    // slot 7
    virtual void SetSyncPoint(bool sync) = 0;                                          // slot 8
    virtual bool IsDiscontinuity() = 0;                                                // slot 9
    virtual void SetDiscontinuity(bool discontinuity) = 0;                             // slot 10
    virtual int32_t GetActualDataLength() = 0;                                         // slot 11
    virtual Result SetActualDataLength(int32_t length) = 0;                            // slot 12
    // S_FALSE (and nothing written) unless the type changed with this sample.
    virtual Result GetMediaType(MediaType* type) = 0;                           // slot 13
    virtual Result SetMediaType(const MediaType* type) = 0;                     // slot 14
    virtual Result GetMediaTime(int64_t* start, int64_t* end) = 0;              // slot 15
    virtual Result SetMediaTime(const int64_t* start, const int64_t* end) = 0;  // slot 16
};

struct AllocatorProperties {
    int32_t buffers = 0;
    int32_t bufferSize = 0;
    int32_t align = 1;
    int32_t prefix = 0;
};

class Allocator : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000003}"_guid;
    // Only while decommitted; `actual` receives what was granted.
    virtual Result SetProperties(const AllocatorProperties& wanted,
                                 AllocatorProperties* actual) = 0;      // slot 3
    virtual Result GetProperties(AllocatorProperties* properties) = 0;  // slot 4
    virtual Result Commit() = 0;                                        // slot 5
    // Ends every waiting GetBuffer with E_NOT_COMMITTED.
    virtual Result Decommit() = 0;  // slot 6
    // Waits for a free buffer; E_NOT_COMMITTED once decommitted.
    virtual Result GetBuffer(Sample** sample) = 0;  // slot 7
};

class Filter;

// A pin. Output pins start connections (Connect); input pins take them
// (ReceiveConnection) and receive samples.
class Pin : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000004}"_guid;
    // Output pin: connect to `receiver`, with `type` or (null) a type both accept.
    virtual Result Connect(Pin* receiver, const MediaType* type) = 0;             // slot 3
    virtual Result ReceiveConnection(Pin* connector, const MediaType& type) = 0;  // slot 4
    virtual Result Disconnect() = 0;                                              // slot 5
    virtual Result ConnectedTo(Pin** peer) = 0;                                   // slot 6
    virtual Result ConnectionMediaType(MediaType* type) = 0;                      // slot 7
    virtual std::string Name() = 0;                                               // slot 8
    virtual PinDirection Direction() = 0;                                         // slot 9
    // The owning filter, without a reference (the filter outlives its pins' use).
    virtual Filter* OwnerFilter() = 0;                      // slot 10
    virtual Result QueryAccept(const MediaType& type) = 0;  // slot 11
    // The preferred types in order; S_FALSE past the last one.
    virtual Result GetMediaType(int index, MediaType* type) = 0;  // slot 12
    // Input pins.
    virtual Result EndOfStream() = 0;                                              // slot 13
    virtual Result BeginFlush() = 0;                                               // slot 14
    virtual Result EndFlush() = 0;                                                 // slot 15
    virtual Result GetAllocator(Allocator** allocator) = 0;                        // slot 16
    virtual Result NotifyAllocator(Allocator* allocator) = 0;                      // slot 17
    virtual Result GetAllocatorRequirements(AllocatorProperties* properties) = 0;  // slot 18
    virtual Result Receive(Sample* sample) = 0;                                    // slot 19
};

// What a filter sees of the graph it joined.
class FilterSite : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000005}"_guid;
    // Queues a notification (code, p1, p2) for the graph's owner.
    virtual Result Notify(int32_t code, intptr_t p1, intptr_t p2) = 0;  // slot 3
    // Queues a notification whose first parameter points at a copy of `data`
    // that the queue entry owns until the owner has taken it.
    virtual Result NotifyWithData(int32_t code, const void* data, size_t size,
                                  intptr_t p2) = 0;  // slot 4
};

class Filter : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000006}"_guid;
    virtual Result GetClassID(Guid* clsid) = 0;  // slot 3
    virtual Result Stop() = 0;                   // slot 4
    virtual Result Pause() = 0;                  // slot 5
    // `streamStart`: the clock time at which stream time 0 is due.
    virtual Result Run(ReferenceTime streamStart) = 0;  // slot 6
    // S_FALSE when a transition is still under way after `timeoutMs`.
    virtual Result GetState(uint32_t timeoutMs, FilterState* state) = 0;  // slot 7
    virtual Result SetSyncSource(ReferenceClock* clock) = 0;              // slot 8
    virtual Result GetSyncSource(ReferenceClock** clock) = 0;             // slot 9
    virtual int PinCount() = 0;                                           // slot 10
    virtual Result GetPin(int index, Pin** pin) = 0;                      // slot 11
    virtual Result FindPin(const std::string& name, Pin** pin) = 0;       // slot 12
    virtual std::string Name() = 0;                                       // slot 13
    // Null `site` when leaving the graph. The filter keeps a reference to the
    // site; the site holds nothing back, so late notifications stay safe.
    virtual Result JoinGraph(FilterSite* site, const std::string& name) = 0;  // slot 14
};

// Positions, duration and rate of a seekable stream: offered by a file
// source and, for its members, by the graph. Times are 100 ns units of media
// time from the start of the file.
class MediaSeeking : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000007}"_guid;
    virtual Result GetDuration(int64_t* duration) = 0;         // slot 3
    virtual Result GetCurrentPosition(int64_t* position) = 0;  // slot 4
    virtual Result GetStopPosition(int64_t* position) = 0;     // slot 5
    // Null leaves that position as it is. Positions are clamped to the media.
    // The graph flushes what is under way and returns to the state it was in;
    // a source takes them only while stopped (E_NOT_STOPPED otherwise).
    virtual Result SetPositions(const int64_t* current, const int64_t* stop) = 0;  // slot 6
    // 0 freezes playback where it stands; negative rates are refused.
    virtual Result SetRate(double rate) = 0;   // slot 7
    virtual Result GetRate(double* rate) = 0;  // slot 8
    // Frame-based positions: E_NOTIMPL when the media has no frame index.
    virtual Result GetFrameCount(int64_t* frames) = 0;             // slot 9
    virtual Result FrameToTime(int64_t frame, int64_t* time) = 0;  // slot 10
};

}  // namespace vtl::graph
