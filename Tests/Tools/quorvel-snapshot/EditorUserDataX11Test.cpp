// The user's own data made where the user makes it: in the product bundle's
// editor, loaded through VST3 in the test host under Xvfb and driven by real X11
// input (XTest). Each phase is a fresh process (this binary run again on one
// test) on the same settings folder: one edits through the editor (user bank
// and preset, default preset, scale, colours) and closes everything, one picks
// damaged files in the editor, the last loads the bundle anew in two instances
// and finds every item as it was, through the bundle's own stores, as a host
// sees it and as the editor draws it. Two instances' editors also edit the user
// banks at once. Where a view lies is asked of the headless editor of the same
// size and scale; the file chooser is a stand-in program on the search path.
#include "EditorX11Fixture.h"

#include "BundleStore.h"
#include "SelfRun.h"

#include "Core/Objects/CObject.h"
#include "Platform/CHeadless.h"

#include "public.sdk/source/common/memorystream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace editor_x11;

namespace
{

constexpr const char* kConfigVar = "QUORVEL_USERDATA_CONFIG";
// What the stand-in file chooser answers (the path of the file the user picks).
constexpr const char* kChoiceVar = "QUORVEL_USERDATA_CHOICE";
constexpr uint32_t kListTag = 0x74736c61u;   // "alst"
constexpr uint32_t kPresetTag = 0x73727061u; // "aprs"

// ---- The stored bytes read back -------------------------------------------------

class Reader
{
public:
    explicit Reader(const vst_test::Bytes& bytes)
        : m_bytes(bytes)
    {
    }
    bool count(uint32_t& v)
    {
        if (m_bytes.size() - m_at < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(m_bytes[m_at++]) << (8 * i);
        return true;
    }
    bool string(std::string& s)
    {
        uint32_t n = 0;
        if (!count(n) || m_bytes.size() - m_at < n)
            return false;
        s.assign(m_bytes.begin() + long(m_at), m_bytes.begin() + long(m_at + n));
        m_at += n;
        return true;
    }
    bool done() const { return m_at == m_bytes.size(); }

private:
    const vst_test::Bytes& m_bytes;
    size_t m_at = 0;
};

// A preset's name, its entries skipped.
bool presetName(Reader& in, std::string& name)
{
    uint32_t entries = 0;
    if (!in.string(name) || !in.count(entries))
        return false;
    std::string skipped;
    for (uint32_t e = 0; e < entries; ++e)
        if (!in.string(skipped) || !in.string(skipped))
            return false;
    return true;
}

// A user-bank item as "bank: preset, preset" lines; "<damaged>" when it does
// not read whole.
std::string banksOf(const vst_test::Bytes& bytes)
{
    Reader in(bytes);
    uint32_t banks = 0;
    if (!in.count(banks))
        return "<damaged>";
    std::string out;
    for (uint32_t b = 0; b < banks; ++b)
    {
        std::string name;
        uint32_t presets = 0;
        if (!in.string(name) || !in.count(presets))
            return "<damaged>";
        out += name + ":";
        for (uint32_t p = 0; p < presets; ++p)
        {
            std::string preset;
            if (!presetName(in, preset))
                return "<damaged>";
            out += (p ? ", " : " ") + preset;
        }
        out += "\n";
    }
    return in.done() ? out : "<damaged>";
}

std::string phase()
{
    const char* p = std::getenv(kConfigVar);
    return p ? p : "";
}

// Files of a phase beside the settings folder.
std::string pickedFile(const char* name)
{
    return std::filesystem::path(phase()).parent_path().string() + "/" + name;
}

// The editor's pixels, kept from one phase for the next.
struct Look
{
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;

    bool save(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary);
        out << width << " " << height << "\n";
        for (unsigned long p : pixels)
            out << p << "\n";
        return bool(out);
    }
    bool load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        pixels.clear();
        if (!(in >> width >> height))
            return false;
        unsigned long p = 0;
        while (in >> p)
            pixels.push_back(p);
        return !pixels.empty() && pixels.size() == size_t(width) * size_t(height);
    }
};

// The share of pixels that differ; 1 for looks of different sizes.
double differing(const Look& a, const Look& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 1.0;
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        n += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return double(n) / double(a.pixels.size());
}

// ---- One phase: the bundle's editor in the host ---------------------------------

// A dialog's control: where it lies in the dialog's window.
struct InDialog
{
    const char* group;
    const char* name;
};
constexpr InDialog kBankAdd{"bank-buttons", "add"};
constexpr InDialog kBankLoad{"bank-buttons", "load"};
constexpr InDialog kPresetAdd{"preset-buttons", "add"};
constexpr InDialog kSetDefault{"preset-buttons", "set-default"};
constexpr InDialog kLists{"manager", "lists"};
constexpr InDialog kTone{"picker", "grad"};
constexpr InDialog kColourList{"picker", "list"};
constexpr InDialog kSpectrumImport{"files", "import"};

class UserDataEditor : public EditorX11Test
{
protected:
    // Room for two editors one above the other.
    UserDataEditor()
        : EditorX11Test("1600x1200x24")
    {
    }

    void SetUp() override
    {
        if (phase().empty())
            GTEST_SKIP() << "runs as a child of the user-data tests";
        zun::snapshot::CEditorOptions options;
        options.inputLevel = 0.0;
        options.scale = storedScale;
        openHarness(options);
        if (stopped())
            return;
        zun::CObject* main = harness.uiRoot()->findObject("ui.main-window");
        ASSERT_TRUE(boxOf(harness, "ui.main-window", boxes["main"]));
        for (const char* name : {"presets-open", "colours-open", "analyser-open", "status", "csv-import"})
        {
            zun::CView* view = shownViewNamed(main, name);
            ASSERT_NE(view, nullptr) << name;
            boxes[name] = boxOfView(*view);
        }
        ASSERT_TRUE(boxOf(harness, kScaleButton, boxes[kScaleButton]));
        // The preset manager's controls, in its window.
        double cx = 0, cy = 0;
        ASSERT_TRUE(harness.viewCentre(shownViewNamed(main, "presets-open")->getFullName().c_str(), cx, cy));
        harness.injector().move(cx, cy);
        harness.injector().click(0);
        harness.tick(10);
        zun::CObject* popup = lastPopupRoot();
        ASSERT_NE(popup, nullptr) << "the headless editor opened no preset manager";
        for (const InDialog& c : {kBankAdd, kBankLoad, kPresetAdd, kSetDefault, kLists})
        {
            zun::CView* view = shownViewNamed(shownViewNamed(popup, c.group), c.name);
            ASSERT_NE(view, nullptr) << c.group << "." << c.name;
            dialogBoxes[key(c)] = boxOfView(*view);
        }
        // The colour editor's tone square, in its window.
        ASSERT_TRUE(harness.viewCentre(shownViewNamed(main, "colours-open")->getFullName().c_str(), cx, cy));
        harness.injector().move(cx, cy);
        harness.injector().click(0);
        harness.tick(10);
        popup = lastPopupRoot();
        zun::CView* tone = shownViewNamed(shownViewNamed(popup, kTone.group), kTone.name);
        ASSERT_NE(tone, nullptr) << "the headless editor's colour editor shows no tone square";
        dialogBoxes[key(kTone)] = boxOfView(*tone);
        zun::CView* colourList = shownViewNamed(shownViewNamed(popup, kColourList.group), kColourList.name);
        ASSERT_NE(colourList, nullptr) << "the headless editor's colour editor shows no colour list";
        dialogBoxes[key(kColourList)] = boxOfView(*colourList);
        // The analyser options' spectrum import, in its window.
        ASSERT_TRUE(harness.viewCentre(shownViewNamed(main, "analyser-open")->getFullName().c_str(), cx, cy));
        harness.injector().move(cx, cy);
        harness.injector().click(0);
        harness.tick(10);
        popup = lastPopupRoot();
        zun::CView* import =
            shownViewNamed(shownViewNamed(popup, kSpectrumImport.group), kSpectrumImport.name);
        ASSERT_NE(import, nullptr) << "the headless editor's analyser options show no spectrum import";
        dialogBoxes[key(kSpectrumImport)] = boxOfView(*import);
        harness.close();

        // The bundle on the phase's settings folder: the harness had its own.
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", phase().c_str(), 1), 0);
        openInHost({}, hostWidth, hostHeight, 0, 0);
        if (stopped())
            return;
        baseWindows = shownTopWindows();
        // The headless editor may lay out in points.
        ASSERT_GT(boxes["main"].width, 0);
        measurePerPoint();
    }

    // The bundle's editor's pixels per point of the headless layout, as the
    // editor's window now is.
    void measurePerPoint()
    {
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display, editor, &a));
        perPoint = double(a.width) / double(boxes["main"].width);
    }
    // The whole editor as the server holds it, the pointer off it.
    bool grabEditor(std::vector<unsigned long>& out, int& width, int& height)
    {
        moveToRoot(1590, 1190);
        settle(30);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, editor, &a))
            return false;
        width = a.width;
        height = a.height;
        XImage* image =
            XGetImage(display, editor, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        out.clear();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
        XDestroyImage(image);
        return true;
    }

    Box scaled(const Box& b) const
    {
        return Box{int(std::lround(b.x * perPoint)), int(std::lround(b.y * perPoint)),
                   int(std::lround(b.width * perPoint)), int(std::lround(b.height * perPoint))};
    }
    void clickView(const char* name) { click(scaled(boxes[name])); }

    static std::string key(const InDialog& c) { return std::string(c.group) + "." + c.name; }

    // The preset manager opened by its toggle; its window's place on the root.
    void openPresetManager(int editorTop = 0, size_t alreadyOpen = 0)
    {
        const Box b = scaled(boxes["presets-open"]);
        clickRoot(ox + b.cx(), editorTop + oy + b.cy());
        ASSERT_TRUE(waitForPopups(alreadyOpen + 1)) << "the preset manager did not open";
        for (const Window w : popups())
            if (placeOf(w).y >= editorTop && (alreadyOpen == 0 || w != managerWindow))
                managerWindow = w;
        manager = placeOf(managerWindow);
    }
    void clickInManager(const InDialog& c)
    {
        const Box b = scaled(dialogBoxes[key(c)]);
        clickRoot(manager.x + b.cx(), manager.y + b.cy());
    }
    // Lower-case letters, one key each, then Return.
    void typeLine(const std::string& word)
    {
        for (char c : word)
            tap(XStringToKeysym(std::string(1, c).c_str()));
        tap(XK_Return);
        settle(20);
    }
    // The preset manager's lists as the server holds them, the pointer away.
    bool grabLists(Look& look)
    {
        moveToRoot(manager.x + 2, manager.y + 2);
        settle(20);
        const Box b = scaled(dialogBoxes[key(kLists)]);
        XImage* image = XGetImage(display, managerWindow, b.x, b.y, unsigned(b.width), unsigned(b.height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return false;
        look.width = b.width;
        look.height = b.height;
        std::vector<unsigned long>& out = look.pixels;
        out.clear();
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                out.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
        XDestroyImage(image);
        return true;
    }

    // The whole preset manager window, the pointer on its corner.
    bool grabManager(Look& look)
    {
        moveToRoot(manager.x + 2, manager.y + 2);
        settle(20);
        XImage* image = XGetImage(display, managerWindow, 0, 0, unsigned(manager.width),
                                  unsigned(manager.height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        look.width = manager.width;
        look.height = manager.height;
        look.pixels.clear();
        for (int y = 0; y < look.height; ++y)
            for (int x = 0; x < look.width; ++x)
                look.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
        XDestroyImage(image);
        return true;
    }

    // The item as the bundle's store reads it from the disk.
    bool readItem(bool global, const char* name, uint32_t tag, vst_test::Bytes& out)
    {
        vst_test::BundleStore store(*host.bundle);
        return store.complete() && store.read(global, name, tag, out);
    }

    static constexpr const char* kScaleButton = "ui.main-window.header.tools-room.scale.button";
    std::map<std::string, Box> boxes, dialogBoxes;
    Window managerWindow = 0;
    Box manager;
    // The stored scale the phase starts with; the bundle's pixels per point of
    // the headless editor's layout.
    double storedScale = 1.0;
    double perPoint = 1.0;
    int hostWidth = 1400, hostHeight = 860;
};

// The phases after the edit: the editor opens at the scale chosen there.
class UserDataEditorAfterEdit : public UserDataEditor
{
protected:
    UserDataEditorAfterEdit() { storedScale = 1.25; }
};

// ---- The phases (each a child process; disabled in the parent's run) -------------

// A user bank and a preset in it made and named in the preset manager, the
// preset made the default of new instances, and a scale chosen in the menu.
TEST_F(UserDataEditor, DISABLED_Edit)
{
    ASSERT_NO_FATAL_FAILURE(openPresetManager());
    clickInManager(kBankAdd);
    settle(40);
    typeLine("mine");
    clickInManager(kPresetAdd);
    settle(40);
    typeLine("bright");
    clickInManager(kSetDefault);
    settle(20);
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(0)) << "the preset manager stayed open";

    clickView(kScaleButton);
    ASSERT_TRUE(waitForPopups(1)) << "the scale menu did not open";
    const Window menu = popups()[0];
    const Box at = placeOf(menu);
    const std::vector<int> rows = textRows(display, menu, Box{0, 0, at.width, at.height});
    // 80, 90, 100, 110, 125, 150 and 175 %.
    ASSERT_EQ(rows.size(), 7u) << "the menu's rows were not found";
    clickRoot(at.x + at.width / 2, at.y + rows[4]);
    ASSERT_TRUE(waitForPopups(0)) << "the menu stayed open";
    settle(20);

    // The colours made the user's own in the colour editor, at the new scale:
    // the plot's background (the 14th row of the colour list, headings
    // included) takes its tone from the square's bright, saturated corner.
    ASSERT_NO_FATAL_FAILURE(measurePerPoint());
    Look before, after;
    ASSERT_TRUE(grabEditor(before.pixels, before.width, before.height));
    clickView("colours-open");
    ASSERT_TRUE(waitForPopups(1)) << "the colour editor did not open";
    const Box dialog = placeOf(popups()[0]);
    const Box list = scaled(dialogBoxes[key(kColourList)]);
    const std::vector<int> colourRows = textRows(display, popups()[0], list);
    ASSERT_GT(colourRows.size(), 13u) << "the colour list's rows were not found";
    clickRoot(dialog.x + list.x + list.width / 3, dialog.y + list.y + colourRows[13]);
    const Box tone = scaled(dialogBoxes[key(kTone)]);
    clickRoot(dialog.x + tone.x + tone.width * 9 / 10, dialog.y + tone.y + tone.height / 10);
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(0)) << "the colour editor stayed open";
    ASSERT_TRUE(grabEditor(after.pixels, after.width, after.height));
    ASSERT_GT(differing(before, after), 0.001) << "the new tone did not change the editor's look";
    ASSERT_TRUE(before.save(pickedFile("default.look")));
    ASSERT_TRUE(after.save(pickedFile("themed.look")));

    // The preset manager as the edit leaves it, for the next process to show.
    ASSERT_NO_FATAL_FAILURE(openPresetManager());
    Look lists;
    ASSERT_TRUE(grabManager(lists));
    ASSERT_TRUE(lists.save(pickedFile("manager.look")));
    tap(XK_Escape);
    EXPECT_TRUE(waitForPopups(0)) << "the preset manager stayed open";
}

// A new process, two instances: every item as the editor left it.
TEST_F(UserDataEditorAfterEdit, DISABLED_Verify)
{
    vst_test::Bytes banks, preset;
    ASSERT_TRUE(readItem(false, "user-presets", kListTag, banks)) << "no user bank item";
    EXPECT_EQ(banksOf(banks), "mine: QZEQ:bright\n");
    ASSERT_TRUE(readItem(false, "default-preset", kPresetTag, preset)) << "no default preset item";
    Reader in(preset);
    std::string name;
    EXPECT_TRUE(presetName(in, name) && in.done());
    EXPECT_EQ(name, "QZEQ:bright");
    vst_test::BundleStore store(*host.bundle);
    ASSERT_TRUE(store.complete());
    EXPECT_DOUBLE_EQ(store.storedUIScale(), 1.25);

    // The editor opened at the stored scale; a second instance beside the first
    // starts with the default preset, as the first did.
    ViewRect size;
    ASSERT_EQ(host.view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 1200);
    EXPECT_EQ(size.getHeight(), 675);
    // Drawn in the user's colours: the look the edit left, not the default one.
    Look plain, themed, now;
    ASSERT_TRUE(plain.load(pickedFile("default.look")));
    ASSERT_TRUE(themed.load(pickedFile("themed.look")));
    ASSERT_TRUE(grabEditor(now.pixels, now.width, now.height));
    EXPECT_LT(differing(themed, now), 0.1 * differing(plain, themed))
        << "the editor does not look as the edited colours left it: " << differing(themed, now)
        << " of the pixels differ, " << differing(plain, now) << " from the default look";

    // The preset manager shows the banks, presets and selection the edit left.
    Look left, shown;
    ASSERT_TRUE(left.load(pickedFile("manager.look")));
    ASSERT_NO_FATAL_FAILURE(openPresetManager());
    ASSERT_TRUE(grabManager(shown));
    EXPECT_EQ(differing(left, shown), 0.0)
        << "the preset manager looks otherwise: " << left.width << "x" << left.height << " then, "
        << shown.width << "x" << shown.height << " now";
    std::vector<std::string> programs;
    FUnknownPtr<IUnitInfo> units(host.controller);
    ASSERT_TRUE(units && vst_test::readProgramNames(units, programs) && !programs.empty());
    EXPECT_NE(programs[0].find("bright"), std::string::npos) << programs[0];
    void* obj = nullptr;
    PClassInfo info{};
    ASSERT_EQ(host.factory->getClassInfo(0, &info), kResultOk);
    ASSERT_EQ(host.factory->createInstance(info.cid, IComponent::iid.toTUID(), &obj), kResultOk);
    auto* second = static_cast<IComponent*>(obj);
    ASSERT_EQ(second->initialize(&host.hostApplication), kResultOk);
    {
        FUnknownPtr<IUnitInfo> secondUnits(second);
        ASSERT_TRUE(secondUnits && vst_test::readProgramNames(secondUnits, programs) && !programs.empty());
        EXPECT_NE(programs[0].find("bright"), std::string::npos) << programs[0];
    }
    second->terminate();
    EXPECT_EQ(second->release(), 0u);
}

// The instance's state as a host saves it (the stored spectra travel in it).
std::vector<char> savedState(IComponent* component)
{
    auto* stream = new MemoryStream;
    std::vector<char> bytes;
    if (component->getState(stream) == kResultOk)
        bytes.assign(stream->getData(), stream->getData() + stream->getSize());
    stream->release();
    return bytes;
}

// Every host parameter's value.
std::vector<double> parameterValues(IEditController* controller)
{
    std::vector<double> out;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo p{};
        if (controller->getParameterInfo(i, p) == kResultOk)
            out.push_back(controller->getParamNormalized(p.id));
    }
    return out;
}

// Damaged files picked in the editor: a user-bank file in the preset manager's
// Load, a CSV table without one valid row in the curve's Import. Each gives the
// error window where the user acted and leaves what was stored and shown.
TEST_F(UserDataEditorAfterEdit, DISABLED_BadInput)
{
    vst_test::Bytes before, after;
    ASSERT_TRUE(readItem(false, "user-presets", kListTag, before));
    ASSERT_NE(banksOf(before), "<damaged>");
    ASSERT_NO_FATAL_FAILURE(openPresetManager());
    Look shownBefore, shownAfter;
    ASSERT_TRUE(grabLists(shownBefore));
    ASSERT_EQ(::setenv(kChoiceVar, pickedFile("damaged.qzb").c_str(), 1), 0);
    clickInManager(kBankLoad);
    ASSERT_TRUE(waitForPopups(2)) << "no error window: " << popups().size() << " windows open";
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(1)) << "the error window did not close alone";
    ASSERT_TRUE(grabLists(shownAfter));
    EXPECT_EQ(differing(shownBefore, shownAfter), 0.0) << "the lists shown changed";
    ASSERT_TRUE(readItem(false, "user-presets", kListTag, after));
    EXPECT_TRUE(before == after) << banksOf(before) << " became " << banksOf(after);
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(0));

    const std::vector<double> values = parameterValues(host.controller);
    handler.calls.clear();
    ASSERT_EQ(::setenv(kChoiceVar, pickedFile("no-rows.csv").c_str(), 1), 0);
    clickView("csv-import");
    EXPECT_TRUE(waitForPopups(1)) << "no error window for the CSV file: " << popups().size() << " open";
    settle(20);
    EXPECT_TRUE(parameterValues(host.controller) == values) << "the curve changed";
    EXPECT_TRUE(handler.calls.empty()) << handler.calls.size() << " edits reached the host, first "
                                       << (handler.calls.empty() ? "" : handler.calls[0]);
    tap(XK_Escape);
    ASSERT_TRUE(waitForPopups(0));

    // A damaged spectrum data file in the analyser options' Import: the error
    // window, and the stored spectra (in the instance's state) as they were.
    const std::vector<char> state = savedState(host.component);
    ASSERT_FALSE(state.empty());
    ASSERT_EQ(::setenv(kChoiceVar, pickedFile("damaged.aspc").c_str(), 1), 0);
    clickView("analyser-open");
    ASSERT_TRUE(waitForPopups(1)) << "the analyser options did not open";
    const Box options = placeOf(popups()[0]);
    const Box import = scaled(dialogBoxes[key(kSpectrumImport)]);
    clickRoot(options.x + import.cx(), options.y + import.cy());
    EXPECT_TRUE(waitForPopups(2)) << "no error window for the spectrum file: " << popups().size() << " open";
    tap(XK_Escape);
    EXPECT_TRUE(waitForPopups(1));
    EXPECT_TRUE(savedState(host.component) == state) << "the instance's state changed";
    tap(XK_Escape);
    EXPECT_TRUE(waitForPopups(0));
}

// A second instance of the loaded bundle with its editor open in a host window
// of its own, below the first.
struct SecondInstance
{
    bool open(vst_test::X11EditorHost& host, int top, int width, int height)
    {
        PClassInfo info{};
        void* obj = nullptr;
        if (host.factory->getClassInfo(0, &info) != kResultOk ||
            host.factory->createInstance(info.cid, IComponent::iid.toTUID(), &obj) != kResultOk)
            return false;
        component = static_cast<IComponent*>(obj);
        if (component->initialize(&host.hostApplication) != kResultOk)
            return false;
        initialised = true;
        controller = vst_test::query<IEditController>(component);
        if (!controller)
            return false;
        parent = XCreateSimpleWindow(host.display(), DefaultRootWindow(host.display()), 0, top,
                                     unsigned(width), unsigned(height), 0, 0, 0);
        XMapWindow(host.display(), parent);
        XSync(host.display(), False);
        view = controller->createView(ViewType::kEditor);
        return view && view->setFrame(&host.frame) == kResultTrue &&
               view->attached(reinterpret_cast<void*>(uintptr_t(parent)), kPlatformTypeX11EmbedWindowID) ==
                   kResultOk;
    }
    // Before the host closes the bundle.
    void close(vst_test::X11EditorHost& host)
    {
        if (view)
        {
            EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
            EXPECT_EQ(view->release(), 0u);
            view = nullptr;
        }
        if (parent)
        {
            XDestroyWindow(host.display(), parent);
            XSync(host.display(), False);
            parent = 0;
        }
        if (controller)
            controller->release();
        controller = nullptr;
        if (component)
        {
            if (initialised)
                component->terminate();
            EXPECT_EQ(component->release(), 0u);
        }
        component = nullptr;
    }

    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IPlugView* view = nullptr;
    Window parent = 0;
    bool initialised = false;
};

// Two instances' editors at once, each with its preset manager open on the one
// user-bank item: their edits interleave and every one is kept, each where it
// was made.
class UserDataTwoEditors : public UserDataEditor
{
protected:
    UserDataTwoEditors()
    {
        hostWidth = 960;
        hostHeight = 540;
    }
    static constexpr int kSecondTop = 600;
};

TEST_F(UserDataTwoEditors, DISABLED_EditAtOnce)
{
    SecondInstance b;
    const bool opened = b.open(host, kSecondTop, hostWidth, hostHeight);
    settle(40);
    // The second host window is no popup.
    baseWindows = shownTopWindows();
    if (opened)
    {
        ASSERT_NO_FATAL_FAILURE(openPresetManager(0, 0));
        const Box first = manager;
        const Window firstWindow = managerWindow;
        ASSERT_NO_FATAL_FAILURE(openPresetManager(kSecondTop, 1));
        const Box second = manager;
        const Window secondWindow = managerWindow;
        ASSERT_NE(firstWindow, secondWindow);
        const auto in = [&](const Box& at, Window w)
        {
            manager = at;
            managerWindow = w;
        };
        in(first, firstWindow);
        clickInManager(kBankAdd);
        settle(40);
        typeLine("alpha");
        clickInManager(kPresetAdd);
        settle(40);
        typeLine("one");
        in(second, secondWindow);
        clickInManager(kBankAdd);
        settle(40);
        typeLine("beta");
        clickInManager(kPresetAdd);
        settle(40);
        typeLine("two");
        in(first, firstWindow);
        clickInManager(kPresetAdd);
        settle(40);
        typeLine("three");
        settle(20);
    }
    b.close(host);
    ASSERT_TRUE(opened) << "the second instance's editor did not open";
}

TEST_F(UserDataTwoEditors, DISABLED_VerifyBoth)
{
    vst_test::Bytes banks;
    ASSERT_TRUE(readItem(false, "user-presets", kListTag, banks)) << "no user bank item";
    EXPECT_EQ(banksOf(banks), "alpha: QZEQ:one, QZEQ:three\nbeta: QZEQ:two\n");
}

// ---- The parent: runs the phases as fresh processes -------------------------------

class UserDataThroughTheEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-editor-data-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The file chooser the editor finds on the search path: it answers the
        // path the phase names, as a user picking that file.
        std::filesystem::create_directories(m_root + "/bin");
        const std::string zenity = m_root + "/bin/zenity";
        std::ofstream(zenity) << "#!/bin/sh\nprintf '%s\\n' \"$" << kChoiceVar << "\"\n";
        std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // This binary on one phase, with the settings folder and the chooser's
    // answer; its exit status, and its output in log.
    int runPhase(const char* test, std::string& log)
    {
        vst_test::SelfRun run;
        run.arguments = {std::string("--gtest_filter=UserData*.DISABLED_") + test,
                         "--gtest_also_run_disabled_tests"};
        // No session bus, so the chooser is the program on the path.
        run.dropped = {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", kChoiceVar};
        const char* path = std::getenv("PATH");
        run.added = {"PATH=" + m_root + "/bin:" + (path ? path : "/usr/bin:/bin"),
                     "XDG_CONFIG_HOME=" + m_root + "/config",
                     std::string(kConfigVar) + "=" + m_root + "/config"};
        run.logFile = m_root + "/" + test + ".log";
        return vst_test::runSelf(run, log);
    }

    std::string m_root;
};

// Made in the editor; then damaged files picked in the editor, which change
// nothing; then a fresh process finds every item as the edit left it.
TEST_F(UserDataThroughTheEditor, WhatTheEditorStoredOutlivesDamagedFilesAndTheProcess)
{
    std::string log;
    ASSERT_EQ(runPhase("Edit", log), 0) << log;
    // A bank count with no bank behind it.
    std::ofstream(m_root + "/damaged.qzb", std::ios::binary)
        << std::string("\x01\x00\x00\x00\xe8\x03\x00\x00", 8);
    // A spectrum data file cut short after a few bytes.
    std::ofstream(m_root + "/damaged.aspc", std::ios::binary) << std::string("ASPC\x01\x00", 6);
    // A header and rows of no numbers.
    std::ofstream(m_root + "/no-rows.csv") << "Frequency,Gain,Q\nlow,high,wide\n,,\n";
    EXPECT_EQ(runPhase("BadInput", log), 0) << log;
    EXPECT_EQ(runPhase("Verify", log), 0) << log;
}

TEST_F(UserDataThroughTheEditor, TwoEditorsAtOnceLoseNothingAndMixNothing)
{
    std::string log;
    ASSERT_EQ(runPhase("EditAtOnce", log), 0) << log;
    EXPECT_EQ(runPhase("VerifyBoth", log), 0) << log;
}

} // namespace
