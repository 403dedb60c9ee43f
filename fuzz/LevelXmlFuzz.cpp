// Random bytes as a level document. Reading must never crash, leak or hang; a document that reads must
// write, in the document mode, a text that reads again to the same document, and the resolved write must
// hold up too. The layers are compared as a map: the writer lists them in the map's slot order, which
// depends on the order they were added in.
#include "core/streams/TMemoryStream.h"
#include "document/EditorDocument.h"

// Reading prints the parse error of nearly every input.
#include "fuzz/QuietStandardOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

struct Document
{
    TMemoryStream text;
    std::string tree;
    std::map<std::string, bool> layers;
};

bool readAndWrite(const uint8_t* data, size_t size, Document& out)
{
    EditorDocument editor;
    TMemoryStream in;
    in.write(data, size);
    editor.clearTree();
    editor.root = editor.readXml(in, static_cast<int>(size));
    if (!editor.root)
        return false;
    editor.writeLevelXml(out.text, editor.root, false);
    TMemoryStream resolved;
    if (!editor.writeLevelXml(resolved, editor.root, true))
        __builtin_trap();
    for (const auto& layer : editor.layers)
        out.layers[layer.key.c_str()] = layer.value;
    editor.layers.clear();
    TMemoryStream tree;
    editor.writeLevelXml(tree, editor.root, false);
    out.tree.assign(reinterpret_cast<const char*>(tree.data()), tree.size());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Document first;
    if (!readAndWrite(data, size, first))
        return 0;
    Document second;
    if (!readAndWrite(first.text.data(), first.text.size(), second))
        __builtin_trap();
    if (first.tree != second.tree || first.layers != second.layers)
        __builtin_trap();
    return 0;
}
