#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <memory>

namespace tolvane::test
{
// Brings up JUCE's message manager once for a whole test binary.
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Put `TOLVANE_JUCE_TEST_ENVIRONMENT();` in one source file of the binary.
#define TOLVANE_JUCE_TEST_ENVIRONMENT()                                                                  \
    static ::testing::Environment* const tolvaneJuceEnvironment [[maybe_unused]] =                     \
        ::testing::AddGlobalTestEnvironment(new ::tolvane::test::JuceTestEnvironment())
} // namespace tolvane::test
