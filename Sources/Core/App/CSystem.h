// The framework's contact points with the system that are not files or threads:
// the plug-in bundle, the settings folders, folder tests, creation and scans,
// path texts, wildcard patterns and GUID texts. Stateless but for the two bundle
// strings, which start-up writes once before other threads use them. No lock.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"

#include <cstdint>

namespace zun
{

// The plug-in bundle's path (no trailing '/'), and the folder that holds it
// (ending in '/'); both empty until start-up finds the bundle.
extern CString g_bundlePath;
extern CString g_bundleFolder;

class CSystem
{
public:
    // One entry of a folder scan; the map key is the full path.
    struct CFileRecord
    {
        CString name; // without the folder
        bool isFolder = false;
    };

    // \name Bundle and settings folders
    // With a bundle identifier, the bundle becomes the .vst3 folder around the
    // module that holds this code; without one, or outside a bundle, the path stays
    // as it is. The folder is then taken from the path when it is still empty.
    static void initBundlePath(const CString& bundleId);
    // The same for a given module path (the loader's answer, for tests).
    static void initBundlePath(const CString& bundleId, const CString& modulePath);
    // The user's settings folder (true) or the system's (false), ending in '/';
    // empty when the system names none.
    static CString getPreferencesFolder(bool userDomain);
    static CString getUserPreferencesFolder() { return getPreferencesFolder(true); }
    static CString getLocalPreferencesFolder() { return getPreferencesFolder(false); }

    // \name Folders and files (backslashes in paths are taken as '/')
    // True for an empty path.
    static bool folderExists(const CString& path);
    static bool fileExists(const CString& path);
    // Makes the folder and every missing parent; false for an empty path or when a
    // part cannot be made (a file in the way).
    static bool createFolderPath(const CString& path);
    static bool getFileTime(const CString& path, int64_t& seconds);
    // True when either time cannot be read or a is older by at least a second.
    static bool isFileOlder(const CString& a, const CString& b);
    static bool deleteFile(const CString& path);
    static bool deleteFolder(const CString& path);
    static bool renameFile(const CString& from, const CString& to);
    // Ends in '/'; "./" when the working folder cannot be read.
    static CString getCurrentFolder();
    // Relative paths are joined to the working folder; "/./" and "/../" are
    // resolved in the text (a "/../" above the top stays at the top).
    static CString makeAbsolutePath(const CString& path);
    // Single '/' separators, a leading '/' (or '/' after a drive's ':'), blanks
    // before the first separator dropped, and optionally a trailing '/'.
    static void normalizePath(CString& path, bool trailingSlash);
    // The lower-cased text after the last '.' of the whole path; empty without one.
    static CString getFileExtension(const CString& path);

    // Adds the files (and with includeFolders, when recursive, the folders) of a
    // folder to out, keyed by folder + name. Names beginning with '.' are skipped,
    // links are files and never followed, and only file names meet the patterns
    // (matchesPatterns). A folder that cannot be opened is an error; what was found
    // before it stays in out.
    [[nodiscard]] static CError* collectFiles(const CString& folder, bool recursive, bool includeFolders,
                                              CTreeMap<CString, CFileRecord>& out,
                                              const CObjArray<CString>& includes,
                                              const CObjArray<CString>& excludes);
    // The lower-cased name must match no exclude pattern and, when there are
    // include patterns, one of them. Patterns are used as given.
    static bool matchesPatterns(const CString& name, const CObjArray<CString>& includes,
                                const CObjArray<CString>& excludes);

    // \name Texts
    // xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx (either case; the four separator
    // positions are not examined, text after 36 characters is ignored) into 16
    // bytes in text order. False for a shorter text or a bad digit; out is cleared
    // first and keeps the bytes read before the bad digit.
    static bool parseGUID(const CString& text, uint8_t out[16]);

    // \name Errors
    // Prints a chain whose first line is not empty to standard output; frees it.
    static void printAndReleaseErrors(CError* chain);
    // The chain's lines, each followed by "\n"; frees the chain.
    static CString errorTextAndRelease(CError* chain);
};

// Whole-text match from position on, by exact character code and across widths:
// '*' takes any run of characters (runs of '*' act as one), '?' any one character.
// The empty pattern matches only the empty remainder.
bool matchesWildcard(const CString& text, const CString& pattern, int position = 0) noexcept;

// A 32-bit string of the characters up to the terminator; null gives an empty one.
CString wideString(const wchar_t* text) noexcept;

} // namespace zun
