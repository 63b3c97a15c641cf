#include "BundleHost.h"
#include "MessagePump.h"
#include "PluginModule.h"
#include "SamePixels.h"
#include "WindowSystem.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What each editor does when a host sets a content scale factor, seen through
// the VST3 view itself: the plug-in's component and controller made by its
// factory and connected as a host connects them, the view attached to a host
// window whose frame answers resize requests as JUCE's own host does.
namespace
{
using namespace tolvane::test;
using Steinberg::IPlugView;
using Steinberg::IPlugViewContentScaleSupport;
using Steinberg::kResultFalse;
using Steinberg::kResultTrue;
using Steinberg::tresult;
using Steinberg::ViewRect;

struct EditorCase
{
    const char* name;
    const char* binaryDir;
    int width, height; // the editor's own size
};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

const EditorCase kEditors[] = {
    { "Skarvel", SKARVEL_BUNDLE_BINARY_DIR, 920, 420 },
    { "Fendro", FENDRO_BUNDLE_BINARY_DIR, 650, 420 },
};

bool sameSize(const ViewRect& r, int width, int height) { return r.getWidth() == width && r.getHeight() == height; }

std::string sizeText(const ViewRect& r)
{
    return std::to_string(r.getWidth()) + " x " + std::to_string(r.getHeight());
}

// The host's side of an attached view: the frame that the view asks to be
// resized through (it resizes the host window and confirms with onSize, as
// JUCE's host does) and, on Linux, the host's run loop, which makes the
// test's message thread the plug-in's too.
class HostFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    explicit HostFrame(juce::Component& hostWindow) : window(hostWindow) {}
    ~HostFrame()
    {
        for (const auto& registered : handlers)
            juce::LinuxEventLoop::unregisterFdCallback(registered.second);
    }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return Steinberg::kInvalidArgument;
        requests.push_back(*newSize);
        window.setSize(newSize->getWidth(), newSize->getHeight());
        view->onSize(newSize);
        return kResultTrue;
    }

    tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                            Steinberg::Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;
        handlers.emplace_back(handler, fd);
        juce::LinuxEventLoop::registerFdCallback(fd, [handler](int ready) { handler->onFDIsSet(ready); });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override
    {
        for (auto it = handlers.begin(); it != handlers.end();)
        {
            if (it->first != handler)
            {
                ++it;
                continue;
            }
            juce::LinuxEventLoop::unregisterFdCallback(it->second);
            it = handlers.erase(it);
        }
        return kResultTrue;
    }

    // JUCE's wrapper runs its timers on its own thread.
    tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval) override
    {
        return Steinberg::kNotImplemented;
    }
    tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler*) override { return Steinberg::kNotImplemented; }

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::IPlugFrame::iid)
            || Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid))
            *obj = static_cast<Steinberg::IPlugFrame*>(this);
        else if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid))
            *obj = static_cast<Steinberg::Linux::IRunLoop*>(this);
        else
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        return kResultTrue;
    }
    // The test owns the frame; it outlives the view's use of it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::vector<ViewRect> requests; // every size the view asked the host for

private:
    juce::Component& window;
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> handlers;
};

// The bundle's component and edit controller, made by its factory and
// connected to each other, and the controller's editor view.
class PluginView
{
public:
    PluginView(const PluginModule& module)
    {
        auto* factory = module.factory();
        if (factory == nullptr)
            return;
        const auto componentId = module.classOf(kVstAudioEffectClass);
        const auto controllerId = module.classOf(kVstComponentControllerClass);
        factory->createInstance(componentId.toTUID(), Steinberg::Vst::IComponent::iid, reinterpret_cast<void**>(&component));
        factory->createInstance(controllerId.toTUID(), Steinberg::Vst::IEditController::iid,
                                reinterpret_cast<void**>(&controller));
        if (component == nullptr || controller == nullptr)
        {
            ADD_FAILURE() << "the factory made no component or no controller";
            return;
        }
        component->initialize(nullptr);
        controller->initialize(nullptr);
        component->queryInterface(Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint));
        controller->queryInterface(Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint));
        if (componentPoint == nullptr || controllerPoint == nullptr)
        {
            ADD_FAILURE() << "no connection points";
            return;
        }
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);

        view = controller->createView(Steinberg::Vst::ViewType::kEditor);
        if (view == nullptr)
        {
            ADD_FAILURE() << "the controller made no editor view";
            return;
        }
        view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaleSupport));
    }

    ~PluginView()
    {
        if (scaleSupport != nullptr)
            scaleSupport->release();
        if (view != nullptr)
            view->release();
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect(componentPoint);
            componentPoint->disconnect(controllerPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    PluginView(const PluginView&) = delete;
    PluginView& operator=(const PluginView&) = delete;

    IPlugView* view = nullptr;
    IPlugViewContentScaleSupport* scaleSupport = nullptr;

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
};

// A host window on the desktop with the view attached in it, through the
// frame; detached again when this goes. Needs a display. The window's
// contents are kept off the screen as well (the X server's composite
// extension), so that what it shows can be read whole, whatever covers it or
// lies beyond the screen's edge.
class AttachedView
{
public:
    AttachedView(IPlugView& pluginView, int width, int height) : view(pluginView), frame(window)
    {
        ignoreXErrorsAsAHostDoes();
        window.setOpaque(true);
        window.setSize(width, height);
        window.addToDesktop(0);
        window.setVisible(true);
        // The window must exist on the server before it is redirected.
        pumpMessagesFor(100);
        display = XOpenDisplay(nullptr);
        if (display != nullptr)
        {
            XCompositeRedirectWindow(display, windowHandle_(), CompositeRedirectAutomatic);
            XSync(display, False);
        }
        view.setFrame(&frame);
        attached = view.attached(window.getPeer()->getNativeHandle(), Steinberg::kPlatformTypeX11EmbedWindowID)
                == kResultTrue;
        pumpMessagesFor(300);
    }

    ~AttachedView()
    {
        if (attached)
            view.removed();
        view.setFrame(nullptr);
        pumpMessagesFor(50);
        if (display != nullptr)
        {
            XCompositeUnredirectWindow(display, windowHandle_(), CompositeRedirectAutomatic);
            XCloseDisplay(display);
        }
    }

    AttachedView(const AttachedView&) = delete;
    AttachedView& operator=(const AttachedView&) = delete;

    // The host window's pixels, the plug-in's window in it included, once
    // two readings a little apart agree (the plug-in has drawn what changed).
    juce::Image capture() const
    {
        pumpMessagesFor(300);
        auto picture = read_();
        for (int attempt = 0; attempt < 40; ++attempt)
        {
            pumpMessagesFor(150);
            auto again = read_();
            if (samePixels(picture, again))
                break;
            picture = again;
        }
        return picture;
    }

    bool attached = false;
    HostFrame& hostFrame() { return frame; }

private:
    Window windowHandle_() const { return reinterpret_cast<Window>(window.getPeer()->getNativeHandle()); }

    juce::Image read_() const
    {
        if (display == nullptr)
            return {};
        XSync(display, False);
        const Pixmap contents = XCompositeNameWindowPixmap(display, windowHandle_());
        // Where the window was not redirected, there is no such pixmap.
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(display, contents, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return {};
        juce::Image picture;
        if (XImage* image = XGetImage(display, contents, 0, 0, width, height, AllPlanes, ZPixmap))
        {
            picture = juce::Image(juce::Image::RGB, static_cast<int>(width), static_cast<int>(height), false);
            for (int row = 0; row < picture.getHeight(); ++row)
                for (int column = 0; column < picture.getWidth(); ++column)
                {
                    const auto pixel = XGetPixel(image, column, row);
                    picture.setPixelAt(column, row, juce::Colour(static_cast<juce::uint8>(pixel >> 16),
                                                                 static_cast<juce::uint8>(pixel >> 8),
                                                                 static_cast<juce::uint8>(pixel)));
                }
            XDestroyImage(image);
        }
        XFreePixmap(display, contents);
        return picture;
    }

    IPlugView& view;
    juce::Component window;
    HostFrame frame;
    Display* display = nullptr;
};

// The mean difference per colour channel (0 to 255) between a picture and
// another one drawn at twice its size, halved by averaging each two by two
// block, over what both show; with `halve` false, the other one's top-left
// corner is compared unhalved.
double meanDifference(const juce::Image& picture, const juce::Image& twice, bool halve)
{
    double sum = 0.0;
    int channels = 0;
    const int step = halve ? 2 : 1;
    for (int y = 0; y < picture.getHeight() && step * y + step <= twice.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth() && step * x + step <= twice.getWidth(); ++x)
        {
            float red = 0.0f, green = 0.0f, blue = 0.0f;
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx)
                {
                    const auto p = twice.getPixelAt(step * x + dx, step * y + dy);
                    red += p.getRed();
                    green += p.getGreen();
                    blue += p.getBlue();
                }
            const float blockSize = static_cast<float>(step * step);
            const auto q = picture.getPixelAt(x, y);
            sum += std::abs(red / blockSize - q.getRed()) + std::abs(green / blockSize - q.getGreen())
                 + std::abs(blue / blockSize - q.getBlue());
            channels += 3;
        }
    return channels > 0 ? sum / channels : 0.0;
}

class EditorUnderContentScale : public ::testing::TestWithParam<EditorCase>
{
protected:
    void SetUp() override
    {
        // The view is attached in a host window, as a host shows it.
        if (! windowsCanOpen())
            GTEST_SKIP() << kNoWindowsReason;
        const auto& c = GetParam();
        module = std::make_unique<PluginModule>(bundleFromBinaryDir(c.binaryDir), c.name);
        plugin = std::make_unique<PluginView>(*module);
        ASSERT_NE(plugin->view, nullptr);
        ASSERT_NE(plugin->scaleSupport, nullptr);
        window = std::make_unique<AttachedView>(*plugin->view, c.width, c.height);
        ASSERT_TRUE(window->attached);
    }

    void TearDown() override
    {
        window.reset();
        plugin.reset();
        module.reset();
    }

    ViewRect sizeOfView() const
    {
        ViewRect size;
        EXPECT_EQ(plugin->view->getSize(&size), kResultTrue);
        return size;
    }

    std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginView> plugin;
    std::unique_ptr<AttachedView> window;
};

// At each factor the view asks the host once for the editor's size times the
// factor, reports that size, cannot resize, and answers any size a host
// proposes with that one.
TEST_P(EditorUnderContentScale, TheViewTakesTheScaledSizeAndCannotResize)
{
    const auto& c = GetParam();
    auto& view = *plugin->view;
    ASSERT_EQ(window->hostFrame().requests.size(), 1u);
    EXPECT_TRUE(sameSize(window->hostFrame().requests[0], c.width, c.height));

    float previous = 1.0f;
    for (const float scale : { 1.0f, 1.5f, 2.0f, 1.0f, 1.5f })
    {
        SCOPED_TRACE(testing::Message() << "content scale " << scale);
        const int width = juce::roundToInt(static_cast<float>(c.width) * scale);
        const int height = juce::roundToInt(static_cast<float>(c.height) * scale);
        const bool changed = std::exchange(previous, scale) != scale;
        window->hostFrame().requests.clear();

        EXPECT_EQ(plugin->scaleSupport->setContentScaleFactor(scale), kResultTrue);
        ASSERT_EQ(window->hostFrame().requests.size(), changed ? 1u : 0u);
        if (changed)
            EXPECT_TRUE(sameSize(window->hostFrame().requests[0], width, height)) << sizeText(window->hostFrame().requests[0]);
        EXPECT_TRUE(sameSize(sizeOfView(), width, height)) << sizeText(sizeOfView());
        EXPECT_EQ(view.canResize(), kResultFalse);

        for (ViewRect proposed : { ViewRect { 10, 20, 1010, 520 }, ViewRect { 0, 0, 300, 200 } })
        {
            const auto left = proposed.left, top = proposed.top;
            EXPECT_EQ(view.checkSizeConstraint(&proposed), kResultTrue);
            EXPECT_EQ(proposed.left, left);
            EXPECT_EQ(proposed.top, top);
            EXPECT_TRUE(sameSize(proposed, width, height)) << sizeText(proposed);
        }
    }
}

// A host that sets another size through onSize all the same gets it: JUCE's
// wrapper hands it on to the editor as its new size, which the factor then
// scales. The editor asks for no other size in return.
TEST_P(EditorUnderContentScale, AnotherSizeFromTheHostBecomesTheEditorsSize)
{
    auto& view = *plugin->view;
    for (const auto& [width, height] : { std::pair { 1000, 500 }, std::pair { 400, 300 } })
    {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        ASSERT_EQ(plugin->scaleSupport->setContentScaleFactor(1.0f), kResultTrue);
        window->hostFrame().requests.clear();
        ViewRect other { 0, 0, width, height };
        EXPECT_EQ(view.onSize(&other), kResultTrue);
        EXPECT_TRUE(window->hostFrame().requests.empty());
        EXPECT_TRUE(sameSize(sizeOfView(), width, height)) << sizeText(sizeOfView());

        ASSERT_EQ(plugin->scaleSupport->setContentScaleFactor(1.5f), kResultTrue);
        EXPECT_TRUE(sameSize(sizeOfView(), width * 3 / 2, height * 3 / 2)) << sizeText(sizeOfView());
    }
}

// At factor 2 the window shows the editor drawn twice as large: halved, it is
// the picture at factor 1 to within a level per channel on average (half a
// level here), where the same corner unhalved differs by about ten. The editor
// keeps its own size and layout and is drawn through the factor.
TEST_P(EditorUnderContentScale, TheEditorIsDrawnScaledAtItsOwnSize)
{
    const auto& c = GetParam();
    const auto single = window->capture();
    ASSERT_EQ(single.getWidth(), c.width);
    ASSERT_EQ(single.getHeight(), c.height);

    ASSERT_EQ(plugin->scaleSupport->setContentScaleFactor(2.0f), kResultTrue);
    const auto twice = window->capture();
    ASSERT_EQ(twice.getWidth(), 2 * c.width);
    ASSERT_EQ(twice.getHeight(), 2 * c.height);

    EXPECT_LT(meanDifference(single, twice, true), 1.0);
    EXPECT_GT(meanDifference(single, twice, false), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Bundles, EditorUnderContentScale, ::testing::ValuesIn(kEditors),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
