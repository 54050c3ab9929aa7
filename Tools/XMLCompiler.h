// Readable XML to binary-XML documents, as a library so that the tests can call the
// compiler in-process. The readable form and the output layout are described at the
// top of XMLCompiler.cpp. Plain host code: no framework, no exceptions thrown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zun
{

struct CXMLCompileResult
{
    bool ok = false;
    std::vector<uint8_t> bytes; // the binary document; empty after an error
    int line = 0;               // line of the error, from 1
    std::string message;        // the error alone
    std::string error;          // "<file>:<line>: error: <message>"
};

// One element of a readable document as the compiler's parser reads it, for tools
// that take their own descriptions in the same dialect. "_name" and "_data" are
// kept in `name` and `isData`, not among the attributes.
struct CXMLNode
{
    struct Attribute
    {
        std::string name;
        std::string value;
        int line = 0;
    };
    std::string tag;
    std::string name;
    bool isData = false;
    int line = 0;                      // of the '<', from 1
    std::vector<Attribute> attributes; // document order
    std::vector<CXMLNode> children;
};

struct CXMLParseResult
{
    bool ok = false;
    CXMLNode top;
    int line = 0;
    std::string message;
    std::string error; // "<file>:<line>: error: <message>"
};

// Parses one readable document into its element tree, with the compiler's checks
// (the same refusals as compileXML, except those of the binary form's limits).
[[nodiscard]] CXMLParseResult parseXML(std::string_view text, std::string_view fileName);

// Compiles one readable document held in memory. `fileName` only labels errors.
[[nodiscard]] CXMLCompileResult compileXML(std::string_view text, std::string_view fileName);

// Compiles `inputPath` into `outputPath`. The output is written to a temporary file
// beside it and renamed into place, so a failed run leaves neither a partial output
// nor a temporary file, and keeps an older output as it was. On failure returns false
// with `error` naming the file (and the line, for errors in the document).
[[nodiscard]] bool compileXMLFile(const std::string& inputPath, const std::string& outputPath,
                                  std::string& error);

} // namespace zun
