#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

namespace tolvane::test
{
// A bundle's library opened the way a host opens it, entered, with its plug-in
// factory; left and closed again when this goes.
class PluginModule
{
public:
    // The library is Contents/x86_64-linux/<name>.so in the bundle.
    PluginModule(const juce::String& bundlePath, const juce::String& name);
    ~PluginModule();

    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // Null, with a test failure added, when the library does not open or lacks an entry point.
    Steinberg::IPluginFactory* factory() const { return pluginFactory; }

    // The id of the factory's first class of this category ("Audio Module
    // Class", "Component Controller Class"); all zero if there is none.
    Steinberg::FUID classOf(const char* category) const;

private:
    void* handle = nullptr;
    bool (*exitModule)() = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};
} // namespace tolvane::test
