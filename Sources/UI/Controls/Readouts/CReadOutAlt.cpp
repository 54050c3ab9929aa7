// The read-out's configuration, its binding to the parameter item, its tab
// group and the life cycle of an edit from "focus" to "blur".
#include "UI/Controls/Readouts/CReadOutAlt.h"

#include "Core/App/CClipboard.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CAttrValue.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/ViewAlignment.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowRenderer.h"

namespace zun
{

namespace
{

// How long "focus-lost" is ignored while the keyboard window takes the pointer.
constexpr double kKeyboardFocusHold = 0.2;

// -1, 0 or 1: the text at the start, the centre or the end of its line.
int32_t alignmentH(CAttrValue& v)
{
    return alignmentOf(v.getString(), "right");
}

int32_t alignmentV(CAttrValue& v)
{
    return alignmentOf(v.getString(), "bottom");
}

} // namespace

void CReadOutAlt::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    using C = CReadOutAlt;
    // "element" and "title" go through their setters, because a new value has to rebuild the shown
    // text; the plain members below are just stored.
    addFieldAttr<&C::setElement>(desc, "element");
    desc.addAttr<C, &C::attrFontName>("font-name");
    addFieldAttr<&C::m_isSelectAllOnFocus>(desc, "is-select-all-on-focus");
    addFieldAttr<&C::m_isVirtualKeyboardAllowed>(desc, "is-virtual-keyboard-allowed");
    // Shared by both alignments: a changed alignment moves the text, so the layout has to run
    // before the repaint. The colour hook further down needs the repaint alone.
    constexpr auto relayout = [](C& r)
    {
        r.layoutText();
        r.invalidate();
    };
    addFieldAttrHook<&C::m_alignH, relayout, CAttrHookWhen::kOnChange, alignmentH>(desc, "text-alignment");
    addFieldAttrHook<&C::m_alignV, relayout, CAttrHookWhen::kOnChange, alignmentV>(desc, "text-alignment-v");
    addFieldAttrHook<&C::ensureTextColorName, [](C& r)
                     {
                         r.invalidate();
                     }>(desc, "text-color");
    addFieldAttr<&C::setText>(desc, "title");
    addFieldAttr<&C::m_wordBreakChars>(desc, "word-break-chars");
    desc.addEvent<C, &C::onCopy>("copy");
    desc.addEvent<C, &C::onCursorTimer>("cursor-timer");
    desc.addEvent<C, &C::onPaste>("paste");
    desc.addEventWithArgs<C, &C::onVirtualKeyboardPress>("virtual-keyboard-press");
}

CReadOutAlt::~CReadOutAlt()
{
    m_globalSettings.release();
}

CError* CReadOutAlt::fail(CError* e) const
{
    // Null has to pass through unchanged, since callers wrap a result here without testing it
    // first.
    return passError(e, getFullName());
}

CObject* CReadOutAlt::fromRoot() const
{
    CView* top = getRootView();
    // Without a root view the read-out itself is the starting point, so the tab group list is then
    // looked up and created below it. The cast is needed because callers create children on the
    // result.
    return top ? static_cast<CObject*>(top) : const_cast<CReadOutAlt*>(this);
}

CObject* CReadOutAlt::cursorTimer() const
{
    CView* top = getRootView();
    // Null both without a root view and without a timer below it; callers test for it.
    return top ? top->findObject(CString(".window-renderer.cursor-timer")) : nullptr;
}

bool CReadOutAlt::showsVirtualKeyboard()
{
    if (!m_isVirtualKeyboardAllowed)
        return false;
    CGlobalSettings* settings = m_globalSettings.get();
    return settings && settings->showVirtualKeyboard;
}

// \name Lifecycle

CError* CReadOutAlt::init()
{
    if (CError* e = CView::init())
        return fail(e);
    // -1 stands for no item. It also makes the first setElement count as a change: item 0 differs
    // from -1, so initChilds builds the title, while a start at 0 would return early.
    m_element = -1;
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), this, CString());
    m_globalSettings.isRequired = true;
    m_caretClip = addClip();
    m_selectionClip = addClip();
    m_textClip = addClip();

    m_acceptChars.clear();
    const CString& accept = getAttrString("accept-chars");
    for (int i = 0; i < accept.length(); ++i)
    {
        // Codes from 0xE000 are the framework's key codes, never text.
        const uint32_t c = accept.charAt(i);
        // Both ends are included: 1 and 0xDFFF are kept, 0 and 0xE000 are dropped.
        if (c >= 1 && c <= 0xDFFF)
            m_acceptChars.insert(c);
    }
    m_maxLength = getAttrInt("max-paragraph-length");

    const CString& bridge = getAttrString("bridge");
    const CString& shared = getAttrString("shared-attribute");
    // Either attribute is enough to create the parameter. With neither, no child is made here, and
    // while m_uiParam stays null setElement and commitText do nothing, leaving a plain text entry.
    if (!bridge.isEmpty() || !shared.isEmpty())
    {
        CAttrMap scheme;
        scheme["bridge"].setText(bridge);
        scheme["group-selector"].setText(getAttrString("group-selector"));
        scheme["shared-attribute"].setText(shared);
        const CString& sharedName = getAttrString("shared-attribute-name");
        if (!sharedName.isEmpty())
        {
            // Keeps the parameter following the named attribute of the shared object.
            CString reference("{*/");
            reference.append(shared);
            reference.append(" ");
            reference.append(sharedName);
            reference.append("}");
            scheme["shared-attribute-value"].setText(reference);
        }
        CObject* param = nullptr;
        // The error is held back until the scheme is detached, because a child can exist even when
        // the call fails and must not keep a pointer into this frame.
        CError* e = createChild(param, getAttrString("ui-param-tag"), CString("ui-param"), true, &scheme);
        // The scheme lives on this stack frame only.
        if (param)
            param->setScheme(nullptr);
        if (e)
            return fail(e);
    }

    CString group = getAttrString("tab-group");
    if (group.isEmpty())
        return nullptr;
    // A dot separates names in an object path, so it can't stay in a child's name. Group "a.b"
    // gives the path ".tab-group-value-list-a--b"; "a#b" gives the same path and so shares that
    // list.
    group.replaceAll(".", "--");
    group.replaceAll("#", "--");
    m_tabGroupPath = CString(".tab-group-value-list-");
    m_tabGroupPath.append(group);
    CObject* from = fromRoot();
    auto* list = dynamic_cast<CValueList*>(from->findObject(m_tabGroupPath));
    // The first read-out of a group creates the list and later ones find it. The path starts with
    // a dot for the lookup, while the child's name is the same text without it, hence mid(1).
    if (!list)
    {
        CObject* made = nullptr;
        if (CError* e = from->createChild<CObject>(made, getAttrString("value-list-manual-tag"),
                                                   m_tabGroupPath.mid(1), true, nullptr))
            return fail(e);
        list = dynamic_cast<CValueList*>(made);
        // Also reached when the configured tag creates an object of another type.
        if (!list)
            return fail(raiseError(
                "@zunstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list"));
    }
    // Works on a copy and hands the whole list back through setValues. Names are appended, so the
    // list follows the order in which the read-outs were initialised; detachFromParent takes the
    // name out again.
    CObjArray<CString> values = list->values();
    values.add(getFullName());
    return fail(list->setValues(values));
}

CError* CReadOutAlt::initChilds()
{
    if (CError* e = CView::initChilds())
        return fail(e);
    // Has to follow init, which creates the parameter: setElement drops the index while m_uiParam
    // is null.
    if (CError* e = setElement(getAttrInt("element")))
        return fail(e);
    for (const char* axis : {"width", "height"})
    {
        // A fixed size doubles as the compact size: width "40" sets "compact-width" to "40". For
        // width "compact" the configured "compact-width" is left as it is.
        const CString& size = getAttrString(axis);
        if (size == "compact")
            continue;
        const CString name = CString("compact-") + CString(axis);
        if (CError* e = setAttr(name, size, true))
            return fail(e);
    }
    ensureTextColorName(getAttrString("text-color"));
    return nullptr;
}

void CReadOutAlt::ensureTextColorName(const CString& name)
{
    CViewColors* c = colors();
    if (!c)
        return;
    // Entry 0 is the text colour. Adding it marks a change by itself, because an empty name can
    // equal the new entry and then pass the comparison below unnoticed.
    if (c->colorEntries.count() < 1)
    {
        c->colorEntries.setCount(1);
        c->isChanged = true;
    }
    if (!(c->colorEntries[0] == name))
    {
        c->colorEntries[0] = name;
        c->isChanged = true;
    }
}

void CReadOutAlt::detachFromParent()
{
    // Done while the view is still in the tree, since the list is found from the root and the
    // entry is matched by the view's full name. The path is empty without a tab group.
    if (!m_tabGroupPath.isEmpty())
        if (auto* list = dynamic_cast<CValueList*>(fromRoot()->findObject(m_tabGroupPath)))
        {
            CObjArray<CString> values = list->values();
            for (int i = 0; i < values.count(); ++i)
                if (values[i] == getFullName())
                {
                    values.remove(i);
                    break;
                }
            reportAndDeleteErrors(list->setValues(values));
        }
    CView::detachFromParent();
}

// \name Parameter binding

void CReadOutAlt::attachUIParam(CUIParam* param)
{
    m_uiParam = param;
}

void CReadOutAlt::onUIParamActivate(CUIParam* param)
{
    if (param == m_uiParam)
        reportAndDeleteErrors(updateDisabled());
}

void CReadOutAlt::onUIParamDeactivate(CUIParam* param)
{
    if (param == m_uiParam)
        reportAndDeleteErrors(updateDisabled());
}

CError* CReadOutAlt::updateDisabled()
{
    // Without a parameter the read-out counts as enabled, and this overwrites whatever disabled
    // state was set before.
    const bool disabled = m_uiParam && !m_uiParam->isActive();
    return fail(setDisabled(disabled));
}

CError* CReadOutAlt::setElement(int32_t element)
{
    // An index that arrives before the parameter is attached is dropped, not remembered. The index
    // is stored before the calls below because valueText reads it from m_element.
    if (!m_uiParam || element == m_element)
        return nullptr;
    m_element = element;
    if (CError* e = updateDisabled())
        return fail(e);
    return fail(onUIParamChange(m_uiParam, 0, 0));
}

CString CReadOutAlt::valueText(bool checkElement)
{
    // With checkElement false the caller must have ruled out a negative index itself, as
    // commitText does.
    if (!m_uiParam || (checkElement && m_element < 0))
        return CString();
    return m_uiParam->getValueText(m_element, -1, -1, 0);
}

CError* CReadOutAlt::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    // The arguments are ignored and the text is read from m_uiParam, which is why setElement can
    // pass 0, 0. Writing "title" leads to setText, so a parameter's text is filtered and cut like
    // a typed one.
    CString shown = valueText(true);
    if (shown.isEmpty())
        shown = getAttrString("default-value");
    return fail(setAttr(CString("title"), shown, true));
}

CError* CReadOutAlt::commitText()
{
    // Without an item there is nothing to write to.
    if (!m_uiParam || m_element < 0)
        return nullptr;
    // Comparing texts avoids an empty undo step: "3.5" over "3.5" writes nothing. An emptied field
    // with the default "0" over a current "1" writes "0".
    const CString current = valueText(false);
    const CString entry = m_text.isEmpty() ? getAttrString("default-value") : m_text;
    if (current == entry)
        return nullptr;
    // A text that is no value changes nothing, and the status line says so.
    CError* said = nullptr;
    if (CReadOut::refuseTypedText(*this, m_uiParam, entry, said))
        return fail(said);
    // The refusal test comes before this point, so a refused text never opens a change that would
    // then need closing.
    m_uiParam->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    m_uiParam->setValueText(m_element, entry, 0);
    m_uiParam->endChange(false);
    return nullptr;
}

// \name Focus

CError* CReadOutAlt::onFocus(CAttrMap& args)
{
    // Remembered so that onBlur can tell whether this edit changed anything.
    m_committedText = m_text;
    m_isFocused = 1;
    const bool isTab = argBool(args, "is-tab");
    if (m_isSelectAllOnFocus || isTab)
    {
        // Selects everything with the caret at the end: "abc" gives caret 3 and selection 0 to 3.
        // The two rectangles are derived from the positions, so they are updated afterwards.
        const int32_t n = m_text.length();
        setPositions(n, 0, n);
        updateCaretRect(false);
        updateSelectionRect();
        if (!isTab)
            m_isFocusClickPending = 1;
    }
    // Undo states belong to one edit; clearing them here keeps undo from stepping back into an
    // earlier one.
    m_history.clear();
    m_isFirstKeyPending = 1;
    invalidate();
    // A window without a cursor timer leaves the caret steady. The timer rests
    // while no field has the keys: this one wakes it and keeps it going.
    if (CObject* timer = cursorTimer())
    {
        // A tick arrives as the event "cursor-timer", which the handler table routes to
        // onCursorTimer. onBlur stops the listening.
        listenObject(timer->getFullName(), CString("tick"), CString("cursor-timer"));
        if (auto* t = dynamic_cast<CUpdateTimer*>(timer))
            t->wake();
    }
    if (showsVirtualKeyboard())
    {
        // The keyboard opens only once the area is laid out, so a layout is forced below. The
        // guard is a point in time: focus at 10.0 ignores the loss until 10.2.
        m_isKeyboardPending = 1;
        // The keyboard window takes the pointer: the window's "focus-lost"
        // that follows must not end this edit.
        if (auto* renderer = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
            renderer->setFocusLossGuardTime(getCurrentTime() + kKeyboardFocusHold);
        if (viewArea())
            viewArea()->forceAreaUpdate();
    }
    return fail(runCommand(CString("focus"), nullptr));
}

void CReadOutAlt::removeCaretAndSelection()
{
    // A caret at -1 is already gone, so a repeated call, such as a blur after a paste, leaves the
    // caret flags alone.
    if (m_cursorPos != -1)
    {
        m_isCaretOn = 1;
        m_isCaretHeld = 1;
    }
    m_cursorPos = m_selStart = m_selEnd = -1;
    updateCaretRect(false);
    updateSelectionRect();
}

CError* CReadOutAlt::onBlur()
{
    if (showsVirtualKeyboard())
    {
        CAttrMap none;
        if (CError* e = runEvent(CString("popup-toggle"), none))
            return fail(e);
    }
    m_isKeyboardPending = 0;
    m_isFocused = 0;
    invalidate();
    if (CObject* timer = cursorTimer())
        unlistenObject(timer->getFullName(), CString("tick"));
    if (CError* e = runCommand(CString("blur"), nullptr))
        return fail(e);
    removeCaretAndSelection();
    // Brings the attribute in line with the edited text, also when the comparison below then ends
    // the blur.
    if (CError* e = setAttr(CString("title"), m_text, false))
        return fail(e);
    // Only the end result counts: "5" changed to "7" and back to "5" neither writes nor sends the
    // event.
    if (m_text == m_committedText)
        return nullptr;
    m_committedText = m_text;
    if (CError* e = commitText())
        return fail(e);
    // Sent even if commitText had nothing to write, for instance without a parameter. m_text is
    // read after the commit, so a title rebuilt during it is the one reported.
    CAttrMap args;
    args["text"].setText(m_text);
    args["paragraph-index"].setInt(0);
    args["is-cancelled"].setInt(0);
    return fail(sendEvent(CString("editbox-text-changed"), args, false));
}

CError* CReadOutAlt::onPaste()
{
    CString pasted;
    getClipboardText(pasted);
    // An empty result is committed as "default-value". m_committedText is left alone, so a paste
    // during an edit still counts as a change at the blur, which then sends
    // "editbox-text-changed".
    if (CError* e = setText(pasted))
        return fail(e);
    removeCaretAndSelection();
    return fail(commitText());
}

CError* CReadOutAlt::onCopy()
{
    setClipboardText(m_text);
    return nullptr;
}

CError* CReadOutAlt::onMouseEnter()
{
    m_isHovered = 1;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMouseExit()
{
    m_isHovered = 0;
    invalidate();
    return nullptr;
}

} // namespace zun
