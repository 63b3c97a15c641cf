#pragma once

namespace tolvane::test
{
// Opens the bundle's library directly and checks what its VST3 factory
// tells a host: vendor, the two classes, their ids, versions and flags.
void expectFactoryInfo(const char* bundlePath, const char* name, const char* manufacturerCode, const char* pluginCode);
} // namespace tolvane::test
