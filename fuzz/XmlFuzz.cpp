// Random bytes as an XML document: the reader must either refuse them with an error text or hand out a
// tree that can be walked completely, every name, value and attribute read on the way.
#include "core/streams/TMemoryStream.h"
#include "core/data/TXmlReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream;
    stream.writeData(data, size);
    TXmlReader reader;
    if (!reader.load(stream, int(size))) {
        if (reader.getError().length() == 0)
            __builtin_trap();
        return 0;
    }

    int depth = 0;
    for (;;) {
        if (reader.isValid()) {
            const TString name = reader.getName();
            reader.getValue();
            const int count = reader.getAttributeCount();
            for (int i = 0; i < count; ++i) {
                const TString attribute = reader.getAttributeName(i);
                reader.getAttribute(i);
                int integer = 0;
                float number = 0;
                long long wide = 0;
                bool flag = false;
                float values[4] = {};
                TString text;
                if (!reader.getAttribute(attribute, text) || !reader.getAttribute(attribute, integer) ||
                    !reader.getAttribute(attribute, number) || !reader.getAttribute(attribute, wide) ||
                    !reader.getAttribute(attribute, flag) || !reader.getAttribute(attribute, values, 4) ||
                    !reader.hasAttribute(attribute))
                    __builtin_trap();
            }
            reader.getAttributeName(count);
            if (!reader.enter())
                __builtin_trap();
            ++depth;
            continue;
        }
        if (depth == 0)
            break;
        if (!reader.leave())
            __builtin_trap();
        --depth;
        reader.next();
    }
    if (reader.leave())
        __builtin_trap();
    return 0;
}
