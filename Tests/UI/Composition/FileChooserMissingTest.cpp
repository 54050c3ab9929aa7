// A desktop with no file chooser at all (no session bus, neither zenity nor
// kdialog on the search path), with the desktop's own chooser asked as the
// product asks it: the curve area's Export and Import open the editor's own
// path window, which names what to install, and the path typed there does what
// a chosen file does; Cancel and Escape end the request with nothing written.
#include "DialogsFixture.h"

#include "Support/NoChooserDesktop.h"

#include "Audio/Params/CAudioParam.h"
#include "UI/Controls/Panels/CFilePathEntry.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CFileDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using namespace dialogtest;

constexpr uint16_t kReturn = 36;
constexpr uint16_t kEscape = 53;

class NoFileChooser : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.ready()) << "no folder for the desktop without a chooser";
        // The desktop's chooser, as the product has it.
        CFileDialogState::instance().setChooserFactory({});
        ASSERT_EQ(e.open(), "");
        log.lines.clear();
    }
    void TearDown() override
    {
        if (e.context)
            CFileDialog::closeEditor(CFileDialogState::instance(), e.context.get());
    }

    CView* corner(const char* name)
    {
        return dynamic_cast<CView*>(e.find((std::string("ui.main-window.curve.corner.row.") + name).c_str()));
    }
    // Runs the loop until the path window is open (or, with open false, gone).
    CView* pathWindow(bool open = true)
    {
        for (int i = 0; i < 100; ++i)
        {
            CView* w = e.windowOf("file-path-popup");
            if ((w != nullptr) == open)
                return w;
            e.run(1);
        }
        return e.windowOf("file-path-popup");
    }
    static CFilePathEntry* entryOf(CView* window)
    {
        return window ? dynamic_cast<CFilePathEntry*>(window->findObject(CString(".message"))) : nullptr;
    }
    static std::string fieldText(CFilePathEntry* entry)
    {
        CTextView* field = entry ? entry->field() : nullptr;
        return field ? str(field->wrapper()->paragraph(0).text) : "<no field>";
    }
    // The band values of the first channel group, in the audio side's units.
    std::vector<double> group0(const char* relative)
    {
        CAudioParam* p = e.instance.param(relative);
        std::vector<double> v;
        if (!p)
            return v;
        CAudioParamLock lock(p);
        const int n = p->values.elementCount(0);
        const double* g = p->values.groupValues(0);
        return std::vector<double>(g, g + n);
    }
    void typeAndConfirm(const std::string& text, bool withReturn)
    {
        e.context->injector().type(text);
        e.run(2);
        if (withReturn)
            e.context->injector().tap(kReturn, "\r");
        else if (CView* window = e.windowOf("file-path-popup"))
            e.click(dynamic_cast<CView*>(window->findObject(CString(".message.buttons.confirm"))));
        e.run(4);
    }

    CDialogLog log;
    zuntest::CNoChooserDesktop desktop;
    std::filesystem::path folder{desktop.folder()};
    Editor e;
};

TEST_F(NoFileChooser, ImportAndExportTakeTheTypedPathInTheEditorsOwnWindow)
{
    ASSERT_NE(corner("csv-import"), nullptr);
    ASSERT_NE(corner("csv-export"), nullptr);
    {
        std::ofstream table(folder / "two.csv");
        table << "1000,6,1,-6,Peaking\n4000,-3,0.5,0,Hi-shelf\n";
    }
    e.click(corner("csv-import"));
    CView* window = pathWindow();
    ASSERT_NE(window, nullptr) << "no path window; log: " << log.faults();
    ASSERT_EQ(chainText(window->updateLayout()), "");
    expectCleanTree(window);
    CFilePathEntry* entry = entryOf(window);
    ASSERT_NE(entry, nullptr);
    // It says why and what to install.
    const std::string message = str(entry->getAttrString("title-message"));
    for (const char* program : {"xdg-desktop-portal", "zenity", "kdialog"})
        EXPECT_NE(message.find(program), std::string::npos) << message;
    EXPECT_EQ(str(window->findObject(CString(".message.buttons.confirm.label"))->getAttrString("title")),
              "Open");
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 1);
    savePng(window, "dialog-file-path");

    // The field has the keys at once; the button takes what it holds.
    typeAndConfirm((folder / "two.csv").string(), false);
    ASSERT_EQ(pathWindow(false), nullptr)
        << "the path window stayed open: field '" << fieldText(entryOf(window)) << "'; " << log.faults();
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    EXPECT_EQ(group0("eq.band-count"), std::vector<double>{2.0});
    const std::vector<double> freq = group0("eq.freq");
    ASSERT_GE(freq.size(), 2u);
    EXPECT_NEAR(freq[0], 1000.0, 1e-6);
    EXPECT_NEAR(freq[1], 4000.0, 1e-6);
    EXPECT_EQ(e.windowOf("error-popup"), nullptr);

    // Export's window offers the save; Return confirms, and a name without its
    // extension gets it.
    e.click(corner("csv-export"));
    window = pathWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(str(window->findObject(CString(".message.buttons.confirm.label"))->getAttrString("title")),
              "Save");
    const std::string exported = (folder / "bands").string();
    typeAndConfirm(exported, true);
    ASSERT_EQ(pathWindow(false), nullptr);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    std::ifstream written(exported + ".csv");
    ASSERT_TRUE(written.good()) << "nothing written at " << exported << ".csv";
    std::vector<double> rows;
    for (std::string line; std::getline(written, line);)
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            rows.push_back(std::stod(line));
    EXPECT_EQ(rows, (std::vector<double>{1000.0, 4000.0}));
    EXPECT_EQ(e.windowOf("error-popup"), nullptr);
}

// The preset manager's bank Save and Load go through the same window: the
// factory bank written where the path says, and read back as a user bank.
TEST_F(NoFileChooser, TheBankSaveAndLoadTakeTheTypedPath)
{
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    auto* manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    const int banksBefore = manager->userBanks().count();

    e.click(manager->button(CPresetManager::kBankSave));
    CView* window = pathWindow();
    ASSERT_NE(window, nullptr) << "no path window; log: " << log.faults();
    // The proposed name is the bank's file name, its extension added.
    const std::string proposed = fieldText(entryOf(window));
    EXPECT_NE(proposed.find(".cbf"), std::string::npos) << proposed;
    const std::string bank = (folder / "saved.cbf").string();
    typeAndConfirm(bank, true);
    ASSERT_EQ(pathWindow(false), nullptr);
    bool written = false;
    for (int i = 0; i < 200 && !written; ++i)
    {
        e.run(1);
        written = std::filesystem::exists(bank) && std::filesystem::file_size(bank) > 0;
    }
    ASSERT_TRUE(written) << "no bank written at " << bank;

    e.click(manager->button(CPresetManager::kBankLoad));
    window = pathWindow();
    ASSERT_NE(window, nullptr);
    typeAndConfirm(bank, true);
    ASSERT_EQ(pathWindow(false), nullptr);
    for (int i = 0; i < 200 && manager->userBanks().count() == banksBefore; ++i)
        e.run(1);
    EXPECT_EQ(manager->userBanks().count(), banksBefore + 1);
    EXPECT_EQ(e.windowOf("error-popup"), nullptr);

    // The loaded bank is the selected one: deleted again, the process's user
    // banks are as the other tests expect them.
    ASSERT_EQ(chainText(manager->runEvent(CString("bank-delete"))), "");
    for (int i = 0; i < 200 && manager->userBanks().count() != banksBefore; ++i)
        e.run(1);
    EXPECT_EQ(manager->userBanks().count(), banksBefore);
    e.run();
}

// A path that is not absolute is refused in the window, which stays for the
// correction; Cancel, and Escape, end the request and write nothing.
TEST_F(NoFileChooser, ARelativePathIsRefusedAndCancelOrEscapeWriteNothing)
{
    e.click(corner("csv-export"));
    CView* window = pathWindow();
    ASSERT_NE(window, nullptr);
    typeAndConfirm("bands.csv", true);
    window = e.windowOf("file-path-popup");
    ASSERT_NE(window, nullptr) << "a relative path closed the window";
    EXPECT_NE(str(entryOf(window)->getAttrString("title-message")).find("full path"), std::string::npos);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 1);

    e.click(dynamic_cast<CView*>(window->findObject(CString(".message.buttons.cancel"))));
    EXPECT_EQ(pathWindow(false), nullptr);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);

    e.click(corner("csv-export"));
    ASSERT_NE(pathWindow(), nullptr);
    e.context->injector().type((folder / "never").string());
    e.run(2);
    // The first Escape ends the typing, the second closes the window.
    for (int i = 0; i < 2; ++i)
    {
        e.context->injector().tap(kEscape, "\x1b");
        e.run(4);
    }
    EXPECT_EQ(pathWindow(false), nullptr);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "never.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder / "bands.csv"));
}

// The typed path as the request receives it.
TEST(FilePathEntry, TypedPathsAreAbsoluteOrRefused)
{
    struct Case
    {
        const char* typed;
        const char* path;
    };
    const Case cases[] = {
        {"/tmp/a.csv", "/tmp/a.csv"},
        {"  /tmp/a b.csv \t", "/tmp/a b.csv"},
        {"~/x.cbf", "/home/u/x.cbf"},
        {"a.csv", ""},
        {"~x.csv", ""},
        {"", ""},
        {"/", ""},
        {"./a.csv", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFilePathEntry::typedPath(CString(c.typed), "/home/u"), c.path) << c.typed;
    EXPECT_EQ(CFilePathEntry::typedPath(CString("~/x"), nullptr), "");
}

} // namespace

namespace
{

// A bank file the preset manager cannot take: the error window names the file
// and why, and closes by its button and by Escape.
TEST(BankErrorWindow, NamesTheFileAndTheCauseAndClosesByButtonOrEscape)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bank-error-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // A bank count with no bank behind it.
    std::ofstream(folder / "damaged.cbf", std::ios::binary)
        << std::string("\x01\x00\x00\x00\xe8\x03\x00\x00", 8);
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    CObject* manager = dialog->findObject(CString(".manager"));
    ASSERT_NE(manager, nullptr);
    for (const char* file : {"damaged.cbf", "missing.cbf"})
    {
        CAttrMap args;
        args["path"].setText(CString((folder.string() + "/").c_str()));
        args["filename"].setText(CString(file));
        ASSERT_EQ(chainText(manager->runEvent(CString("perform-bank-load"), args)), "");
        CView* error = nullptr;
        for (int i = 0; i < 200 && !error; ++i)
        {
            e.run(1);
            error = e.windowOf("error-popup");
        }
        ASSERT_NE(error, nullptr) << file;
        const std::string message =
            str(error->findObject(CString(".message"))->getAttrString("title-message"));
        EXPECT_NE(message.find(std::string("\"") + file + "\" could not be loaded: "), std::string::npos)
            << message;
        EXPECT_NE(message.find((folder / file).string()), std::string::npos) << message;
        // The headless desktop gives the keys to the window last clicked: the
        // manager's, as after a click on its Load.
        if (std::string(file) == "damaged.cbf")
        {
            e.click(dynamic_cast<CView*>(dialog->findObject(CString(".manager.top.heading"))));
            e.context->injector().tap(kEscape, "\x1b");
        }
        else
            e.click(dynamic_cast<CView*>(error->findObject(CString(".message.buttons.close"))));
        for (int i = 0; i < 50 && e.windowOf("error-popup"); ++i)
            e.run(1);
        EXPECT_EQ(e.windowOf("error-popup"), nullptr) << file;
        ASSERT_NE(e.windowOf("preset-manager-window"), nullptr) << "the manager closed with the error window";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
