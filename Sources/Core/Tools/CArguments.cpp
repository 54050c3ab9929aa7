/*
 * Turns a tool's command line into checked, typed values. Arguments are declared first, then
 * setCommandLine stores the raw text and check consumes it: options are taken out of args as they
 * are recognised, which leaves the positional arguments in declared order. Only then does
 * parseArgValue convert each text, given or standing, by its kind. The name maps and the argument
 * records point into each other, so their entries must stay in place while the object is in use.
 */
#include "Core/Tools/CArguments.h"
#include "Core/Text/AsciiChars.h"

#include "Core/Text/CError.h"

namespace zun
{

namespace
{

constexpr int32_t kLineWidth = 80;

CString nameText(const CString* name)
{
    return name ? *name : CString();
}

} // namespace

CArguments::CArguments()
{
    // Declared first, so optional holds at least this one entry, which printUsage counts on. The
    // standing text "false" goes through the kBool check like a given value.
    addOptional("help", "h", kBool, "--help, -h: Prints this text and stops.", "false");
}

// One object serves one command line: the positions that check records stay set, and check takes a
// set position to mean that the option was already given.
void CArguments::setCommandLine(int argc, const char* const* argv)
{
    args.clear();
    if (argc > 0 && argv[0])
        programPath.assignUtf8(argv[0]);
    for (int i = 1; i < argc; ++i)
        args.add().assignUtf8(argv[i] ? argv[i] : "");
}

CArguments::CRequiredArg& CArguments::addRequired(const CString& name, int32_t kind, const CString& text)
{
    auto* node = requiredNames.findOrInsert(name);
    // The count before add is the new element's index: the third declared argument gets 2 and
    // later finds its text at args[2].
    node->value = required.count();
    CRequiredArg& arg = required.add();
    arg.index = node->value;
    arg.name = &node->key;
    arg.kind = kind;
    arg.description = text;
    return arg;
}

CArguments::COptionalArg& CArguments::addOptional(const CString& name, const CString& shortName, int32_t kind,
                                                  const CString& text, const CString& standing)
{
    COptionalArg& arg = optional.add();
    auto* node = optionNames.findOrInsert(name);
    // The map holds the record's address, so optional must keep its elements in place when it
    // grows.
    node->value = &arg;
    arg.usedName = &node->key;
    if (!shortName.isEmpty())
    {
        auto* shortNode = optionNames.findOrInsert(shortName);
        shortNode->value = &arg;
        arg.shortName = &shortNode->key;
    }
    arg.kind = kind;
    arg.description = text;
    arg.valueText = standing;
    return arg;
}

const CArguments::CRequiredArg* CArguments::findRequired(const CString& name) const
{
    const auto* node = requiredNames.find(name);
    return node ? &required[node->value] : nullptr;
}

const CArguments::COptionalArg* CArguments::findOptional(const CString& name) const
{
    const auto* node = optionNames.find(name);
    return node ? node->value : nullptr;
}

// \name Parsing

CError* CArguments::check()
{
    // A bare call of a tool that needs arguments gets the short usage. The message is empty
    // because the explanation is already printed.
    if (required.count() > 0 && args.count() == 0)
    {
        printUsage(false);
        printParagraph("Please specify --help or -h to get the command line information.", false, false);
        return raiseError("");
    }

    // Entries before at are accepted positional arguments, so at and given stay equal. Options are
    // removed at index at, and the next entry slides into their place.
    int at = 0;    // index into args
    int given = 0; // required arguments given so far
    int32_t position = 1;
    while (at < args.count())
    {
        args[at] = args[at].trimmed();
        const CString argument = args[at];
        const CString p(position);
        // Whatever starts with '-' is an option, even "-5", so a negative number can be an
        // option's value but not a required argument. An empty argument counts as positional; its
        // kind decides later whether it passes.
        if (argument.isEmpty() || argument.charAt(0) != '-')
        {
            if (given >= required.count())
                return raiseError(
                    "@zunstr_CArguments_check_TooManyArguments Too many arguments specified in the "
                    "command line at position %1.",
                    {p});
            required[given].position = position;
            ++given;
            ++position;
            ++at;
            continue;
        }
        if (argument.length() == 1)
            return raiseError("@zunstr_CArguments_check_InvalidArgument Invalid argument \"%1\" specified at "
                              "command line position %2.",
                              {argument, p});

        CTreeMap<CString, COptionalArg*>::Node* node = nullptr;
        CString value;
        if (argument.charAt(1) == '-')
        {
            CObjArray<CString> parts;
            argument.mid(2).split(parts, '=', false, true);
            const CString name = parts.count() > 0 ? parts[0].trimmed() : CString();
            node = optionNames.find(name);
            // A short name is refused after two dashes ("--h"), and so is a name declared as
            // required, since those are given by place alone.
            if (!node || (node->value->shortName && *node->value->shortName == name) ||
                requiredNames.contains(name))
                return raiseError(
                    "@zunstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" "
                    "specified at command line position %2.",
                    {argument, p});
            if (parts.count() == 2)
                value = parts[1].trimmed();
            else if (parts.count() == 1 && node->value->kind == kBool)
                value = "true";
            else
                return raiseError(
                    "@zunstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" "
                    "at command line position %2.",
                    {argument, p});
        }
        else
        {
            // One character is the name and the rest is the value: "-n12" gives "12" to n. "-help"
            // finds the switch h with "elp" left over and fails.
            node = optionNames.find(argument.mid(1, 1));
            if (!node)
                return raiseError(
                    "@zunstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" "
                    "specified at command line position %2.",
                    {argument, p});
            const CString rest = argument.mid(2).trimmed();
            if (node->value->kind == kBool)
            {
                if (!rest.isEmpty())
                    return raiseError("@zunstr_CArguments_check_UnexpectedArgValue Unexpected argument value "
                                      "specified in \"%1\" at command line position %2.",
                                      {argument, p});
                value = "true";
            }
            else if (!rest.isEmpty())
                value = rest;
            else
            {
                if (at + 1 >= args.count())
                    return raiseError(
                        "@zunstr_CArguments_check_NoArgumentValue No argument value specified in "
                        "\"%1\" at command line position %2.",
                        {argument, p});
                // The next argument is the value whatever it starts with, so "-n -5" gives "-5".
                // Removing it keeps the loop from reading it as an argument of its own.
                value = args[at + 1].trimmed();
                args.remove(at + 1);
            }
        }

        COptionalArg& option = *node->value;
        option.valueText = value;
        // -1 means not given yet. The long and the short name share this record, so giving one of
        // each is caught too.
        if (option.position != -1)
            return raiseError(
                "@zunstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at "
                "command line position %2 is not allowed.",
                {nameText(option.usedName), p});
        // Help is answered inside the loop, before the required arguments are counted, so "--help"
        // works alone. A mistake to its left is reported instead.
        if (node->key == "h" || node->key == "help")
        {
            printUsage(true);
            return raiseError("");
        }
        option.usedName = &node->key;
        option.position = position;
        args.remove(at);
        ++position;
    }

    if (args.count() < required.count())
        return raiseError(
            "@zunstr_CArguments_check_NotEnoughArguments Not enough required arguments specified in "
            "the command line.");
    for (int i = 0; i < required.count(); ++i)
    {
        CRequiredArg& arg = required[i];
        // Clears all eight bytes of the union, as a bool or an int sets only some of them, and
        // leaves zero for the kinds that convert nothing.
        arg.value.raw = 0;
        // The entry in args is passed by reference, so the corrected text, such as '/' for '\', is
        // what requiredText returns.
        if (CError* e = parseArgValue(arg.value, args[arg.index], arg.kind, arg.name, arg.position))
            return passError(e);
    }
    for (int i = 0; i < optional.count(); ++i)
    {
        COptionalArg& arg = optional[i];
        arg.value.raw = 0;
        // Options not given are checked as well, with position -1 in messages. A kFileName option
        // therefore needs a standing text that is not empty; kFileNameOrEmpty does without.
        if (CError* e = parseArgValue(arg.value, arg.valueText, arg.kind, arg.usedName, arg.position))
            return passError(e);
    }
    return nullptr;
}

CError* CArguments::parseArgValue(CValue& value, CString& text, int32_t kind, const CString* name,
                                  int32_t position)
{
    const CString p(position);
    switch (kind)
    {
    case kFileName:
    case kFileNameOrEmpty:
    case kFolderName:
    {
        for (int i = 0; i < text.length(); ++i)
        {
            if (text.charAt(i) < 31)
                return raiseError(
                    "@zunstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at "
                    "the command line position %2 contains unallowed characters.",
                    {nameText(name), p});
        }
        // Done before the slash tests, so "out\" is refused as a file name just like "out/".
        text = text.replaceChar('\\', '/');
        if (kind == kFileName && text.isEmpty())
            return raiseError(
                "@zunstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified "
                "at the command line position %2 cannot be empty.",
                {nameText(name), p});
        const bool endsWithSlash = !text.isEmpty() && text.charAt(text.length() - 1) == '/';
        if (kind != kFolderName && endsWithSlash)
            return raiseError(
                "@zunstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified "
                "at the command line position %2 cannot end with a slash.",
                {nameText(name), p});
        // Lets a file name be appended directly: "data\maps" becomes "data/maps/". An empty folder
        // stays empty, because a lone '/' would mean the root.
        if (kind == kFolderName && !text.isEmpty() && !endsWithSlash)
            text.appendChar('/');
        return nullptr;
    }
    case kCIdentifier:
    {
        if (text.isEmpty())
            return raiseError("@zunstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the "
                              "command line position %2 contains an empty C identifier.",
                              {nameText(name), p});
        const uint32_t first = text.charAt(0);
        if (!ascii::isLetter(first) && first != '_')
            return raiseError(
                "@zunstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in the "
                "\"%2\" argument at the command line position %3 cannot begin with a non-alpha "
                "character.",
                {text, nameText(name), p});
        for (int i = 1; i < text.length(); ++i)
        {
            const uint32_t c = text.charAt(i);
            if (!ascii::isLetter(c) && !ascii::isDigit(c) && c != '_')
                return raiseError(
                    "@zunstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" specified "
                    "in the \"%2\" argument at the command line position %3 contains unallowed "
                    "character(s).",
                    {text, nameText(name), p});
        }
        return nullptr;
    }
    case kBool:
    {
        bool ok = false;
        value.flag = text.toLower().toBool(false, &ok);
        if (!ok)
            return raiseError(
                "@zunstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean value "
                "\"%2\" specified at the command line position %3.",
                {nameText(name), text, p});
        return nullptr;
    }
    case kInt:
    {
        bool ok = false;
        value.integer = text.toInt(0, &ok);
        if (!ok)
            return raiseError(
                "@zunstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer value "
                "\"%2\" specified at the command line position %3.",
                {nameText(name), text, p});
        return nullptr;
    }
    case kDouble:
    {
        bool ok = false;
        const double v = text.toDouble(&ok);
        value.real = ok ? v : 0.0;
        if (!ok)
            return raiseError(
                "@zunstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating "
                "point value \"%2\" specified at the command line position %3.",
                {nameText(name), text, p});
        return nullptr;
    }
    // A kind outside EKind passes unchecked, and value keeps the zero that check put there.
    default: return nullptr;
    }
}

// \name Usage text

void CArguments::print(const CString& text)
{
    const CUTF8Buffer utf8(text);
    std::fwrite(utf8.c_str(), 1, size_t(utf8.size() - 1), output);
}

CString CArguments::programName() const
{
    int slash = programPath.length() - 1;
    // Ends at -1 when there is no '/', so mid(0) returns the whole path. In "bin/pack" the slash
    // is at 3 and the name starts at 4.
    while (slash >= 0 && programPath.charAt(slash) != '/')
        --slash;
    return programPath.mid(slash + 1);
}

// The caller carries column from word to word, starting at 0. Its absolute value is the number of
// characters on the line; a negative sign asks for two spaces before the next word. When "Stops."
// ends at column 10, column becomes -10, and "Then" takes it to 10 + 2 + 4 = 16.
void CArguments::printWord(const CString& word, int32_t& column, bool indent)
{
    if (word.isEmpty())
        return;
    int32_t separator = column > 0 ? 1 : 0;
    if (column < 0)
    {
        column = -column;
        separator = 2;
    }
    // At column 70 a word of 8 needs 1 + 70 + 8 = 79 and stays; a word of 9 makes 80 and wraps.
    if (separator + column + word.length() >= kLineWidth)
    {
        print(indent ? "\n  " : "\n");
        print(word);
        // The remainder follows a word longer than the line as an 80-column console shows it: 100
        // characters without indent leave the column at 20.
        column = (word.length() + (indent ? 2 : 0)) % kLineWidth;
    }
    else
    {
        print(separator == 2 ? "  " : separator == 1 ? " " : "");
        print(word);
        column += separator + word.length();
    }
    if (word.charAt(word.length() - 1) == '.')
        column = -column;
}

void CArguments::printParagraph(const CString& text, bool indent, bool blankLine)
{
    CObjArray<CString> words;
    text.split(words, ' ', true, true);
    int32_t column = 0;
    for (int i = 0; i < words.count(); ++i)
        printWord(words[i], column, indent);
    print(blankLine ? "\n\n" : "\n");
}

void CArguments::printUsage(bool full)
{
    const CString program = programName();
    int32_t column = 0;
    printWord(program, column, false);
    printWord("(" + buildDate + ")", column, false);
    CObjArray<CString> words;
    CString notice("Copyright (C) ");
    notice.append(buildDate.mid(7));
    notice.appendChar(' ');
    notice.append(author);
    notice.split(words, ' ', true, true);
    for (int i = 0; i < words.count(); ++i)
        printWord(words[i], column, false);
    print("\n\n");

    // The line feeds went out through print, which does not know the column, so it is reset by
    // hand.
    column = 0;
    printWord("Usage:", column, true);
    printWord(program, column, true);
    for (int i = 0; i < required.count(); ++i)
        printWord("<" + *required[i].name + ">", column, true);
    // The constructor's help switch is already counted, so two entries mean the tool has declared
    // an option of its own.
    if (optional.count() >= 2)
        printWord("[options]", column, true);
    print("\n\n");

    printParagraph(description, false, true);
    if (!full)
        return;
    if (required.count() > 0)
    {
        printParagraph(required.count() == 1
                           ? "* Required argument:"
                           : "* Required arguments (should be defined in a strict left-to-right order):",
                       false, false);
        for (int i = 0; i < required.count(); ++i)
            printParagraph(required[i].description, true, false);
        print("\n");
    }
    printParagraph("* Optional arguments (can be defined anywhere in the command line):", false, false);
    // Only the description is printed, so it must itself name the option and its short form, as
    // the constructor's text for "--help, -h" does.
    for (int i = 0; i < optional.count(); ++i)
        printParagraph(optional[i].description, true, false);
}

} // namespace zun
