#include "Core/Threads/CTimerQueued.h"

#include "Core/Objects/CAttrFields.h"

#include "Platform/CPlatformContext.h"
#include "Platform/CRunLoop.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// The source file as error locations spell it, from the tree's root.
CString sourceFile()
{
    const char* file = __FILE__;
    const char* at = std::strstr(file, "/Sources/");
    return CString(at ? at + 1 : file);
}

} // namespace

CTimerQueued::~CTimerQueued()
{
    stopTimer();
}

void CTimerQueued::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    // A rate in Hz held to 0.001..1000 (a value that is no number counts as 0,
    // so the interval becomes 1000 s).
    addFieldAttr<&CTimerQueued::setInterval, [](CAttrValue& v)
                 {
                     const double rate = v.getDouble();
                     return rate >= 0.001 ? 1.0 / std::fmin(rate, 1000.0) : 1000.0;
                 }>(desc, "fps");
    // Seconds, at least 0.001 (NaN too); no upper limit.
    addFieldAttr<&CTimerQueued::setInterval, [](CAttrValue& v)
                 {
                     const double seconds = v.getDouble();
                     return seconds >= 0.001 ? seconds : 0.001;
                 }>(desc, "interval");
    // Accepted and ignored: documents still give it.
    addHookAttr<[](CTimerQueued&) {
    }>(desc, "is-high-precision");
}

CObject* CTimerQueued::create()
{
    return new CTimerQueued;
}

void CTimerQueued::uninit()
{
    stopTimer();
    CObject::uninit();
}

CError* CTimerQueued::setInterval(double interval)
{
    if (std::fabs(interval - m_interval) <= (std::fabs(m_interval) + std::fabs(interval)) * DBL_EPSILON)
        return nullptr;
    m_interval = interval;
    return initTimer();
}

CError* CTimerQueued::initTimer()
{
    stopTimer();
    if (!(m_interval > 0.0))
        return nullptr;
    m_procedure = &CTimerQueued::onTimer;
    // The editor's own loop when the tree has a platform context, so that a timer
    // never outlives the loop it is installed on.
    platform::CRunLoop* loop = platform::mainRunLoop();
    if (const CObject* top = root() ? root() : this)
        if (auto* context =
                static_cast<platform::CPlatformContext*>(top->getAttrPtr(platform::kPlatformContextAttr)))
            loop = &context->runLoop();
    const int status =
        loop ? loop->installTimer(m_interval, m_procedure, this, m_timer) : platform::kRunLoopMissing;
    if (status != platform::kRunLoopOk)
        return makeError(nullptr, sourceFile(), __LINE__, getFullName(),
                         CString("@zunstr_CTimerQueued_initTimer_createTimer Timer creation error %1."),
                         CString(int(int16_t(status))), g_emptyString, g_emptyString, g_emptyString,
                         g_emptyString);
    m_loop = loop;
    m_installed = true;
    return nullptr;
}

void CTimerQueued::stopTimer()
{
    if (!m_installed)
        return;
    m_loop->removeTimer(m_timer);
    m_installed = false;
    m_loop = nullptr;
    m_timer = 0;
}

void CTimerQueued::onTimer(uint64_t, void* user)
{
    auto* timer = static_cast<CTimerQueued*>(user);
    if (CError* e = timer->sendEvent(CString("tick"), true))
    {
        reportAndDeleteErrors(e);
    }
}

} // namespace zun
