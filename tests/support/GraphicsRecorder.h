#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tolvane::test
{
// One operation as it reached the low-level context, in device coordinates.
// Outlines and thick lines arrive as filled paths, so a path's bounds show
// where an outline ran and how thick it was.
struct DrawOp
{
    enum class Kind
    {
        rect,
        path,
        image,
        glyph,
        hairline
    };

    Kind kind = Kind::rect;
    juce::FillType fill;            // the fill in force when the operation ran
    juce::Rectangle<float> bounds;  // what the operation covers
    juce::Path path;                // Kind::path, transformed to device space
    juce::Image image;              // Kind::image
    juce::AffineTransform transform; // Kind::image and Kind::glyph
    int glyph = 0;                  // Kind::glyph
    juce::Font font;                // Kind::glyph

    juce::Colour colour() const { return fill.colour; }
};

// The software renderer, drawing into an image as usual, that also keeps a
// list of everything it was asked to draw.
class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingContext(const juce::Image& canvas) : juce::LowLevelGraphicsSoftwareRenderer(canvas) {}

    std::vector<DrawOp> ops;

    void fillRect(const juce::Rectangle<int>& r, bool replace) override;
    void fillRect(const juce::Rectangle<float>& r) override;
    void fillRectList(const juce::RectangleList<float>& list) override;
    void fillPath(const juce::Path& path, const juce::AffineTransform& t) override;
    void drawImage(const juce::Image& image, const juce::AffineTransform& t) override;
    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override;
    void drawLine(const juce::Line<float>& line) override;

    // The fill of the context's current state.
    const juce::FillType& currentFill() const { return stack->fillType; }

private:
    DrawOp begin_(DrawOp::Kind kind) const;
    juce::AffineTransform deviceTransform_(const juce::AffineTransform& t) const;
};

// A canvas with a recording context and a Graphics on it.
struct Recorder
{
    explicit Recorder(int width = 400, int height = 400);

    std::vector<DrawOp> opsOfKind(DrawOp::Kind kind) const;
    const std::vector<DrawOp>& ops() const { return context.ops; }
    void clear() { context.ops.clear(); }

    juce::Image canvas;
    RecordingContext context;
    juce::Graphics g;
};

// The glyphs that a drawing produces; used to draw reference text into the
// rectangle where a piece of text belongs.
std::vector<DrawOp> glyphsDrawnBy(const std::function<void(juce::Graphics&)>& draw);

// Same glyphs at the same places in fonts of the same height and style.
::testing::AssertionResult sameGlyphs(const std::vector<DrawOp>& actual, const std::vector<DrawOp>& expected);

// A plain colour fill of exactly this ARGB value.
::testing::AssertionResult isSolid(const DrawOp& op, juce::uint32 argb);

// A piece of text as drawText draws it into box, filled with one colour.
struct TextRun
{
    juce::String text;
    juce::Rectangle<float> box;
    juce::Font font;
    juce::Justification justification;
    juce::uint32 argb;
};

// Whether the glyphs from ops[at] on are run's, each in its colour. Moves at
// past them whenever enough operations are left, so the next run lines up.
::testing::AssertionResult nextTextRunIs(const std::vector<DrawOp>& ops, std::size_t& at, const TextRun& run);

// A two-stop linear gradient between these points and colours.
::testing::AssertionResult isLinearGradient(const juce::FillType& fill, juce::Point<float> from, juce::uint32 fromArgb,
                                            juce::Point<float> to, juce::uint32 toArgb);

// A screw head centred on centre: the three strokes starting at first.
::testing::AssertionResult isScrewAt(const DrawOp* first, juce::Point<float> centre);

::testing::AssertionResult rectNear(juce::Rectangle<float> actual, juce::Rectangle<float> expected,
                                    float tolerance = 0.001f);

// True when every vertex and control point of the path lies within tolerance
// of one of the given points, and each given point is used.
bool pathHasCorners(const juce::Path& path, std::initializer_list<juce::Point<float>> corners,
                    float tolerance = 0.001f);

// True when the path's top-left corner is rounded with the given corner size:
// a point just inside the arc is filled and one just outside is not.
bool hasTopLeftCorner(const juce::Path& path, juce::Rectangle<float> rect, float cornerSize);
} // namespace tolvane::test
