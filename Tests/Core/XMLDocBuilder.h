// Writes binary documents for tests, independently of the build tool: a string
// table, then the element tokens.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zuntest
{

struct XmlElement
{
    // Tag and name are written by the parent, in front of the element, so those of the top element
    // never reach the document.
    std::string tag; // the child entry's tag
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<XmlElement> children;
    // A data element (run-time template): its stored tag and element.
    bool isTemplate = false;
    std::string templateTag;
    // A vector because a struct cannot hold itself by value. When it is used, attrs and children
    // are ignored.
    std::vector<XmlElement> templated; // exactly one when isTemplate
};

class XmlDocBuilder
{
public:
    // The tokens are made first, since writing them is what fills the string table that has to
    // stand in front. A builder keeps its strings, so a second build also carries those of the
    // first.
    std::vector<uint8_t> build(const XmlElement& top)
    {
        std::vector<uint8_t> tokens;
        put32(tokens, 0);
        element(tokens, top);
        // Offsets count from the start of the block, whose first 4 bytes for each string are the
        // offsets themselves. For "a" and "bc" they are 8 and 10, in a block of 13 bytes.
        std::vector<uint8_t> block(4 * m_strings.size());
        for (size_t i = 0; i < m_strings.size(); ++i)
        {
            const uint32_t offset = uint32_t(block.size());
            for (int b = 0; b < 4; ++b)
                block[4 * i + b] = uint8_t(offset >> (8 * b));
            block.insert(block.end(), m_strings[i].begin(), m_strings[i].end());
            block.push_back(0);
        }
        std::vector<uint8_t> doc;
        put32(doc, uint32_t(m_strings.size()));
        put32(doc, uint32_t(block.size()));
        doc.insert(doc.end(), block.begin(), block.end());
        doc.insert(doc.end(), tokens.begin(), tokens.end());
        return doc;
    }

private:
    static void put16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void put32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(v >> (8 * b)));
    }
    // Stores each distinct string once. Indexes have 16 bits, so a document can name at most 65536
    // strings.
    uint16_t index(const std::string& s)
    {
        auto it = m_index.find(s);
        if (it != m_index.end())
            return it->second;
        m_strings.push_back(s);
        return m_index[s] = uint16_t(m_strings.size() - 1);
    }
    void element(std::vector<uint8_t>& out, const XmlElement& e)
    {
        if (e.isTemplate)
        {
            out.push_back(1);
            put16(out, index(e.templateTag));
            // Built apart because its byte count goes in front; the count includes the zero word,
            // while the strings join the shared table.
            std::vector<uint8_t> inner;
            put32(inner, 0);
            element(inner, e.templated.at(0));
            put32(out, uint32_t(inner.size()));
            out.insert(out.end(), inner.begin(), inner.end());
            return;
        }
        out.push_back(0);
        put16(out, uint16_t(e.attrs.size()));
        for (const auto& [n, v] : e.attrs)
        {
            put16(out, index(n));
            put16(out, index(v));
        }
        put16(out, uint16_t(e.children.size()));
        for (const XmlElement& c : e.children)
        {
            put16(out, index(c.tag));
            put16(out, index(c.name));
            // Children nest depth first, each complete before the next one's tag.
            element(out, c);
        }
    }

    std::vector<std::string> m_strings;
    std::map<std::string, uint16_t> m_index;
};

} // namespace zuntest
