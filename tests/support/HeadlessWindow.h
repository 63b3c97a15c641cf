/*
 * Lets a component go onto the desktop in tests: HeadlessWindow's createNewPeer hands back a
 * HeadlessPeer, which keeps its bounds in memory, converts coordinates by a plain offset and logs
 * each repaint request. Tests reach that peer through headlessPeer() once addToDesktop has run.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tolvane::test
{
// A desktop peer that talks to no window system, so that mouse events can be
// fed to JUCE's mouse sources without a display.
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer(juce::Component& owner, int flags) : juce::ComponentPeer(owner, flags) {}

    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    // No scaling is applied. With the peer at (100, 50), local (10, 10) becomes global (110, 60),
    // and globalToLocal undoes exactly that.
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    // p is in peer-local coordinates and is tested against (0, 0, width, height). The child-window
    // flag is ignored.
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return true; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    // Every request is appended unmerged, duplicates included. Because pending repaints are never
    // performed, nothing is painted through this peer.
    void repaint(const juce::Rectangle<int>& area) override { repaints.push_back(area); }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

    // Every area a component asked to have repainted, in the window's pixels.
    std::vector<juce::Rectangle<int>> repaints;

private:
    juce::Rectangle<int> bounds;
};

class HeadlessWindow : public juce::Component
{
public:
    // The peer is created with new; juce::Component takes ownership and deletes it when the
    // component leaves the desktop.
    juce::ComponentPeer* createNewPeer(int styleFlags, void*) override { return new HeadlessPeer(*this, styleFlags); }

    // Gives null when the window is not on the desktop, or when its peer is not a HeadlessPeer.
    HeadlessPeer* headlessPeer() const { return dynamic_cast<HeadlessPeer*>(getPeer()); }
};
} // namespace tolvane::test
