// Writes fendro-editor.png: the real editor with Transient raised and Tail
// lowered, for a person to look at.
// Usage: fendro_editor_picture [output folder]   (default: the current folder)

#include "PictureFiles.h"

#include "fendro/plugin/FendroAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI gui;
    fendro::FendroAudioProcessor processor;
    // Attacks up and tails down, so the knobs' bands show.
    for (const auto& [id, value] : { std::pair { "transient", 40.0f }, std::pair { "tail", -30.0f } })
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }
    return tolvane::test::writeEditorPicture(argc, argv, processor, "fendro-editor.png");
}
