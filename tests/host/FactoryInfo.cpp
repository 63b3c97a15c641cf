/*
 * Loads a bundle's library through PluginModule and checks, with gtest expectations, what its VST3
 * factory reports. It checks the factory info and that there are exactly two classes, then reads
 * each class through IPluginFactory2 and checks the fields both classes share: name, vendor,
 * version, SDK, sub-category, flags and cardinality. The expected class ids are built here from a
 * fixed eight-byte prefix per class kind plus the caller's manufacturer and plug-in codes. Each
 * class's id must match the one for its category.
 */
#include "FactoryInfo.h"
#include "PluginModule.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tolvane::test
{
namespace
{
using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;

// Builds a 16-byte id: the first eight bytes of prefix8 taken verbatim, with any zero bytes kept,
// then four bytes of each code, so both codes must hold at least four characters.
std::string uidBytes(const char* prefix8, const char* manufacturer, const char* plugin)
{
    std::string bytes(prefix8, 8);
    bytes.append(manufacturer, 4);
    bytes.append(plugin, 4);
    return bytes;
}
} // namespace

void expectFactoryInfo(const char* bundlePath, const char* name, const char* manufacturerCode, const char* pluginCode)
{
    const PluginModule module(bundlePath, name);
    IPluginFactory* factory = module.factory();
    ASSERT_NE(factory, nullptr);

    Steinberg::PFactoryInfo info {};
    EXPECT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Tolvane");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, Steinberg::PFactoryInfo::kUnicode);

    ASSERT_EQ(factory->countClasses(), 2);
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), Steinberg::kResultOk);

    const std::string componentId = uidBytes("\xAB\xCD\xEF\x01\x91\x82\xFA\xEB", manufacturerCode, pluginCode);
    const std::string controllerId = uidBytes("\xAB\xCD\xEF\x01\x12\x34\xAB\xCD", manufacturerCode, pluginCode);
    bool sawComponent = false, sawController = false;
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 ci {};
        ASSERT_EQ(factory2->getClassInfo2(i, &ci), Steinberg::kResultOk);
        // The id is copied as 16 raw bytes, so the comparison covers every byte and does not stop
        // at a zero byte.
        const std::string cid(reinterpret_cast<const char*>(ci.cid), 16);
        EXPECT_STREQ(ci.name, name);
        EXPECT_STREQ(ci.vendor, "Tolvane");
        EXPECT_STREQ(ci.version, "1.0.0");
        EXPECT_STREQ(ci.sdkVersion, "VST 3.8.0");
        EXPECT_STREQ(ci.subCategories, "Fx");
        EXPECT_EQ(ci.classFlags, 0u);
        EXPECT_EQ(ci.cardinality, Steinberg::PClassInfo::kManyInstances);
        // The category picks the expected id, so the two classes may come in either order. A class
        // of any other category sets neither flag and fails the checks below.
        if (std::strcmp(ci.category, "Audio Module Class") == 0)
        {
            sawComponent = true;
            EXPECT_EQ(cid, componentId);
        }
        else if (std::strcmp(ci.category, "Component Controller Class") == 0)
        {
            sawController = true;
            EXPECT_EQ(cid, controllerId);
        }
    }
    EXPECT_TRUE(sawComponent);
    EXPECT_TRUE(sawController);

    // This runs before module leaves scope, because module's destructor releases its own factory
    // reference and then closes the library.
    factory2->release();
}
} // namespace tolvane::test
