/*
 * Connects the two pins of a TransformFilter to the filter's virtual hooks. The input pin passes
 * type checks, connection, samples, end of stream and flushes to the owner. The output pin checks
 * and proposes types only against the connected input type, so the input must be connected first.
 * The default Receive takes one delivery buffer from the output pin per input sample, fills it
 * with Transform and delivers it downstream.
 */
#include "platform/graph/transform_filter.h"

namespace vtl::graph {

class TransformFilter::In final : public InputPin {
  public:
    In(TransformFilter* owner) : InputPin(owner, "Input"), owner_(owner) {}
    Result CheckMediaType(const MediaType& type) override { return owner_->CheckInputType(type); }
    Result SetMediaType(const MediaType& type) override {
        // The base call stores the type first so the owner sees the pin already typed; only the
        // owner's result is returned.
        InputPin::SetMediaType(type);
        return owner_->InputConnected(type);
    }
    Result OnReceive(Sample* sample) override { return owner_->Receive(sample); }
    Result OnEndOfStream() override { return owner_->EndOfStream(); }
    // The owner drops its own pending state before the flush is passed downstream.
    void OnBeginFlush() override {
        owner_->BeginFlush();
        owner_->output_->DeliverBeginFlush();
    }
    // Ending a flush has no owner hook; it is only passed downstream.
    void OnEndFlush() override { owner_->output_->DeliverEndFlush(); }

  private:
    TransformFilter* owner_;
};

class TransformFilter::Out final : public OutputPin {
  public:
    Out(TransformFilter* owner) : OutputPin(owner, "Output"), owner_(owner) {}
    Result CheckMediaType(const MediaType& type) override {
        if (!owner_->input_->isConnected()) return E_NOT_CONNECTED;
        return owner_->CheckTransform(owner_->input_->mediaType(), type);
    }
    Result ProposeMediaType(int index, MediaType* type) override {
        // S_FALSE here means no types are offered, as GetOutputType does past its last type.
        if (!owner_->input_->isConnected()) return com::S_FALSE;
        return owner_->GetOutputType(index, owner_->input_->mediaType(), type);
    }
    Result SetMediaType(const MediaType& type) override {
        OutputPin::SetMediaType(type);
        return owner_->OutputConnected(type);
    }
    Result DecideBufferSize(const AllocatorProperties& downstream,
                            AllocatorProperties* wanted) override {
        return owner_->DecideBufferSize(downstream, wanted);
    }

  private:
    TransformFilter* owner_;
};

// The pins are handed to addPin here, Input before Output, and input_ and output_ keep only the
// returned pointers.
TransformFilter::TransformFilter(const Guid& clsid, std::string defaultName)
    : BaseFilter(clsid, std::move(defaultName)) {
    input_ = addPin(std::make_unique<In>(this));
    output_ = addPin(std::make_unique<Out>(this));
}

Result TransformFilter::Receive(Sample* in) {
    // With no downstream connection each sample is accepted and discarded, so upstream keeps
    // running.
    if (!output_->isConnected()) return com::S_OK;
    ComPtr<Sample> out;
    Result r = output_->GetDeliveryBuffer(out.put());
    if (com::failed(r)) return r;
    r = Transform(in, out.get());
    // S_FALSE drops the filled buffer when `out` goes out of scope, and upstream still sees
    // success.
    if (r == com::S_FALSE) return com::S_OK;
    if (com::failed(r)) return r;
    return output_->Deliver(out.get());
}

// A subclass that keeps the default Receive must override this, or every sample fails with
// E_NOTIMPL.
Result TransformFilter::Transform(Sample*, Sample*) {
    return com::E_NOTIMPL;
}

}  // namespace vtl::graph
