/*
 * Sets up an owner of level-meter listeners from the attributes of its object and supplies the
 * do-nothing defaults of the reporting operations. initOwner checks both combo modes first, then
 * looks up the channel lists if routing is on, and last hands the lists and an index to each
 * listener child.
 */
#include "UI/Controls/Analysis/CLevelMeterListenerOwner.h"

#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Params/CValueList.h"

namespace zun
{

int32_t CLevelMeterListenerOwner::parseComboMode(const CString& text) noexcept
{
    // The order must match ComboMode, because the index found is returned as the code: "avg" is at
    // 3, which is kComboAvg.
    static const char* const kNames[] = {"sum", "max", "min", "avg", "rms"};
    for (int32_t i = 0; i < 5; ++i)
        if (text == kNames[i])
            return i;
    return -1;
}

CError* CLevelMeterListenerOwner::initOwner(CObject* object)
{
    layoutChanged = true;
    const int32_t mode = parseComboMode(object->getAttrString("combo-mode"));
    if (mode < 0)
        return raiseError("@zunstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
    const int32_t modePeak = parseComboMode(object->getAttrString("combo-mode-peak"));
    if (modePeak < 0)
        return raiseError("@zunstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.");
    // Stored after both texts have parsed, so a failure leaves the earlier modes in place.
    comboMode = mode;
    comboModePeak = modePeak;

    CValueList* channelList = nullptr;
    CValueList* labelList = nullptr;
    // Without routing both lists stay null, and the listeners are attached with null.
    if (object->getAttrBool("use-channel-routing"))
    {
        if (CError* e = object->findObjectByAttr(channelList, CString("audio-channels-list"), false))
            return passError(e);
        if (CError* e = object->findObjectByAttr(labelList, CString("audio-in-channel-labels"), false))
            return passError(e);
    }
    // Rebuilt from empty, so a second run does not enter a listener twice.
    listeners.clear();
    for (int i = 0; i < object->childCount(); ++i)
        if (auto* listener = dynamic_cast<CLevelMeterListener*>(object->child(i)))
        {
            // Added before it is attached, so that count() - 1 is the listener's own position.
            listeners.add(listener);
            listener->attachToOwner(listeners.count() - 1, channelList, labelList);
        }
    return nullptr;
}

CError* CLevelMeterListenerOwner::updateSummary()
{
    return nullptr;
}

void CLevelMeterListenerOwner::onBandUpdate(int32_t, int32_t, double) {}

void CLevelMeterListenerOwner::onChannelUpdate(int32_t, int32_t, double) {}

void CLevelMeterListenerOwner::onRawData(int32_t, int32_t, double, double, double) {}

void CLevelMeterListenerOwner::onChannelCountChange(int32_t) {}

void CLevelMeterListenerOwner::updateThresholds() {}

} // namespace zun
