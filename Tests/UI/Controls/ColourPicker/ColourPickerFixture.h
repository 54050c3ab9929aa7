// The colour picker in the value controls' headless editor on a real product
// instance: the product document's palette (read from its source, with a few
// colours of the suite added) on the product's palette parameter, and the
// picker's list, square, strip, read-out, sliders and checkbox as views of the
// editor's document. Shared by the tests and the benchmark.
#pragma once

#include "ValuesFixture.h"

#include "UI/Colours/UIColoursCreators.h"
#include "UI/Controls/Buttons/UIButtonsCreators.h"
#include "UI/Controls/ColourPicker/UIColourPickerCreators.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Text/UITextCreators.h"

#include <fstream>
#include <sstream>
#include <string>

namespace pickertest
{

using valuestest::ValuesEditor;
using zuntest::chainText;

inline std::string registerPickerCreators()
{
    std::string errors = valuestest::registerValuesCreators();
    static const std::string added = []
    {
        std::string r;
        for (const zun::CCreatorEntry* table :
             {zun::g_uiTextCreators, zun::g_uiReadoutsCreators, zun::g_uiButtonsCreators,
              zun::g_uiColoursCreators, zun::g_uiColourPickerCreators})
            for (const zun::CCreatorEntry* row = table; row->create; ++row)
            {
                if (zun::findCreator(zun::CString(row->name)))
                    continue;
                const zun::CCreatorEntry one[] = {*row, zun::kEndOfCreators};
                r += chainText(zun::registerCreatorTable(one));
            }
        return r;
    }();
    return errors + added;
}

// This suite's colours: a tone colour with every feature and a range of
// -25..25, a switched colour, and a brightness colour without a range.
inline constexpr const char* kTestColours =
    R"(<core:object title="Editor test"/>
    <ui:dynamic-color _name="Tone" palette="ui.palette" gradient-size="1" tone="336699" brightness="0"
      contrast="1" opacity="1" title="Tone" editable-features="bcot" editable-brightness-min="-25"
      editable-brightness-max="25"/>
    <ui:dynamic-color _name="Switch" palette="ui.palette" gradient-size="1" tone="808080" brightness="-2"
      contrast="1" opacity="1" title="Switch" editable-features="be" editable-brightness-min="-2"
      editable-brightness-max="3"/>
    <ui:dynamic-color _name="NoRange" palette="ui.palette" gradient-size="1" tone="808080" brightness="4"
      contrast="1" opacity="1" title="NoRange" editable-features="b"/>)";

// The product document's palette, naming this suite's colour list, with the
// suite's colours added before its own.
inline std::string productPalette()
{
    std::ifstream in(ZUN_UI_DOCUMENT);
    std::stringstream all;
    all << in.rdbuf();
    const std::string doc = all.str();
    // The product's own opening tag may carry attributes (its colour list).
    const std::string open = "<ui:dynamic-palette _name=\"palette\"";
    const std::string close = "</ui:dynamic-palette>";
    const size_t from = doc.find(open);
    const size_t body = from == std::string::npos ? from : doc.find('>', from);
    const size_t to = doc.find(close);
    if (body == std::string::npos || to == std::string::npos || to < body)
        return "";
    // The suite's colours first: the list's top rows stay within its height,
    // however many of the product's colours are editable.
    return "<ui:dynamic-palette _name=\"palette\" color-list=\"ui.colour-list\">" +
           std::string(kTestColours) + doc.substr(body + 1, to - body - 1) + close;
}

// The read-out's run-time templates (an editable label) and its edit box.
inline constexpr const char* kTemplates =
    R"(<template _name="param-tpl" _data="true"><ui:ui-param/></template>
    <template _name="controller-tpl" _data="true"><ui:ui-param-controller placement="overlay" width="0"
        height="0" is-click-through="1" interface-client="ui.interface-client" sensitivity="1"
        timer-tag="timer-tpl"/></template>
    <template _name="box-tpl" _data="true"><ui:view width="{width}" height="{height}">
      <ui:textview _name="readout" font-name="shared::font.micro" title="{title}" is-focusable="true"
        is-accept-enter="true" paragraph-index="{paragraph-index}" temp-editbox-owner="{temp-editbox-owner}"
        width="100%" height="16"/></ui:view></template>)";

// The picker at the root's corner: the square at (20, 20), the strip at
// (300, 20), the list at (340, 20), the read-out at (20, 300).
inline constexpr const char* kPicker =
    R"(<ui:color-picker _name="picker" placement="overlay" width="600" height="400" outer-border="L0 T0"
        is-intercepting="1" color-fill="ui.top.picker.fill" color-list="ui.colour-list"
        color-list-object="ui.top.picker.list" color-readout="ui.top.picker.readout"
        brightness-param="ui.top.picker.sliders.brightness.p" contrast-param="ui.top.picker.sliders.contrast.p"
        opacity-param="ui.top.picker.sliders.opacity.p" enabled-checkbox="ui.top.picker.enabled.check"
        edit-group-brightness="ui.top.picker.brightness-group" edit-group-contrast="ui.top.picker.contrast-group"
        edit-group-enabled="ui.top.picker.enabled" edit-group-opacity="ui.top.picker.opacity-group"
        edit-group-tone="ui.top.picker.tone-group" grad="ui.top.picker.grad"
        grad-selector="ui.top.picker.grad.selector" spec="ui.top.picker.spec"
        spec-selector="ui.top.picker.spec.selector" update-timer="ui.top.picker.tick">
      <ui:color-fill _name="fill" placement="overlay" outer-border="L20 T20" width="256" height="256"
        is-click-through="1"/>
      <ui:picture _name="grad" placement="overlay" outer-border="L20 T20" width="256" height="256"
        is-click-through="1">
        <ui:picture _name="selector" placement="overlay" width="30" height="30" is-click-through="1"/></ui:picture>
      <ui:picture _name="spec" placement="overlay" outer-border="L300 T20" width="20" height="256"
        is-click-through="1">
        <ui:picture _name="selector" placement="overlay" width="20" height="4" is-click-through="1"/>
      </ui:picture>
      <ui:textview _name="list" font-name="shared::font.micro" text-source="ui.colour-list"
        text-source-single-value="-1" is-read-only="true" is-paragraph-selectable="true" text-alignment="left"
        text-alignment-v="top" placement="overlay" outer-border="L340 T20" width="240" height="360"/>
      <ui:readout _name="readout" placement="overlay" width="80" height="20" outer-border="L20 T300"
        font-name="shared::font.micro" is-editbox-on-dblclick="1" is-read-only="1" editbox-popup-tag="box-tpl"
        editbox-placement="overlay" interval-timer-tag="timer-tpl" ui-param-tag="param-tpl"
        ui-param-controller-tag="controller-tpl"/>
      <!-- The sliders' parameters, each under an owner as under its slider. -->
      <core:object _name="sliders">
        <test:counting-owner _name="brightness"><ui:ui-param _name="p" is-simple-attr="1" simple-min-value="0"
          simple-max-value="1"/></test:counting-owner>
        <test:counting-owner _name="contrast"><ui:ui-param _name="p" is-simple-attr="1" simple-min-value="0"
          simple-max-value="1"/></test:counting-owner>
        <test:counting-owner _name="opacity"><ui:ui-param _name="p" is-simple-attr="1" simple-min-value="0"
          simple-max-value="1"/></test:counting-owner>
      </core:object>
      <ui:view _name="brightness-group" placement="overlay" width="10" height="10" outer-border="L120 T300"/>
      <ui:view _name="contrast-group" placement="overlay" width="10" height="10" outer-border="L140 T300"/>
      <ui:view _name="opacity-group" placement="overlay" width="10" height="10" outer-border="L160 T300"/>
      <ui:view _name="tone-group" placement="overlay" width="10" height="10" outer-border="L180 T300"/>
      <ui:view _name="enabled" placement="overlay" width="40" height="20" outer-border="L200 T300">
        <ui:button-base _name="check" is-checkbox="1" placement="overlay" width="20" height="20"/></ui:view>
      <ui:update-timer _name="tick" fps="30"/>
    </ui:color-picker>)";

// Opens the editor with the picker on a started instance; "" or the error.
inline std::string openPicker(zuntest::ProductInstance& w, ValuesEditor& ed)
{
    if (std::string e = registerPickerCreators(); !e.empty())
        return e;
    const std::string palette = productPalette();
    if (palette.empty())
        return "no palette in the product document";
    ed.paletteXml = "";
    ed.beforeRootXml = R"(<ui:value-list-manual _name="colour-list"/>
        <ui:param-bridge _name="palette-bridge" interface-client="ui.interface-client"
          param="plugin.modMain.uicolor.palette"/>)" +
                       palette;
    if (std::string e = ed.open(w, std::string(kTemplates) + kPicker, 1.0, 600, 400); !e.empty())
        return e;
    // The text views find their window through the root view.
    return chainText(ed.top->setAttr(zun::CString("window"), ed.win->getFullName(), true));
}

} // namespace pickertest
