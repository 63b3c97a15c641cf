#include "BundleHost.h"

#include "BadStates.h"
#include "JuceTestEnvironment.h"

#include <cstring>

TOLVANE_JUCE_TEST_ENVIRONMENT();

namespace tolvane::test
{
BundleHost::BundleHost(const juce::String& bundlePath)
{
    format.findAllTypesForFile(types, bundlePath);
}

std::unique_ptr<juce::AudioPluginInstance> BundleHost::createInstance(double sampleRate, int blockSize)
{
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "could not create instance: " << error;
    return instance;
}

juce::String bundleFromBinaryDir(const char* binaryDir)
{
    return juce::File(binaryDir).getParentDirectory().getParentDirectory().getFullPathName();
}

bool acceptsLayout(juce::AudioPluginInstance& instance, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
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
namespace
{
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
    if (xml == nullptr || componentElement(*xml) == nullptr
        || ! component.fromBase64Encoding(componentElement(*xml)->getAllSubText()))
        return {};

    // Eight zero bytes, the private data, their size in eight bytes, the magic word.
    const auto magicLength = std::strlen(kWrapperMagic);
    const auto* bytes = static_cast<const char*>(component.getData());
    const auto total = component.getSize();
    if (total < magicLength + 16 || std::memcmp(bytes + total - magicLength, kWrapperMagic, magicLength) != 0)
    {
        ADD_FAILURE() << "the component state has no wrapper trailer";
        return {};
    }
    std::uint64_t privateSize = 0;
    std::memcpy(&privateSize, bytes + total - magicLength - 8, 8);
    const auto trailer = static_cast<size_t>(privateSize) + magicLength + 16;
    if (trailer > total)
    {
        ADD_FAILURE() << "the wrapper trailer is longer than the component state";
        return {};
    }
    return { juce::MemoryBlock(bytes, total - trailer), juce::MemoryBlock(bytes + total - trailer, trailer) };
}

juce::MemoryBlock withPluginState(const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (xml == nullptr || componentElement(*xml) == nullptr)
        return {};
    const auto trailer = componentStateOf(hostState).wrapperTrailer;
    juce::MemoryBlock component(pluginState);
    component.append(trailer.getData(), trailer.getSize());
    auto* element = componentElement(*xml);
    element->deleteAllTextElements();
    element->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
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
        plugin->setStateInformation(valid.getData(), static_cast<int>(valid.getSize()));
        const auto damaged = withPluginState(valid, state.blob);
        plugin->setStateInformation(damaged.getData(), static_cast<int>(damaged.getSize()));
        expectSafeAndSounding(*plugin, state);
        plugin->releaseResources();
    }
}
} // namespace tolvane::test
