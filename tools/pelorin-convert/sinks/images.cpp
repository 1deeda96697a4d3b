// The sinks that write an image of the picture.
#include "sink.h"

#include <utility>

// Gate that each Write below passes first: a failed read delivers the picture's refusal and
// returns false, so the caller writes nothing.
bool Readable(const Picture &picture, Delivery &delivery)
{
    if (!picture.Read()) {
        delivery.Refuse(picture.refusal);
        return false;
    }
    // Repairs don't stop the output; their warnings go out before the caller writes.
    for (const std::string &repair : picture.repairs)
        delivery.Warn(repair);
    return true;
}

namespace {

// Every format other than Png ends up as PBM.
Bytes Encode(BilevelImage &&image, Format format)
{
    return format == Format::Png ? EncodePng(std::move(image)) : EncodePbm(std::move(image));
}

}   // namespace

void Sink::Unreadable(const std::string &, const std::string &reason, Delivery &delivery) const
{
    delivery.Refuse(reason);
}

void PictureSink::Write(const Entry &, Picture &picture, Delivery &delivery) const
{
    // The image is given up to the encoder, so picture.image must not be relied on afterwards.
    if (Readable(picture, delivery))
        delivery.Write(Encode(std::move(picture.image), delivery.format()));
}

void PatternsSink::Write(const Entry &, Picture &picture, Delivery &delivery) const
{
    if (Readable(picture, delivery))
        delivery.Write(Encode(PatternsImage(picture.header.data()), delivery.format()));
}

void ThumbnailSink::Write(const Entry &, Picture &picture, Delivery &delivery) const
{
    // Always PNG: delivery.format() is not consulted here.
    if (Readable(picture, delivery))
        delivery.Write(EncodePng(ThumbnailImage(picture.image, size_)));
}
