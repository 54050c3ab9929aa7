/*
 * Builds error chains, expands their messages and writes chains and single lines to the log, to a
 * string or to standard output. makeError, addError and passError append to the chain they are
 * given and hand it back, so ownership travels with the return value. Reported lines end in
 * logLine, which serves the console first and then the log file. The file path, the reset flag and
 * the context are shared under logMutex(), which builds its mutex on first use, while the console
 * is a separate atomic pointer.
 */
#include "Core/Text/CError.h"

#include "Core/Threads/CMutex.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zun
{

namespace
{

// Held as plain data so that logging works before and after every other global.
// Built early by the load-time start-up and released near the very end of unload;
// a line logged after that builds it again rather than touching a freed mutex.
CMutex* g_logMutex = nullptr;
// Protects the g_logMutex pointer alone, for the moment of building or deleting the mutex; it is
// not held while a line is written.
CSpinLock g_logMutexGuard;

// The reference is used after the spin lock is released, so releaseLog must run when no other
// thread still logs.
CMutex& logMutex()
{
    CScopedLock<CSpinLock> guard(g_logMutexGuard);
    if (!g_logMutex)
        g_logMutex = new CMutex;
    return *g_logMutex;
}

// Atomic instead of mutex-guarded: logLine calls the console before it takes the log mutex, so
// writeLine can be entered by several threads at once.
std::atomic<CConsole*> g_console{nullptr};
std::string* g_logFilePath = nullptr; // guarded by logMutex
bool g_logReset = true;               // guarded by logMutex
CString* g_logContext = nullptr;      // guarded by logMutex; null while empty

// A location relative to the source tree reads the same on every machine.
CString sourceFileText(const char* path)
{
    // The roots are tried in this order and the slash is dropped: "/home/Sources/Core/a.cpp"
    // becomes "Sources/Core/a.cpp". A path with none of them is kept whole.
    for (const char* root : {"/Sources/", "/Tests/", "/Tools/", "/Fuzz/", "/Bench/"})
    {
        if (const char* at = std::strstr(path, root))
            return CString(at + 1);
    }
    return CString(path);
}

// Strips a leading tag up to the first blank: "@zunstr_C_m Bad %1." becomes "Bad %1.". A text that
// starts with '@' but has no blank stays as it is.
CString messageText(const CString& message)
{
    if (message.length() > 0 && message.charAt(0) == '@')
    {
        CString blank(" ");
        const int at = message.find(blank, 0);
        if (at >= 0)
            return message.mid(at + 1, -1);
    }
    return message;
}

void appendLocation(CError* chain, const CString& file, int line, const CString& context)
{
    CString& text = chain->lines.add(file);
    text.append(CString("( "));
    text.append(CString(line, 0, 10));
    if (context.length() > 0)
    {
        text.append(CString(" ) // "));
        text.append(context);
    }
    else
        text.append(CString(" )"));
}

} // namespace

// A single pass over the pattern, so a '%' inside an argument is not expanded again. With the
// arguments "a" and "b", "%2-%1 100%%" gives "b-a 100%", and "%3" gives nothing.
CString formatMessage(const CString& pattern, const CObjArray<CString>& args)
{
    CString out;
    const int n = pattern.length();
    for (int i = 0; i < n; ++i)
    {
        const uint32_t c = pattern.charAt(i);
        if (c != '%')
        {
            // Copies the character in the pattern's own width; appendChar takes just 8 bits and
            // would lose characters above 255.
            out.appendMid(pattern, i, 1);
            continue;
        }
        if (i + 1 >= n)
            break;
        const uint32_t d = pattern.charAt(++i);
        if (d == '%')
            out.appendChar('%');
        else if (d >= '1' && d <= '9' && int(d - '1') < args.count())
            out.append(args[int(d - '1')]);
    }
    return out;
}

CString formatMessage(const CString& pattern, std::initializer_list<CString> args)
{
    CObjArray<CString> list;
    for (const CString& a : args)
        list.add(a);
    return formatMessage(pattern, list);
}

CError* makeError(CError* chain, const CString& file, int line, const CString& context,
                  const CString& message, const CString& arg1, const CString& arg2, const CString& arg3,
                  const CString& arg4, const CString& arg5)
{
    if (!chain)
        chain = new CError;
    if (message.length() > 0)
        chain->lines.add(formatMessage(messageText(message), {arg1, arg2, arg3, arg4, arg5}));
    else if (chain->lines.count() == 0)
        chain->lines.add();
    appendLocation(chain, file, line, context);
    return chain;
}

CError* raiseError(const CString& message, std::initializer_list<CString> args, CSourceLocation where)
{
    // The location is handed on explicitly; left to its default, it would name this line instead
    // of the caller's.
    return addError(nullptr, message, args, where);
}

CError* addError(CError* chain, const CString& message, std::initializer_list<CString> args,
                 CSourceLocation where)
{
    if (!chain)
        chain = new CError;
    if (message.length() > 0)
        chain->lines.add(formatMessage(messageText(message), args));
    else if (chain->lines.count() == 0)
        chain->lines.add();
    appendLocation(chain, sourceFileText(where.file_name()), int(where.line()), g_emptyString);
    return chain;
}

CError* passError(CError* chain, CSourceLocation where)
{
    return passError(chain, g_emptyString, where);
}

CError* passError(CError* chain, const CString& context, CSourceLocation where)
{
    if (!chain)
        return nullptr;
    appendLocation(chain, sourceFileText(where.file_name()), int(where.line()), context);
    return chain;
}

void deleteError(CError* chain) noexcept
{
    delete chain;
}

void reportErrors(const CError* chain)
{
    if (!chain)
        return;
    // Fetched once, so all lines of the chain carry the same context even if another thread
    // changes it meanwhile.
    const CString context = getLogContext().toNarrow();
    for (int i = 0; i < chain->lines.count(); ++i)
    {
        const CString& line = chain->lines[i];
        // "%s" needs one byte per character; 32-bit units read as bytes would end at their first
        // zero byte.
        const CString narrow = line.is32() ? line.toNarrow() : line;
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "%s", narrow.c_str());
        if (context.isEmpty())
        {
            logLine(buffer, true);
            continue;
        }
        // Room for the 1023 characters the first buffer can hold, the 4 of " // " and 252 of the
        // context; longer text is cut.
        char withContext[1280];
        std::snprintf(withContext, sizeof withContext, "%s // %s", buffer, context.c_str());
        logLine(withContext, true);
    }
}

void getErrorText(CString& out, const CError* chain)
{
    out.clear();
    if (!chain)
        return;
    for (int i = 0; i < chain->lines.count(); ++i)
    {
        out.append(chain->lines[i]);
        out.appendChar('\n');
    }
}

bool takeErrorText(CError* chain, CString& out, bool allLines)
{
    out.clear();
    if (!chain)
        return false;
    if (allLines)
        getErrorText(out, chain);
    else if (chain->lines.count() > 0)
    {
        out.append(chain->lines[0]);
        out.appendChar('\n');
    }
    // A chain without lines is still deleted and reported as given, with out left empty.
    delete chain;
    return true;
}

void printErrors(const CError* chain)
{
    std::fputc('\n', stdout);
    if (chain)
    {
        for (int i = 0; i < chain->lines.count(); ++i)
        {
            CUTF8Buffer utf8(chain->lines[i]);
            std::fputs(reinterpret_cast<const char*>(utf8.data()), stdout);
            std::fputc('\n', stdout);
        }
    }
    std::fflush(stdout);
}

void reportAndDeleteErrors(CError* chain)
{
    reportErrors(chain);
    deleteError(chain);
}

void showErrorDialog(CError* chain)
{
    // A plug-in has no business opening windows of its own from arbitrary
    // threads; the chain goes to the log, where a console or log file shows it.
    reportAndDeleteErrors(chain);
}

void logLine(const char* line, bool newline)
{
    // The console gets the line without regard to newline, which affects the file alone.
    if (CConsole* console = g_console.load(std::memory_order_acquire))
        console->writeLine(line);
    // Held from the path test to fclose, so lines from different threads don't mix and the path
    // can't be freed while in use.
    CScopedLock<CMutex> guard(logMutex());
    if (!g_logFilePath || g_logFilePath->empty())
        return;
    // Opened afresh for every line so that the file holds what was written since
    // the last reset, whoever else appends to it.
    if (FILE* f = std::fopen(g_logFilePath->c_str(), g_logReset ? "wb" : "ab"))
    {
        // Cleared after a successful open only; if the file can't be opened, the truncation stays
        // due for the next line.
        g_logReset = false;
        std::fputs(line, f);
        if (newline)
            std::fputc('\n', f);
        std::fclose(f);
    }
}

void logLineWithContext(const char* line, const CString& context)
{
    if (context.isEmpty())
    {
        logLine(line, true);
        return;
    }
    // With a context the combined line is cut at 1279 characters; without one the line goes out at
    // full length.
    char withContext[1280];
    const CString narrow = context.toNarrow();
    std::snprintf(withContext, sizeof withContext, "%s // %s", line, narrow.c_str());
    logLine(withContext, true);
}

void resetLog()
{
    if (CConsole* console = g_console.load(std::memory_order_acquire))
        console->clear();
    CScopedLock<CMutex> guard(logMutex());
    g_logReset = true;
}

void setLogConsole(CConsole* console)
{
    // Pairs with the acquire load in logLine, so a thread that sees the pointer also sees the
    // console fully built.
    g_console.store(console, std::memory_order_release);
}

// A null or empty path ends file logging. A change of path leaves g_logReset alone, so once a line
// has been written, a new file is appended to until resetLog asks for truncation.
void setLogFilePath(const char* path)
{
    CScopedLock<CMutex> guard(logMutex());
    if (!path || !*path)
    {
        delete g_logFilePath;
        g_logFilePath = nullptr;
        return;
    }
    if (!g_logFilePath)
        g_logFilePath = new std::string;
    *g_logFilePath = path;
}

void setLogContext(const CString& context)
{
    CScopedLock<CMutex> guard(logMutex());
    if (context.isEmpty())
    {
        delete g_logContext;
        g_logContext = nullptr;
        return;
    }
    if (!g_logContext)
        g_logContext = new CString;
    *g_logContext = context;
}

CString getLogContext()
{
    CScopedLock<CMutex> guard(logMutex());
    // The copy is made while the lock is held, so the caller's text survives a later
    // setLogContext.
    return g_logContext ? *g_logContext : CString();
}

void initLog()
{
    (void)logMutex();
}

void releaseLog()
{
    // These setters lock through logMutex(), which takes g_logMutexGuard itself, so they must come
    // before the guard below; inside it they would wait for a lock this thread holds. They also
    // free the path and context strings while the mutex still exists.
    setLogConsole(nullptr);
    setLogFilePath(nullptr);
    setLogContext(CString());
    CScopedLock<CSpinLock> guard(g_logMutexGuard);
    delete g_logMutex;
    g_logMutex = nullptr;
}

} // namespace zun
