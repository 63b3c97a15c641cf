#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>
#include <optional>

// For the programs that write pictures for a person to look at.
namespace tolvane::test
{
// The folder named by the first argument (default: the current folder),
// created if need be; empty when it cannot be created.
inline std::optional<juce::File> pictureFolder(int argc, char* argv[])
{
    const auto folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[1])
                                 : juce::File::getCurrentWorkingDirectory();
    if (! folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return std::nullopt;
    }
    return folder;
}

// Writes image as a PNG file and prints its path.
inline bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream(image, out))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << "\n";
    return true;
}

// Draws the processor's real editor into fileName in the folder the
// arguments name; returns main's exit code.
template <typename Processor>
int writeEditorPicture(int argc, char* argv[], Processor& processor, const char* fileName)
{
    const auto folder = pictureFolder(argc, argv);
    if (! folder)
        return 1;
    const std::unique_ptr<juce::Component> editor(processor.createEditor());
    return writePng(editor->createComponentSnapshot(editor->getLocalBounds()), folder->getChildFile(fileName)) ? 0 : 1;
}
} // namespace tolvane::test
