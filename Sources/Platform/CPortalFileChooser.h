// The desktop portal's file chooser (org.freedesktop.portal.FileChooser) on the
// session bus. libdbus-1 is loaded at the first use, so the plug-in loads without
// it, and each request talks over a private connection of its own, never the
// host's shared one; the connection's descriptor is watched on the run loop. The
// request object's path is fixed in advance by "handle_token" and its Response is
// matched before the call goes out, so no answer can be missed. A request the
// portal cannot serve (no bus, no portal, an error reply) goes to the command
// chooser instead. Only local file URIs are taken. The loop's thread.
#pragma once

#include "Platform/CFileChooser.h"

#include <memory>
#include <string>

namespace zun::platform
{

class CCommandFileChooser;

// The local path of a "file://" URI with an empty or "localhost" authority,
// percent-decoded; false for any other URI, a bad escape or an escaped 0.
bool localPathOfFileUri(const std::string& uri, std::string& path);

class CPortalFileChooser final : public CFileChooser
{
public:
    // fallbackSearchPath goes to the command chooser (empty: $PATH).
    CPortalFileChooser(CRunLoop& loop, CParentResolver resolver, std::string fallbackSearchPath = {});
    ~CPortalFileChooser() override;
    CPortalFileChooser(const CPortalFileChooser&) = delete;
    CPortalFileChooser& operator=(const CPortalFileChooser&) = delete;

    bool start(const CFileChooserRequest& request, CFileChooserDone done) override;
    // Asks the portal to close its dialog (Request.Close), then drops the connection.
    void cancel() override;
    bool isRunning() const override;

    // Whether libdbus-1 could be loaded in this process.
    static bool libraryAvailable();
    // Whether the current request went to the command chooser.
    bool fellBack() const noexcept { return m_fallback != nullptr && m_fellBack; }

private:
    struct Session;

    void fallBack();
    void finish(CFileChooserAnswer answer);

    CRunLoop& m_loop;
    CParentResolver m_resolver;
    std::string m_searchPath;
    CFileChooserRequest m_request;
    CFileChooserDone m_done;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<CCommandFileChooser> m_fallback;
    bool m_fellBack = false;
};

} // namespace zun::platform
