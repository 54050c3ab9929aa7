// Whole-band curve files (table format 2) on a real product instance: files
// written by the test, imported into the band layer and read back at the audio
// side; export and import round trips; bad files and failed writes.
#include "CurveEditorFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Platform/CScriptedFileChooser.h"
#include "UI/Windows/CFileDialog.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zun;
using namespace zuntest;

namespace
{

// Counts the failure commands of the test document.
class CCsvProbe : public CObject
{
public:
    // The event names here are the ones the view commands in CsvTest::open() run on the probe.
    // Renaming one side alone would leave the counters at 0 and make the failure tests fail.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CCsvProbe, &CCsvProbe::onLoadFailed>("load-failed");
        desc.addEvent<CCsvProbe, &CCsvProbe::onSaveFailed>("save-failed");
    }
    // The counters are not reset within a test, so a second failure is expected as 2, and a later
    // success leaves the number as it was.
    int loadFailed = 0;
    int saveFailed = 0;

private:
    // A null result reports no error to the caller; the failure shows only in the counter.
    CError* onLoadFailed()
    {
        ++loadFailed;
        return nullptr;
    }
    CError* onSaveFailed()
    {
        ++saveFailed;
        return nullptr;
    }
};

std::string registerCsvCreators()
{
    // A function-local static registers the class once per process however many tests run. The
    // text of a failed registration is kept, so later tests report it too.
    static const std::string errors = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CCsvProbe>("test:csv-probe"), kEndOfCreators};
        return chainText(registerCreatorTable(table));
    }();
    return errors;
}

// The dynamics settings' defaults as stored values after a band's type: -30 dB
// threshold, 4:1 (a slope of 0.25), 6 dB knee, 10 ms attack, 150 ms release,
// no sidechain.
const std::string kDefaultDynamics = ";-30;0.25;6;0.01;0.15;0";
// In the order of the columns that follow a band's type. The tests index this array, the random
// dynamics columns and the list of defaults with the same c, so the orders must stay equal.
const char* const kDynamicsParams[] = {"eq.dyn-threshold", "eq.dyn-ratio",   "eq.dyn-knee",
                                       "eq.dyn-attack",    "eq.dyn-release", "eq.dyn-sidechain"};

// One band as the audio side holds it, in display units.
struct Band
{
    // The audio side stores gain and dynamics as amplitudes; setBands() converts from decibels and
    // bands() converts back. Frequency, octaves and type are passed as they are.
    double hz;
    double gainDb;
    double octaves;
    double dynDb;
    int type;
};

// Gives each test an editor on a product instance, a probe for the error commands and a temporary
// folder of its own. A test usually calls open(), then setBands() and write(), then perform(), and
// compares what the audio side holds afterwards.
class CsvTest : public CurveEditorTestBase
{
protected:
    void SetUp() override
    {
        // The probe's class has to be known before open() loads a document that contains a
        // test:csv-probe element.
        ASSERT_EQ(registerCsvCreators(), "");
        CurveEditorTestBase::SetUp();
        // A failed ASSERT in the base class returns only from the base's SetUp(), so this one has
        // to stop by itself.
        if (HasFatalFailure())
            return;
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running at the same time out of each other's
        // folders, and the test name does so for tests within one process.
        std::string name = std::string("zun-bands-") + std::to_string(::getpid()) + "-" + info->name();
        // Parameterised tests are named like "RunsTheErrorCommandAndKeepsTheBands/Empty"; the
        // slash would otherwise make a nested folder.
        std::replace(name.begin(), name.end(), '/', '_');
        folder = std::filesystem::temp_directory_path() / name;
        // An aborted run whose process id has come round again may have left files behind, and the
        // export tests count or compare what is in the folder.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        CurveEditorTestBase::TearDown();
        // The read-only folder test takes the write permission away, and without it the files
        // inside could not be deleted.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(folder);
    }
    // Loads the editor with the given table format and two view commands that turn its csv error
    // events into events of the probe. It uses ASSERT and so only returns on failure; a test sees
    // that as a failed test, not as a stopped one.
    void open(const char* format = "2")
    {
        const std::string commands =
            R"(<ui:view-command _name="on-load-error" on-event="error-csv-load" run-event="load-failed" run-event-target="^.probe"/>
               <ui:view-command _name="on-save-error" on-event="error-csv-save" run-event="save-failed" run-event-target="^.probe"/>)";
        ASSERT_EQ(editor.open(w, commands, 1.0, std::string("csv-table-format=\"") + format + "\"", 201, 101,
                              R"(<test:csv-probe _name="probe"/>)"),
                  "");
        cs = editor.cs;
        // The probe is looked up by its path in the loaded document, which "^.probe" in the
        // commands has to reach as well.
        probe = objectAs<CCsvProbe>(editor.root->findObject(CString("ui.top.probe")));
        ASSERT_NE(probe, nullptr);
    }
    // Writes the count first and then one array per parameter, starting at item 0. Items past the
    // new count are not touched, so a smaller set of bands leaves the old values behind them.
    void setBands(const std::vector<Band>& bands)
    {
        w.set("eq.band-count", double(bands.size()));
        std::vector<double> f, g, b, d, t;
        for (const Band& band : bands)
        {
            f.push_back(band.hz);
            g.push_back(amplitude(band.gainDb));
            b.push_back(band.octaves);
            d.push_back(amplitude(band.dynDb));
            t.push_back(band.type);
        }
        setAudioItems(w, "eq.freq", 0, 0, f);
        setAudioItems(w, "eq.gain", 0, 0, g);
        setAudioItems(w, "eq.bw", 0, 0, b);
        setAudioItems(w, "eq.dyn", 0, 0, d);
        setAudioItems(w, "eq.type", 0, 0, t);
        // Passes the audio side's new values on to the editor; an export made before this could
        // still work from the old bands.
        editor.deliver();
    }
    double audioValue(const std::string& name, int item)
    {
        // The lock is held while the element count and the value are read, so the array cannot
        // change between the check and the access.
        CAudioParam* p = w.param(name);
        CAudioParamLock lock(p);
        // An item that does not exist gives -12345, a number the tests do not use, so a comparison
        // fails visibly instead of reading past the end.
        return p->values.elementCount(0) > item ? p->values.groupValues(0)[item] : -12345.0;
    }
    // The bands in use at the audio side.
    std::vector<Band> bands()
    {
        std::vector<Band> out;
        // The count is stored as a double, so it is rounded rather than truncated: 2.9999999 still
        // means three bands. The type below is treated the same way.
        const int n = int(std::lround(audioValue("eq.band-count", 0)));
        for (int i = 0; i < n; ++i)
            out.push_back(Band{audioValue("eq.freq", i), dbOf(audioValue("eq.gain", i)),
                               audioValue("eq.bw", i), dbOf(audioValue("eq.dyn", i)),
                               int(std::lround(audioValue("eq.type", i)))});
        return out;
    }
    // Every item of the band parameters, for "nothing changed".
    std::vector<double> everything()
    {
        std::vector<double> out;
        for (const char* name : {"eq.band-count", "eq.freq", "eq.gain", "eq.bw", "eq.dyn", "eq.type"})
        {
            CAudioParam* p = w.param(name);
            CAudioParamLock lock(p);
            // The number of items goes in ahead of the items, so a parameter that gained or lost
            // some differs even if the remaining values agree.
            out.push_back(p->values.elementCount(0));
            for (int i = 0; i < p->values.elementCount(0); ++i)
                out.push_back(p->values.groupValues(0)[i]);
        }
        return out;
    }
    // The entry names, oldest first. The position is filled in by the call but not needed here.
    std::vector<std::string> history()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(names[i].toNarrow().c_str());
        return out;
    }
    void undo()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        // One step back from the current position, whatever that entry is, so a test must call
        // this directly after the change it wants to take back. The delivery that follows brings
        // the editor up to date.
        w.interfaceBase()->setPosition(position - 1, true);
        editor.deliver();
    }
    void write(const std::string& file, const std::string& text)
    {
        // Binary mode keeps CR LF and the odd bytes of the test files exactly as given. The stream
        // is a temporary, so the file is flushed and closed at the end of this statement, before
        // an import opens it.
        std::ofstream(folder / file, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so a missing export shows up as a
    // text mismatch.
    std::string read(const std::string& file)
    {
        std::ifstream in(folder / file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the import or export event directly with a folder and a file name, bypassing the
    // dialog. The returned text holds only errors of the event call itself: a missing or refused
    // file still returns "" and is seen through the probe's counters.
    std::string perform(const char* event, const std::string& file)
    {
        CAttrMap args;
        // Folder and name are separate arguments, and the folder is passed with its trailing
        // slash.
        args[CString("path")].setText(CString((folder.string() + "/").c_str()));
        args[CString("filename")].setText(CString(file.c_str()));
        std::string e = chainText(cs->runEvent(CString(event), args));
        editor.deliver();
        return e;
    }
    static void expectBands(const std::vector<Band>& got, const std::vector<Band>& want, double hzTolerance,
                            double dbTolerance, double octaveTolerance)
    {
        // Stops here on a different count, since the loop indexes both lists by the size of the
        // first.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            // The relative part allows for rounding at high frequencies: at 30000 Hz it adds
            // 0.00003 Hz to the fixed tolerance.
            EXPECT_NEAR(got[i].hz, want[i].hz, hzTolerance + 1e-9 * want[i].hz) << i;
            EXPECT_NEAR(got[i].gainDb, want[i].gainDb, dbTolerance) << i;
            EXPECT_NEAR(got[i].octaves, want[i].octaves, octaveTolerance) << i;
            EXPECT_NEAR(got[i].dynDb, want[i].dynDb, dbTolerance) << i;
            EXPECT_EQ(got[i].type, want[i].type) << i;
        }
    }

    CCsvProbe* probe = nullptr;
    std::filesystem::path folder;
};

struct BandFileCase
{
    const char* name;
    const char* text;
    std::vector<Band> bands;
};

// Uses the CsvTest helpers with one file text and the bands expected from it per case.
class BandFileTest : public CsvTest, public testing::WithParamInterface<BandFileCase>
{
};

// Types: 1 Peaking, 3 Hi-shelf, 8 Notch. The product's frequency ends at 30 kHz.
TEST_P(BandFileTest, ImportSetsTheBandsAsOneUndoableEntry)
{
    open();
    // Four bands, more than any case's file holds, so an import has to lower the count and the
    // undo has to raise it again.
    setBands({{100, 1, 1, 0, 1}, {200, 2, 1, 0, 1}, {300, 3, 1, 0, 1}, {400, 4, 1, 0, 1}});
    const std::vector<double> before = everything();
    const auto entries = history();
    write("bands.csv", GetParam().text);
    ASSERT_EQ(perform("perform-csv-load", "bands.csv"), "");
    EXPECT_EQ(probe->loadFailed, 0);
    expectBands(bands(), GetParam().bands, 1e-6, 1e-9, 1e-9);
    const auto after = history();
    // Exactly one new entry: the count and the item arrays must change within a single undo step.
    ASSERT_EQ(after.size(), entries.size() + 1);
    EXPECT_EQ(after.back().rfind("CSV file load", 0), 0u) << after.back();

    // One undo restores the count with the items.
    undo();
    // Compared without a tolerance, because an undo has to bring back the stored values
    // themselves, not recomputed ones.
    EXPECT_EQ(everything(), before);
}

// In the sorted case, 19 and 96001 Hz are dropped while 20 and 96000 Hz are kept, the latter
// limited to 30000. The value 1e999 overflows a double, which makes its row not finite. A dynamics
// amount of "abc" counts as 0, while an unreadable dynamics setting after the type refuses the
// file.
INSTANTIATE_TEST_SUITE_P(
    Files, BandFileTest,
    testing::Values(BandFileCase{"AllColumns", "1000;-3.5;1.5;2;Notch\n", {{1000, -3.5, 1.5, 2, 8}}},
                    BandFileCase{"ThreeFieldsTakeTheDefaults", "1000,-3.5,1.5\n", {{1000, -3.5, 1.5, 0, 1}}},
                    BandFileCase{"DynamicsNotANumber", "1000;-3;1;abc;Hi-shelf\n", {{1000, -3, 1, 0, 3}}},
                    BandFileCase{"TypeWithoutLabelIsPeaking",
                                 "1000;1;1;1;Reserve\n2000;1;1;1;\n",
                                 {{1000, 1, 1, 1, 1}, {2000, 1, 1, 1, 1}}},
                    BandFileCase{"TypeAsNumber", "1000;1;1;1;3\n", {{1000, 1, 1, 1, 3}}},
                    BandFileCase{"SortedWithinTheRange",
                                 "5000;1;1\n19;1;1\n96000;2;2\n96001;2;2\n20;3;0.5\n",
                                 {{20, 3, 0.5, 0, 1}, {5000, 1, 1, 0, 1}, {30000, 2, 2, 0, 1}}},
                    BandFileCase{"QuotesCommentsAndEmptyLines",
                                 "# bands\n\n\"1000\";\"-3.5\";1 # first\r\n",
                                 {{1000, -3.5, 1, 0, 1}}},
                    BandFileCase{"NotFiniteRowsAreSkipped",
                                 "1e999;1;1\n1000;1e999;1\n1000;1;-1e999\n2000;-1;2\n",
                                 {{2000, -1, 2, 0, 1}}},
                    BandFileCase{"LastLineWithoutLineFeed", "1000;-2;1", {{1000, -2, 1, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows at 100, 200, 300 Hz and so on. With 25 rows the last is 2500 Hz, well within the range, so
// nothing but their number can get the file refused.
std::string manyBands(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += std::to_string(100 + 100 * i) + ";1;1;0;Peaking\n";
    return text;
}

TEST_F(CsvTest, BadFilesRunTheErrorCommandAndChangeNothing)
{
    open();
    setBands({{100, 1, 1, 0, 1}, {200, 2, 1, 0, 1}});
    const std::vector<double> before = everything();
    const auto entries = history();
    // The event call itself succeeds with ""; the missing file is reported through the error
    // command, which the counter proves.
    ASSERT_EQ(perform("perform-csv-load", "missing.csv"), "");
    EXPECT_EQ(probe->loadFailed, 1);
    // One more band than the product holds.
    write("many.csv", manyBands(25));
    ASSERT_EQ(perform("perform-csv-load", "many.csv"), "");
    EXPECT_EQ(probe->loadFailed, 2);
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(history(), entries);

    // As many as it holds are taken.
    write("full.csv", manyBands(24));
    ASSERT_EQ(perform("perform-csv-load", "full.csv"), "");
    EXPECT_EQ(probe->loadFailed, 2);
    EXPECT_EQ(bands().size(), 24u);
}

struct RefusedFileCase
{
    const char* name;
    const char* text;
};

// The counterpart of BandFileTest: there invalid rows are skipped because valid ones remain, here
// nothing remains after the skipping.
class RefusedFileTest : public CsvTest, public testing::WithParamInterface<RefusedFileCase>
{
};

// A file that opens but holds no row the editor can take is refused as a bad
// one: the bands, their count and the history stay as they were.
TEST_P(RefusedFileTest, RunsTheErrorCommandAndKeepsTheBands)
{
    open();
    setBands({{100, 1, 1, 0, 1}, {200, 2, 1, 0, 1}, {300, 3, 1, 0, 1}});
    const std::vector<double> before = everything();
    const auto entries = history();
    write("refused.csv", GetParam().text);
    ASSERT_EQ(perform("perform-csv-load", "refused.csv"), "");
    EXPECT_EQ(probe->loadFailed, 1);
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(history(), entries);
    EXPECT_EQ(bands().size(), 3u);
}

// NoValidRow has a text as frequency, a text as gain and a row of only two fields, one short of
// the three a band needs. BelowTheRange stays under the 20 Hz at which rows start to be accepted.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    testing::Values(RefusedFileCase{"Empty", ""}, RefusedFileCase{"OnlyComments", "# bands\n\n"},
                    RefusedFileCase{"NoValidRow", "abc;1;1\n1000;x;1\n1000;1\n"},
                    RefusedFileCase{"NotFinite", "1e999;1;1\n1000;1e999;1\n1000;1;-1e999\n"},
                    RefusedFileCase{"BelowTheRange", "19;1;1\n-5;1;1\n"},
                    RefusedFileCase{"Binary", "\x1f\x8b\x08\xff\xfe;;\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CsvTest, ExportThenImportGivesTheSameBands)
{
    open();
    // Deliberately out of order and with more decimals than the file keeps: 31.5 Hz has to come
    // out first, and its gain of 4.125 is written as 4.13.
    const std::vector<Band> original = {
        {12345.678, -7.25, 0.333, 3.5, 8}, {31.5, 4.125, 2.25, -1, 3}, {1000, 0, 1.9, 0, 1}};
    setBands(original);
    ASSERT_EQ(perform("perform-csv-save", "out.csv"), "");
    EXPECT_EQ(probe->saveFailed, 0);
    const std::string text = read("out.csv");
    // Sorted by frequency, ';' between fields, CR LF ends each row, no units.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "31.50;4.13;2.250;-1.00;Hi-shelf" + kDefaultDynamics + "\r\n")
        << text;
    // Three line feeds and three carriage returns for three bands: no header row, and no blank
    // line at the end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);

    // Replaces the bands with a single different one, so the three compared below can only come
    // from the file.
    setBands({{500, 0, 1, 0, 1}});
    ASSERT_EQ(perform("perform-csv-load", "out.csv"), "");
    std::vector<Band> want = original;
    // The import leaves the bands in order of frequency, so the originals are sorted before they
    // are compared index by index.
    std::sort(want.begin(), want.end(), [](const Band& a, const Band& b) { return a.hz < b.hz; });
    // Two decimals of hertz and decibels, three of octaves (halves round up).
    expectBands(bands(), want, 0.005 + 1e-9, 0.005 + 1e-9, 0.0005 + 1e-9);
}

TEST_F(CsvTest, ExportIntoAReadOnlyFolderKeepsTheFileAsItWas)
{
    open();
    setBands({{1000, 1, 1, 0, 1}});
    write("keep.csv", "100;1;1;0;Peaking\r\n");
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The superuser writes anywhere; a file-system id without its rights does not.
    const uid_t fsuid = uid_t(::setfsuid(geteuid() == 0 ? 65534 : geteuid()));
    // The result is kept and checked only after the file-system id is restored. An ASSERT at this
    // point would return from the test and leave the rest of the process running with the reduced
    // rights.
    const std::string e = perform("perform-csv-save", "keep.csv");
    ::setfsuid(fsuid);
    ASSERT_EQ(e, "");
    EXPECT_EQ(probe->saveFailed, 1);
    EXPECT_EQ(read("keep.csv"), "100;1;1;0;Peaking\r\n");
    // Only keep.csv may be in the folder, so a failed export must not leave a partial or temporary
    // file beside it.
    const auto names = std::filesystem::directory_iterator(folder);
    EXPECT_EQ(std::distance(begin(names), end(names)), 1);
}

TEST_F(CsvTest, ExportOverAnExistingFileReplacesIt)
{
    open();
    setBands({{1000, 1, 1, 0, 1}});
    write("old.csv", "a much longer text than the export will write\n");
    ASSERT_EQ(perform("perform-csv-save", "old.csv"), "");
    // The whole file is compared, so a remainder of the old text or an export appended to it would
    // fail the test.
    EXPECT_EQ(read("old.csv"), "1000.00;1.00;1.000;0.00;Peaking" + kDefaultDynamics + "\r\n");
}

// The dialogs: a scripted chooser answers, and the answer ends in the import
// or export of the chosen file.
class CsvDialogTest : public CsvTest
{
protected:
    void SetUp() override
    {
        CsvTest::SetUp();
        // Shared between the test and the chooser factory: the test queues answers in it and
        // afterwards reads the requests the dialogs made.
        script = std::make_shared<platform::CFileChooserScript>();
        CFileDialogState::instance().setChooserFactory(platform::CScriptedFileChooser::factory(script));
    }
    void TearDown() override
    {
        // The context is missing if the test never got as far as opening the editor. Dialogs are
        // closed while the context still exists, before the base class tears the editor down.
        if (editor.context)
            CFileDialog::closeEditor(CFileDialogState::instance(), editor.context.get());
        // The dialog state is a process-wide instance, so a scripted factory left in it would
        // answer the dialogs of later tests.
        CFileDialogState::instance().setChooserFactory({});
        CsvTest::TearDown();
    }
    // The dialog's answer is handled by the event loop, not within runEvent(), so several rounds
    // are pumped before the results are delivered and checked.
    void settle()
    {
        for (int i = 0; i < 6; ++i)
            editor.context->pumpEvents();
        editor.deliver();
    }

    std::shared_ptr<platform::CFileChooserScript> script;
};

TEST_F(CsvDialogTest, ChosenFilesAreLoadedAndSaved)
{
    open();
    setBands({{100, 1, 1, 0, 1}});
    write("chosen.csv", "2000;-4;2;0;Notch\n");
    // The answer is queued before the event runs, so that it is there when the dialog asks for a
    // file.
    script->answers.push_back(platform::CFileChooserAnswer{
        platform::CFileChooserAnswer::Kind::kPaths, {(folder / "chosen.csv").string()}, {}});
    ASSERT_EQ(chainText(cs->runEvent(CString("csv-load"))), "");
    settle();
    ASSERT_EQ(script->requests.size(), 1u);
    EXPECT_EQ(script->requests[0].mode, platform::CFileChooserMode::kOpen);
    ASSERT_EQ(script->requests[0].filters.size(), 1u);
    EXPECT_EQ(script->requests[0].filters[0].extension, "csv");
    EXPECT_EQ(script->requests[0].filters[0].description, "Comma-separated values file");
    expectBands(bands(), {{2000, -4, 2, 0, 8}}, 1e-6, 1e-9, 1e-9);

    script->answers.push_back(platform::CFileChooserAnswer{
        platform::CFileChooserAnswer::Kind::kPaths, {(folder / "saved.csv").string()}, {}});
    ASSERT_EQ(chainText(cs->runEvent(CString("csv-save"))), "");
    settle();
    ASSERT_EQ(script->requests.size(), 2u);
    EXPECT_EQ(script->requests[1].mode, platform::CFileChooserMode::kSave);
    EXPECT_EQ(read("saved.csv"), "2000.00;-4.00;2.000;0.00;Notch" + kDefaultDynamics + "\r\n");

    // A cancelled dialog does nothing.
    ASSERT_EQ(chainText(cs->runEvent(CString("csv-load"))), "");
    // Two answers were queued and both are used up; the third request finds none and counts as
    // cancelled. The request itself is still recorded, hence the count of 3.
    settle();
    EXPECT_EQ(script->requests.size(), 3u);
    expectBands(bands(), {{2000, -4, 2, 0, 8}}, 1e-6, 1e-9, 1e-9);
    EXPECT_EQ(probe->loadFailed + probe->saveFailed, 0);
}

// Random bands with every setting: the dynamics settings come back to the bit,
// the rest within the two or three decimals their columns hold.
TEST_F(CsvTest, ExportThenImportGivesEveryBandSettingBack)
{
    open();
    // A fixed seed, so a failing round can be repeated with the same bands.
    std::mt19937 random(7);
    auto uniform = [&](double lo, double hi)
    {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        // Rounds of 1, 8, 15 and 22 bands, all within the 24 the product holds.
        const int n = 1 + round * 7;
        std::vector<Band> original;
        std::vector<std::vector<double>> dynamics(6);
        // Neighbouring bands differ by a factor of 1.3 but are spread by at most 1.25, so their
        // ranges never overlap. The bands are thus already in file order and need no sorting; the
        // 22nd stays below 6200 Hz.
        for (int i = 0; i < n; ++i)
        {
            // Frequencies apart by more than the two decimals of the file.
            original.push_back(Band{20.0 * std::pow(1.3, i) * uniform(1.0, 1.25), uniform(-30, 30),
                                    uniform(0.05, 5), uniform(-30, 30), 1 + int(random() % 11)});
            dynamics[0].push_back(uniform(-80, 0));
            dynamics[1].push_back(uniform(0.05, 0.999));
            dynamics[2].push_back(uniform(0, 24));
            dynamics[3].push_back(uniform(0.0001, 0.5));
            dynamics[4].push_back(uniform(0.005, 5));
            dynamics[5].push_back(double(random() % 2));
        }
        setBands(original);
        for (int c = 0; c < 6; ++c)
            setAudioItems(w, kDynamicsParams[c], 0, 0, dynamics[size_t(c)]);
        editor.deliver();
        ASSERT_EQ(perform("perform-csv-save", "all.csv"), "");

        // Bands and dynamics settings are both overwritten before the import, so a setting the
        // import failed to write would stay at 0.5 and be noticed.
        setBands({{500, 0, 1, 0, 1}});
        for (int c = 0; c < 6; ++c)
            setAudioItems(w, kDynamicsParams[c], 0, 0, std::vector<double>(size_t(n), 0.5));
        editor.deliver();
        ASSERT_EQ(perform("perform-csv-load", "all.csv"), "");
        EXPECT_EQ(probe->loadFailed, 0);
        expectBands(bands(), original, 0.005 + 1e-9, 0.005 + 1e-9, 0.0005 + 1e-9);
        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(audioValue(kDynamicsParams[c], i), dynamics[size_t(c)][size_t(i)])
                    << kDynamicsParams[c] << " " << i;
    }
}

// A file of the five columns the editor wrote before: its bands as before, and
// their dynamics settings the defaults (what an empty field also gives).
TEST_F(CsvTest, FilesWithoutTheDynamicsSettingsLoadAsBefore)
{
    open();
    setBands({{100, 1, 1, 0, 1}, {200, 2, 1, 0, 1}});
    // Set to 0.7, which is no default, to prove that the import writes the defaults and does not
    // just leave the settings alone.
    for (const char* name : kDynamicsParams)
        setAudioItems(w, name, 0, 0, {0.7, 0.7});
    editor.deliver();
    // The first row ends after the type. The second has an empty threshold and a ratio field of
    // 0.5, so its threshold takes the default of -30 while the ratio keeps 0.5.
    write("old.csv", "31.50;4.13;2.250;-1.00;Hi-shelf\r\n1000.00;-7.25;0.333;3.50;Notch;;0.5\r\n");
    ASSERT_EQ(perform("perform-csv-load", "old.csv"), "");
    EXPECT_EQ(probe->loadFailed, 0);
    expectBands(bands(), {{31.5, 4.13, 2.25, -1, 3}, {1000, -7.25, 0.333, 3.5, 8}}, 1e-6, 1e-9, 1e-9);
    const double defaults[] = {-30, 0.25, 6, 0.01, 0.15, 0};
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_NEAR(audioValue(kDynamicsParams[c], 0), defaults[c], 1e-12) << kDynamicsParams[c];
        EXPECT_NEAR(audioValue(kDynamicsParams[c], 1), c == 1 ? 0.5 : defaults[c], 1e-12)
            << kDynamicsParams[c];
    }
}

// A dynamics field that is text is no file of this editor: refused whole.
TEST_F(CsvTest, ADynamicsFieldThatIsNoNumberRefusesTheFile)
{
    open();
    setBands({{100, 1, 1, 0, 1}, {200, 2, 1, 0, 1}});
    const std::vector<double> before = everything();
    const auto entries = history();
    // The first row is valid and only the ratio of the second is a word, so taking over the good
    // row alone would fail the checks below.
    write("bad.csv",
          "1000;1;1;0;Peaking;-20;0.5;6;0.01;0.15;0\r\n2000;1;1;0;Peaking;-20;fast;6;0.01;0.15;0\r\n");
    ASSERT_EQ(perform("perform-csv-load", "bad.csv"), "");
    EXPECT_EQ(probe->loadFailed, 1);
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(history(), entries);
}

} // namespace
