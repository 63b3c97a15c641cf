/*
 * Opens a bundle's Linux library with dlopen, looks up ModuleEntry, ModuleExit and
 * GetPluginFactory, enters the module with its handle and keeps its factory. Each failure adds a
 * non-fatal gtest failure and leaves the factory null. The destructor undoes the steps in reverse
 * order, and classOf scans the factory's classes for a category.
 */
#include "PluginModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

namespace tolvane::test
{
PluginModule::PluginModule(const juce::String& bundlePath, const juce::String& name)
{
    const auto library = juce::File(bundlePath).getChildFile("Contents/x86_64-linux").getChildFile(name + ".so");
    // RTLD_NOW binds every symbol at load time, so an unresolved symbol fails here instead of
    // during a later call.
    handle = dlopen(library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        ADD_FAILURE() << dlerror();
        return;
    }

    using EntryFn = bool (*)(void*);
    using FactoryFn = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "ModuleEntry"));
    exitModule = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(handle, "GetPluginFactory"));
    if (entry == nullptr || exitModule == nullptr || getFactory == nullptr)
    {
        ADD_FAILURE() << library.getFullPathName() << " lacks ModuleEntry, ModuleExit or GetPluginFactory";
        // Cleared so the destructor calls ModuleExit only for a module whose entry succeeded.
        exitModule = nullptr;
        return;
    }
    if (! entry(handle))
    {
        ADD_FAILURE() << "ModuleEntry failed";
        exitModule = nullptr;
        return;
    }
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        ADD_FAILURE() << "GetPluginFactory gave no factory";
}

PluginModule::~PluginModule()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (exitModule != nullptr)
        exitModule();
    if (handle != nullptr)
        dlclose(handle);
}

Steinberg::FUID PluginModule::classOf(const char* category) const
{
    if (pluginFactory != nullptr)
        for (Steinberg::int32 i = 0; i < pluginFactory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};
            if (pluginFactory->getClassInfo(i, &info) == Steinberg::kResultOk && std::strcmp(info.category, category) == 0)
                return Steinberg::FUID::fromTUID(info.cid);
        }
    // A default FUID is returned when there is no factory or no class of that category.
    return {};
}
} // namespace tolvane::test
