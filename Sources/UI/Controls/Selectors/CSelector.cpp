/*
 * Builds a row of buttons from a title list or a plain count and keeps at most one of them active.
 * rebuildButtons gives each button a parameter holding its index and a set of commands that run
 * this selector's events; a released button comes back through onButtonReleased and
 * setActiveButton. The same rebuild runs when the title list reports changed values. Titles may
 * carry a key after a separator, and checkActiveTitle uses it to decide whether the choice
 * survives a rebuild.
 */
#include "UI/Controls/Selectors/CSelector.h"

#include "Core/Objects/CMakeChild.h"
#include "UI/Params/CValueList.h"

#include <iterator>

namespace zun
{

namespace
{

struct CommandRow
{
    const char* name;
    const char* onEvent;
    const char* runEvent;
};

// Each button's mouse events and the selector events they run, in this order.
constexpr CommandRow kCommands[] = {
    {.name = "cmd-release", .onEvent = "mouse-release", .runEvent = "button-released"},
    {.name = "cmd-cancel", .onEvent = "mouse-cancel-r", .runEvent = "button-cancelled-r"},
    {.name = "cmd-press-r", .onEvent = "mouse-press-r", .runEvent = "button-pressed-r"},
    {.name = "cmd-release-r", .onEvent = "mouse-release-r", .runEvent = "button-released-r"},
    {.name = "cmd-enter", .onEvent = "mouse-enter", .runEvent = "button-enter"},
    {.name = "cmd-exit", .onEvent = "mouse-exit", .runEvent = "button-exit"},
    {.name = "cmd-xbutton", .onEvent = "mouse-xbutton-release", .runEvent = "button-xbutton"},
};

} // namespace

// The event names here must match the runEvent column of kCommands, and rebuild-buttons the name
// that initChilds listens with, since they are joined only by text.
void CSelector::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addAttr<CSelector, &CSelector::attrActiveButton>("active-button");
    desc.addEventWithArgs<CSelector, &CSelector::onButtonReleased>("button-released");
    desc.addEventWithArgs<CSelector, &CSelector::onButtonEnter>("button-enter");
    desc.addEventWithArgs<CSelector, &CSelector::onButtonExit>("button-exit");
    desc.addEventWithArgs<CSelector, &CSelector::onButtonCancelledR>("button-cancelled-r");
    desc.addEventWithArgs<CSelector, &CSelector::onButtonPressedR>("button-pressed-r");
    desc.addEventWithArgs<CSelector, &CSelector::onButtonReleasedR>("button-released-r");
    desc.addEventWithArgs<CSelector, &CSelector::onButtonXbutton>("button-xbutton");
    desc.addEvent<CSelector, &CSelector::onRebuildButtons>("rebuild-buttons");
}

// With a slash as separator, Low/1 has the key 1 and displayOf gives Low. Without a separator, or
// when the text does not contain it, both return the whole text.
CString CSelector::keyOf(const CString& text, const CString& separator)
{
    const int at = separator.isEmpty() ? -1 : CValueList::findLast(text, separator);
    return at < 0 ? text : text.mid(at + separator.length());
}

CString CSelector::displayOf(const CString& text, const CString& separator)
{
    const int at = separator.isEmpty() ? -1 : CValueList::findLast(text, separator);
    return at < 0 ? text : text.mid(0, at);
}

// A missing or non-numeric index gives -1, which setActiveButton takes as no button.
int32_t CSelector::indexArg(CAttrMap& args)
{
    CAttrValue* index = findAttr(args, "index");
    if (!index)
        return -1;
    bool ok = false;
    const int32_t value = index->getString().toInt(-1, &ok);
    return ok ? value : -1;
}

CError* CSelector::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    // The separator and the title list must be ready before rebuildButtons reads them, and the
    // buttons must exist before the active index is applied, since setActiveButton accepts only an
    // index within the row.
    m_separator = getAttrString("separator-char");
    m_titleList.init(this, CString(), CString(), this, CString("button-title-list"));
    m_titleList.listen(CString("values-changed"), CString("rebuild-buttons"));
    if (CError* e = rebuildButtons())
        return passError(e, getFullName());
    return passError(setActiveButton(getAttrInt("active-button"), false), getFullName());
}

CError* CSelector::updateActiveButton()
{
    return passError(setActiveButton(m_activeIndex, false), getFullName());
}

CError* CSelector::setActiveButton(int32_t index, bool isUserAction)
{
    (void)isUserAction;
    // Stops at an unchanged index, even if the buttons have been replaced; rebuildButtons
    // therefore sets is-active itself, and checkActiveTitle changes the index first.
    if (index == m_activeIndex)
        return nullptr;
    // Stays -1 unless the loop meets the index, so an index outside the row deactivates every
    // button.
    m_activeIndex = -1;
    for (int i = 0; i < m_buttons.count(); ++i)
    {
        if (i == index)
            m_activeIndex = i;
        if (CError* e = m_buttons[i]->setAttrInt(CString("is-active"), i == index ? 1 : 0, true))
            return passError(e, getFullName());
    }
    return nullptr;
}

CError* CSelector::attrActiveButton(CAttrValue& v)
{
    return passError(setActiveButton(v.getInt(), false), getFullName());
}

CError* CSelector::onButtonReleased(CAttrMap& args)
{
    return passError(setActiveButton(indexArg(args), true), getFullName());
}

CError* CSelector::onButtonEnter(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonExit(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonCancelledR(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonPressedR(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonReleasedR(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onButtonXbutton(CAttrMap&)
{
    return nullptr;
}

CError* CSelector::onRebuildButtons()
{
    return passError(rebuildButtons(), getFullName());
}

CError* CSelector::rebuildButtons()
{
    // Taken from the active button before it is let go, for checkActiveTitle to compare at the
    // end.
    CString previousTitle;
    for (int i = 0; i < m_buttons.count(); ++i)
    {
        CView* old = m_buttons[i];
        if (i == m_activeIndex)
            previousTitle = old->getAttrString("real-title");
        if (CError* e = old->setAttrInt(CString("is-hidden"), 1, true))
            return passError(e, getFullName());
        old->releaseBridged();
    }
    m_buttons.clear();

    int32_t count = getAttrInt("button-count");
    CObjArray<CString> titles;
    // A title list overrides button-count; with no list the buttons get a question mark as title.
    if (CValueList* list = m_titleList.get())
    {
        titles = list->fullTexts();
        count = titles.count();
    }

    const CString buttonTag = getAttrString("button-tag");
    const CString paramsTag = getAttrString("run-event-params-tag");
    const CString paramTag = getAttrString("param-data-tag");
    const CString commandTag = getAttrString("view-command-tag");
    // One scheme serves all buttons: the shared values are set once, and the loop overwrites
    // is-active and the titles each time.
    CAttrMap scheme;
    const auto copyWhenSet = [&](const char* from, const char* to)
    {
        const CString& text = getAttrString(from);
        if (!text.isEmpty())
            scheme[to].setText(text);
    };
    copyWhenSet("button-inner-border", "inner-border");
    scheme["is-right-click-allowed"].setInt(getAttrBool("is-right-click-allowed") ? 1 : 0);
    scheme["placement"].setText("left");
    copyWhenSet("button-width", "width");
    copyWhenSet("button-height", "height");
    copyWhenSet("button-color", "color");

    while (m_buttons.count() < count)
    {
        const int i = m_buttons.count();
        scheme["is-active"].setInt(i == m_activeIndex ? 1 : 0);
        if (i < titles.count())
        {
            // real-title keeps the full text with its key, which title leaves out.
            scheme["real-title"].setText(titles[i]);
            scheme["title"].setText(displayOf(titles[i], m_separator));
        }
        else
        {
            scheme["real-title"].setText("?");
            scheme["title"].setText("?");
        }
        CView* made = nullptr;
        if (CError* e = makeChild(this, made, buttonTag, "button" + CString(i), &scheme))
            return passError(e, getFullName());

        CObject* params = nullptr;
        if (CError* e = makeChild(made, params, paramsTag, CString("run-event-params"), nullptr))
            return passError(e, getFullName());
        // This index travels with the button's events and is what indexArg reads back.
        CAttrMap paramScheme;
        paramScheme["attr"].setText("index");
        paramScheme["value"].setInt(i);
        CObject* param = nullptr;
        if (CError* e = makeChild(params, param, paramTag, CString("param"), &paramScheme))
            return passError(e, getFullName());

        CAttrMap commandScheme;
        commandScheme["run-event-target"].setText(getFullName());
        commandScheme["run-event-params"].setText(params->getFullName());
        for (const CommandRow& row : kCommands)
        {
            commandScheme["on-event"].setText(row.onEvent);
            commandScheme["run-event"].setText(row.runEvent);
            // commandScheme is reused from row to row, so an attribute added here would carry over
            // to later commands. The xbutton row therefore has to stay last in kCommands.
            if (&row == &kCommands[std::size(kCommands) - 1])
                commandScheme["run-event-forward-params"].setText("xbutton");
            CObject* command = nullptr;
            if (CError* e = makeChild(made, command, commandTag, CString(row.name), &commandScheme))
                return passError(e, getFullName());
        }
        // The loop condition and the next index both come from this count, so a button is added
        // only once it is complete.
        m_buttons.add(made);
    }

    if (CError* e = updateLayout())
        return passError(e, getFullName());
    if (CError* e = updateActiveButton())
        return passError(e, getFullName());
    return passError(checkActiveTitle(previousTitle), getFullName());
}

// Compares the keys at the same index before and after. An active Low/1 replaced by Bass/1 stays
// active; replaced by Off/0, the first button is chosen. The key is not looked for elsewhere in
// the row.
CError* CSelector::checkActiveTitle(const CString& previousTitle)
{
    if (m_activeIndex < 0 || previousTitle.isEmpty())
        return nullptr;
    // After a shorter list the index may lie beyond the row: no item there, so
    // no key can match.
    if (m_activeIndex < m_buttons.count())
    {
        const CString before = keyOf(previousTitle, m_separator);
        const CString now = keyOf(m_buttons[m_activeIndex]->getAttrString("real-title"), m_separator);
        if (before == now)
            return nullptr;
    }
    // -2 differs from the 0 passed next, so setActiveButton cannot return early when the old index
    // was also 0.
    m_activeIndex = -2;
    return passError(setActiveButton(0, false), getFullName());
}

} // namespace zun
