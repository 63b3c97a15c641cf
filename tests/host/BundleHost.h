#pragma once

#include "BufferTestTools.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace tolvane::test
{
// What a host sees of one VST3 bundle: its single description and fresh
// instances created from it on the message thread.
class BundleHost
{
public:
    explicit BundleHost(const juce::String& bundlePath);

    const juce::OwnedArray<juce::PluginDescription>& descriptions() const { return types; }
    std::unique_ptr<juce::AudioPluginInstance> createInstance(double sampleRate = 48000.0, int blockSize = 512);

private:
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

juce::MemoryBlock stateOf(juce::AudioPluginInstance& instance);

// A host's saved state holds the component's state as JUCE's VST3 wrapper
// writes it: the plug-in's own state, then the wrapper's trailer (its private
// data, their size and a magic word).
struct ComponentState
{
    juce::MemoryBlock pluginState, wrapperTrailer;
};
ComponentState componentStateOf(const juce::MemoryBlock& hostState);

// The same host state with another component state, or with another plug-in
// state under the same trailer.
juce::MemoryBlock withComponentState(const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentState);
juce::MemoryBlock withPluginState(const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginState);

// Loads each damaged plug-in state through the host over a valid one whose
// values are all away from their defaults, and checks what the host reads
// and hears afterwards.
void expectDamagedStatesLeaveTheBundleSafe(BundleHost& host);

// A host validator's state check, for a few seeds: every host parameter set
// to a random normalised value, the state saved, every parameter set to other
// random values, the state loaded. Each parameter must then read what a fresh
// instance reads after loading the same state (whose parameters hold no
// in-between value a host gave them), a switch exactly 0 or 1.
void expectLoadedStatesReadBackExactly(BundleHost& host);

// The bundle folder (Name.vst3) around the folder that holds its library.
juce::String bundleFromBinaryDir(const char* binaryDir);

// Whether the hosted plug-in takes this main-bus layout.
bool acceptsLayout(juce::AudioPluginInstance& instance, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out);

// One host per test suite, for the bundle whose library folder BinaryDir names.
template <const char* BinaryDir>
class BundleSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { host = new BundleHost(bundleFromBinaryDir(BinaryDir)); }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    static inline BundleHost* host = nullptr;
};

// Each host-side parameter's name and text, in order, as expected; the last
// one is the bypass.
struct HostParameter
{
    const char* name;
    const char* text;
};
void expectHostParameters(juce::AudioPluginInstance& instance, std::initializer_list<HostParameter> expected);

// Opens a fresh instance's editor through the host 20 times, as a host's
// window does (in a window where a display opens), while another thread
// processes loud audio; each time the editor must have this size, and the
// heap in use must not grow from round to round.
void openAndCloseEditorWhileProcessing(BundleHost& host, int width, int height);

// Lets a hosted editor's window open without a window manager, whose absence
// makes some atoms JUCE asks about not exist: a host keeps its own X error
// handler, so the default one (which exits) never sees those replies.
void ignoreXErrorsAsAHostDoes();

// The host-side parameter with this name, or null.
juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& instance, const juce::String& name);
} // namespace tolvane::test
