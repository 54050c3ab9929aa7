// The plug-in core tests' shared document, also used by the state fuzz target
// (no test framework here).
#pragma once

#include <string>

namespace zuntest
{

// The project attributes of the test document; a test replaces single ones.
struct ProjectAttrs
{
    // Every field is text that coreDocument pastes between the quotes of an attribute without
    // escaping, so a value must already be valid inside a double-quoted XML attribute: a quote
    // ends the attribute early, and a bare ampersand or less-than sign breaks the markup. An empty
    // string still writes the attribute, with an empty value.
    std::string name = "Tester";
    std::string vendor = "Maker";
    std::string version = "1.2";
    std::string code = "abcd";
    // Numbers are held as text too, so a test can write something that is not a number.
    // CoreFixture::makeInstance passes 2, 0, 2 to setChannelConfig whatever stands here.
    std::string channels = "2";
    std::string groups = "1";
    std::string tail = "0.25";
    // Sets use-denorm alone; the host tempo and recording flags beside it are fixed to true in the
    // document.
    std::string denorm = "true";
    // Unlike the others this is an element name, not an attribute value: it lands right after an
    // opening angle bracket, so it takes no brackets or quotes. The element keeps the _name
    // modOutput whichever tag is used.
    std::string outputTag = "audio:modOutput";
    // Goes in after a blank and before the end of the project element, so it must be whole
    // name="value" pairs. Repeating an attribute the element already has would make the XML
    // malformed.
    std::string extra; // further attributes, written as they stand
};

// Gain (level, 0..4, default 0.5) then a latency uniformer of 100/64/200 samples
// at 44.1/48/96 kHz; "bypass-enable" skips the gain.
inline std::string coreDocument(const ProjectAttrs& p = {})
{
    // Raw string pieces alternate with the fields: each piece ends just after an attribute's
    // opening quote and the next begins with its closing quote, so the defaults give
    // app-name="Tester" app-vendor="Maker". Moving a quote across a join breaks both attributes.
    // Further down, names and numbers tie elements together: the bypass state's id 1 is what the
    // gain's bypass-state-id refers to, and it holds while bypass-enable is 1. The external
    // parameter list names only bypass-enable and level, through plugin.modMain paths, so renaming
    // the process or either parameter means changing those paths too.
    return R"(<shared>
  <core:object _name="project" app-name=")" +
           p.name + R"(" app-vendor=")" + p.vendor + R"(" app-version=")" + p.version + R"(" plugin-code=")" +
           p.code + R"(" plugin-intchannel-count=")" + p.channels + R"(" plugin-group-count=")" + p.groups +
           R"(" plugin-tail=")" + p.tail + R"(" min-window-width="500" min-window-height="200"
    auto-oversampling-rtmode="1" use-denorm=")" +
           p.denorm + R"(" use-host-bpm="true" use-host-recording="true" )" + p.extra + R"(/>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="6"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="audio" plugin-tag="plugin">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
    <audio:process-def _name="modMain" is-auto-links="1">
      <audio:param _name="bypass-enable" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0"/>
      <audio:param _name="level" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="4" def-values="0.5"/>
      <audio:param _name="host-latency-change" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0"/>
      <audio:param _name="host-oversampling-mode" element-size="1" converter="shared::cvt.real"
                   min-values="-3" max-values="3" def-values="0"/>
      <audio:param _name="host-offline" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0"/>
      <audio:param _name="host-bpm" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="1000" def-values="120"/>
      <audio:param _name="host-rec" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0"/>
      <audio:param _name="host-track-name" element-size="1" data-type="string" converter="shared::cvt.text"
                   def-values=""/>
      <audio:param _name="main-window-size" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="100" max-values="4000" def-values="600,450"/>
      <audio:process-bypass-state _name="b" id="1" param="bypass-enable" value="1"/>
      <audio:modGain _name="gain" bypass-state-id="1">
        <audio:param-alloc _name="a0" param-name="level" index="0"/>
        <audio:param-remap _name="r" orig="level" new="^level"/>
      </audio:modGain>
      <audio:modLatencyUniformer _name="lat" latencies="44100=100;48000=64;96000=200"/>
    </audio:process-def>
    <)" + p.outputTag +
           R"( _name="modOutput"/>
  </core:object>
  <template _name="plugin" _data="true">
    <core:object>
      <audio:audio-env _name="audio-env"/>
      <audio:param-collector _name="param-collector" env="plugin.audio-env"/>
      <audio:viz-collector _name="viz-collector" env="plugin.audio-env" param-collector="plugin.param-collector"/>
      <other:param-interface-base-connector-uni _name="base-connector"/>
      <audio:interface-base _name="interface-base" base-connector="plugin.base-connector"
        param-collector="plugin.param-collector" viz-collector="plugin.viz-collector" undo-count-max="100"/>
      <audio:param-registry _name="param-registry" is-master="true" id="TEST" hierarchy="plugin"
        def-name-remap="plugin.=audio." param-collector="plugin.param-collector" param-undo="plugin.interface-base"/>
      <audio:ext-param-list _name="ext-param-list">
        <audio:ext-param param-collector="plugin.param-collector" param-name="plugin.modMain.bypass-enable"
          ext-name="Bypass" group="0" element-index="0"/>
        <audio:ext-param param-collector="plugin.param-collector" param-name="plugin.modMain.level"
          ext-name="Level" group="0" element-index="0"/>
      </audio:ext-param-list>
      <audio:cctable _name="cctable"/>
    </core:object>
  </template>
</shared>)";
}

} // namespace zuntest
