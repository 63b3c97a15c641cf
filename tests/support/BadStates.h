#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::test
{
// One damaged saved state, as the plug-in's own processor would be handed it.
struct BadState
{
    std::string name;
    juce::MemoryBlock blob;
    // Where every parameter must land when the state sets all of them to one
    // value: at its default for a value that is no finite number, at the top
    // or bottom of its range for one beyond it; anywhere in range otherwise.
    enum class Lands { inRange, atDefault, atTop, atBottom };
    Lands lands = Lands::inRange;
};

// Every kind of damage a saved state can carry, made from a valid state that
// the plug-in's processor wrote (a copyXmlToBinary blob).
inline std::vector<BadState> makeBadStates(const juce::MemoryBlock& valid, std::uint32_t seed)
{
    std::vector<BadState> cases;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(valid.getData(), static_cast<int>(valid.getSize()));
    if (xml == nullptr)
    {
        ADD_FAILURE() << "the valid state does not read";
        return cases;
    }

    using Lands = BadState::Lands;
    const auto edited = [&](const char* name, Lands lands, auto&& edit) {
        juce::XmlElement copy(*xml);
        edit(copy);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(copy, blob);
        cases.push_back({ name, std::move(blob), lands });
    };
    const auto everyValue = [&](const char* name, const char* text, Lands lands) {
        edited(name, lands, [text](juce::XmlElement& root) {
            for (auto* child : root.getChildIterator())
                child->setAttribute("value", text);
        });
    };

    everyValue("nan", "nan", Lands::atDefault);
    everyValue("negative nan", "-nan", Lands::atDefault);
    everyValue("infinity", "inf", Lands::atDefault);
    everyValue("negative infinity", "-inf", Lands::atDefault);
    everyValue("beyond double", "1e999", Lands::atDefault);
    everyValue("beyond float", "1e300", Lands::atTop);
    everyValue("below float", "-1e300", Lands::atBottom);
    everyValue("float max", "3.4028235e38", Lands::atTop);
    everyValue("huge", "1e9", Lands::atTop);
    everyValue("negative", "-7", Lands::inRange);
    everyValue("not a number", "loud", Lands::inRange);
    everyValue("empty", "", Lands::inRange);
    edited("nan in one, the rest valid", Lands::inRange,
           [](juce::XmlElement& root) { root.getChildElement(0)->setAttribute("value", "nan"); });
    edited("a later duplicate with nan", Lands::inRange, [](juce::XmlElement& root) {
        auto* duplicate = new juce::XmlElement(*root.getChildElement(0));
        duplicate->setAttribute("value", "nan");
        root.addChildElement(duplicate);
    });
    edited("missing values", Lands::inRange, [](juce::XmlElement& root) {
        for (auto* child : root.getChildIterator())
            child->removeAttribute("value");
    });
    edited("missing ids", Lands::inRange, [](juce::XmlElement& root) {
        for (auto* child : root.getChildIterator())
            child->removeAttribute("id");
    });
    edited("no parameters", Lands::inRange, [](juce::XmlElement& root) { root.deleteAllChildElements(); });
    edited("foreign root", Lands::inRange, [](juce::XmlElement& root) { root.setTagName("SomethingElse"); });
    edited("foreign root with nan", Lands::inRange, [](juce::XmlElement& root) {
        root.setTagName("SomethingElse");
        for (auto* child : root.getChildIterator())
            child->setAttribute("value", "nan");
    });

    const auto size = static_cast<int>(valid.getSize());
    for (const int length : { 1, 4, 8, 9, size / 3, size / 2, size - 2, size - 1 })
        cases.push_back({ "truncated to " + std::to_string(length), juce::MemoryBlock(valid.getData(), static_cast<size_t>(length)) });

    juce::Random random(static_cast<juce::int64>(seed));
    for (int i = 0; i < 24; ++i)
    {
        juce::MemoryBlock flipped(valid);
        auto* bytes = static_cast<std::uint8_t*>(flipped.getData());
        const int flips = 1 + random.nextInt(8);
        for (int f = 0; f < flips; ++f)
            bytes[random.nextInt(size)] ^= static_cast<std::uint8_t>(1u << random.nextInt(8));
        cases.push_back({ "bit flips " + std::to_string(i), std::move(flipped) });
    }
    for (int i = 0; i < 4; ++i)
    {
        // Random bytes behind the binary form's magic number, so reading goes past it.
        juce::MemoryBlock noise(static_cast<size_t>(8 + random.nextInt(200)));
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        std::memcpy(noise.getData(), valid.getData(), 4);
        cases.push_back({ "random bytes " + std::to_string(i), std::move(noise) });
    }
    return cases;
}

// What a host sees after a load: every parameter it reads finite and inside
// 0..1 (and where the state's single value puts it), and a sine in gives
// finite sound out. The processor is prepared for 512 samples.
inline void expectSafeAndSounding(juce::AudioProcessor& processor, const BadState& state)
{
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        EXPECT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f)
            << state.name << ": " << parameter->getName(64) << " reads " << value;
        if (parameter == processor.getBypassParameter() || state.lands == BadState::Lands::inRange)
            continue;
        const float expected = state.lands == BadState::Lands::atDefault ? parameter->getDefaultValue()
                             : state.lands == BadState::Lands::atTop     ? 1.0f
                                                                         : 0.0f;
        EXPECT_NEAR(value, expected, 1e-6f) << state.name << ": " << parameter->getName(64);
    }

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double sumOfSquares = 0.0;
    for (int block = 0, phase = 0; block < 12; ++block)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++phase)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, 0.25f * std::sin(0.0288f * static_cast<float>(phase)));
        processor.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float sample = buffer.getSample(ch, i);
                ASSERT_TRUE(std::isfinite(sample)) << state.name << ": block " << block << ", sample " << i;
                if (block == 11)
                    sumOfSquares += static_cast<double>(sample) * sample;
            }
    }
    EXPECT_GT(std::sqrt(sumOfSquares / 1024.0), 1e-3) << state.name << ": silent";
}
// Each damaged state made from `valid`, loaded over it into a fresh prepared
// processor of this type.
template <typename Processor>
void expectDamagedStatesLeaveTheProcessorSafe(const juce::MemoryBlock& valid, std::uint32_t seed)
{
    for (const auto& state : makeBadStates(valid, seed))
    {
        Processor processor;
        processor.prepareToPlay(48000.0, 512);
        processor.setStateInformation(valid.getData(), static_cast<int>(valid.getSize()));
        processor.setStateInformation(state.blob.getData(), static_cast<int>(state.blob.getSize()));
        expectSafeAndSounding(processor, state);
    }
}
} // namespace tolvane::test
