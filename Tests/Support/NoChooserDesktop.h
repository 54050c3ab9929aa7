// A desktop with no file chooser at all, for a test's span: no session bus (so
// no portal), a search path of one empty folder (so neither zenity nor
// kdialog), and XDG_RUNTIME_DIR in a fresh folder. The environment is restored
// and the folder removed when it ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace zuntest
{

// An environment variable set (or, with value null, removed) for an object's span.
class CEnvSetting
{
public:
    CEnvSetting(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~CEnvSetting()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    CEnvSetting(const CEnvSetting&) = delete;
    CEnvSetting& operator=(const CEnvSetting&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class CNoChooserDesktop
{
public:
    // ready() says whether the folder was made; the environment is changed only then.
    CNoChooserDesktop()
    {
        std::string pattern = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        pattern += "/zun-no-chooser-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        std::error_code error;
        if (!std::filesystem::create_directories(m_folder + "/bin", error) ||
            !std::filesystem::create_directories(m_folder + "/run", error))
            return;
        m_path.emplace("PATH", (m_folder + "/bin").c_str());
        m_bus.emplace("DBUS_SESSION_BUS_ADDRESS", nullptr);
        m_runtime.emplace("XDG_RUNTIME_DIR", (m_folder + "/run").c_str());
    }
    ~CNoChooserDesktop()
    {
        m_runtime.reset();
        m_bus.reset();
        m_path.reset();
        if (!m_folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    CNoChooserDesktop(const CNoChooserDesktop&) = delete;
    CNoChooserDesktop& operator=(const CNoChooserDesktop&) = delete;

    bool ready() const { return m_path.has_value(); }
    // The fresh folder, a place for the test's own files too.
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    std::optional<CEnvSetting> m_path, m_bus, m_runtime;
};

} // namespace zuntest
