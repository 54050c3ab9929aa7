// Error chains: every fallible operation returns a CError* (null = success). The
// operation where a failure starts makes the chain with its message; each caller
// that passes it on appends its source location, so a chain reads from the first
// cause outwards. Whoever receives a non-null chain owns it.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Text/CString.h"

#include <initializer_list>

namespace zun
{

// Where a chain was made or passed on. Built from the compilers' location builtins
// because clang with this standard library has no std::source_location.
struct CSourceLocation
{
    static constexpr CSourceLocation current(const char* file = __builtin_FILE(),
                                             int line = __builtin_LINE()) noexcept
    {
        return CSourceLocation{file, line};
    }
    const char* file_name() const noexcept { return m_file; }
    int line() const noexcept { return m_line; }

    const char* m_file;
    int m_line;
};

class CError : public CZunMemAllocator
{
public:
    CObjArray<CString> lines; // message and location lines, in the order added
};

// The full form: appends the expanded message (when not empty) and one location
// line "file( line )" or "file( line ) // context". Makes the chain when null.
[[nodiscard]] CError* makeError(CError* chain, const CString& file, int line, const CString& context,
                                const CString& message, const CString& arg1, const CString& arg2,
                                const CString& arg3, const CString& arg4, const CString& arg5);

// A new chain at the caller's location: raiseError("@zunstr_C_m Bad %1.", {name}).
[[nodiscard]] CError* raiseError(const CString& message, std::initializer_list<CString> args = {},
                                 CSourceLocation where = CSourceLocation::current());
// Adds a message of the caller's own to a chain (made when null).
[[nodiscard]] CError* addError(CError* chain, const CString& message,
                               std::initializer_list<CString> args = {},
                               CSourceLocation where = CSourceLocation::current());
// Passes a chain on with the caller's location; null stays null.
[[nodiscard]] CError* passError(CError* chain, CSourceLocation where = CSourceLocation::current());
// The same with a context text, the full name of the object concerned.
[[nodiscard]] CError* passError(CError* chain, const CString& context,
                                CSourceLocation where = CSourceLocation::current());

void deleteError(CError* chain) noexcept;

// Expands %1..%9 from the arguments, "%%" to '%'; any other "%x" gives nothing and
// a '%' at the very end ends the text.
CString formatMessage(const CString& pattern, const CObjArray<CString>& args);
CString formatMessage(const CString& pattern, std::initializer_list<CString> args);

// Writes every line to the log; the chain stays with the caller.
void reportErrors(const CError* chain);
// Lines each followed by "\n".
void getErrorText(CString& out, const CError* chain);
// Takes the chain over: its first line (or all) into out, then deletes it.
// Returns whether a chain was given.
bool takeErrorText(CError* chain, CString& out, bool allLines);
// Writes a newline, then each line as UTF-8 and a newline, to standard output.
void printErrors(const CError* chain);
// For a chain that no caller can return: writes it to the log and deletes it.
void reportAndDeleteErrors(CError* chain);
// Last resort for a chain that no caller can return: logs it and frees it.
void showErrorDialog(CError* chain);

// The console that log lines go to when one is installed. The destructor takes the
// first two virtual slots, so clear and writeLine are the third and the fourth.
class CConsole
{
public:
    virtual ~CConsole() = default;
    virtual void clear() = 0;
    virtual void writeLine(const char* text) = 0;
};

// Any thread. Hands the line to the console, and appends it to the log file when
// a log path is set; never touches the host's standard streams.
void logLine(const char* line, bool newline = true);
// Builds the log's mutex (the load-time start-up does it early).
void initLog();
// Exit action: forgets the console and the log-file path.
void releaseLog();
// A line about an object: "line // full name", or the line alone without a name.
void logLineWithContext(const char* line, const CString& context);
// Clears the console and makes the next line truncate the log file.
void resetLog();
// Hooks that default to nothing: the plug-in has neither a console nor a log file.
// A console must stay alive until it is replaced or removed (null).
void setLogConsole(CConsole* console);
void setLogFilePath(const char* path);
// The process-wide text that reported errors and benchmark lines carry after
// " // " when it is not empty; normally empty. Any thread.
void setLogContext(const CString& context);
CString getLogContext();

} // namespace zun
