// Writes skarvel-editor.png: the real editor with its meters lit by loud
// program material, for a person to look at.
// Usage: skarvel_editor_picture [output folder]   (default: the current folder)

#include "BufferTestTools.h"
#include "PictureFiles.h"

#include "skarvel/plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;

    TolvaneSkarvelAudioProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    for (std::uint32_t block = 0; block < 200; ++block)
    {
        auto buffer = tolvane::test::makeProgramBuffer(2, 512, block + 1);
        buffer.applyGain(24.0f);
        processor.processBlock(buffer, midi);
    }
    for (auto& meter : processor.laneMeterDb)
        std::cout << "gain reduction " << meter.load() << " dB\n";

    // A fresh editor shows the processor's meters at once.
    return tolvane::test::writeEditorPicture(argc, argv, processor, "skarvel-editor.png");
}
