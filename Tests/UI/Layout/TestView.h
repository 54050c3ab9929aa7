// The least a test needs of a view: it owns an area, records what the layout tells
// it, and can measure itself or fail on demand. Children must be destroyed before
// their parent, as the object tree does.
#pragma once

#include "Core/Text/CError.h"
#include "UI/Layout/CViewArea.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

class CTestView : public zun::CViewAreaUpdateHandler
{
public:
    explicit CTestView(CTestView* parent = nullptr, bool scrollable = false, const char* viewName = "view")
    {
        name = viewName;
        area = std::make_unique<zun::CViewArea>(this, parent ? parent->area.get() : nullptr, scrollable);
    }
    ~CTestView() override { area.reset(); }

    zun::CError* handleViewAreaUpdate(const zun::CAreaRect& total, const zun::CAreaRect& clip) override
    {
        ++updates;
        lastTotal = total;
        lastClip = clip;
        if (onUpdate)
            return onUpdate();
        return zun::CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip);
    }
    zun::CError* updateCompactSize() override
    {
        ++measures;
        if (onMeasure)
            return onMeasure();
        return nullptr;
    }

    std::unique_ptr<zun::CViewArea> area;
    int updates = 0;
    int measures = 0;
    zun::CAreaRect lastTotal;
    zun::CAreaRect lastClip;
    std::function<zun::CError*()> onUpdate;
    std::function<zun::CError*()> onMeasure;
};

// Log lines seen while it is alive.
class CLogCapture : public zun::CConsole
{
public:
    CLogCapture() { zun::setLogConsole(this); }
    ~CLogCapture() override { zun::setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

} // namespace zuntest
