/*
 * Drives file dialog requests through headless editors and checks what the chooser is asked, which
 * event the owner's listener receives and which folder is remembered. Showing a dialog only
 * records a request and posts its opening; pumping the editor's context starts the chooser, which
 * logs the request in a shared script and plays the next answer, and the result comes back as an
 * "on-file" event. The request state, the recorded events and the shared root are global, so the
 * fixture sets them up before each test and checks or clears them after it. Further tests swap in
 * the command and portal choosers to check that closing an editor ends them, and a last table
 * covers path splitting.
 */
#include "Support/Eventually.h"
#include "UI/Windows/CFileDialog.h"

#include "WindowsTestSupport.h"

#include "Support/ConfigFolder.h"
#include "FakePortal.h"
#include "FileChooserTestSupport.h"
#include "Core/App/CAppData.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CCommandFileChooser.h"
#include "Platform/CHeadless.h"
#include "Platform/CPortalFileChooser.h"
#include "Platform/CScriptedFileChooser.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CStdEventBridge.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace zun;
using platform::CFileChooserAnswer;
using platform::CFileChooserScript;
using zuntest::str;

namespace
{

// Collects log lines by making itself the log console for its lifetime. The destructor sets no
// console instead of putting an earlier one back, so two captures must not overlap.
class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    // Counts the lines that contain the text, not its occurrences: a line holding it twice still
    // adds one.
    int count(const char* part) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

// The type is kept beside the text because an integer 123 and a string "123" read the same as
// text.
struct Delivered
{
    std::string key;
    std::string text;
    CAttrValue::Type type;
};

// The dialog's own arguments and the request's "extra"; the bridges add theirs.
bool isResultKey(const std::string& key)
{
    if (key == "path" || key == "filename" || key == "count" || key == "extra")
        return true;
    // Keys made of digits only are the file positions "0", "1" and so on. The empty key needs its
    // own check, since a search in an empty string also finds no other character.
    return !key.empty() && key.find_first_not_of("0123456789") == std::string::npos;
}

// Records the dialog's arguments of every delivered "on-file" event.
class CFileListener : public CObject
{
public:
    // The base class's handlers go in first, then "record", the event name the editor's listener
    // is subscribed with.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CFileListener, &CFileListener::onRecord>("record");
    }
    // Static, so the events outlive the editor and can be checked after it is gone. SetUp empties
    // it, or one test would see the events of another.
    static inline std::vector<std::vector<Delivered>> events;

private:
    CError* onRecord(CAttrMap& args)
    {
        std::vector<Delivered> got;
        // Copies the values out, because the record is read long after the event's arguments are
        // gone. The order of the map is kept, and the answer test relies on it being key order.
        for (auto& node : args)
            if (isResultKey(str(node.key)))
                got.push_back({str(node.key), str(node.value.getString()), node.value.type()});
        events.push_back(std::move(got));
        return nullptr;
    }
};

void registerCreators()
{
    // The static makes the registration run once per process, however many tests call this.
    static const bool once = []
    {
        wintest::registerCreators();
        static const CCreatorEntry table[] = {creatorEntry<CFileListener>("test:file-listener"),
                                              kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// One editor: a headless context, the UI root pointing at it, the event bridge,
// the dialog's owner and a listener of the owner's "on-file".
class Editor
{
public:
    Editor()
        : context(std::make_unique<platform::CHeadlessPlatformContext>())
    {
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        // The context is attached before any child is made. The dialog finds its editor through
        // it, and show fails for an object whose root has none.
        EXPECT_EQ(root->setAttrPtr(CPlatformServices::kContextAttr, context.get(), true), nullptr);
        CObject* bridge = add(root, "ui:ui-event-bridge", "bridge");
        owner = add(bridge, "test:file-listener", "owner");
        listener = add(bridge, "test:file-listener", "listener");
        // The listener subscribes to the owner by full name, so both must already be in the tree.
        // The owner has the same class but listens to nothing, so each event is recorded once.
        listener->listenObject(owner->getFullName(), CString("on-file"), CString("record"));
    }
    ~Editor() { close(); }

    // Can be called more than once: the cleared context marks the editor as closed, and the
    // destructor's call then does nothing. The order matters: requests are found by the context's
    // address, so they go first; the tree holds a pointer to the context, so the context goes
    // last.
    void close()
    {
        if (!context)
            return;
        CFileDialog::closeEditor(CFileDialogState::instance(), context.get());
        root->release();
        context.reset();
    }

    // Takes a child through the same stages one by one: creation, init, attributes, children. A
    // stage runs only if those before it gave no error, so the first error is the one reported and
    // a child that was not created is never touched.
    CObject* add(CObject* parent, const char* tag, const char* name)
    {
        CObject* child = nullptr;
        CError* e = parent->addChild(child, tag, name, false);
        if (!e)
            e = child->init();
        if (!e)
            e = child->initAttrs();
        if (!e)
            e = child->initChilds();
        CString text;
        EXPECT_FALSE(takeErrorText(e, text, true)) << str(text);
        return child;
    }
    // A few turns: the open, the chooser's answer, the event, the close.
    void settle()
    {
        // Tests that expect no event depend on these turns as well: something still waiting in the
        // queue would otherwise go unseen.
        for (int i = 0; i < 6; ++i)
            context->pumpEvents();
    }

    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CObject* owner = nullptr;
    CObject* listener = nullptr;
};

CFileChooserAnswer paths(std::vector<std::string> p)
{
    return CFileChooserAnswer{CFileChooserAnswer::Kind::kPaths, std::move(p), {}};
}
// Only a failure carries a message; the other kinds leave the text empty.
CFileChooserAnswer answerOf(CFileChooserAnswer::Kind kind)
{
    return CFileChooserAnswer{kind, {}, kind == CFileChooserAnswer::Kind::kFailure ? "broke" : ""};
}

class FileDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerCreators();
        // Objects made while no shared root exists are read-only.
        shared = new CObject;
        shared->initRoot(nullptr);
        g_sharedObject = shared;
        ASSERT_TRUE(config.open());
        CFileListener::events.clear();
        script = std::make_shared<CFileChooserScript>();
        // The chooser and the test share one script, so answers and the hold flag can still be
        // changed after the factory is set.
        CFileDialogState::instance().setChooserFactory(platform::CScriptedFileChooser::factory(script));
    }
    void TearDown() override
    {
        // The editors are locals of the test body and are closed by now, which also ends requests
        // that were held open. One left over would stay in the global state and disturb the next
        // test.
        EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
        // Some tests install a factory that refers to their own locals, so it must not stay behind
        // after the test.
        CFileDialogState::instance().setChooserFactory({});
        config.close();
        // Cleared before the release so that the global does not point at a released object.
        g_sharedObject = nullptr;
        shared->release();
    }

    CFileDialogParams params(uint32_t mode, const char* item = "")
    {
        CFileDialogParams p;
        p.mode = mode;
        p.resultEvent = "on-file";
        p.folderItem = item;
        // An argument of the caller's own, which must come back unchanged beside the dialog's
        // results.
        p.resultArgs["extra"].setText("kept");
        return p;
    }
    void show(Editor& e, const CFileDialogParams& p)
    {
        CString text;
        EXPECT_FALSE(takeErrorText(CFileDialog::show(e.owner, p), text, true)) << str(text);
    }
    std::string stored(CAppData* store, const char* item)
    {
        CByteBuffer bytes;
        CString text;
        EXPECT_FALSE(
            takeErrorText(store->readData(CString(item), bytes, CAppData::kTagData, true), text, true));
        if (bytes.size() == 0)
            return "<none>";
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CString folder;
        EXPECT_EQ(reader.readString(folder), nullptr);
        return str(folder);
    }

    zuntest::CConfigFolder config;
    std::shared_ptr<CFileChooserScript> script;
    CObject* shared = nullptr;
};

// One request and the chooser's answer to it. Mode 0 opens files, 1 saves and 2 picks a folder.
struct AnswerCase
{
    const char* label;
    uint32_t mode;
    bool several;
    const char* fileName;
    const char* defaultExtension;
    std::vector<std::pair<const char*, const char*>> filters;
    CFileChooserAnswer answer;
    const char* shownName; // what the chooser's name field gets
    // Expected event arguments besides "extra", in key order; empty: no event.
    std::vector<Delivered> expected;
};

// GoogleTest finds this by its name and prints the label for a failed case instead of the raw
// bytes of the struct.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.label;
}

using K = CAttrValue::Type;

// When saving, the proposed name is cleaned: slash, star, question mark and quote each become a
// space while the colon stays, so a/b*c?"d":e turns into "a b c  d :e", and then ".cpf" is added.
// When opening, the name is left as it is. Returned names without an extension get the default
// one, or that of a single filter; "a.CPF" already matches "cpf", as case does not count.
const AnswerCase kAnswerCases[] = {
    {"SaveCleansNameAndAddsExtension",
     1,
     false,
     "a/b*c?\"d\":e",
     "cpf",
     {},
     paths({"/tmp/x/Preset 1"}),
     "a b c  d :e.cpf",
     {{"filename", "Preset 1.cpf", K::kString}, {"path", "/tmp/x/", K::kString}}},
    {"OpenKeepsNameAndUpperCaseExtension",
     0,
     false,
     "Keep/Me*",
     "cpf",
     {},
     paths({"/tmp/x/a.CPF"}),
     "Keep/Me*",
     {{"filename", "a.CPF", K::kString}, {"path", "/tmp/x/", K::kString}}},
    {"SingleFilterSuppliesTheExtension",
     0,
     false,
     "",
     "",
     {{"cbf", "Compressed bank files"}},
     paths({"/b/bank"}),
     "",
     {{"filename", "bank.cbf", K::kString}, {"path", "/b/", K::kString}}},
    {"SaveNameAlreadyCarryingTheExtension",
     1,
     false,
     "Preset 1.CPF",
     "cpf",
     {},
     paths({"/b/Preset 1.CPF"}),
     "Preset 1.CPF",
     {{"filename", "Preset 1.CPF", K::kString}, {"path", "/b/", K::kString}}},
    {"TwoFilesAreCounted",
     0,
     true,
     "",
     "cpf",
     {},
     paths({"/d/one.cpf", "/d/two"}),
     "",
     {{"0", "one.cpf", K::kString},
      {"1", "two.cpf", K::kString},
      {"count", "2", K::kInt},
      {"path", "/d/", K::kString}}},
    {"OneFileWithSeveralIsCountedToo",
     0,
     true,
     "",
     "",
     {},
     paths({"/d/one.cpf"}),
     "",
     {{"0", "one.cpf", K::kString}, {"count", "1", K::kInt}, {"path", "/d/", K::kString}}},
    {"FolderHasNoTrailingSlash",
     2,
     false,
     "ignored",
     "cpf",
     {},
     paths({"/d/sub"}),
     "",
     {{"filename", "", K::kEmpty}, {"path", "/d/sub", K::kString}}},
    {"FolderWithSeveral",
     2,
     true,
     "",
     "",
     {},
     paths({"/d/sub"}),
     "",
     {{"0", "", K::kEmpty}, {"count", "1", K::kInt}, {"path", "/d/sub", K::kString}}},
    {"DigitsArriveAsAnInteger",
     1,
     false,
     "123",
     "",
     {},
     paths({"/d/123"}),
     "123",
     {{"filename", "123", K::kInt}, {"path", "/d/", K::kString}}},
    {"NonAsciiPathIsDecoded",
     0,
     false,
     "",
     "",
     {},
     paths({"/tmp/\xc3\xa9t\xc3\xa9/\xe2\x82\xac.cpf"}),
     "",
     {{"filename", "\xe2\x82\xac.cpf", K::kString}, {"path", "/tmp/\xc3\xa9t\xc3\xa9/", K::kString}}},
    {"InvalidUtf8IsRefused", 0, false, "", "", {}, paths({"/tmp/\xc3(.cpf"}), "", {}},
    {"OverlongUtf8IsRefused", 0, false, "", "", {}, paths({"/tmp/\xc0\xaf.cpf"}), "", {}},
    {"CancelSendsNothing",
     1,
     false,
     "n",
     "cpf",
     {},
     answerOf(CFileChooserAnswer::Kind::kCancel),
     "n.cpf",
     {}},
    {"FailureSendsNothing", 0, true, "", "", {}, answerOf(CFileChooserAnswer::Kind::kFailure), "", {}},
    {"NoBackEndSendsNothing", 2, false, "", "", {}, answerOf(CFileChooserAnswer::Kind::kUnavailable), "", {}},
};

class FileDialogAnswer : public FileDialogTest, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(FileDialogAnswer, OwnersListenerGetsTheEvent)
{
    const AnswerCase& c = GetParam();
    Editor editor;
    CFileDialogParams p = params(c.mode);
    p.allowSeveral = c.several;
    p.fileName = c.fileName;
    p.defaultExtension = c.defaultExtension;
    for (auto& [ext, descr] : c.filters)
        p.filters[CString(ext)] = CString(descr);
    script->answers.push_back(c.answer);
    show(editor, p);
    EXPECT_TRUE(script->requests.empty()) << "show must return before the chooser starts";
    editor.settle();

    ASSERT_EQ(script->requests.size(), 1u);
    const platform::CFileChooserRequest& asked = script->requests[0];
    EXPECT_EQ(int(asked.mode), int(c.mode));
    EXPECT_EQ(asked.name, c.shownName);
    // Several files can be asked for in open mode only. A folder request with the option set still
    // asks for one folder, yet its event has the counted form with "0" and "count".
    EXPECT_EQ(asked.several, c.mode == 0 && c.several);
    ASSERT_EQ(asked.filters.size(), c.mode == 2 ? 0u : c.filters.size());

    // Cancel, failure, a missing back end and paths that are not valid UTF-8 all end here: no
    // event is sent, not even one with empty arguments.
    if (c.expected.empty())
    {
        EXPECT_TRUE(CFileListener::events.empty());
        return;
    }
    ASSERT_EQ(CFileListener::events.size(), 1u);
    std::vector<Delivered> want = c.expected;
    want.push_back({"extra", "kept", K::kString});
    // The event's arguments arrive in key order, so "extra" has to be sorted in: after "count" but
    // before "filename" and "path". Digits come before letters.
    std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.key < b.key; });
    const std::vector<Delivered>& got = CFileListener::events[0];
    // The sizes must agree before the loop, which indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].text, want[i].text) << want[i].key;
        // Text made of digits arrives as an integer, as with the file name "123", and the empty
        // name of a folder answer has the empty type.
        EXPECT_EQ(got[i].type, want[i].type) << want[i].key;
    }
}

// The label becomes part of the test's name, so it must be unique and use letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Table, FileDialogAnswer, testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileDialogTest, StartFolderIsRememberedAfterAnAnswerAndKeptOnCancel)
{
    Editor editor;
    CFileDialogParams p = params(1, "dlg-folder");
    p.folder = "/start";
    script->answers.push_back(paths({"/tmp/q/a.cpf"}));
    show(editor, p);
    editor.settle();
    ASSERT_EQ(script->requests.size(), 1u);
    // Nothing is remembered yet, so the request's own folder is used.
    EXPECT_EQ(script->requests[0].folder, "/start");
    EXPECT_EQ(stored(appDataLocal(), "dlg-folder"), "/tmp/q/");

    script->answers.push_back(answerOf(CFileChooserAnswer::Kind::kCancel));
    show(editor, p);
    editor.settle();
    ASSERT_EQ(script->requests.size(), 2u);
    // The same parameters still say "/start", but the folder of the last answer wins.
    EXPECT_EQ(script->requests[1].folder, "/tmp/q/");
    EXPECT_EQ(stored(appDataLocal(), "dlg-folder"), "/tmp/q/");
    // An item name without a leading slash stays in the local store.
    EXPECT_EQ(stored(appDataGlobal(), "dlg-folder"), "<none>");
}

TEST_F(FileDialogTest, LeadingSlashUsesTheMakerWideStore)
{
    Editor editor;
    script->answers.push_back(paths({"/maker/wide/x.cpf"}));
    show(editor, params(0, "/defpath"));
    editor.settle();
    // The slash only selects the global store and is not part of the key: "/defpath" is kept there
    // as "defpath".
    EXPECT_EQ(stored(appDataGlobal(), "defpath"), "/maker/wide/");
    EXPECT_EQ(stored(appDataLocal(), "defpath"), "<none>");
    EXPECT_EQ(stored(appDataLocal(), "/defpath"), "<none>");

    // No answer is queued this time, since only the folder the chooser is asked to start in
    // matters.
    show(editor, params(0, "/defpath"));
    editor.settle();
    ASSERT_EQ(script->requests.size(), 2u);
    EXPECT_EQ(script->requests[1].folder, "/maker/wide/");
}

TEST_F(FileDialogTest, DamagedRememberedFolderStillOpensAndLogsOnce)
{
    // A length over the limit, then a truncated string.
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{0x70, 0x11, 0x01, 0x00, 'a'}, std::vector<uint8_t>{0x08, 0, 0, 0, '/', 't'}})
    {
        CByteBuffer data(int(bytes.size()));
        std::memcpy(data.data(), bytes.data(), bytes.size());
        // Written straight into the store under the item name the request will look up, bypassing
        // the dialog's own writing.
        ASSERT_EQ(appDataLocal()->writeData(CString("bad"), data, nullptr, CAppData::kTagData), nullptr);
        Editor editor;
        CLogCapture log;
        CFileDialogParams p = params(0, "bad");
        p.folder = "/given";
        // The script is shared by both passes, while the editor and the log are new in each.
        // Without this the second pass would count two requests.
        script->requests.clear();
        show(editor, p);
        editor.settle();
        ASSERT_EQ(script->requests.size(), 1u);
        // An unreadable item neither stops the dialog nor raises an error: the folder given by the
        // caller takes its place.
        EXPECT_EQ(script->requests[0].folder, "/given");
        EXPECT_EQ(log.count("Remembered folder bad unreadable; using /given."), 1)
            << testing::PrintToString(log.lines);
    }
}

TEST_F(FileDialogTest, RequestsGetConsecutiveIdsAndGoAfterTheirClose)
{
    Editor editor;
    CFileDialogState& state = CFileDialogState::instance();
    // The id counter is global and keeps running from test to test, so the ids are checked
    // relative to this start.
    const uint32_t n = state.peekNextId();
    script->hold = true;
    show(editor, params(0));
    show(editor, params(0));
    EXPECT_TRUE(state.hasRequest(n));
    EXPECT_TRUE(state.hasRequest(n + 1));
    EXPECT_EQ(state.peekNextId(), n + 2);
    // Closed before any turn is pumped, so both openings are still waiting in the queue when their
    // requests disappear.
    CFileDialog::closeDialog(state, n);
    EXPECT_FALSE(state.hasRequest(n));
    EXPECT_TRUE(state.hasRequest(n + 1));
    CFileDialog::closeDialog(state, n + 1);
    EXPECT_EQ(state.requestCount(), 0);
    editor.settle();
    EXPECT_TRUE(script->requests.empty()); // the posted opens found nothing
    // Answered requests close themselves.
    script->hold = false;
    show(editor, params(0));
    show(editor, params(0));
    editor.settle();
    EXPECT_EQ(state.requestCount(), 0);
    // Four dialogs were shown in all, and the ids of closed requests are not used again.
    EXPECT_EQ(state.peekNextId(), n + 4);
}

TEST_F(FileDialogTest, InvalidModeIsLoggedAndClosed)
{
    Editor editor;
    CLogCapture log;
    // show accepts the mode without an error. It is rejected only when the posted opening runs,
    // before any chooser is asked.
    show(editor, params(3));
    editor.settle();
    EXPECT_TRUE(script->requests.empty());
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    EXPECT_EQ(log.count("Invalid file dialog mode."), 1);
}

TEST_F(FileDialogTest, NoBackEndLogsTheMessage)
{
    Editor editor;
    CLogCapture log;
    script->answers.push_back(answerOf(CFileChooserAnswer::Kind::kUnavailable));
    show(editor, params(0));
    editor.settle();
    // A missing back end is reported in the log only; the answer table covers that the owner hears
    // nothing.
    EXPECT_EQ(log.count("No file dialog is available (xdg-desktop-portal, zenity or kdialog)."), 1);
}

TEST_F(FileDialogTest, OneChooserPerEditor)
{
    Editor first, second;
    script->hold = true;
    show(first, params(0));
    show(first, params(1));
    show(second, params(2));
    first.settle();
    second.settle();
    // Three dialogs were shown but only two choosers started, one for each editor, and the first
    // editor is left with a single request.
    EXPECT_EQ(script->requests.size(), 2u);
    EXPECT_EQ(script->running, 2);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 2);
    // Closing one editor ends its own chooser and leaves that of the other running.
    second.close();
    EXPECT_EQ(script->running, 1);
    first.close();
    EXPECT_EQ(script->running, 0);
}

TEST_F(FileDialogTest, ShowWithoutAnEditorFails)
{
    CObject* lone = new CObject;
    // A root without a platform context: there is no editor to open the dialog in.
    lone->initRoot(nullptr);
    CError* e = CFileDialog::show(lone, params(0));
    EXPECT_NE(e, nullptr);
    // The error belongs to the caller here and has to be deleted. The failed call must not leave a
    // request behind either.
    deleteError(e);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    lone->release();
}

TEST_F(FileDialogTest, ClosingTheEditorWithAScriptedChooserOpenLeavesNothing)
{
    auto editor = std::make_unique<Editor>();
    script->hold = true;
    show(*editor, params(0));
    editor->settle();
    ASSERT_EQ(script->running, 1);
    editor->close();
    EXPECT_EQ(script->running, 0);
    // The chooser was told to stop, rather than left to finish with an answer that nobody would
    // receive.
    EXPECT_EQ(script->cancelled, 1);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    // The destructor calls close once more, which returns at once because the context is already
    // gone.
    editor.reset();
    EXPECT_TRUE(CFileListener::events.empty());
}

TEST_F(FileDialogTest, ClosingTheEditorWithAChooserProgramOpenReapsIt)
{
    choosertest::CStandIns standIns;
    standIns.install("zenity", "/never\n", 0, 30);
    const std::string searchPath = standIns.searchPath();
    // Only looks at the chooser, which the factory's caller owns. It must not be used after the
    // editor's requests are closed.
    platform::CCommandFileChooser* started = nullptr;
    // Replaces the scripted factory from SetUp. The lambda refers to locals of this test, and
    // TearDown removes it.
    CFileDialogState::instance().setChooserFactory(
        [&](platform::CRunLoop& loop) -> std::unique_ptr<platform::CFileChooser>
        {
            auto chooser = std::make_unique<platform::CCommandFileChooser>(loop, searchPath);
            started = chooser.get();
            return chooser;
        });
    auto editor = std::make_unique<Editor>();
    show(*editor, params(0));
    editor->settle();
    ASSERT_NE(started, nullptr);
    // Copied now, because the chooser cannot be asked once it has been closed.
    const pid_t pid = started->child();
    ASSERT_GT(pid, 0);
    ASSERT_GT(standIns.pid(), 0);
    // Called directly instead of through Editor::close, so the context stays alive and can be
    // pumped afterwards. The result 1 matches the one open request.
    EXPECT_EQ(CFileDialog::closeEditor(CFileDialogState::instance(), editor->context.get()), 1);
    errno = 0;
    // A result of -1 with ECHILD means that the process is no longer a child of this one, so it
    // has already been waited for. A program still running would give 0, and one that had ended
    // without being collected would give its pid. errno is cleared first so that an old value
    // cannot pass.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    editor->settle();
    editor.reset();
    EXPECT_TRUE(CFileListener::events.empty());
}

TEST_F(FileDialogTest, ClosingTheEditorWithThePortalsChooserOpenClosesIt)
{
    if (const std::string reason = choosertest::portalSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    choosertest::CStandIns standIns;
    // Declared after the folder it starts in and before the portal that connects to it, so the
    // three are torn down in the reverse order.
    choosertest::CPrivateSessionBus bus;
    ASSERT_TRUE(bus.start(standIns.dir()));
    choosertest::CFakePortal portal(bus.address(), {.hold = true});
    const std::string searchPath = standIns.searchPath();
    CFileDialogState::instance().setChooserFactory(
        [&](platform::CRunLoop& loop) -> std::unique_ptr<platform::CFileChooser>
        { return std::make_unique<platform::CPortalFileChooser>(loop, nullptr, searchPath); });
    auto editor = std::make_unique<Editor>();
    CFileDialogParams p = params(1);
    p.fileName = "Preset 1";
    p.defaultExtension = "cpf";
    show(*editor, p);
    // The call travels over the bus, so a fixed number of turns would not do: the context is
    // pumped until the portal has seen the call.
    zuntest::eventually([&] { return !portal.calls().empty(); }, [&] { editor->context->pumpEvents(); });
    ASSERT_EQ(portal.calls().size(), 1u);
    // The extension is added before the name goes to the chooser, just as with the scripted one.
    EXPECT_EQ(portal.calls()[0].options.at("current_name"), "Preset 1.cpf");
    EXPECT_EQ(CFileDialog::closeEditor(CFileDialogState::instance(), editor->context.get()), 1);
    // Dropping the request on this side is not enough: the portal itself must be told to close its
    // dialog.
    EXPECT_TRUE(portal.waitForClose());
    EXPECT_EQ(CFileDialogState::instance().requestCount(), 0);
    // Gives a late answer the chance to arrive while the context still exists; none may reach the
    // listener.
    editor->settle();
    editor.reset();
    EXPECT_TRUE(CFileListener::events.empty());
}

struct SplitCase
{
    const char* path;
    const char* folder;
    const char* name;
};

class FileDialogSplitPath : public testing::TestWithParam<SplitCase>
{
};

// The slash belongs to neither half, so "/a/b/" gives "/a/b" and an empty name. Without a slash
// both halves are empty: "a" does not come back as a name. The "path" argument of the event
// differs, as it keeps its slash for files.
TEST_P(FileDialogSplitPath, AtTheLastSlash)
{
    const auto [folder, name] = CFileDialog::splitPath(CString(GetParam().path));
    EXPECT_EQ(str(folder), GetParam().folder);
    EXPECT_EQ(str(name), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, FileDialogSplitPath,
                         testing::Values(SplitCase{"/a/b", "/a", "b"}, SplitCase{"a", "", ""},
                                         SplitCase{"/", "", ""}, SplitCase{"", "", ""},
                                         SplitCase{"/a/b/", "/a/b", ""}, SplitCase{"x/y", "x", "y"}));

} // namespace
