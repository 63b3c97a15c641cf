#include "BundleHost.h"

#include "JuceTestEnvironment.h"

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
} // namespace tolvane::test
