#include "FendroAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new fendro::FendroAudioProcessor();
}
