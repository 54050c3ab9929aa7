#include "Platform/CCommandFileChooser.h"

#include "FileChooserTestSupport.h"

#include "Platform/CScriptedFileChooser.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

using namespace zun::platform;
using choosertest::CStandIns;
using choosertest::pumpUntil;

namespace
{

using Kind = CFileChooserAnswer::Kind;

// Collects the answer of one run. The callback captures this object's address, so the object must
// stay in place and outlive any chooser that may still answer. A second answer fails the test.
struct Outcome
{
    bool done = false;
    CFileChooserAnswer answer;
    CFileChooserDone callback()
    {
        return [this](CFileChooserAnswer a)
        {
            EXPECT_FALSE(done) << "answered twice";
            answer = std::move(a);
            done = true;
        };
    }
};

class CommandChooserTest : public testing::Test
{
protected:
    // Runs after the test body, when the choosers local to it are gone, so a handler or timer
    // still registered here is one that a chooser left behind.
    void TearDown() override
    {
        EXPECT_EQ(loop.handlers(), 0);
        EXPECT_EQ(loop.timers(), 0);
    }
    choosertest::CCountingLoop loop;
    CStandIns standIns;
};

// Fills the request with blanks, quotes, a leading dash and shell syntax. If a shell took part, or
// an argument were split, the recorded list would differ from the expected one.
CFileChooserRequest hostileRequest()
{
    CFileChooserRequest r;
    r.mode = CFileChooserMode::kSave;
    r.folder = "/tmp/-dir with blanks";
    r.name = "-a \"b\" ;$(x) `y`.cpf";
    r.filters = {{"cpf", "Presets \"quoted\"; $(rm -rf x)"}, {"TXT", "Text"}};
    r.parentWindow = 0x1234;
    return r;
}

TEST_F(CommandChooserTest, EveryNameArrivesAsOneArgumentWithoutAShell)
{
    standIns.install("zenity", "/tmp/r/x.cpf\n", 0);
    CCommandFileChooser chooser(loop, standIns.searchPath());
    Outcome run;
    const CFileChooserRequest request = hostileRequest();
    ASSERT_TRUE(chooser.start(request, run.callback()));
    // The answer must not arrive from inside start; it comes through the loop.
    EXPECT_FALSE(run.done);
    ASSERT_TRUE(pumpUntil(loop, run.done));
    EXPECT_EQ(run.answer.kind, Kind::kPaths);
    EXPECT_EQ(run.answer.paths, std::vector<std::string>{"/tmp/r/x.cpf"});

    // The recorded list leaves out the program name, unlike the lists in ArgsCase. A lower-case
    // extension is offered in both cases, while "TXT" yields the single pattern *.TXT.
    const std::vector<std::string> expected{
        "--file-selection",
        "--save",
        "--filename=/tmp/-dir with blanks/-a \"b\" ;$(x) `y`.cpf",
        "--file-filter=Presets \"quoted\"; $(rm -rf x) | *.cpf *.CPF",
        "--file-filter=Text | *.TXT",
    };
    EXPECT_EQ(standIns.argv(), expected);
    EXPECT_EQ(standIns.programs(), "zenity\n");
    EXPECT_EQ(chooser.child(), 0);
}

TEST_F(CommandChooserTest, KdialogServesWhenZenityIsAbsent)
{
    standIns.install("kdialog", "/k/one\n/k/two\n", 0);
    CCommandFileChooser chooser(loop, standIns.searchPath());
    CFileChooserRequest request = hostileRequest();
    request.mode = CFileChooserMode::kOpen;
    request.several = true;
    request.folder.clear();
    request.name = "-rf";
    Outcome run;
    ASSERT_TRUE(chooser.start(request, run.callback()));
    ASSERT_TRUE(pumpUntil(loop, run.done));
    EXPECT_EQ(run.answer.kind, Kind::kPaths);
    EXPECT_EQ(run.answer.paths, (std::vector<std::string>{"/k/one", "/k/two"}));
    // The window id 0x1234 is passed in decimal as 4660. The "--" ends the options, so a file
    // called "-rf" is taken as a name. zenity needs no such marker, as its name is joined to
    // --filename.
    const std::vector<std::string> expected{
        "--getopenfilename",
        "--multiple",
        "--separate-output",
        "--attach",
        "4660",
        "--",
        "-rf",
        "Presets \"quoted\"; $(rm -rf x) (*.cpf *.CPF)\nText (*.TXT)",
    };
    EXPECT_EQ(standIns.argv(), expected);
    EXPECT_EQ(standIns.programs(), "kdialog\n");
}

TEST_F(CommandChooserTest, NoProgramAnswersUnavailableOnALaterTurn)
{
    // Nothing was installed in this directory, so neither program is found. Start still returns
    // true and the bad news comes as an answer, which gives callers one path for every outcome of
    // a started request.
    CCommandFileChooser chooser(loop, standIns.dir());
    Outcome run;
    ASSERT_TRUE(chooser.start(CFileChooserRequest{}, run.callback()));
    EXPECT_FALSE(run.done);
    ASSERT_TRUE(pumpUntil(loop, run.done));
    EXPECT_EQ(run.answer.kind, Kind::kUnavailable);
}

struct ExitCase
{
    const char* label;
    const char* output;
    int status;
    bool several;
    Kind kind;
    std::vector<std::string> paths;
};

class CommandChooserExit : public CommandChooserTest, public testing::WithParamInterface<ExitCase>
{
};

TEST_P(CommandChooserExit, StatusAndOutputGiveTheAnswer)
{
    const ExitCase& c = GetParam();
    standIns.install("zenity", c.output, c.status);
    CCommandFileChooser chooser(loop, standIns.searchPath());
    CFileChooserRequest request;
    request.several = c.several;
    Outcome run;
    ASSERT_TRUE(chooser.start(request, run.callback()));
    ASSERT_TRUE(pumpUntil(loop, run.done));
    EXPECT_EQ(run.answer.kind, c.kind);
    EXPECT_EQ(run.answer.paths, c.paths);
    EXPECT_FALSE(chooser.isRunning());
    EXPECT_EQ(chooser.child(), 0);
}

// Status 1 means cancel even when there is output, and status 0 without output is a cancel too.
// Another status, here 5, is a failure. The last of several paths counts even without a closing
// newline.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandChooserExit,
    testing::Values(
        ExitCase{"OneFile", "/a/b c.cpf\n", 0, false, Kind::kPaths, {"/a/b c.cpf"}},
        ExitCase{
            "SeveralSplitAtNewlines", "/a/x\n/a/y\n/a/z", 0, true, Kind::kPaths, {"/a/x", "/a/y", "/a/z"}},
        ExitCase{"ExitOneIsCancel", "/ignored\n", 1, false, Kind::kCancel, {}},
        ExitCase{"EmptyOutputIsCancel", "", 0, false, Kind::kCancel, {}},
        ExitCase{"OtherStatusIsFailure", "", 5, false, Kind::kFailure, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CommandChooserTest, KilledChildIsACancel)
{
    standIns.install("zenity", "/never\n", 0, 30);
    CCommandFileChooser chooser(loop, standIns.searchPath());
    Outcome run;
    ASSERT_TRUE(chooser.start(CFileChooserRequest{}, run.callback()));
    // Has to hold before the kill below: a pid of 0 would send SIGKILL to the test's own process
    // group.
    ASSERT_GT(chooser.child(), 0);
    ASSERT_EQ(::kill(chooser.child(), SIGKILL), 0);
    ASSERT_TRUE(pumpUntil(loop, run.done));
    // A child ended by a signal has no exit status; that is reported as a cancel, not as a
    // failure.
    EXPECT_EQ(run.answer.kind, Kind::kCancel);
}

class CommandChooserCancel : public CommandChooserTest, public testing::WithParamInterface<bool>
{
};

// Runs once with a child that obeys SIGTERM and once with one that ignores it. In both cases
// destroying the chooser must leave no process behind.
TEST_P(CommandChooserCancel, EndsAndReapsTheChildAndNeverAnswers)
{
    const bool ignoreTerm = GetParam();
    standIns.install("zenity", "/never\n", 0, 30, ignoreTerm);
    Outcome run;
    pid_t pid = 0;
    {
        auto chooser = std::make_unique<CCommandFileChooser>(loop, standIns.searchPath());
        ASSERT_TRUE(chooser->start(CFileChooserRequest{}, run.callback()));
        pid = chooser->child();
        ASSERT_GT(pid, 0);
        // Without this wait the signal could arrive before the trap is set, and the ignoring case
        // would then pass without being exercised.
        ASSERT_GT(standIns.pid(), 0); // the script runs (and has set its trap)
        loop.pump();
        EXPECT_EQ(loop.handlers(), 1);
        chooser.reset(); // as cancel
    }
    errno = 0;
    // A pid that was already reaped gives -1 with ECHILD. WNOHANG keeps the check from blocking if
    // the child is still running, in which case the call returns 0 and the test fails.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the child was not reaped";
    // Gives a late answer several turns to show up. The Outcome was declared outside the inner
    // block, so it is still there to receive one.
    for (int i = 0; i < 5; ++i)
        loop.pump();
    EXPECT_FALSE(run.done);
}

INSTANTIATE_TEST_SUITE_P(Term, CommandChooserCancel, testing::Bool());

TEST(FindOnSearchPath, SkipsEmptyComponentsAndNonExecutables)
{
    CStandIns standIns;
    standIns.install("zenity", "", 0);
    ::chmod((standIns.dir() + "/zenity").c_str(), 0644);
    // Mode 0644 takes away the execute bits, so the file exists but does not count as a program.
    EXPECT_EQ(findOnSearchPath("zenity", standIns.dir()), "");
    ::chmod((standIns.dir() + "/zenity").c_str(), 0755);
    // The leading colons and the trailing one make empty components. By shell custom these mean
    // the current directory; here they are skipped.
    EXPECT_EQ(findOnSearchPath("zenity", "::" + standIns.dir() + ":"), standIns.dir() + "/zenity");
    EXPECT_EQ(findOnSearchPath("sh", "/nonexistent:/bin"), "/bin/sh");
    // The path /bin/../bin/sh would exist, so the empty result shows that a name containing a
    // slash is refused.
    EXPECT_EQ(findOnSearchPath("../bin/sh", "/bin"), "");
    EXPECT_EQ(findOnSearchPath("zenity", ""), "");
}

// One request with the expected command line for both programs, each list starting with the
// program name.
struct ArgsCase
{
    const char* label;
    CFileChooserMode mode;
    bool several;
    std::vector<std::string> zenity;
    std::vector<std::string> kdialog;
};

class CommandArguments : public testing::TestWithParam<ArgsCase>
{
};

// Folder, name and filter are the same in each case, so the lists differ by mode and by several.
// The folder case drops the name, the filter and the several flag, and keeps a slash at the end of
// the path.
TEST_P(CommandArguments, PerMode)
{
    const ArgsCase& c = GetParam();
    CFileChooserRequest r;
    r.mode = c.mode;
    r.several = c.several;
    r.folder = "/f";
    r.name = "n.cpf";
    r.filters = {{"cpf", "P"}};
    EXPECT_EQ(zenityArguments(r), c.zenity);
    EXPECT_EQ(kdialogArguments(r), c.kdialog);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandArguments,
    testing::Values(ArgsCase{"Open",
                             CFileChooserMode::kOpen,
                             false,
                             {"zenity", "--file-selection", "--filename=/f/n.cpf",
                              "--file-filter=P | *.cpf *.CPF"},
                             {"kdialog", "--getopenfilename", "--", "/f/n.cpf", "P (*.cpf *.CPF)"}},
                    ArgsCase{"OpenSeveral",
                             CFileChooserMode::kOpen,
                             true,
                             {"zenity", "--file-selection", "--multiple", "--separator=\n",
                              "--filename=/f/n.cpf", "--file-filter=P | *.cpf *.CPF"},
                             {"kdialog", "--getopenfilename", "--multiple", "--separate-output", "--",
                              "/f/n.cpf", "P (*.cpf *.CPF)"}},
                    ArgsCase{"Save",
                             CFileChooserMode::kSave,
                             false,
                             {"zenity", "--file-selection", "--save", "--filename=/f/n.cpf",
                              "--file-filter=P | *.cpf *.CPF"},
                             {"kdialog", "--getsavefilename", "--", "/f/n.cpf", "P (*.cpf *.CPF)"}},
                    ArgsCase{"Folder",
                             CFileChooserMode::kFolder,
                             true,
                             {"zenity", "--file-selection", "--directory", "--filename=/f/"},
                             {"kdialog", "--getexistingdirectory", "--", "/f/"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ScriptedChooser, AnswersInOrderOnALaterTurnAndCancelsSilently)
{
    CManualClock clock;
    CManualRunLoop loop(clock);
    auto script = std::make_shared<CFileChooserScript>();
    script->answers.push_back({Kind::kPaths, {"/a"}, {}});
    CScriptedFileChooser chooser(loop, script);
    Outcome first;
    ASSERT_TRUE(chooser.start(CFileChooserRequest{}, first.callback()));
    // A second start is refused while the first has yet to answer. It is not recorded either,
    // which is why the script holds two requests at the end after three calls.
    EXPECT_FALSE(chooser.start(CFileChooserRequest{}, [](CFileChooserAnswer) {}));
    EXPECT_FALSE(first.done);
    loop.pump();
    ASSERT_TRUE(first.done);
    EXPECT_EQ(first.answer.paths, std::vector<std::string>{"/a"});
    Outcome second;
    ASSERT_TRUE(chooser.start(CFileChooserRequest{}, second.callback()));
    // The script has no answer left at this point, but the request is withdrawn before the loop
    // turns, so the callback stays silent and the cancel is counted.
    chooser.cancel();
    loop.pump();
    EXPECT_FALSE(second.done);
    EXPECT_EQ(script->requests.size(), 2u);
    EXPECT_EQ(script->running, 0);
    EXPECT_EQ(script->cancelled, 1);
}

} // namespace
