/*
 * Hosts a built VST3 bundle through JUCE's VST3 format and checks it as a host would. BundleHost
 * finds the bundle's descriptions and makes instances from the first one; the free helpers drive
 * those instances by reading host parameters, opening editors beside a processing thread, and
 * loading damaged or randomised states. A saved host state is XML whose IComponent child carries
 * the component state in base64. componentStateOf splits that into the plug-in's own bytes and the
 * wrapper's trailer, and withPluginState puts other plug-in bytes back under the same trailer, so
 * damaged bytes reach the plug-in inside an otherwise valid host state.
 */
#include "BundleHost.h"

#include "BadStates.h"
#include "JuceTestEnvironment.h"
#include "MessagePump.h"
#include "StateReadBack.h"
#include "WindowSystem.h"

#include <malloc.h>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

#include <atomic>
#include <cstring>
#include <thread>

TOLVANE_JUCE_TEST_ENVIRONMENT();

namespace tolvane::test
{
BundleHost::BundleHost(const juce::String& bundlePath)
{
    format.findAllTypesForFile(types, bundlePath);
}

std::unique_ptr<juce::AudioPluginInstance> BundleHost::createInstance(double sampleRate, int blockSize)
{
    // With no description found, null comes back without a recorded failure, so the caller's own
    // ASSERT_NE reports it.
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    // Only the first description is used; a failed creation records the format's error text but
    // still returns the null instance.
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not create instance: " << error;
    return instance;
}

void ignoreXErrorsAsAHostDoes()
{
#if JUCE_LINUX
    // The handler answers every X error with 0, so the process carries on instead of reaching
    // Xlib's default handler.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
#endif
}

juce::String bundleFromBinaryDir(const char* binaryDir)
{
    // Two folders up: a binary dir of B/Contents/arch yields B.
    return juce::File(binaryDir).getParentDirectory().getParentDirectory().getFullPathName();
}

bool acceptsLayout(juce::AudioPluginInstance& instance, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    // Exactly one main input and one main output bus; setBusesLayout reports whether the instance
    // took it.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return instance.setBusesLayout(layout);
}

void expectHostParameters(juce::AudioPluginInstance& instance, std::initializer_list<HostParameter> expected)
{
    const auto& params = instance.getParameters();
    ASSERT_EQ(static_cast<std::size_t>(params.size()), expected.size());
    int i = 0;
    for (const auto& e : expected)
    {
        // Names are asked for at up to 100 characters, so a longer name would compare truncated.
        EXPECT_EQ(params[i]->getName(100), e.name) << i;
        EXPECT_EQ(params[i]->getCurrentValueAsText(), e.text) << i;
        ++i;
    }
    EXPECT_EQ(instance.getBypassParameter(), params.getLast());
}

juce::MemoryBlock stateOf(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation(block);
    return block;
}

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

void openAndCloseEditorWhileProcessing(BundleHost& host, int width, int height)
{
    constexpr int kBlock = 512;
    const auto plugin = host.createInstance(48000.0, kBlock);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());
    auto& instance = *plugin;
    instance.prepareToPlay(48000.0, kBlock);

    // Shared with the audio thread: stop ends its loop, blocks counts processed blocks, and finite
    // drops to false once any output sample is NaN or infinite.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio([&] {
        juce::MidiBuffer midi;
        std::uint32_t seed = 1;
        while (! stop.load())
        {
            // Loud enough for every lane to reduce gain.
            auto buffer = makeProgramBuffer(2, kBlock, seed++);
            buffer.applyGain(8.0f);
            instance.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < kBlock; ++n)
                    if (! std::isfinite(buffer.getSample(ch, n)))
                        finite.store(false);
            blocks.fetch_add(1);
        }
    });

    ignoreXErrorsAsAHostDoes();

    // Without a display the editors open and close off screen.
    juce::Component window;
    window.setSize(width, height);
    if (windowsCanOpen())
    {
        window.addToDesktop(0);
        window.setVisible(true);
    }
    else
    {
        noteLeftOutWithoutWindows("the editor's window");
    }

    // The baseline is read after round index 4, so allocations made during the first five openings
    // don't count towards growth.
    std::size_t heapAfterWarmUp = 0;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round)
    {
        // Owned here and reset at the end of each round, so every round builds a fresh editor.
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr) << round;
        EXPECT_EQ(editor->getWidth(), width) << round;
        EXPECT_EQ(editor->getHeight(), height) << round;

        window.addAndMakeVisible(*editor);
        // Long enough on the first round for the editor's timers to run.
        pumpMessagesFor(round == 0 ? 400 : 30);
        if (round == 0)
        {
            // Only on the first round, after the longer pump, the window's snapshot must cover
            // exactly width by height.
            const auto snapshot = window.createComponentSnapshot(window.getLocalBounds());
            EXPECT_EQ(snapshot.getBounds(), juce::Rectangle<int>(0, 0, width, height));
        }
        window.removeChildComponent(editor.get());
        editor.reset();
        pumpMessagesFor(10);

        if (round == 4)
            heapAfterWarmUp = mallinfo2().uordblks;
    }
    const std::size_t heapAtEnd = mallinfo2().uordblks;

    // The audio thread is stopped only after the last heap reading, so processing overlaps every
    // open and close.
    stop.store(true);
    audio.join();
    instance.releaseResources();

    EXPECT_GT(blocks.load(), kRounds);
    EXPECT_TRUE(finite.load());
    // Fifteen more rounds; a leak of one editor's images alone would be megabytes.
    EXPECT_LT(heapAtEnd, heapAfterWarmUp + 512 * 1024) << "heap grew from " << heapAfterWarmUp << " to " << heapAtEnd;
}

namespace
{
// The word JUCE's VST3 wrapper puts at the very end of its component state; its strlen, 15, feeds
// the trailer arithmetic below.
constexpr char kWrapperMagic[] = "JUCEPrivateData";

juce::XmlElement* componentElement(juce::XmlElement& hostXml)
{
    auto* component = hostXml.getChildByName("IComponent");
    if (component == nullptr)
        ADD_FAILURE() << "the host state has no component state";
    return component;
}
} // namespace

ComponentState componentStateOf(const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    juce::MemoryBlock component;
    // Each of these failures yields an empty ComponentState: no XML, no IComponent child, or text
    // that is not valid base64.
    if (xml == nullptr || componentElement(*xml) == nullptr
        || ! component.fromBase64Encoding(componentElement(*xml)->getAllSubText()))
        return {};

    // Eight zero bytes, the private data, their size in eight bytes, the magic word.
    const auto magicLength = std::strlen(kWrapperMagic);
    const auto* bytes = static_cast<const char*>(component.getData());
    const auto total = component.getSize();
    // The 16 covers the eight zero bytes and the eight-byte size; anything shorter than those plus
    // the magic cannot hold a trailer.
    if (total < magicLength + 16 || std::memcmp(bytes + total - magicLength, kWrapperMagic, magicLength) != 0)
    {
        ADD_FAILURE() << "the component state has no wrapper trailer";
        return {};
    }
    std::uint64_t privateSize = 0;
    // The size is copied as raw bytes in the machine's byte order, from the eight bytes just
    // before the magic word.
    std::memcpy(&privateSize, bytes + total - magicLength - 8, 8);
    // For example, 40 bytes of private data and the 15-byte magic give a 71-byte trailer; in a
    // 500-byte component state the first 429 bytes are the plug-in's.
    const auto trailer = static_cast<size_t>(privateSize) + magicLength + 16;
    // A size larger than the whole state would make total - trailer wrap around, so it is rejected
    // here.
    if (trailer > total)
    {
        ADD_FAILURE() << "the wrapper trailer is longer than the component state";
        return {};
    }
    return { juce::MemoryBlock(bytes, total - trailer), juce::MemoryBlock(bytes + total - trailer, trailer) };
}

juce::MemoryBlock withComponentState(const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (xml == nullptr || componentElement(*xml) == nullptr)
        return {};
    auto* element = componentElement(*xml);
    element->deleteAllTextElements();
    element->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
}

juce::MemoryBlock withPluginState(const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginState)
{
    // If the host state cannot be split, the trailer is empty and the plug-in bytes go in with no
    // trailer.
    const auto trailer = componentStateOf(hostState).wrapperTrailer;
    juce::MemoryBlock component(pluginState);
    component.append(trailer.getData(), trailer.getSize());
    return withComponentState(hostState, component);
}

void expectDamagedStatesLeaveTheBundleSafe(BundleHost& host)
{
    auto source = host.createInstance();
    ASSERT_NE(source, nullptr);
    for (auto* parameter : source->getParameters())
        if (parameter != source->getBypassParameter())
            parameter->setValueNotifyingHost(parameter->getDefaultValue() > 0.5f ? 0.2f : 0.7f);
    const auto valid = stateOf(*source);
    const auto pluginState = componentStateOf(valid).pluginState;
    ASSERT_GT(pluginState.getSize(), 0u);

    for (const auto& state : makeBadStates(pluginState, 97))
    {
        auto plugin = host.createInstance(48000.0, 512);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        // The valid state goes in first, so the damaged one lands over values away from their
        // defaults, and a value reset to its default can be told from one left alone.
        plugin->setStateInformation(valid.getData(), static_cast<int>(valid.getSize()));
        const auto damaged = withPluginState(valid, state.blob);
        plugin->setStateInformation(damaged.getData(), static_cast<int>(damaged.getSize()));
        expectSafeAndSounding(*plugin, state);
        plugin->releaseResources();
    }
}

void expectLoadedStatesReadBackExactly(BundleHost& host)
{
    for (const std::uint32_t seed : { 1u, 2u, 3u, 4u })
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        auto plugin = host.createInstance();
        auto fresh = host.createInstance();
        ASSERT_NE(plugin, nullptr);
        ASSERT_NE(fresh, nullptr);
        // One generator per seed, drawn on twice: the second setRandomValues continues the
        // sequence, so the values before loading differ from the saved ones.
        juce::Random random(static_cast<juce::int64>(seed));
        setRandomValues(*plugin, random);
        const auto saved = stateOf(*plugin);
        setRandomValues(*plugin, random);

        plugin->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        fresh->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

        const auto& parameters = plugin->getParameters();
        ASSERT_EQ(parameters.size(), fresh->getParameters().size());
        for (int i = 0; i < parameters.size(); ++i)
        {
            const float value = parameters[i]->getValue();
            // Compared with ==, with no tolerance: loading must land on exactly the normalised
            // value a fresh instance gets from the same state.
            EXPECT_EQ(value, fresh->getParameters()[i]->getValue()) << parameters[i]->getName(100);
            if (parameters[i]->getNumSteps() == 2)
                EXPECT_TRUE(value == 0.0f || value == 1.0f) << parameters[i]->getName(100) << " reads " << value;
        }
    }
}
} // namespace tolvane::test
