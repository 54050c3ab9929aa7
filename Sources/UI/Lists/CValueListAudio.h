// "ui:value-list": a value list whose items are generated from the audio side:
// channel and group counts of the interface client, the current group of a
// group selector, and values and texts of parameters reached through child UI
// parameters that the list creates from its "ui-param-tag" template. "mode"
// picks what it lists; "audio-routing-labels" turns the channel routing into
// labels (CValueListAudioRouting.cpp). Items are rebuilt on the client's count
// events, group changes and parameter changes; "values-changed" goes out only
// when the texts changed. While a required parameter is missing or inactive the
// list is empty. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CValueList.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CParamGroupSelector;
class CUIParam;

class CValueListAudio : public CValueList, public CUIParamUpdateHandler
{
public:
    enum Mode : int32_t
    {
        kManual = 0,
        kGroups = 1,
        kCurrentGroup = 2,
        kChannels = 3,
        kInputs = 4,
        kMinMax = 5,
        kOutputs = 6,
        kRoutingLabels = 7,
        kEnumValue = 8,
        kParamValues = 9,
    };
    // Slot kinds, chosen by the UI parameter's object name.
    enum Kind : int32_t
    {
        kKindGrouping = 0,
        kKindGroupNames = 1,
        kKindInChannelNames = 2,
        kKindInRouting = 3,
        kKindMsPairs = 6,
        kKindSidechain = 7,
        kKindChannelMute = 8,
        kKindValue = 9,
        kKindGroupColor = 10,
    };
    enum RoutingLabelMode : int32_t
    {
        kFull = 0,
        kActiveChannels = 1,
        kActiveChannelNames = 2,
        kActiveInChannelLabels = 3,
        kActiveGroups = 4,
        kActiveGroupsWithChannels = 5,
        kActiveGroupPerChannel = 6,
    };

    static void initHandlerTable(CClassDesc& desc);

    // Mode, links and the child UI parameters of the mode.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* fillValues(CObjArray<CString>& items) override;

    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;
    [[nodiscard]] virtual CError* onGroupChange(CAttrMap& args);

    void bindGroupSelector();
    [[nodiscard]] CError* updateActivity(CUIParam* param, bool active);

    // True for a printf format with exactly one floating conversion (flags,
    // width and precision allowed) and any number of "%%".
    static bool isValidNumberFormat(const CString& format) noexcept;
    // The one character of code 49 + index: "1" for 0, ":" for 9.
    static CString channelCharacter(int32_t index);
    // The number people read for a channel: "1" for 0, "10" for 9.
    static CString channelNumber(int32_t index);

    int32_t mode() const noexcept { return m_mode; }
    int32_t currentGroup() const noexcept { return m_currentGroup; }
    bool isListActive() const noexcept { return m_listActive; }

private:
    struct CSlot
    {
        bool active = false;
        CUIParam* param = nullptr;
    };

    CError* createParam(const char* name, const CString& bridge, bool withGroupSelector);
    CUIParam* kindParam(int32_t kind) const noexcept;
    // Present and active: the optional kinds count only then.
    CUIParam* usedParam(int32_t kind) const noexcept;
    CString slotText(int32_t kind, int32_t item, int32_t format) const;
    double slotValue(int32_t kind, int32_t item) const;
    void fillEnumValues(CObjArray<CString>& items);
    void fillMinMax(CObjArray<CString>& items);
    CError* fillRoutingLabels(CObjArray<CString>& items);

    CTreeMap<int32_t, CSlot> m_slots;
    int32_t m_currentGroup = -1;
    CString m_format;
    int32_t m_formatId = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_listActive = true;
    bool m_hideReserve = false;
    // "routing-label-show-all-groups"; a change rebuilds.
    bool m_showAllGroups = false;
    int32_t m_mode = kManual;
    CArray<int32_t> m_requiredKinds;
    int32_t m_routingLabelMode = kFull;
    // "value-count"; a change rebuilds.
    int32_t m_valueCount = 0;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
};

} // namespace zun
