// A temporary settings folder for a test: XDG_CONFIG_HOME points into a fresh
// folder, optionally with the product's app-data stores made there. Open and
// close are explicit so that a fixture keeps its own order against the objects
// that listen to the stores; the destructor closes what is still open.
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Text/CString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zuntest
{

class CConfigFolder
{
public:
    enum class Stores
    {
        kNone,    // the folder only; the test makes its stores itself
        kProduct, // the process's stores under the product's maker and name
    };

    CConfigFolder() = default;
    CConfigFolder(const CConfigFolder&) = delete;
    CConfigFolder& operator=(const CConfigFolder&) = delete;
    ~CConfigFolder() { close(); }

    // XDG_CONFIG_HOME is the fresh folder itself, or with home its sub-folder of
    // that name, which is not made (for tests of who makes it). False (with a
    // test failure) when no folder could be made; the environment is then left
    // alone.
    [[nodiscard]] bool open(Stores stores = Stores::kProduct, const char* home = nullptr)
    {
        std::string pattern = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        pattern += "/zun-config-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data()))
        {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
            return false;
        }
        m_root = buffer.data();
        m_path = home ? m_root + "/" + home : m_root;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadConfig = old != nullptr;
        m_oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
        m_stores = stores == Stores::kProduct;
        if (m_stores)
            zun::createAppDataStores(zun::CString("Brelmont"), zun::CString("Audio Plug-Ins"),
                                     zun::CString("Quorvel"));
        return true;
    }

    // Destroys the stores it made, restores XDG_CONFIG_HOME and removes the folder.
    void close()
    {
        if (m_root.empty())
            return;
        if (m_stores)
            zun::destroyAppDataStores();
        m_stores = false;
        if (m_hadConfig)
            setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
        m_root.clear();
        m_path.clear();
    }

    // The folder XDG_CONFIG_HOME names while open; empty otherwise.
    const std::string& path() const { return m_path; }
    // A path in the fresh folder, beside the settings.
    std::string file(const std::string& name) const { return m_root + "/" + name; }

private:
    std::string m_root;
    std::string m_path;
    std::string m_oldConfig;
    bool m_hadConfig = false;
    bool m_stores = false;
};

} // namespace zuntest
