/*
 * Records every low-level drawing call that a juce::Graphics makes, and checks such recordings in
 * tests. Each RecordingContext override builds a DrawOp from the fill and transform of the
 * renderer's current state, appends it to ops, and then lets the software renderer paint the
 * canvas as usual, so the recorded op and the pixels come from the same call. Recorder owns the
 * canvas, that context and a Graphics on it; tests draw through g and read ops back. nextTextRunIs
 * draws reference text through a second, fresh Recorder and walks a shared cursor through the
 * recording one run at a time.
 */
#include "GraphicsRecorder.h"

#include "JuceTestEnvironment.h"

#include <algorithm>
#include <cmath>

// Components, fonts and look-and-feels need JUCE's GUI side started once for
// the whole binary.
TOLVANE_JUCE_TEST_ENVIRONMENT();

namespace tolvane::test
{
// The fill is copied when the call is made, so a later setColour leaves ops that were already
// recorded unchanged.
DrawOp RecordingContext::begin_(DrawOp::Kind kind) const
{
    DrawOp op;
    op.kind = kind;
    op.fill = stack->fillType;
    return op;
}

// Applies the call's own transform t first and then the context's transform. With an origin at
// (10, 20) and an identity t, a rectangle drawn at (0, 0) is recorded at (10, 20).
juce::AffineTransform RecordingContext::deviceTransform_(const juce::AffineTransform& t) const
{
    return stack->transform.getTransformWith(t);
}

// The replace flag is not recorded, so a replacing fill and a blended fill look the same in ops.
void RecordingContext::fillRect(const juce::Rectangle<int>& r, bool replace)
{
    auto op = begin_(DrawOp::Kind::rect);
    op.bounds = r.toFloat().transformedBy(deviceTransform_({}));
    ops.push_back(op);
    // Each override records before it delegates, so the canvas still receives the pixels.
    LowLevelGraphicsSoftwareRenderer::fillRect(r, replace);
}

void RecordingContext::fillRect(const juce::Rectangle<float>& r)
{
    auto op = begin_(DrawOp::Kind::rect);
    op.bounds = r.transformedBy(deviceTransform_({}));
    ops.push_back(op);
    LowLevelGraphicsSoftwareRenderer::fillRect(r);
}

// One op is recorded per rectangle, in the list's order. An empty list records nothing but is
// still passed on.
void RecordingContext::fillRectList(const juce::RectangleList<float>& list)
{
    for (auto& r : list)
    {
        auto op = begin_(DrawOp::Kind::rect);
        op.bounds = r.transformedBy(deviceTransform_({}));
        ops.push_back(op);
    }
    LowLevelGraphicsSoftwareRenderer::fillRectList(list);
}

void RecordingContext::fillPath(const juce::Path& path, const juce::AffineTransform& t)
{
    auto op = begin_(DrawOp::Kind::path);
    op.path = path;
    op.path.applyTransform(deviceTransform_(t));
    op.bounds = op.path.getBounds();
    // The transform kept here is t as passed, not composed with the context's transform; only the
    // path itself is moved into device space.
    op.transform = t;
    ops.push_back(op);
    LowLevelGraphicsSoftwareRenderer::fillPath(path, t);
}

void RecordingContext::drawImage(const juce::Image& image, const juce::AffineTransform& t)
{
    auto op = begin_(DrawOp::Kind::image);
    op.image = image;
    op.transform = deviceTransform_(t);
    // The bounds are the whole image mapped through the device transform. Under a rotation, they
    // are the bounding box of the mapped rectangle.
    op.bounds = image.getBounds().toFloat().transformedBy(op.transform);
    ops.push_back(op);
    LowLevelGraphicsSoftwareRenderer::drawImage(image, t);
}

// Glyph ops leave bounds empty. The glyph's position is read from the translation of its
// transform, and the font is the one set on the context at that moment.
void RecordingContext::drawGlyph(int glyphNumber, const juce::AffineTransform& t)
{
    auto op = begin_(DrawOp::Kind::glyph);
    op.glyph = glyphNumber;
    op.transform = deviceTransform_(t);
    op.font = getFont();
    ops.push_back(op);
    LowLevelGraphicsSoftwareRenderer::drawGlyph(glyphNumber, t);
}

void RecordingContext::drawLine(const juce::Line<float>& line)
{
    auto op = begin_(DrawOp::Kind::hairline);
    // The rectangle spans both end points in either order. A horizontal line gives a rectangle of
    // zero height.
    op.bounds = juce::Rectangle<float>(line.getStart(), line.getEnd()).transformedBy(deviceTransform_({}));
    ops.push_back(op);
    LowLevelGraphicsSoftwareRenderer::drawLine(line);
}

// The initialisers run in declaration order: the context needs the canvas and g needs the context.
// The canvas starts cleared.
Recorder::Recorder(int width, int height)
    : canvas(juce::Image::ARGB, width, height, true), context(canvas), g(context)
{
}

// Returns copies in recording order.
std::vector<DrawOp> Recorder::opsOfKind(DrawOp::Kind kind) const
{
    std::vector<DrawOp> result;
    for (const auto& op : ops())
        if (op.kind == kind)
            result.push_back(op);
    return result;
}

std::vector<DrawOp> glyphsDrawnBy(const std::function<void(juce::Graphics&)>& draw)
{
    // A fresh recorder has no origin offset, so the reference glyphs come out in the same device
    // coordinates as text drawn at the top level.
    Recorder recorder(800, 800);
    draw(recorder.g);
    return recorder.opsOfKind(DrawOp::Kind::glyph);
}

::testing::AssertionResult sameGlyphs(const std::vector<DrawOp>& actual, const std::vector<DrawOp>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " glyphs drawn, " << expected.size() << " expected";

    for (size_t i = 0; i < actual.size(); ++i)
    {
        const auto& a = actual[i];
        const auto& e = expected[i];
        const auto dx = a.transform.getTranslationX() - e.transform.getTranslationX();
        const auto dy = a.transform.getTranslationY() - e.transform.getTranslationY();

        // The check compares the glyph number, the position within 0.001, the font's height and
        // style flags exactly, and the horizontal scale mat00 within 0.001. The typeface and the
        // fill are not compared here. For example, x 10.0005 against 10.0 passes.
        if (a.glyph != e.glyph || std::abs(dx) > 0.001f || std::abs(dy) > 0.001f
            || a.font.getHeight() != e.font.getHeight() || a.font.getStyleFlags() != e.font.getStyleFlags()
            || std::abs(a.transform.mat00 - e.transform.mat00) > 0.001f)
            return ::testing::AssertionFailure()
                   << "glyph " << i << ": " << a.glyph << " at (" << a.transform.getTranslationX() << ", "
                   << a.transform.getTranslationY() << ") height " << a.font.getHeight() << ", expected "
                   << e.glyph << " at (" << e.transform.getTranslationX() << ", " << e.transform.getTranslationY()
                   << ") height " << e.font.getHeight();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isSolid(const DrawOp& op, juce::uint32 argb)
{
    // A gradient or image fill fails before any colour is compared. The ARGB match is exact, with
    // no tolerance on alpha.
    if (! op.fill.isColour())
        return ::testing::AssertionFailure() << "fill is not a colour";
    if (op.colour().getARGB() != argb)
        return ::testing::AssertionFailure() << "colour " << op.colour().toDisplayString(true) << ", expected "
                                             << juce::Colour(argb).toDisplayString(true);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult nextTextRunIs(const std::vector<DrawOp>& ops, std::size_t& at, const TextRun& run)
{
    const auto expected = glyphsDrawnBy([&](juce::Graphics& g) {
        g.setFont(run.font);
        g.drawText(run.text, run.box, run.justification, false);
    });
    const auto where = "\"" + run.text + "\" in " + run.box.toString();
    // Text that yields no glyphs fails here instead of passing with nothing to compare. In this
    // case, and when too few ops are left, at is not moved.
    if (expected.empty())
        return ::testing::AssertionFailure() << where << " draws no glyphs";
    if (at + expected.size() > ops.size())
        return ::testing::AssertionFailure() << where << ": " << ops.size() - at << " operations left, "
                                             << expected.size() << " glyphs expected";

    const std::vector<DrawOp> actual(ops.begin() + static_cast<std::ptrdiff_t>(at),
                                     ops.begin() + static_cast<std::ptrdiff_t>(at + expected.size()));
    // The cursor moves before the comparison, so it skips the run even when the run does not
    // match. For example, with at 0 and five expected glyphs out of 12 ops, ops[0..5) are compared
    // and at becomes 5.
    at += expected.size();
    if (auto same = sameGlyphs(actual, expected); ! same)
        return same << " (" << where << ")";
    for (const auto& op : actual)
        if (auto solid = isSolid(op, run.argb); ! solid)
            return solid << " (" << where << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isLinearGradient(const juce::FillType& fill, juce::Point<float> from, juce::uint32 fromArgb,
                                            juce::Point<float> to, juce::uint32 toArgb)
{
    if (! fill.isGradient())
        return ::testing::AssertionFailure() << "fill is not a gradient";
    const auto& gr = *fill.gradient;
    // The gradient must have exactly two stops, at positions 0 and 1, and the end points must each
    // lie within 0.001.
    if (gr.isRadial || gr.getNumColours() != 2)
        return ::testing::AssertionFailure() << "not a two-stop linear gradient";
    if (gr.point1.getDistanceFrom(from) > 0.001f || gr.point2.getDistanceFrom(to) > 0.001f)
        return ::testing::AssertionFailure() << "runs from " << gr.point1.toString() << " to " << gr.point2.toString()
                                             << ", expected " << from.toString() << " to " << to.toString();
    if (gr.getColour(0).getARGB() != fromArgb || gr.getColour(1).getARGB() != toArgb
        || gr.getColourPosition(0) != 0.0 || gr.getColourPosition(1) != 1.0)
        return ::testing::AssertionFailure() << "stops " << gr.getColour(0).toDisplayString(true) << " to "
                                             << gr.getColour(1).toDisplayString(true);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult isScrewAt(const DrawOp* first, juce::Point<float> centre)
{
    // Reads first[0], first[1] and first[2], so the caller must have three ops from first on. For
    // centre (20, 30), the head is expected at (15, 25, 10, 10), the rim at (14.5, 24.5, 11, 11)
    // and the slot at (17.5, 29.4, 5, 1.2).
    const auto& head = first[0];
    const auto& rim = first[1];
    const auto& slot = first[2];
    const auto c = centre;
    if (auto r = isSolid(head, 0x99000000); ! r)
        return r << " (head)";
    if (auto r = rectNear(head.bounds, { c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f }); ! r)
        return r << " (head)";
    if (auto r = isSolid(rim, 0x1FFFFFFF); ! r)
        return r << " (rim)";
    if (auto r = rectNear(rim.bounds, { c.x - 5.5f, c.y - 5.5f, 11.0f, 11.0f }, 0.01f); ! r)
        return r << " (rim)";
    if (auto r = isSolid(slot, 0x99000000); ! r)
        return r << " (slot)";
    if (auto r = rectNear(slot.bounds, { c.x - 2.5f, c.y - 0.6f, 5.0f, 1.2f }, 0.01f); ! r)
        return r << " (slot)";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult rectNear(juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance)
{
    // Each of x, y, width and height is checked on its own against the tolerance, inclusively.
    const bool near = std::abs(actual.getX() - expected.getX()) <= tolerance
                      && std::abs(actual.getY() - expected.getY()) <= tolerance
                      && std::abs(actual.getWidth() - expected.getWidth()) <= tolerance
                      && std::abs(actual.getHeight() - expected.getHeight()) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toString() << ", expected " << expected.toString();
}

bool pathHasCorners(const juce::Path& path, std::initializer_list<juce::Point<float>> corners, float tolerance)
{
    std::vector<bool> used(corners.size(), false);
    // Only the first corner within tolerance is marked used. If two given corners lie within
    // tolerance of each other, points near both only ever mark the earlier one, and the later one
    // can stay unused.
    auto matches = [&](float x, float y) {
        size_t i = 0;
        for (auto c : corners)
        {
            if (std::abs(c.x - x) <= tolerance && std::abs(c.y - y) <= tolerance)
            {
                used[i] = true;
                return true;
            }
            ++i;
        }
        return false;
    };

    for (juce::Path::Iterator it(path); it.next();)
    {
        // closePath carries no point.
        if (it.elementType == juce::Path::Iterator::closePath)
            continue;
        // x1/y1 is the point of a moveTo or lineTo, or the first control point of a curve.
        if (! matches(it.x1, it.y1))
            return false;
        if (it.elementType == juce::Path::Iterator::quadraticTo || it.elementType == juce::Path::Iterator::cubicTo)
            if (! matches(it.x2, it.y2))
                return false;
        if (it.elementType == juce::Path::Iterator::cubicTo && ! matches(it.x3, it.y3))
            return false;
    }
    // With an empty corner list, only an empty path passes.
    return std::all_of(used.begin(), used.end(), [](bool u) { return u; });
}

bool hasTopLeftCorner(const juce::Path& path, juce::Rectangle<float> rect, float cornerSize)
{
    // JUCE limits each radius of a corner to half the side it lies on.
    const float rx = std::min(cornerSize, rect.getWidth() / 2.0f);
    const float ry = std::min(cornerSize, rect.getHeight() / 2.0f);
    // The 45-degree point of a quarter arc lies r*(1 - 1/sqrt 2), about 0.293r, in from each edge.
    // For a 100x40 rectangle at the origin with corner size 30, rx is 30, ry is 20, and the arc
    // point is (8.79, 5.86).
    const float onArc = 1.0f - 1.0f / std::sqrt(2.0f);
    const juce::Point<float> arc { rect.getX() + rx * onArc, rect.getY() + ry * onArc };
    const float step = 0.25f;
    const float flatness = 0.01f;
    // The points probed lie 0.25 inside and outside the arc along the diagonal. A sharper or
    // smaller corner fills the outer point, and a larger one leaves the inner point empty, so
    // either fails.
    return path.contains(arc.x + step, arc.y + step, flatness) && ! path.contains(arc.x - step, arc.y - step, flatness);
}
} // namespace tolvane::test
