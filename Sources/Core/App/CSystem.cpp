/*
 * Gives CString callers the platform's path and file functions, along with folder scans, wildcard
 * matching and some text conversions. Paths go out through systemPath and platform texts come back
 * through fromUtf8, so callers may use either separator. The bundle path and folder are
 * process-wide and are set without a lock. A folder scan calls itself for subfolders and filters
 * file names through matchesPatterns, which relies on matchesWildcard.
 */
#include "Core/App/CSystem.h"
#include "Core/Text/AsciiChars.h"

#include "Platform/CPlatformFiles.h"
#include "Platform/CPlatformPaths.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zun
{

// The path is replaced whenever a bundle is found; the folder keeps its first non-empty value and
// ends in '/'.
CString g_bundlePath;
CString g_bundleFolder;

namespace
{

CString fromUtf8(const std::string& text)
{
    CString out;
    // The length is passed as an int, so longer text is cut at the largest int.
    out.assignUtf8(text.data(), int(std::min<size_t>(text.size(), 0x7FFFFFFF)));
    return out;
}

bool isSeparator(uint32_t c)
{
    return c == '/' || c == '\\';
}

// The path as the system takes it: '/' separators, UTF-8, NUL-terminated.
CUTF8Buffer systemPath(const CString& path)
{
    return CUTF8Buffer(path.replaceChar('\\', '/'));
}

// Searches backwards from the index below "before", which is itself excluded: for '/' in "/a/b"
// with before 2 the result is 0. Gives -1 when there is none.
int lastIndexOf(const CString& text, uint32_t c, int before)
{
    for (int i = std::min(before, text.length()) - 1; i >= 0; --i)
    {
        if (text.charAt(i) == c)
            return i;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Bundle and settings folders

void CSystem::initBundlePath(const CString& bundleId)
{
    // The module path is only asked for when it matters.
    initBundlePath(bundleId, bundleId.isEmpty() ? g_emptyString : fromUtf8(platform::ownModulePath()));
}

void CSystem::initBundlePath(const CString& bundleId, const CString& modulePath)
{
    if (!bundleId.isEmpty())
    {
        CUTF8Buffer module(modulePath);
        const std::string bundle = platform::bundlePathFromModulePath(module.c_str());
        // With no bundle found, the earlier path stays and the folder below is derived from that.
        if (!bundle.empty())
            g_bundlePath = fromUtf8(bundle);
    }
    if (!g_bundleFolder.isEmpty())
        return;
    const int slash = lastIndexOf(g_bundlePath, '/', g_bundlePath.length());
    // The last piece is cut off and the slash kept: "/a/B.bundle" gives "/a/".
    if (slash >= 0)
        g_bundleFolder = g_bundlePath.mid(0, slash + 1);
}

CString CSystem::getPreferencesFolder(bool userDomain)
{
    return fromUtf8(userDomain ? platform::userConfigFolder() : platform::systemConfigFolder());
}

// ---------------------------------------------------------------------------
// Folders and files

bool CSystem::folderExists(const CString& path)
{
    // An empty path counts as existing, without asking the system.
    return path.isEmpty() || platform::folderExists(systemPath(path).c_str());
}

bool CSystem::fileExists(const CString& path)
{
    return path.isEmpty() || platform::fileExists(systemPath(path).c_str());
}

// Grows the path piece by piece and makes what is missing: "/a/b" tests "/a", then "/a/b". Folders
// made before a failure stay. Unlike in folderExists, an empty path is a failure here.
bool CSystem::createFolderPath(const CString& path)
{
    if (path.isEmpty())
        return false;
    CString built;
    const int n = path.length();
    int pos = 0;
    while (pos < n)
    {
        int sep = pos;
        while (sep < n && !isSeparator(path.charAt(sep)))
            ++sep;
        if (sep == pos)
        {
            // A separator with no name before it, leading or repeated, is copied as '/', so an
            // absolute path stays absolute.
            built.appendChar('/');
            ++pos;
            continue;
        }
        built.appendMid(path, pos, sep - pos);
        // A drive name ("C:") gets its '/' before it is tested, and no second one.
        const bool drive = built.charAt(built.length() - 1) == ':';
        if (drive)
            built.appendChar('/');
        if (!folderExists(built))
        {
            const CUTF8Buffer utf8 = systemPath(built);
            // Another process may make the same folder at the same moment.
            if (!platform::makeFolder(utf8.c_str()) && !platform::folderExists(utf8.c_str()))
                return false;
        }
        if (!drive)
            built.appendChar('/');
        pos = sep + 1;
    }
    return true;
}

bool CSystem::getFileTime(const CString& path, int64_t& seconds)
{
    return platform::modificationTime(systemPath(path).c_str(), seconds);
}

bool CSystem::isFileOlder(const CString& a, const CString& b)
{
    int64_t ta = 0;
    int64_t tb = 0;
    // When either time cannot be read, the answer is true, so a missing file counts as out of
    // date. Equal times give false.
    if (!getFileTime(a, ta) || !getFileTime(b, tb))
        return true;
    return ta < tb;
}

bool CSystem::deleteFile(const CString& path)
{
    return platform::removePath(systemPath(path).c_str());
}

bool CSystem::deleteFolder(const CString& path)
{
    return platform::removePath(systemPath(path).c_str());
}

bool CSystem::renameFile(const CString& from, const CString& to)
{
    return platform::renamePath(systemPath(from).c_str(), systemPath(to).c_str());
}

CString CSystem::getCurrentFolder()
{
    return fromUtf8(platform::currentFolder());
}

CString CSystem::makeAbsolutePath(const CString& path)
{
    if (path.isEmpty())
        return CString();
    CString text = isSeparator(path.charAt(0)) ? path : getCurrentFolder() + path;
    text = text.replaceChar('\\', '/');
    const CString here("/./");
    const CString up("/../");
    const CString slash("/");
    // Searching again from the start catches overlapping matches: "/././a" becomes "/./a", then
    // "/a".
    for (int at = text.find(here); at >= 0; at = text.find(here))
        text.replace(at, 3, slash);
    // Each step shortens the text, so this ends also when "/../" climbs past the top.
    for (int at = text.find(up); at >= 0; at = text.find(up))
    {
        // Drops the piece before the match: in "/a/b/../c" the match is at 4 and the parent slash
        // at 2, so "/a/" and "c" join to "/a/c". With no parent, "/../x" becomes "/x".
        const int parent = lastIndexOf(text, '/', at);
        if (parent < 0)
        {
            text.replace(at, 4, slash);
            continue;
        }
        CString joined = text.mid(0, parent + 1);
        joined.appendMid(text, at + 4);
        text = joined;
    }
    return text;
}

// Rebuilds the path with single '/' separators and a root in front. "C:x" becomes "C:/x", "a\b"
// becomes "/a/b", and an empty path becomes "/".
void CSystem::normalizePath(CString& path, bool trailingSlash)
{
    CString out;
    bool separatorWritten = false;
    bool lastWasSeparator = false;
    int colon = -1;
    for (int i = 0; i < path.length(); ++i)
    {
        const uint32_t c = path.charAt(i);
        // Spaces are kept only after the first separator: " a/b c" ends as "/a/b c".
        if (c == ' ' && !separatorWritten)
            continue;
        if (isSeparator(c))
        {
            if (!lastWasSeparator)
                out.appendChar('/');
            lastWasSeparator = true;
            separatorWritten = true;
            continue;
        }
        lastWasSeparator = false;
        out.appendMid(path, i, 1);
        // The position is counted in the output, where the '/' may have to be inserted; the last
        // colon wins.
        if (c == ':')
            colon = out.length() - 1;
    }
    if (out.isEmpty())
        out = "/";
    if (colon >= 0)
    {
        if (colon == out.length() - 1)
            out.appendChar('/');
        else if (out.charAt(colon + 1) != '/')
            out.replace(colon + 1, 0, CString("/"));
    }
    else if (out.charAt(0) != '/')
        out = "/" + out;
    if (trailingSlash && out.charAt(out.length() - 1) != '/')
        out.appendChar('/');
    path = out;
}

CString CSystem::getFileExtension(const CString& path)
{
    const int dot = lastIndexOf(path, '.', path.length());
    if (dot < 0)
        return CString();
    // The dot is left out and the case folded: "Take.WAV" gives "wav".
    return path.mid(dot + 1).toLower();
}

// Adds to the map without clearing it, keyed by folder plus name. An error in a subfolder ends the
// whole scan, and records made until then stay.
CError* CSystem::collectFiles(const CString& folder, bool recursive, bool includeFolders,
                              CTreeMap<CString, CFileRecord>& out, const CObjArray<CString>& includes,
                              const CObjArray<CString>& excludes)
{
    CString dir = folder;
    if (dir.isEmpty())
        dir = "./";
    else if (!isSeparator(dir.charAt(dir.length() - 1)))
        dir.appendChar('/');

    platform::CFolderScan scan;
    if (!scan.open(systemPath(dir).c_str()))
        return raiseError("@zunstr_CSystem_collectFiles_FolderError Folder '%1' cannot be opened", {dir});

    platform::CFolderEntry entry;
    while (scan.next(entry))
    {
        const CString name = fromUtf8(entry.name);
        // Besides hidden names this skips "." and "..", which would send the recursion round in
        // circles.
        if (name.isEmpty() || name.charAt(0) == '.')
            continue;
        // Type codes by bit, as the classic codes are laid out: 8 covers files,
        // links and sockets, 4 folders and block devices.
        if (entry.type & 8)
        {
            if (matchesPatterns(name, includes, excludes))
                out[dir + name].name = name;
        }
        else if ((entry.type & 4) && recursive)
        {
            const CString path = dir + name;
            // The patterns apply to files; folders are recorded and entered whatever their names.
            if (includeFolders)
            {
                CFileRecord& record = out[path];
                record.name = name;
                record.isFolder = true;
            }
            if (CError* e = collectFiles(path + "/", true, includeFolders, out, includes, excludes))
                return passError(e);
        }
    }
    return nullptr;
}

bool CSystem::matchesPatterns(const CString& name, const CObjArray<CString>& includes,
                              const CObjArray<CString>& excludes)
{
    // Only the name is lowered, so patterns must be written in lower case: "*.WAV" matches
    // nothing.
    const CString lower = name.toLower();
    // Excludes are tested first and win over includes. With no includes, the remaining names pass.
    for (int i = 0; i < excludes.count(); ++i)
    {
        if (matchesWildcard(lower, excludes[i]))
            return false;
    }
    if (includes.count() == 0)
        return true;
    for (int i = 0; i < includes.count(); ++i)
    {
        if (matchesWildcard(lower, includes[i]))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Texts and errors

bool CSystem::parseGUID(const CString& text, uint8_t out[16])
{
    // Cleared first because the digits are merged in by OR. Text that is too short leaves zeros,
    // while a bad digit leaves the bytes read before it.
    std::memset(out, 0, 16);
    if (text.length() < 36)
        return false;
    int digit = 0;
    for (int i = 0; i < 36; ++i)
    {
        // These four positions are skipped whatever they hold. The other 32 are the digits, and
        // text after the 36th character is ignored.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        const int v = ascii::hexDigit(text.charAt(i));
        if (v < 0)
            return false;
        // The first digit of a pair is the high half: "3F" gives 0x30, then 0x30 | 0x0F = 0x3F.
        out[digit / 2] = uint8_t(out[digit / 2] | ((digit & 1) ? v : v << 4));
        ++digit;
    }
    return true;
}

void CSystem::printAndReleaseErrors(CError* chain)
{
    // A chain whose first line is empty is not printed, but it is deleted all the same.
    if (chain && chain->lines.count() > 0 && !chain->lines[0].isEmpty())
        printErrors(chain);
    deleteError(chain);
}

CString CSystem::errorTextAndRelease(CError* chain)
{
    CString text;
    // The text must be taken before the chain is deleted.
    getErrorText(text, chain);
    deleteError(chain);
    return text;
}

// The pattern must cover the text from position to its end: '*' stands for a run of characters,
// also an empty one, and '?' for exactly one. Case counts.
bool matchesWildcard(const CString& text, const CString& pattern, int position) noexcept
{
    // Backtracking to the last '*' only: the same answers as trying every split,
    // in time bounded by the product of the lengths.
    const int tn = text.length();
    const int pn = pattern.length();
    int t = std::clamp(position, 0, tn);
    int p = 0;
    int starP = -1;
    int starT = -1;
    while (t < tn)
    {
        // Tested before the plain comparison, so a '*' in the pattern is a wildcard even where the
        // text holds a '*'.
        if (p < pn && pattern.charAt(p) == '*')
        {
            while (p < pn && pattern.charAt(p) == '*')
                ++p;
            if (p == pn)
                return true;
            starP = p;
            starT = t;
            continue;
        }
        if (p < pn && (pattern.charAt(p) == '?' || pattern.charAt(p) == text.charAt(t)))
        {
            ++p;
            ++t;
            continue;
        }
        if (starP < 0)
            return false;
        // On a mismatch the last '*' takes one more character and the rest is tried again. With
        // "aab" and "*ab", the try at 0 fails at the second 'a', and the try at 1 matches.
        p = starP;
        t = ++starT;
    }
    // The text is used up, so only stars, which can match nothing, may remain.
    while (p < pn && pattern.charAt(p) == '*')
        ++p;
    return p == pn;
}

CString wideString(const wchar_t* text) noexcept
{
    CString out;
    // Made wide before it gets its length, because the units are written through data32. Null
    // input returns this empty wide string.
    out.makeWide(0);
    if (!text)
        return out;
    int n = 0;
    while (text[n] != 0)
        ++n;
    out.setLength(n, false);
    uint32_t* units = out.data32();
    for (int i = 0; i < n; ++i)
        units[i] = uint32_t(text[i]);
    return out;
}

} // namespace zun
