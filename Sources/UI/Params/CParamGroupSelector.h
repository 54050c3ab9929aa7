// "ui:param-group-selector": the channel group a part of the editor shows and
// edits. The index lives in a child UI parameter ".ui-param-group" (an audio
// parameter or a shared attribute) or in the selector itself, and is held inside
// the groups that the value list "active-groups-list" names (items ending in
// ";" and the 1-based group number). UI parameters whose "group-selector" names
// it follow its "group-change". Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CValueList;

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler
{
public:
    CParamGroupSelector() noexcept = default;
    ~CParamGroupSelector() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    [[nodiscard]] virtual CError* onUpdateGroupCount();
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;

    int32_t getGroupIndex();
    [[nodiscard]] CError* setGroupIndex(int32_t index);
    // Announces "group-change" when the index differs from the last announced one.
    [[nodiscard]] CError* updateGroupIndex();
    // The integer after the last ';' minus 1; 0 without ';'; -1 when not a number.
    static int32_t parseGroupIndex(const CString& text) noexcept;
    static CString parseGroupName(const CString& text);
    void collectGroupIndices(CArray<int32_t>& out);

    int32_t lastSentIndex() const noexcept { return m_lastSentIndex; }

private:
    CUIParam* groupParam() const noexcept;

    CTarget<CValueList*> m_list;
    CTarget<CAudioInterfaceClient*> m_client;
    int32_t m_lastSentIndex = -1;
    int32_t m_storedIndex = -1;
    int32_t m_groupSlot = -1;
};

} // namespace zun
