// The command-line parser of stand-alone tools: required (positional) arguments in
// a fixed order and optional (named) ones anywhere, given as "--name=value",
// "--switch", "-x value", "-xvalue" or "-s"; each value is checked and converted by
// its kind. Every failure is an error chain naming the argument and its position
// on the command line. "--help" and "-h" print the full usage text, word-wrapped at
// 80 columns. One thread at a time; the usage text goes to `output`.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <cstdio>

namespace zun
{

class CError;

class CArguments
{
public:
    // How a value is checked and converted.
    enum EKind : int32_t
    {
        kFileName = 1,        // no control characters, '\' becomes '/', not empty, no '/' at the end
        kFileNameOrEmpty = 2, // the same, but empty passes
        kFolderName = 3,      // no control characters, '\' becomes '/', a '/' added at the end
        kCIdentifier = 4,     // a letter or '_', then letters, digits or '_'
        kBool = 5,            // "0", "1", "false", "true" or a number; a switch without a value
        kInt = 6,             // decimal, or hexadecimal after "0x", '#' or '$'
        kDouble = 7,          // '.' or ',' as the decimal point, an optional exponent
    };

    // The converted value of kinds 5 to 7.
    union CValue
    {
        uint64_t raw;
        bool flag;
        int32_t integer;
        double real;
    };

    struct CRequiredArg
    {
        int32_t index = 0;             // place among the required arguments
        const CString* name = nullptr; // the key in requiredNames
        int32_t kind = 0;
        CString description;
        int32_t position = -1; // on the command line, from 1
        CValue value{};
    };

    struct COptionalArg
    {
        const CString* shortName = nullptr; // the key in optionNames, or null
        int32_t kind = 0;
        CString description;
        CString valueText;                 // as given; before parsing, the standing text
        const CString* usedName = nullptr; // the name it was given under (its long name until then)
        int32_t position = -1;             // on the command line, -1 when not given
        CValue value{};
    };

    // Declares the switch "help" with the short name "h".
    CArguments();
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;

    // \name Declaring
    // argv[0] becomes the program path, the rest the arguments.
    void setCommandLine(int argc, const char* const* argv);
    // Required arguments take the positional arguments in the order declared.
    CRequiredArg& addRequired(const CString& name, int32_t kind, const CString& description);
    // shortName is one character or empty; standing is the text checked and
    // converted when the option is not given.
    COptionalArg& addOptional(const CString& name, const CString& shortName, int32_t kind,
                              const CString& description, const CString& standing);

    // \name Parsing
    // Parses args; prints the usage text for no arguments (when some are required)
    // and for a help request, and then fails with an empty message.
    [[nodiscard]] CError* check();
    // Checks and converts one value; name and position only go into messages.
    [[nodiscard]] static CError* parseArgValue(CValue& value, CString& text, int32_t kind,
                                               const CString* name, int32_t position);

    // \name Results (after a successful check)
    const CRequiredArg* findRequired(const CString& name) const;
    const COptionalArg* findOptional(const CString& name) const;
    // The checked text of a required argument.
    const CString& requiredText(const CRequiredArg& arg) const { return args[arg.index]; }

    // \name Usage text
    void printUsage(bool full);
    // The words of a text wrapped at 80 columns from column 0, then a line feed
    // (two with blankLine); with indent the wrapped lines start two columns in.
    void printParagraph(const CString& text, bool indent, bool blankLine);
    // One word at column (in and out; negative after a sentence's end).
    void printWord(const CString& word, int32_t& column, bool indent);

    CObjArray<CString> args;
    CString description;
    CString buildDate;   // "Mon dd yyyy"; the year is read from its eighth character
    CString programPath; // the program name is the part after its last '/'
    CString author;      // the author line of the usage header
    std::FILE* output = stdout;

    CTreeMap<CString, int32_t> requiredNames; // name to index
    CObjArray<CRequiredArg> required;
    CObjArray<COptionalArg> optional;
    CTreeMap<CString, COptionalArg*> optionNames; // every long and short name

private:
    void print(const CString& text);
    CString programName() const;
};

} // namespace zun
