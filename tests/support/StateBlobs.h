/*
 * Produces a repeating cycle of six kinds of bad state blob for fuzzing setStateInformation, all
 * derived from one valid blob and one seed. Each call to next picks the kind from a running
 * counter, so the kinds come in a fixed order and a given seed replays the same sequence of blobs.
 * Three kinds damage the valid bytes directly. The other three wrap generated text in the same
 * magic-and-size layout the valid blob uses, so a loader gets past the header and has to deal with
 * foreign or unclosed XML.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tolvane::test
{
// Malformed and foreign state blobs for fuzzing setStateInformation:
// random bytes, truncations and bit flips of a valid blob, and valid
// wrappers around foreign or broken XML.
class StateBlobFactory
{
public:
    // The seed feeds juce::Random, so two factories built from the same blob and seed return
    // identical blobs call for call.
    StateBlobFactory(juce::MemoryBlock validState, std::uint32_t seed) : valid(std::move(validState)), random(static_cast<juce::int64>(seed)) {}

    juce::MemoryBlock next()
    {
        // The counter walks the kinds in order: calls 0, 6, 12 and so on give random bytes, calls
        // 1, 7 and so on give truncations.
        switch (counter++ % 6)
        {
            case 0: return randomBytes_();
            case 1: return truncated_();
            case 2: return bitFlipped_();
            case 3: return wrapped_("<" + randomTag_() + " a=\"" + juce::String(random.nextInt()) + "\"/>");
            case 4: return wrapped_("<PARAMETERS><PARAM id=\"" + randomTag_() + "\" value=\"" + juce::String(random.nextDouble() * 1e6 - 5e5) + "\"/>");
            default: return wrapped_(juce::String::repeatedString("<", random.nextInt(50)) + randomTag_());
        }
    }

private:
    juce::MemoryBlock randomBytes_()
    {
        // The size is 0 to 299 bytes, so an empty blob can come out.
        juce::MemoryBlock block(static_cast<size_t>(random.nextInt(300)));
        random.fillBitsRandomly(block.getData(), block.getSize());
        // Sometimes keep the wrapper's magic number so parsing goes deeper.
        if (block.getSize() >= 8 && random.nextBool())
            std::memcpy(block.getData(), valid.getData(), 4);
        return block;
    }

    juce::MemoryBlock truncated_()
    {
        // The length is drawn from 0 up to one less than the valid size, so the whole blob is
        // never returned.
        return juce::MemoryBlock(valid.getData(), static_cast<size_t>(random.nextInt(static_cast<int>(valid.getSize()))));
    }

    juce::MemoryBlock bitFlipped_()
    {
        juce::MemoryBlock block(valid);
        auto* bytes = static_cast<std::uint8_t*>(block.getData());
        // One to eight flips, each of one bit in a randomly chosen byte; two flips can land on the
        // same bit and cancel.
        const int flips = 1 + random.nextInt(8);
        for (int i = 0; i < flips; ++i)
            bytes[random.nextInt(static_cast<int>(block.getSize()))] ^= static_cast<std::uint8_t>(1u << random.nextInt(8));
        return block;
    }

    juce::MemoryBlock wrapped_(const juce::String& text)
    {
        // The same layout the processor's wrapper writes: magic, size, UTF-8 text.
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356);
        const auto utf8 = text.toRawUTF8();
        const auto length = static_cast<juce::uint32>(std::strlen(utf8));
        // The size field counts the terminating zero. For the text "<x" this writes 3, and the
        // block is 4 + 4 + 3 = 11 bytes.
        out.writeInt(static_cast<int>(length + 1));
        out.write(utf8, length);
        out.writeByte(0);
        out.flush();
        return block;
    }

    juce::String randomTag_()
    {
        static const char* const tags[] = { "PARAMETERS", "Parameters", "parameters", "foo", "PARAM", "x" };
        // Case variants of one name sit beside unrelated names, so a loader that matches tag names
        // has to tell them apart.
        return tags[random.nextInt(6)];
    }

    juce::MemoryBlock valid;
    juce::Random random;
    int counter = 0;
};
} // namespace tolvane::test
