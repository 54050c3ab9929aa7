/*
 * Sets up a text view and keeps its paragraphs in step with their source. init makes the wrapper,
 * reads the options and joins the tab group; initChilds then picks where the text comes from,
 * trying the title, a dynamic list, a value list and the element's own text elements in that
 * order. A change in a list arrives as "text-source-update" and runs updateTextSource, which
 * rewrites the paragraphs that differ, recomputes size and clips and asks for a redraw. The
 * attribute setters test m_wrapper, which is null until init has run.
 */
#include "UI/Text/CTextView.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CAttrValue.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageSet.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CDynList.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Views/CViewColors.h"
#include "UI/Windows/CGlobalSettings.h"

namespace zun
{

void CTextView::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    using C = CTextView;
    desc.addAttr<C, &C::attrFontName>("font-name");
    addFieldAttr<&C::m_disabledOpacity>(desc, "disabled-paragraph-opacity");
    addFieldAttr<&C::m_sendSameResult>(desc, "do-send-same-result");
    addFieldAttr<&C::m_updateWhenFocused>(desc, "do-update-when-focused");
    addFieldAttr<&C::m_acceptEnter>(desc, "is-accept-enter");
    addFieldAttr<&C::m_selectAllOnFocus>(desc, "is-select-all-on-focus");
    addFieldAttr<&C::m_virtualKeyboardAllowed>(desc, "is-virtual-keyboard-allowed");
    addFieldAttr<&C::m_separator>(desc, "separator-char");
    addForwardAttr<&CTextView::m_wrapper, &CTextWrapper::isParagraphHoverable>(desc,
                                                                               "is-paragraph-hoverable");
    addForwardAttr<&CTextView::m_wrapper, &CTextWrapper::isParagraphSelectable>(desc,
                                                                                "is-paragraph-selectable");
    // The field is stored even before there is a wrapper; init reads the attribute again and
    // passes it on.
    addFieldAttrHook<&C::m_textWrapped,
                     [](C& t)
                     {
                         if (t.m_wrapper)
                             t.m_wrapper->setWrapped(t.m_textWrapped != 0);
                     },
                     CAttrHookWhen::kOnChange>(desc, "is-text-wrapped");
    addForwardAttr<&CTextView::m_wrapper, &CTextWrapper::setLineHeightModifier>(desc, "line-height-modifier");
    // The limit acts on layout and not just on painting, so the area is queued with the solver
    // instead of a plain redraw.
    addFieldAttrHook<&C::m_maxTextHeight, [](C& t)
                     {
                         if (CViewArea* area = t.viewArea())
                             if (CLayoutSolver* solver = area->solver())
                                 solver->queueAreaUpdate(area);
                     }>(desc, "max-text-height");
    addFieldAttr<&C::setSlotColor<kSlotHover>>(desc, "paragraph-hover-color");
    addFieldAttr<&C::setSlotColor<kSlotSelect>>(desc, "paragraph-select-color");
    addFieldAttr<&C::setSlotColor<kSlotSelectText>>(desc, "paragraph-select-text-color");
    addForwardAttr<&CTextView::m_wrapper, &CTextWrapper::setParagraphSpacing>(desc, "paragraph-spacing");
    desc.addAttr<C, &C::attrTextAlignment>("text-alignment");
    desc.addAttr<C, &C::attrTextAlignmentV>("text-alignment-v");
    addFieldAttr<&C::setSlotColor<kSlotText>>(desc, "text-color");
    addFieldAttr<&C::setSlotColor<kSlotText1>>(desc, "text-color1");
    addFieldAttr<&C::setSlotColor<kSlotText2>>(desc, "text-color2");
    desc.addAttr<C, &C::attrTitle>("title");
    desc.addEvent<C, &C::onTextSourceUpdate>("text-source-update");
    initInputHandlers(desc);
    initEditBoxHandlers(desc);
    initPopupListHandlers(desc);
    initKeyboardHandlers(desc);
}

CTextView::~CTextView()
{
    resizeLineDraws(0);
    // The links go before the wrapper, because a source's update event ends in updateTextSource,
    // which writes to the wrapper.
    m_dynListLink.release();
    m_valueListLink.release();
    m_globalSettings.release();
    delete m_wrapper;
}

// Adds the view's full name to an error. Callers also hand it the plain result of another call, so
// null has to come back as null.
CError* CTextView::fail(CError* e) const
{
    return passError(e, getFullName());
}

double CTextView::windowScale() const noexcept
{
    return viewArea() ? viewArea()->pixelScale() : 1.0;
}

// \name Lifecycle

CError* CTextView::init()
{
    // Setters, events and drawing all need the wrapper, also after a failed init.
    delete m_wrapper;
    m_wrapper = new CTextWrapper(this);
    if (CError* e = CView::init())
        return fail(e);
    m_textClip = 1;
    // Double click takes precedence: when it opens the edit box, the two other click modes are
    // turned off whatever their attributes say.
    m_editBoxOnDoubleClick = getAttrBool("is-editbox-on-dblclick");
    m_editBoxOnSingleClick = m_editBoxOnDoubleClick ? 0 : getAttrBool("is-editbox-on-singleclick");
    m_editBoxOnClick = m_editBoxOnDoubleClick ? 0 : getAttrBool("is-editbox-on-click");
    m_maxParagraphLength = getAttrInt("max-paragraph-length");

    CString group = getAttrString("tab-group");
    if (!group.isEmpty())
    {
        // The group name becomes part of an object path, so "a.b#1" gives
        // ".tab-group-value-list-a--b--1". Groups "a.b" and "a--b" therefore share one list.
        group.replaceAll(".", "--");
        group.replaceAll("#", "--");
        m_tabGroupListName = CString(".tab-group-value-list-");
        m_tabGroupListName.append(group);
        CView* top = getRootView();
        // The list hangs under the root view, so that members anywhere in the same tree find the
        // same one.
        CObject* from = top ? static_cast<CObject*>(top) : this;
        auto* list = dynamic_cast<CValueList*>(from->findObject(m_tabGroupListName));
        if (!list)
        {
            CObject* made = nullptr;
            // The first member to arrive creates the list. mid(1) drops the leading dot, which
            // belongs to the search path and not to the child's name.
            if (CError* e = from->createChild<CObject>(made, getAttrString("value-list-manual-tag"),
                                                       m_tabGroupListName.mid(1), true, nullptr))
                return fail(e);
            list = dynamic_cast<CValueList*>(made);
            if (!list)
                return fail(raiseError("@zunstr_CTextView_init_FailTabGroupValueList Unable to create tab "
                                       "group value list"));
        }
        CObjArray<CString> values = list->values();
        values.add(getFullName());
        if (CError* e = list->setValues(values))
            return fail(e);
    }

    m_caretClip = addClip();
    m_hoverClip = addClip();
    m_selectedClip = addClip();
    for (int32_t& c : m_selectionClips)
        c = addClip();

    m_wrapper->isPassword = getAttrBool("is-password");
    m_wrapper->isReadOnly = getAttrBool("is-read-only");
    m_wrapper->isEllipsis = getAttrBool("is-text-ellipsis");
    m_wrapper->setAcceptedChars(getAttrString("accept-chars"));
    m_wrapper->markerPrefix = getAttrString("active-paragraph-prefix");
    m_wrapper->allowNoParagraphs = getAttrBool("allow-no-paragraphs");
    m_textWrapped = getAttrBool("is-text-wrapped");
    m_wrapper->setWrapped(m_textWrapped != 0);
    m_wrapper->maxParagraphLength = m_maxParagraphLength;

    m_globalSettings.init(this, CString("ui.global-settings"), CString(), nullptr, CString());
    m_globalSettings.isRequired = true;

    // What follows concerns the remove glyph alone; setup that other views need too must stay
    // above this return.
    if (!getAttrBool("is-paragraph-removable"))
        return nullptr;
    CImageSetObject* setObject = nullptr;
    if (CError* e =
            findObjectByAttr<CImageSetObject>(setObject, CString("remove-paragraph-image-set"), false))
        return fail(e);
    if (!setObject)
        return fail(raiseError("@zunstr_CTextView_init_BadRemoveParagraphImageSet Image set not found"));
    // This call may decode the images. A failed decode gives null, leaves m_removeGlyph unset and
    // ends in the glyph error below.
    CImageSet* set = setObject->imageSet();
    if (set)
        m_removeGlyph = set->image(set->getRangeIndex(getAttrString("remove-paragraph-glyph")));
    if (!m_removeGlyph)
        return fail(raiseError("@zunstr_CTextView_init_BadRemoveGlyph Glyph not found"));
    return nullptr;
}

CError* CTextView::initChilds()
{
    if (CError* e = CView::initChilds())
        return fail(e);
    setSlotName(kSlotText, getAttrString("text-color"), false);
    setSlotName(kSlotText1, getAttrString("text-color1"), false);
    setSlotName(kSlotText2, getAttrString("text-color2"), false);

    // A non-empty title rules out the other sources: no link is set up here, so later list changes
    // do not reach the view.
    if (getAttrString("title").isEmpty())
    {
        m_wrapper->clearParagraphs();
        m_dynListLink.init(this, CString(), CString(), nullptr, CString("text-source"));
        if (CDynList* list = m_dynListLink.get())
        {
            (void)list;
            // Both are read before updateTextSource, which uses them to pick the child list to
            // show.
            m_parentListId = getAttrInt("dynamic-list-parent-id");
            m_parentItem = getAttrInt("dynamic-list-parent-item");
            m_dynListLink.listen(CString("dynamic-list-updated"), CString("text-source-update"));
            m_listArrow = nullptr;
            CImage* arrow = CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false);
            if (arrow && arrow->layerCount() > 0)
                m_listArrow = arrow->layer(0);
            if (CError* e = updateTextSource())
                return fail(e);
        }
        else
        {
            m_valueListLink.init(this, CString(), CString(), nullptr, CString("text-source"));
            m_valueListLink.isRequired = getAttrBool("is-text-source-forced");
            m_valueListLink.listen(CString("values-changed"), CString("text-source-update"));
            if (m_valueListLink.get())
            {
                if (CError* e = updateTextSource())
                    return fail(e);
            }
            else
            {
                // Neither list was found. updateCompactSize is called here because
                // updateTextSource, which does it on the other two paths, does not run.
                CObjArray<CString> texts;
                CValueList::readTextElements(this, texts);
                for (int i = 0; i < texts.count(); ++i)
                    m_wrapper->addParagraph(texts[i]);
                if (CError* e = updateCompactSize())
                    return fail(e);
            }
        }
    }

    const int32_t n = getAttrInt("max-item-count");
    if (n > 0)
    {
        // The wrapper is updated before its metrics are read. For n = 5, a line of 16 and a
        // spacing of 2 the limit is 6 * 16 + 5 * 2 = 106 window pixels, stored as 53 at window
        // scale 2.
        m_wrapper->update();
        const double h = double(n + 1) * (m_wrapper->ascent() + m_wrapper->descent()) +
                         double(n) * m_wrapper->paragraphSpacing();
        if (CError* e = setAttrDouble(CString("max-text-height"), h / windowScale(), true))
            return fail(e);
    }
    // Comes after the sources, when the paragraphs the index refers to exist; the selected one is
    // then noted for scrolling into view.
    m_wrapper->selectParagraph(getAttrInt("selected-paragraph"));
    m_revealParagraph = m_wrapper->selectedParagraph;
    m_revealDeadline = getCurrentTime() + 1.0;
    if (CViewArea* area = viewArea())
        if (CLayoutSolver* solver = area->solver())
            solver->queueMeasure(area);
    return nullptr;
}

void CTextView::detachFromParent()
{
    // Done while the view is still attached, so that the root and the full name can be found as in
    // init. One match is removed, for the one entry init adds.
    if (!m_tabGroupListName.isEmpty())
    {
        CView* top = getRootView();
        CObject* from = top ? static_cast<CObject*>(top) : this;
        if (auto* list = dynamic_cast<CValueList*>(from->findObject(m_tabGroupListName)))
        {
            CObjArray<CString> values = list->values();
            for (int i = 0; i < values.count(); ++i)
                if (values[i] == getFullName())
                {
                    values.remove(i);
                    break;
                }
            if (CError* e = list->setValues(values))
            {
                // This method returns nothing, so the error is reported and freed here, and
                // detaching goes on.
                reportAndDeleteErrors(e);
            }
        }
    }
    CView::detachFromParent();
}

CError* CTextView::dumpTree(CObject* node, int32_t depth, const CObjArray<CString>* extra)
{
    // Other nodes pass through with the caller's lines; for this view, or a null node, the
    // wrapper's layout replaces them.
    if (node && node != this)
        return fail(CView::dumpTree(node, depth, extra));
    CObjArray<CString> lines;
    if (m_wrapper)
        m_wrapper->dumpLayout(lines);
    return fail(CView::dumpTree(node, depth, &lines));
}

// \name Colour slots

void CTextView::setSlotName(int32_t slot, const CString& name, bool invalidateView)
{
    if (CViewColors* c = colors())
    {
        // Grows up to the slot: slot 3 in an empty array adds entries 0 to 3. The new ones have no
        // name, which slotColor reads as no colour.
        while (c->colorEntries.count() <= slot)
        {
            c->colorEntries.add();
            c->isChanged = true;
        }
        if (!(c->colorEntries[slot] == name))
        {
            c->colorEntries[slot] = name;
            c->isChanged = true;
        }
    }
    if (invalidateView)
        invalidate();
}

CColor* CTextView::slotColor(int32_t slot)
{
    CViewColors* c = colors();
    // An unnamed slot would resolve to the view's own colour: no colour here.
    if (!c || slot >= c->colorEntries.count() || c->colorEntries[slot].isEmpty())
        return nullptr;
    return c->getColor(slot);
}

// \name Attribute setters

CError* CTextView::attrFontName(CAttrValue& value)
{
    const CString name = value.getString();
    if (!name.isEmpty() && name == m_fontName)
        return nullptr;
    CFontObject* font = nullptr;
    CError* missing = CFontObject::findNamed(*this, name, font);
    // Kept even when it names no family, so that the same name again is no new
    // error.
    if (!name.isEmpty())
        m_fontName = name;
    if (missing)
        return fail(missing);
    if (!m_wrapper)
        return nullptr;
    if (CError* e = m_wrapper->setFontObject(font))
        return fail(e);
    // Another font changes the extent of the text, so the compact size is recomputed.
    return fail(updateCompactSize());
}

CError* CTextView::attrTextAlignment(CAttrValue& value)
{
    const CString& text = value.getString();
    // An unknown or empty value falls back to centre.
    uint32_t a = CTextWrapper::kAlignCentre;
    if (text == "left")
        a = CTextWrapper::kAlignLeft;
    else if (text == "right")
        a = CTextWrapper::kAlignRight;
    else if (text == "justify")
        a = CTextWrapper::kAlignJustify;
    if (m_wrapper && a != m_wrapper->alignment())
    {
        m_wrapper->setAlignment(a);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTextAlignmentV(CAttrValue& value)
{
    const uint32_t top = value.getString() == "top" ? 1 : 0;
    if (m_wrapper && top != m_wrapper->topAligned())
    {
        m_wrapper->setTopAligned(top);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTitle(CAttrValue& value)
{
    // While the field has key focus, a title from outside is dropped without an error, unless
    // "do-update-when-focused" is set.
    if (!m_wrapper || (hasKeyFocus && !m_updateWhenFocused))
        return nullptr;
    const CString text = value.getString();
    // The count matters too: with several paragraphs an equal first one is not enough, since a
    // title has to replace them all.
    if (text == m_wrapper->paragraph(0).text && m_wrapper->paragraphCountNoUpdate() < 2)
        return nullptr;
    m_title = text;
    m_wrapper->clearParagraphs();
    m_wrapper->addParagraph(text);
    if (CError* e = updateCompactSize())
        return fail(e);
    invalidate();
    if (hasKeyFocus)
        m_wrapper->selectAll(true);
    return fail(sendEvent(CString("title-changed"), false));
}

// \name Events and text sources

CError* CTextView::onTextSourceUpdate()
{
    return fail(updateTextSource());
}

CError* CTextView::notifyTextChanged()
{
    return fail(sendEvent(CString("text-changed"), false));
}

CString CTextView::cutAtSeparator(const CString& text) const
{
    // With '|' as separator "Bass|Sub|12" becomes "Bass|Sub"; text without one stays whole.
    const int at = CValueList::findLast(text, m_separator);
    return at >= 0 ? text.mid(0, at) : text;
}

CError* CTextView::updateTextSource()
{
    if (!m_wrapper)
        return nullptr;
    m_noItems = 0;
    CObjArray<CString> items;
    int32_t marked = -1;
    if (CDynList* list = m_dynListLink.get())
    {
        m_listId = list->getChildListId(m_parentListId, m_parentItem);
        m_sourceTexts.clear();
        list->clearItemInfo(m_listId);
        list->shortTexts = false;
        list->fillList(m_listId, m_sourceTexts);
        // m_sourceTexts keeps the full texts; the paragraphs get the cut ones. The cut comes
        // before the mark, so it cannot take the mark off.
        for (int i = 0; i < m_sourceTexts.count(); ++i)
        {
            CString text = cutAtSeparator(m_sourceTexts[i]);
            if (list->getItemFlag(m_listId, i))
                text = markNotAvailable(text, false);
            items.add(text);
        }
        marked = list->getSelectedIndex(m_listId);
    }
    else if (CValueList* values = m_valueListLink.get())
    {
        m_sourceTexts = values->values();
        // A negative index shows the whole list, otherwise the one value it names. Index 5 in a
        // list of 3 gives one empty paragraph, which still counts as an item, so the view stays
        // enabled.
        const int32_t single = getAttrInt("text-source-single-value");
        if (single < 0)
            for (int i = 0; i < m_sourceTexts.count(); ++i)
                items.add(cutAtSeparator(m_sourceTexts[i]));
        else
            items.add(single < m_sourceTexts.count() ? cutAtSeparator(m_sourceTexts[single]) : CString());
    }

    // Having nothing to show disables the view and having items enables it, so a refresh overrides
    // an "is-disabled" set from elsewhere.
    if (items.count() == 0)
    {
        if (CError* e = setAttrInt(CString("is-disabled"), 1, true))
            return fail(e);
        m_wrapper->clearParagraphs();
        m_noItems = 1;
    }
    else if (CError* e = setAttrInt(CString("is-disabled"), 0, true))
        return fail(e);

    // Trimmed from the end, so the remaining paragraphs keep their indices and line up with the
    // items: with 5 paragraphs and 3 items, 4 and then 3 go.
    while (m_wrapper->paragraphCountNoUpdate() > items.count())
        m_wrapper->removeParagraph(uint32_t(m_wrapper->paragraphCountNoUpdate() - 1));
    for (int i = 0; i < items.count(); ++i)
    {
        if (i >= m_wrapper->paragraphCountNoUpdate())
            m_wrapper->addParagraph(items[i]);
        else if (!(m_wrapper->paragraph(i).rawText == items[i]) &&
                 !m_wrapper->setParagraphText(uint32_t(i), items[i]))
        {
            // Same display text, other mark ("[N/A]" came or went): the
            // paragraph is made again so that its disabled state follows.
            m_wrapper->insertParagraph(uint32_t(i), items[i]);
            // The old paragraph has moved to i + 1. Inserting first means a view with a single
            // paragraph is not empty in between.
            m_wrapper->removeParagraph(uint32_t(i + 1));
        }
    }
    // Has to follow the trimming above, which with no items would remove this text again.
    if (m_noItems)
        m_wrapper->addParagraph(getAttrString("no-items-title"));
    if (marked >= 0)
        m_wrapper->setMarkedParagraph(marked);
    if (CError* e = updateCompactSize())
        return fail(e);
    updateClipAreas();
    invalidate();
    // Sent last, so listeners find the paragraphs, size and clips already updated.
    return fail(sendEvent(CString("text-source-updated"), false));
}

CView* CTextView::getScrollerBar()
{
    if (!isScrollable())
        return nullptr;
    return dynamic_cast<CView*>(findObject(CString(".scroller-v.bar")));
}

// initChilds sets this link up only when the title is empty and no dynamic list was found.
CValueList* CTextView::valueList()
{
    return m_valueListLink.get();
}

} // namespace zun
