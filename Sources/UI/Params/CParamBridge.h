// "ui:param-bridge": the editor's copy of one audio parameter. It listens to the
// parameter by name through the interface client named by "interface-client",
// keeps the information and values the audio side sends, answers every read from
// that copy, converts through the parameter's converters, sends changes and
// resets with the undo id of the edit in progress, and announces every change of
// its copy with "param-change". A change it sends is applied to its copy at once,
// so controls hear it before the audio side answers.
//
// Groups: a single-group parameter uses group 0 whatever is passed. Items: a
// negative item reads item 0's defaults, and a write with a negative first item
// or count sends nothing. Undo ids are the client's: kNone is no entry.
// Main thread only.
#pragma once

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientListeners.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CAudioParamInfo;
class CByteBuffer;

class CParamBridge : public CObject, public CParamInterfaceParamListener
{
public:
    static constexpr uint32_t kNone = CParamInterfaceClient::kNone;
    static constexpr int32_t kAllGroups = CAudioParamChange::kAllGroups;

    CParamBridge() noexcept = default;
    ~CParamBridge() override;

    static void initHandlerTable(CClassDesc& desc);

    // Binds the required "interface-client" link.
    [[nodiscard]] CError* init() override;
    // While the client still resolves: stops listening and removes an open entry.
    void uninit() override;

    [[nodiscard]] virtual CError* attrParam(CAttrValue& value);
    // "reset": "group", "element", "undo-id", "do-create-undo", "use-first-element".
    [[nodiscard]] virtual CError* onReset(CAttrMap& args);
    [[nodiscard]] CError* onParamInfo(CInputStream& stream) override;
    void onParamValue(const CAudioParamValueChange& change) override;

    // \name Reads (nothing is sent)
    bool hasInfo() const noexcept { return m_info != nullptr; }
    const CAudioParamInfo* info() const noexcept { return m_info; }
    bool isSingleGroup() const noexcept;
    // Components per item (1 to 4); 0 without information.
    int elementSize() const noexcept;
    int dataType() const noexcept;
    // The group the parameter uses for a group argument.
    int effectiveGroup(int group) const noexcept;
    int getItemCount(int group) const noexcept;
    // Writes elementSize() plain values (at most 4) into out; returns the count.
    int getValues(int group, int item, double* out) const noexcept;
    int getNormValues(int group, int item, double* out) const noexcept;
    double getDefaultValue(int item, int component) const noexcept;
    double getNormDefaultValue(int item, int component) const noexcept;
    CString getValueText(int group, int item, int component, int format) const;
    // The raw block of the item id the component holds; an empty block when none.
    const CByteBuffer& getValueData(int group, int item, int component) const noexcept;
    double normToValue(int component, double value) const noexcept;
    double valueToNorm(int component, double value) const noexcept;
    double normToDisplay(int component, double value) const noexcept;
    double displayToNorm(int component, double value) const noexcept;
    CString valueToText(int component, int format, double value) const;
    CString normToText(int component, int format, double value) const;
    double textToValue(const CString& text, int component, bool* ok = nullptr) const;
    // A typed text with its unit after the number ("-2.5 dB", "2000 Hz"; "2 kHz"
    // for a value in Hz, as "2k"): the text the converter reads, in out. False
    // when the text ends in no word or not in the converter's unit (label).
    static bool withoutUnit(const CString& text, const CString& label, CString& out);

    // \name Writes
    // count items of elementSize() plain values from first on; a first item beyond
    // the group's end fills the gap with defaults.
    void setValues(int group, int first, int count, const double* values, bool replace, bool applyLocally);
    void setItemValues(int group, int item, const double* values);
    // Each component clamped to 0..1, converted, then as setItemValues.
    void setNormValues(int group, int item, const double* values);
    void setNormValues(int group, int first, int count, const CUIParamValue* values, bool replace);
    // Numbers: parsed by the converter (an unreadable text sends nothing);
    // texts: a new text item.
    void setComponentText(int group, int item, int component, const CString& text);
    // Raw parameters: takes the block over (the caller's block is left empty).
    void setComponentData(int group, int item, int component, CByteBuffer& data);
    void copyGroupValues(int sourceGroup, int targetGroup, uint32_t undoId);
    // group -1: all groups.
    void resetValues(int group, int item, uint32_t undoId, bool createUndo, bool useFirstElement);

    // \name Undo entries
    void beginChangeUndo(int group, bool merge, uint32_t parentUndoId, const CArray<int32_t>* groups,
                         bool noUndo);
    void endUndo();
    // Attaches to a change group's undo id, or detaches with kNone.
    void setUndoGroup(uint32_t undoId);
    uint32_t openUndoId() const noexcept { return m_openUndoId; }
    bool isChanged() const noexcept { return m_changed; }
    void clearChanged() noexcept { m_changed = false; }
    uint32_t listenId() const noexcept { return m_listenId; }
    // The name undo entries carry: the parameter's visual name, or its name
    // without one. Empty without information.
    CString undoName() const;

    // The interface client, looked up now (null when it does not resolve).
    CAudioInterfaceClient* client();

private:
    void readItem(int group, int item, double* out) const noexcept;
    double defaultOf(int item, int component) const noexcept;
    // The send of setValues; value ids of item parameters refer to source.
    void sendValues(int group, int first, int count, const double* values, bool replace, bool applyLocally,
                    const CAudioParamData& source);
    void stopListening();
    void processQueued(CAudioInterfaceClient* c);

    uint32_t m_listenId = kNone;
    bool m_changed = false;
    CAudioParamInfo* m_info = nullptr;
    CAudioParamStorage m_values;
    uint32_t m_openUndoId = kNone;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace zun
