/*
 * Turns a list of files into C++ text that defines their paths, offsets, sizes and bytes. The
 * folder functions only build a file list and end in writeEmbeddedFileHeader, which may first stop
 * at a staleness test. It then gathers the inputs in one memory stream and builds the source text
 * in a second, so no output is opened until every input has been read. The staleness test parses
 * the first lines that the writer itself emits, so test and writer must change together.
 */
#include "tools/EmbeddedFiles.h"

#include "core/files/FileSystem.h"
#include "core/system/Print.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TFileOutputStream.h"
#include "core/streams/TMemoryStream.h"

#include <cstdio>
#include <cstring>

namespace {

// Must match the first line of the declarations text in writeEmbeddedFileHeader. If the two
// differ, a header written here is not recognised again: each run rewrites it and the staleness
// test fails.
const char headerFirstLine[] = "#define INCBIN";

// A file that cannot be opened gives an empty line, which matches neither expected first line, so
// callers treat a missing output like a foreign one.
TString readFirstLine(const TString& path)
{
    TFileInputStream in(path.c_str());
    if (!in.isOpen())
        return TString();
    return in.readLine();
}

bool isCurrent(const TString& header, const TString& source, const TArray<TString>& files)
{
    if (!isFile(header) || !(readFirstLine(header) == headerFirstLine))
        return false;
    const TString countLine = readFirstLine(source);
    // For "int INCBIN_COUNT = 12;" the sign is at index 17, and toInt below gets " 12;", with the
    // leading space and the semicolon.
    const int equals = countLine.find("=", 0, true);
    if (!countLine.startsWith("int INCBIN_COUNT", true) || equals == -1)
        return false;
    if (countLine.substr(equals + 1).toInt() != files.count())
        return false;
    // Equal times count as current. A listed file that has vanished makes the output stale, so the
    // full run goes ahead and reports it by name.
    const uint64_t sourceTime = fileModificationTime(source);
    for (const TString& file : files) {
        if (!isFile(file) || fileModificationTime(file) > sourceTime)
            return false;
    }
    return true;
}

// The generated text grows to several times the embedded bytes, so it is built in a memory stream
// (TString measures its length on every append).
void put(TMemoryStream& out, const char* text)
{
    out.write(text, std::strlen(text));
}

void putNumber(TMemoryStream& out, unsigned long long value)
{
    // The largest 64-bit value has 20 digits, so 24 characters leave room for the terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", value);
    put(out, digits);
}

// The path as a C string literal: quotes, backslashes and control characters escaped.
void putQuoted(TMemoryStream& out, const TString& path)
{
    put(out, "\"");
    for (const char* c = path.c_str(); *c; c++) {
        // Unsigned, because where char is signed the bytes from 0x80 up would be negative and pass
        // for control characters.
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20) {
            char escaped[8];
            // Padded to three digits, the most an octal escape takes. A tab before "1" becomes
            // \0111, read as tab and "1"; an unpadded \111 would be the letter I.
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            put(out, escaped);
            continue;
        }
        if (byte == '"' || byte == '\\')
            put(out, "\\");
        out.write(c, 1);
    }
    put(out, "\"");
}

bool writeWhole(const TString& path, const TMemoryStream& text)
{
    TFileOutputStream out(path.c_str(), false);
    const bool written = out.isOpen() && out.write(text.data(), text.size());
    // close stands first so that it runs even after a failed write, and its own failure counts as
    // a failed write too.
    if (!out.close() || !written) {
        printText("Cannot write " + path + "\n");
        return false;
    }
    return true;
}

} // namespace

bool writeEmbeddedFileHeader(const TString& header, const TString& source, const TArray<TString>& files,
                             bool onlyIfStale)
{
    if (onlyIfStale && isCurrent(header, source, files))
        return true;

    TMemoryStream content;
    TArray<uint64_t> sizes;
    for (const TString& file : files) {
        TFileInputStream in(file.c_str());
        // Signed, so a negative size is refused before the cast to uint64_t could make it huge.
        const int32_t size = in.size();
        if (!in.isOpen() || size < 0 || !in.readInto(content, uint64_t(size))) {
            printText("Cannot read embedded file " + file + "\n");
            return false;
        }
        sizes.append(uint64_t(size));
    }

    const int count = files.count();
    TMemoryStream text;
    put(text, "int INCBIN_COUNT = ");
    putNumber(text, uint64_t(count));
    // size_t needs its header; the count stays on the first line, where the staleness test reads it.
    put(text, ";\n#include <cstddef>\n");
    put(text, "const char* INCBIN_PATH[");
    putNumber(text, uint64_t(count));
    put(text, "] = {");
    for (int i = 0; i < count; i++) {
        putQuoted(text, files[i]);
        put(text, i + 1 < count ? ", " : "");
    }
    put(text, "};\nsize_t INCBIN_OFFSET[");
    putNumber(text, uint64_t(count));
    put(text, "] = {");
    // A running sum in list order, the order in which content was filled: sizes 5, 3 and 7 give
    // offsets 0, 5 and 8.
    uint64_t offset = 0;
    for (int i = 0; i < count; i++) {
        putNumber(text, offset);
        put(text, i + 1 < count ? ", " : "");
        offset += sizes[i];
    }
    put(text, "};\nsize_t INCBIN_SIZE[");
    putNumber(text, uint64_t(count));
    put(text, "] = {");
    for (int i = 0; i < count; i++) {
        putNumber(text, sizes[i]);
        put(text, i + 1 < count ? ", " : "");
    }
    put(text, "};\nunsigned char INCBIN_CONTENT[");
    putNumber(text, content.size());
    put(text, "] = {");
    for (uint64_t i = 0; i < content.size(); i++) {
        // The comma goes before each byte but the first, so none trails; byte 32 follows a comma
        // and a line break.
        if (i > 0)
            put(text, ",");
        if (i % 32 == 0)
            put(text, "\n");
        putNumber(text, content.data()[i]);
    }
    put(text, "};\n");
    if (!writeWhole(source, text))
        return false;

    if (readFirstLine(header) == headerFirstLine)
        return true;
    // The arrays are declared without lengths, so this text is the same for any number of files
    // and an existing header stays valid when the list changes.
    TMemoryStream declarations;
    put(declarations, "#define INCBIN\n"
                      "#include <cstddef>\n"
                      "extern int INCBIN_COUNT;\n"
                      "extern const char* INCBIN_PATH[];\n"
                      "extern size_t INCBIN_OFFSET[];\n"
                      "extern size_t INCBIN_SIZE[];\n"
                      "extern unsigned char INCBIN_CONTENT[];\n");
    return writeWhole(header, declarations);
}

bool writeEmbeddedFolders(const TString& header, const TString& source, const TArray<TString>& folders,
                          bool onlyIfStale)
{
    TArray<TString> files;
    for (const TString& folder : folders) {
        TArray<TString> names;
        if (!listDirectory(folder, names, false)) {
            printText("Cannot list embedded folder " + folder + "\n");
            return false;
        }
        for (const TString& name : names)
            files.append(folder + "/" + name);
    }
    return writeEmbeddedFileHeader(header, source, files, onlyIfStale);
}

bool writeEmbeddedFolder(const TString& header, const TString& source, const TString& folder, bool onlyIfStale)
{
    TArray<TString> folders;
    folders.append(folder);
    return writeEmbeddedFolders(header, source, folders, onlyIfStale);
}
