// "ui:ui-param": what a control reads and changes. It is the child of its owner
// (a CUIParamUpdateHandler) and binds either to an audio parameter through a
// CParamBridge, at an item offset ("element") in its current group, or to a
// text value (a shared attribute, or its own "shared-attribute-value" when
// "is-simple-attr" is set). Item indexes that callers pass are relative to the
// offset; a negative group means the current one.
//
// Edits are bracketed by beginChange/endChange: the first value set inside the
// outermost bracket opens one undo entry, the outermost endChange submits it.
// Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CByteBuffer;
class CParamBridge;
class CParamGroupSelector;
class CSharedAttribute;

class CUIParam : public CObject
{
public:
    static constexpr uint32_t kNoUndo = 0xFFFFFFFFu;

    CUIParam() noexcept = default;
    ~CUIParam() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    [[nodiscard]] virtual CError* onGroupChange(CAttrMap& args);
    [[nodiscard]] virtual CError* onParamChange(CAttrMap& args);

    // \name Reading
    // Re-evaluates the active flag and tells the owner when it changed.
    bool isActive();
    CUIParamValue getValue(int index, int group);
    CUIParamValue getNormValue(int index, int group);
    CString getValueText(int index, int decimals, int group, int component);
    double getDefaultValue(int index, int component);
    double getNormDefaultValue(int index, int component);
    CString getDefaultValueText(int index, int component, int decimals);
    // Null when inactive, without bridge, or beyond the current group's items.
    const CByteBuffer* getValueData(int index, int component);
    int getItemCount(int group);
    int getComponentCount();
    double getMinValue(int component);
    double getMaxValue(int component);
    double normToDisplay(int component, double value);
    double displayToNorm(int component, double value);

    // \name Changing (plain-mode write errors go to the log)
    void setValue(int index, int group, const CUIParamValue& value);
    void setNormValue(int index, int group, const CUIParamValue& value);
    void setNormValues(int index, int count, const CUIParamValue* values, bool replace, int group);
    void setValueText(int index, const CString& text, int component);
    // Takes the block over.
    void setValueData(int index, int component, CByteBuffer& data);
    void resetToDefault(int index, bool createUndo, bool useFirstElement, int group, uint32_t undoId);
    void copyGroupTo(int group);
    void copyGroupFrom(int group);

    // \name Change brackets and collecting
    // parentUndoId kNoUndo for none; groups may be null.
    void beginChange(bool merge, uint32_t parentUndoId, const CArray<int32_t>* groups, bool noUndo);
    // keepOpen leaves the bridge's entry to a change group that commits it.
    void endChange(bool keepOpen);
    void collectChangedItems();
    [[nodiscard]] CError* flushChangedItems();

    // \name Plain-mode writes
    [[nodiscard]] CError* setSimpleValue(double value);
    [[nodiscard]] CError* setSimpleAttrText(const CString& text, bool immediate);

    // \name State
    CParamBridge* bridge() const noexcept { return m_bridge; }
    CParamGroupSelector* groupSelector() const noexcept { return m_groupSelector; }
    int32_t elementOffset() const noexcept { return m_elementOffset; }
    int32_t currentGroup() const noexcept { return m_currentGroup; }
    bool isPlain() const noexcept { return m_simple || m_sharedAttribute; }
    int32_t changeNesting() const noexcept { return m_changeNesting; }
    bool isCollecting() const noexcept { return m_collecting; }
    const CString& valueText() const noexcept { return m_valueText; }
    CUIParamUpdateHandler* owner() const noexcept { return m_owner; }

private:
    void applyPendingChange();
    // The start of a value change: the pending change applied, then true when
    // the bridge is to take the value; an inactive parameter takes nothing and
    // a plain one takes component 0 here.
    bool passesToBridge(const CUIParamValue& value);
    void clearPending() noexcept;
    CError* tellOwnerActivity(bool active);
    // All items changed: recorded while collecting, else reported.
    CError* allItemsChanged();
    void addChanged(int32_t first, int32_t count);
    double plainNumber() const noexcept;
    void logError(CError* e) const;
    void copyGroup(int source, int target);

    CParamBridge* m_bridge = nullptr;
    int32_t m_elementOffset = 0;
    int32_t m_currentGroup = 0;
    CParamGroupSelector* m_groupSelector = nullptr;
    CTreeMap<int32_t, bool> m_changedItems;
    bool m_active = false;
    bool m_undoOpened = false;
    bool m_collecting = false;
    bool m_simple = false;
    bool m_anyGroup = false;
    bool m_changePending = false;
    bool m_merge = false;
    bool m_noUndo = false;
    uint32_t m_parentUndoId = kNoUndo;
    CArray<int32_t> m_groupList;
    CUIParamUpdateHandler* m_owner = nullptr;
    CSharedAttribute* m_sharedAttribute = nullptr;
    CString m_valueText;
    double m_simpleMin = 0.0;
    double m_simpleMax = 1.0;
    int32_t m_changeNesting = 0;
};

} // namespace zun
