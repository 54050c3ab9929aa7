// Fuzz target for the XML compiler. The first byte picks how the input is used:
// as raw text (the seeds start with '<', which picks it), as a sequence of XML
// fragments, or as choices that grow a well-formed document with templates, which
// the bytes left over then patch. Every accepted document must decode; every
// refusal must carry a line and no bytes.
#include "XMLCompiler.h"

#include "BinaryXMLDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char* const kFragments[] = {
    "<",         ">",        "/>",           "</",    "d",          "ui:k",
    "a",         " ",        "\n",           "=",     "\"",         "'",
    "_name",     "_data",    "true",         "false", "&amp;",      "&#x41;",
    "&",         ";",        "<!--",         "-->",   "--",         "<?xml version=\"1.0\"?>",
    "<![CDATA[", "\xC3\xA9", "\xFF",         "<?",    "<!DOCTYPE ", "template",
    "x",         "&#0;",     "\xEF\xBB\xBF",
};

struct Grower
{
    const uint8_t* data;
    size_t size;
    size_t pos = 1;

    unsigned next() { return pos < size ? data[pos++] : 0; }

    void element(std::string& out, int depth)
    {
        static const char* const kTags[] = {"a", "ui:k", "b-c", "t\xC3\xA9"};
        static const char* const kValues[] = {"", "1", "&lt;&amp;", "x y", "\xE2\x99\xAB", "false"};
        const unsigned shape = next();
        out += "<";
        out += kTags[shape % 4];
        if (shape & 4)
            out += " _name=\"" + std::string(kValues[next() % 6]) + "\"";
        const unsigned attributes = next() % 4;
        for (unsigned i = 0; i < attributes; ++i)
            out += " v" + std::to_string(i) + "=\"" + kValues[next() % 6] + "\"";
        const unsigned children = depth < 6 ? next() % 4 : 0;
        if (children == 0)
        {
            out += "/>";
            return;
        }
        out += ">";
        for (unsigned i = 0; i < children; ++i)
        {
            if (next() % 3 == 0)
            {
                out += "<template _name=\"t\" _data=\"true\">";
                element(out, depth + 1);
                out += "</template>";
            }
            else
                element(out, depth + 1);
        }
        out += "</";
        out += kTags[shape % 4];
        out += ">";
    }
};

} // namespace

// Raw documents to mutate; '<' picks the raw mode.
extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    static const char* const kSeeds[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<document a=\"1 &amp; &#x263A;\">\n"
        "  <ui:panel _name=\"main\" frame='0 0 64 48'><ui:knob _name=\"gain\" value=\"0.5\"/></ui:panel>\n"
        "  <template _name=\"tpl\" _data=\"true\"><ui:knob value=\"1\"><ui:caption text=\"&lt;x&gt;\"/>"
        "<template _data=\"true\"><a/></template></ui:knob></template>\n</document>\n",
        "<d><a _data=\"false\" b=\"\"/></d>",
    };
    for (const char* seed : kSeeds)
        add(reinterpret_cast<const uint8_t*>(seed), std::strlen(seed));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text;
    const unsigned mode = size == 0 ? 0 : data[0] % 3;
    if (mode == 0)
        text.assign(reinterpret_cast<const char*>(data), size);
    else if (mode == 1)
    {
        for (size_t i = 1; i < size; ++i)
            text += kFragments[data[i] % (sizeof kFragments / sizeof kFragments[0])];
    }
    else
    {
        Grower grower{data, size};
        text = "<?xml version=\"1.0\"?>\n<document>";
        grower.element(text, 0);
        text += "</document>\n";
        // What is left of the input patches the text in a few places.
        while (grower.pos + 1 < size && !text.empty())
        {
            const size_t at = grower.next() * 131u % text.size();
            text[at] = char(grower.next());
        }
    }

    const zun::CXMLCompileResult result = zun::compileXML(text, "fuzz.xml");
    if (result.ok)
    {
        if (!zun::test::CBinaryXMLDecoder::decode(result.bytes).ok)
            std::abort();
    }
    else if (result.line < 1 || !result.bytes.empty() || result.message.empty())
        std::abort();
    return 0;
}
