/*
 * Feeds the command-line parser argument lists built in code and compares its error messages,
 * converted values and printed usage with exact expectations. declare() fills a parser with one
 * required file and a set of options, and run() puts a program name in front, points the parser's
 * output at a memory stream and returns what check() reports. A table of faulty command lines
 * drives one parameterized test, while the other tests look up single arguments after a check or
 * compare the captured text. The order is to declare, then set the command line, then check, and
 * to read values after that; the two wrapping tests at the end call the printing methods directly.
 */
#include "Core/Tools/CArguments.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CArguments;
using zun::CString;

// The usage text a parser prints, caught in memory.
class CCapturedOutput
{
public:
    // The stream keeps the addresses of m_buffer and m_size and stores into them at each flush or
    // close, so both must stay in place for as long as it is open.
    CCapturedOutput() { m_file = open_memstream(&m_buffer, &m_size); }
    ~CCapturedOutput()
    {
        // The stream is null if open_memstream failed, and fclose must not be given null. Closing
        // comes before the free because it still flushes into the buffer; the buffer itself
        // belongs to the caller of open_memstream.
        if (m_file)
            std::fclose(m_file);
        std::free(m_buffer);
    }
    // A copy would close the same stream and free the same buffer a second time.
    CCapturedOutput(const CCapturedOutput&) = delete;
    CCapturedOutput& operator=(const CCapturedOutput&) = delete;

    std::FILE* file() const { return m_file; }
    std::string text()
    {
        // m_buffer and m_size are brought up to date by a flush or close; without this the string
        // could miss the latest output. The stream stays open, so later text is appended to what
        // was returned here.
        std::fflush(m_file);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    size_t m_size = 0;
    std::FILE* m_file = nullptr;
};

// A renderer-like tool: one input file and options of every kind.
void declare(CArguments& a)
{
    a.programPath = "/usr/local/bin/render";
    a.buildDate = "Dec 13 2026";
    a.author = "Brelmont";
    a.description = "Renders a sound file.";
    a.addRequired("input", CArguments::kFileName, "<input>: the sound file to read.");
    // The last text is the standing value, used when the option is not given. It goes through the
    // same conversion as a typed value.
    a.addOptional("output", "o", CArguments::kFileName, "--output, -o: the file to write.", "out.wav");
    a.addOptional("gain", "g", CArguments::kDouble, "--gain, -g: decibels.", "0");
    a.addOptional("blocks", "b", CArguments::kInt, "--blocks, -b: the block size.", "512");
    a.addOptional("dry", "d", CArguments::kBool, "--dry, -d: reads only.", "false");
    a.addOptional("folder", "f", CArguments::kFolderName, "--folder, -f: where to write.", "");
    a.addOptional("preset", "p", CArguments::kCIdentifier, "--preset, -p: a preset name.", "Default");
    a.addOptional("log", "l", CArguments::kFileNameOrEmpty, "--log, -l: a log file.", "");
}

// The vector is a copy, so inserting the program name leaves the shared table entries alone. That
// name takes slot 0, which makes positions count from 1: {"in.wav", "extra"} becomes {"render",
// "in.wav", "extra"}, and the surplus argument is reported at position 2. The caller takes over
// the returned error and hands it to takeError().
zun::CError* run(CArguments& a, std::vector<const char*> argv, std::FILE* out)
{
    argv.insert(argv.begin(), "render");
    a.output = out;
    a.setCommandLine(int(argv.size()), argv.data());
    return a.check();
}

struct ErrorCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold letters
    // and digits only.
    const char* name;
    // Without the program name, which run() adds.
    std::vector<const char*> argv;
    std::string message;
};

// Messages quote the name in the form that was typed, "o" or "output". A value taken from the next
// argument does not count as a position of its own: in GivenTwice, in.wav is 1, "-o a.wav" is 2
// and "--output=b.wav" is therefore 3, though it is the fourth text. The cases also fix the
// syntax: a long name takes its value after a single equal sign, never from the next argument, and
// a short switch refuses attached text.
const ErrorCase kErrorCases[] = {
    {"TooMany", {"in.wav", "extra"}, "Too many arguments specified in the command line at position 2."},
    {"LoneHyphen", {"in.wav", "-"}, "Invalid argument \"-\" specified at command line position 2."},
    {"ShortNameAfterTwoHyphens",
     {"in.wav", "--o=x.wav"},
     "Invalid argument name in \"--o=x.wav\" specified at command line position 2."},
    {"RequiredNameAsOption",
     {"--input=a.wav"},
     "Invalid argument name in \"--input=a.wav\" specified at command line position 1."},
    {"UnknownLongName",
     {"in.wav", "--nope"},
     "Invalid argument name in \"--nope\" specified at command line position 2."},
    {"UnknownShortName",
     {"in.wav", "-z"},
     "Invalid argument name in \"-z\" specified at command line position 2."},
    {"TwoHyphensAlone",
     {"in.wav", "--"},
     "Invalid argument name in \"--\" specified at command line position 2."},
    {"LongNameWithASeparateValue",
     {"in.wav", "--output", "x.wav"},
     "No argument value specified in \"--output\" at command line position 2."},
    {"TwoEqualSigns",
     {"in.wav", "--output=a=b"},
     "No argument value specified in \"--output=a=b\" at command line position 2."},
    {"ShortNameAtTheEnd",
     {"in.wav", "-o"},
     "No argument value specified in \"-o\" at command line position 2."},
    {"SwitchWithAValue",
     {"in.wav", "-dx"},
     "Unexpected argument value specified in \"-dx\" at command line position 2."},
    {"GivenTwice",
     {"in.wav", "-o", "a.wav", "--output=b.wav"},
     "Redefining argument \"o\"'s value at command line position 3 is not allowed."},
    {"NotEnough", {"--dry"}, "Not enough required arguments specified in the command line."},
    {"NoFlag",
     {"in.wav", "--dry=maybe"},
     "Invalid argument \"dry\"'s boolean value \"maybe\" specified at the command line position 2."},
    {"NoInteger",
     {"in.wav", "-b", "12x"},
     "Invalid argument \"b\"'s integer value \"12x\" specified at the command line position 2."},
    {"NoNumber",
     {"in.wav", "-gloud"},
     "Invalid argument \"g\"'s floating point value \"loud\" specified at the command line position 2."},
    {"IdentifierFromADigit",
     {"in.wav", "-p", "9lives"},
     "C identifier \"9lives\" specified in the \"p\" argument at the command line position 2 cannot begin "
     "with a "
     "non-alpha character."},
    {"IdentifierWithAHyphen",
     {"in.wav", "--preset=a-b"},
     "C identifier \"a-b\" specified in the \"preset\" argument at the command line position 2 contains "
     "unallowed "
     "character(s)."},
    {"EmptyIdentifier",
     {"in.wav", "-p", ""},
     "Argument \"p\" specified at the command line position 2 contains an empty C identifier."},
    {"FileEndingInABackslash",
     {"sounds\\"},
     "File name argument \"input\" specified at the command line position 1 cannot end with a slash."},
    {"FileWithAControlCharacter",
     {"in\x01.wav"},
     "Argument \"input\" specified at the command line position 1 contains unallowed characters."},
    {"EmptyFileName",
     {"in.wav", "-o", ""},
     "File name argument \"o\" specified at the command line position 2 cannot be empty."},
};

// Adds nothing to the base; TEST_P needs a class that carries the ErrorCase parameter.
class ArgumentsErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(ArgumentsErrorTest, NamesTheArgumentAndItsPosition)
{
    CArguments a;
    declare(a);
    CCapturedOutput out;
    const ErrorInfo e = takeError(run(a, GetParam().argv, out.file()));
    EXPECT_TRUE(e.failed);
    EXPECT_EQ(e.message, GetParam().message);
    EXPECT_EQ(out.text(), "");
}

// Names each case after its table entry, so a failure ends in "/TooMany" rather than in an index.
INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentsErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One command line mixes the spellings: blanks around an argument, a name or a value are dropped,
// a comma serves as the decimal point, integers may be hexadecimal, and backslashes in paths
// become slashes.
TEST(ArgumentsTest, ValuesOfEveryKind)
{
    CArguments a;
    declare(a);
    CCapturedOutput out;
    ASSERT_EQ(takeError(run(a,
                            {" -o ", "x\\y.wav", "in.wav", "-g2,5", "--blocks = 0x20 ", "-d", "--folder=a\\b",
                             "-l", "-x"},
                            out.file()))
                  .message,
              "");
    // Options and the values they consume are not counted here, only the positional in.wav.
    ASSERT_EQ(a.args.count(), 1);
    EXPECT_EQ(utf8Of(a.requiredText(*a.findRequired("input"))), "in.wav");
    // "-o" and its separate value share position 1, so in.wav is 2, "-g2,5" is 3 and the blocks
    // option is 4.
    EXPECT_EQ(a.findRequired("input")->position, 2);
    const auto* output = a.findOptional("output");
    EXPECT_EQ(utf8Of(output->valueText), "x/y.wav");
    EXPECT_EQ(output->position, 1);
    // Records which of the two names was typed; error messages quote this one.
    EXPECT_EQ(utf8Of(*output->usedName), "o");
    EXPECT_EQ(a.findOptional("gain")->value.real, 2.5);
    EXPECT_EQ(a.findOptional("blocks")->value.integer, 32);
    EXPECT_EQ(a.findOptional("blocks")->position, 4);
    EXPECT_TRUE(a.findOptional("dry")->value.flag);
    // A folder name gains a closing slash besides having its backslashes turned.
    EXPECT_EQ(utf8Of(a.findOptional("folder")->valueText), "a/b/");
    // A value taken from the next argument, whatever it begins with.
    EXPECT_EQ(utf8Of(a.findOptional("log")->valueText), "-x");
    // -1 marks an option that was not on the command line and so keeps its standing text.
    EXPECT_EQ(a.findOptional("preset")->position, -1);
    EXPECT_EQ(utf8Of(a.findOptional("preset")->valueText), "Default");
    EXPECT_EQ(out.text(), "");
}

TEST(ArgumentsTest, ShortValuesAttachedOrSeparate)
{
    // A short name is one character, so in "-oout2.wav" everything after the "o" is the value.
    for (const auto& argv : {std::vector<const char*>{"in.wav", "-oout2.wav"},
                             std::vector<const char*>{"in.wav", "-o", "out2.wav"},
                             std::vector<const char*>{"in.wav", "--output=out2.wav"}})
    {
        CArguments a;
        declare(a);
        CCapturedOutput out;
        ASSERT_EQ(takeError(run(a, argv, out.file())).message, "");
        EXPECT_EQ(utf8Of(a.findOptional("output")->valueText), "out2.wav");
        // In the separate form out2.wav belongs to "-o". Left as a positional argument it would be
        // one too many, as a single input is declared.
        EXPECT_EQ(a.args.count(), 1);
    }
}

TEST(ArgumentsTest, SwitchesTakeWrittenFlags)
{
    // The bare switch means true. A long switch may also carry a written flag, with capitals
    // accepted and 0 or 1 standing for false or true; other words, such as "maybe" in the error
    // table, are refused.
    const struct
    {
        const char* argument;
        bool value;
    } cases[] = {{"-d", true},         {"--dry", true},    {"--dry=false", false},
                 {"--dry=TRUE", true}, {"--dry=0", false}, {"--dry=1", true}};
    for (const auto& c : cases)
    {
        CArguments a;
        declare(a);
        CCapturedOutput out;
        ASSERT_EQ(takeError(run(a, {"in.wav", c.argument}, out.file())).message, "") << c.argument;
        EXPECT_EQ(a.findOptional("dry")->value.flag, c.value) << c.argument;
    }
}

TEST(ArgumentsTest, OptionsBetweenPositionalArgumentsDoNotShiftThem)
{
    CArguments a;
    a.addRequired("first", CArguments::kFileName, "");
    a.addRequired("second", CArguments::kCIdentifier, "");
    a.addOptional("quiet", "q", CArguments::kBool, "", "false");
    CCapturedOutput out;
    // A switch consumes no following argument, so name_2 stays positional and fills the second
    // slot. It still counts "-q" as a position, which gives name_2 position 3.
    ASSERT_EQ(takeError(run(a, {"x.txt", "-q", "name_2"}, out.file())).message, "");
    EXPECT_EQ(utf8Of(a.requiredText(*a.findRequired("first"))), "x.txt");
    EXPECT_EQ(utf8Of(a.requiredText(*a.findRequired("second"))), "name_2");
    EXPECT_EQ(a.findRequired("second")->position, 3);

    // Both slots are filled by x and y, so the surplus z is reported at its own position, 3.
    CArguments b;
    b.addRequired("first", CArguments::kFileName, "");
    b.addRequired("second", CArguments::kFileName, "");
    EXPECT_EQ(takeError(run(b, {"x", "y", "z"}, out.file())).message,
              "Too many arguments specified in the command line at position 3.");
    CArguments c;
    c.addRequired("first", CArguments::kFileName, "");
    c.addRequired("second", CArguments::kFileName, "");
    EXPECT_EQ(takeError(run(c, {"x"}, out.file())).message,
              "Not enough required arguments specified in the command line.");
}

TEST(ArgumentsTest, NothingGivenAndNothingRequired)
{
    CArguments a;
    // The standing text is hexadecimal as well: 0x100 is 256.
    a.addOptional("blocks", "b", CArguments::kInt, "", "0x100");
    CCapturedOutput out;
    ASSERT_EQ(takeError(run(a, {}, out.file())).message, "");
    // The standing texts are converted all the same.
    EXPECT_EQ(a.findOptional("blocks")->value.integer, 256);

    // A standing text that cannot be converted fails the check even though nobody typed it. With
    // no typed name to quote, the message falls back on the long one, and the position is -1.
    CArguments bad;
    bad.addOptional("gain", "g", CArguments::kDouble, "", "x");
    EXPECT_EQ(
        takeError(run(bad, {}, out.file())).message,
        "Invalid argument \"gain\"'s floating point value \"x\" specified at the command line position -1.");
    EXPECT_EQ(out.text(), "");
}

TEST(ArgumentsTest, NothingGivenButSomethingRequiredPrintsTheShortUsage)
{
    CArguments a;
    declare(a);
    CCapturedOutput out;
    // An empty command line is an error here because input is required; the same empty list
    // succeeds above, where everything is optional. The failure tells the caller to stop after the
    // usage is printed.
    const ErrorInfo e = takeError(run(a, {}, out.file()));
    EXPECT_TRUE(e.failed);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(out.text(), "render (Dec 13 2026) Copyright (C) 2026 Brelmont\n"
                          "\n"
                          "Usage: render <input> [options]\n"
                          "\n"
                          "Renders a sound file.\n"
                          "\n"
                          "Please specify --help or -h to get the command line information.\n");
}

TEST(ArgumentsTest, HelpPrintsTheFullUsage)
{
    for (const char* help : {"--help", "-h"})
    {
        CArguments a;
        declare(a);
        CCapturedOutput out;
        // The unknown "--nope" would be an error by itself, but the request for help wins over it.
        // The check still fails, so a tool does not go on to work after printing help.
        const ErrorInfo e = takeError(run(a, {"in.wav", help, "--nope"}, out.file()));
        EXPECT_TRUE(e.failed);
        EXPECT_EQ(e.message, "");
        // The help entry comes first although declare() never adds it; the others follow in the
        // order they were declared.
        EXPECT_EQ(out.text(), "render (Dec 13 2026) Copyright (C) 2026 Brelmont\n"
                              "\n"
                              "Usage: render <input> [options]\n"
                              "\n"
                              "Renders a sound file.\n"
                              "\n"
                              "* Required argument:\n"
                              "<input>: the sound file to read.\n"
                              "\n"
                              "* Optional arguments (can be defined anywhere in the command line):\n"
                              "--help, -h: Prints this text and stops.\n"
                              "--output, -o: the file to write.\n"
                              "--gain, -g: decibels.\n"
                              "--blocks, -b: the block size.\n"
                              "--dry, -d: reads only.\n"
                              "--folder, -f: where to write.\n"
                              "--preset, -p: a preset name.\n"
                              "--log, -l: a log file.\n");
    }
}

TEST(ArgumentsTest, ParagraphsWrapAtEightyColumns)
{
    CArguments a;
    CCapturedOutput out;
    a.output = out.file();
    // 12 words of 7 characters: the eleventh would reach column 80.
    std::string text;
    // The doubled blank before word104 must come out as one. Ten words and nine blanks fill 79
    // columns, so word110 opens the next line.
    for (int i = 0; i < 12; ++i)
        text += std::string(i == 4 ? "  " : " ") + "word" + std::to_string(100 + i);
    // With both flags set the continuation line is indented by two blanks and an empty line
    // follows the text.
    a.printParagraph(CString(text.c_str()), true, true);
    // Blanks depend on the word before, not on the source: two follow the full stop although one
    // was given, and the two before "sentence." shrink to one.
    a.printParagraph("End. Next  sentence.", false, false);
    EXPECT_EQ(out.text(), "word100 word101 word102 word103 word104 word105 word106 word107 word108 word109\n"
                          "  word110 word111\n"
                          "\n"
                          "End.  Next sentence.\n");
}

TEST(ArgumentsTest, AWordOfEightyCharactersStandsAlone)
{
    CArguments a;
    CCapturedOutput out;
    a.output = out.file();
    const std::string long80(80, 'w');
    // Passed to each call and updated by it, so one call continues where the last one stopped.
    int32_t column = 0;
    // Even from column 0 a word of 80 characters reaches the limit, so a line break is written in
    // front of it.
    a.printWord(CString(long80.c_str()), column, false);
    EXPECT_EQ(column, 0); // 80 modulo 80: a terminal has wrapped the line itself
    // The column is 0 again, so neither a blank nor a line break precedes this word.
    a.printWord("next", column, false);
    EXPECT_EQ(out.text(), "\n" + long80 + "next");
}

} // namespace
