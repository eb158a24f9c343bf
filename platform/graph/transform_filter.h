#pragma once
// A filter with one input pin "Input" and one output pin "Output" that turns
// each received sample into output samples on the upstream thread. The
// output pin offers types only once the input is connected.

#include "platform/graph/base_filter.h"

namespace vtl::graph {

class TransformFilter : public BaseFilter {
  public:
    InputPin* input() const { return input_; }
    OutputPin* output() const { return output_; }

  protected:
    TransformFilter(const Guid& clsid, std::string defaultName);

    virtual Result CheckInputType(const MediaType& type) = 0;
    virtual Result CheckTransform(const MediaType& in, const MediaType& out) = 0;
    // The output types offered for the connected input type; S_FALSE past the last.
    virtual Result GetOutputType(int index, const MediaType& in, MediaType* out) = 0;
    virtual Result DecideBufferSize(const AllocatorProperties& downstream,
                                    AllocatorProperties* wanted) = 0;
    // One input sample in. The default fills one output sample with Transform.
    virtual Result Receive(Sample* in);
    // Fill `out` from `in`; S_FALSE drops the sample without delivering.
    virtual Result Transform(Sample* in, Sample* out);
    virtual Result EndOfStream() { return output_->DeliverEndOfStream(); }
    virtual void BeginFlush() {}
    // The connection types have changed.
    virtual Result InputConnected(const MediaType&) { return com::S_OK; }
    virtual Result OutputConnected(const MediaType&) { return com::S_OK; }

  private:
    class In;
    class Out;
    InputPin* input_;
    OutputPin* output_;
};

}  // namespace vtl::graph
