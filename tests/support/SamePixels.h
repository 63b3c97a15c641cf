#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstring>

namespace tolvane::test
{
// Whether two images hold the same pixels: both valid, of one size and one
// format, with the same bytes on every line.
inline bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db(b, juce::Image::BitmapData::readOnly);
    const auto lineBytes = static_cast<std::size_t>(a.getWidth() * da.pixelStride);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), lineBytes) != 0)
            return false;
    return true;
}
} // namespace tolvane::test
