// Where the plug-in and the user's settings live on this system. Paths are UTF-8
// with '/' separators.
#pragma once

#include <string>
#include <string_view>

namespace zun::platform
{

// The file of the loaded module (shared object or executable) that holds this
// code, made absolute against the working folder when the loader gave a relative
// name; empty when the loader cannot tell.
std::string ownModulePath();

// The plug-in bundle of a module: the nearest of the path itself and its folders
// whose name ends in ".vst3" (for .../Q.vst3/Contents/x86_64-linux/Q.so that is
// .../Q.vst3), without a trailing '/'; empty when there is none.
std::string bundlePathFromModulePath(std::string_view modulePath);

// The user's settings folder, ending in '/': $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config, else the password database's home folder
// followed by .config; empty when none is known. The two values are passed in
// (null when unset) so the rule can be tried without touching the environment.
std::string userConfigFolder(const char* xdgConfigHome, const char* home);
// The same from the process's environment.
std::string userConfigFolder();

// The system-wide settings folder, ending in '/': the first absolute entry of
// $XDG_CONFIG_DIRS, else /etc/xdg/.
std::string systemConfigFolder(const char* xdgConfigDirs);
std::string systemConfigFolder();

// The working folder, ending in '/'; "./" when it cannot be read.
std::string currentFolder();

} // namespace zun::platform
