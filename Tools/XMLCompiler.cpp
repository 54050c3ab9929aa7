// Build-time tool: compiles a readable XML document into the binary-XML form that
// CObject::loadXMLData reads ("SharedData.xml", "UserInterface.xml").
//
//   XMLCompiler <input.xml> <output.bin>
//
// Exit code 0 on success; 1 with "<file>:<line>: error: <message>" on stderr when
// the document is refused or a file cannot be read or written (no output is written
// then); 2 for wrong arguments.
//
// The readable form
// -----------------
// - The document is UTF-8 (a BOM and an XML declaration naming UTF-8 are allowed).
//   Comments, the XML declaration and whitespace between elements are ignored.
// - The top element's tag is free (<document> by habit) and is not stored; its
//   attributes and children become the top element.
// - Every other element is a child entry: its tag (any XML name, ':' and '-'
//   included) is the creator tag; the reserved attribute "_name" is the child's name
//   (the empty string when absent); every other attribute is an attribute pair, in
//   document order. Attribute names starting with '_' other than "_name" and "_data"
//   are ordinary attributes.
// - Attribute values are taken exactly as written: no whitespace or line-end
//   normalisation; only the references &lt; &gt; &amp; &quot; &apos; &#N; and &#xN;
//   are decoded (to UTF-8).
// - "_data" is "true" or "false"; "false" is the same as leaving it out. An element
//   with _data="true" is a run-time template: it takes no attribute but "_name" and
//   "_data", and holds exactly one element, the templated one:
//       <template _name="knob-tpl" _data="true"><ui:knob value="1">...</ui:knob></template>
//   It becomes the child entry (tag "template", name "knob-tpl") followed by a data
//   element whose tag is the templated element's tag ("ui:knob") and whose bytes are
//   the start word 0 and the templated element's encoding. The templated element's
//   own "_name" is ignored; it cannot itself have _data="true". Templates nest.
// - Refused, with the line: malformed XML, text other than whitespace (also
//   references) inside or around elements, CDATA sections, processing instructions,
//   document type declarations, "_name" or "_data" on the top element, more than
//   65535 attributes or children in one element, more than 65536 distinct strings,
//   and elements nested more than 1000 deep.
//
// The binary form (little-endian)
// -------------------------------
// u32 N strings; u32 T, the size of the string block; the string block: N u32
// offsets counted from the block's start, then the NUL-terminated strings, each
// distinct text once, numbered in the order they are first met. Then the token
// stream: a u32 start word 0, then the top element. A normal element is u8 kind 0,
// u16 A, A pairs of u16 (name, value) string indices, u16 C, and C children, each
// u16 tag index, u16 name index and the child's element. A data element is u8 kind
// 1, u16 tag index, u32 L and L bytes.
#include "XMLCompiler.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: XMLCompiler <input.xml> <output.bin>\n");
        return 2;
    }
    std::string error;
    if (!zun::compileXMLFile(argv[1], argv[2], error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
