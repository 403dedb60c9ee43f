/*
 * Builds XML documents with a writer that moves a cursor through the tree, saves them, and
 * compares the result byte for byte with the expected text. Calls to enter and leave move the
 * cursor, while setAttribute and setValue act on the element where it stands, so the order of
 * calls decides the layout. The saved text is in places loaded again by the project's own reader
 * or by pugixml, to show that escaping loses nothing. Memory streams take the normal output, and
 * an output with limited room shows how the text is cut into pieces and how a failure is passed
 * on.
 */
#include "core/streams/TMemoryStream.h"
#include "core/streams/TOutputStream.h"
#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"
#include "support/RefusingOutput.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Saves into a fresh stream, so it can be called several times on one writer, also between
// changes. The string is built from pointer and size, so the comparison covers exactly the bytes
// written. A failed save marks the test as failed but still returns what arrived.
std::string saved(TXmlWriter& writer)
{
    TMemoryStream out;
    EXPECT_TRUE(writer.save(out));
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Copies into a std::string so that EXPECT_EQ compares characters rather than pointers.
std::string str(const TString& text)
{
    return text.c_str();
}

} // namespace

TEST(TXmlWriter, elementWithOneAttributeIsOneLine)
{
    TXmlWriter writer;
    EXPECT_TRUE(writer.enter("a"));
    EXPECT_TRUE(writer.setAttribute("x", 1));
    EXPECT_EQ(saved(writer), "<a x=\"1\"/>\n");
}

// The cursor can stand on an element, on the document or on nothing, and a new writer starts on
// nothing. From element a the first leave reaches the document and the second reaches nothing,
// both returning true; the third has nowhere to go and returns false. Setters and removeAttribute
// return false while the cursor is on nothing.
TEST(TXmlWriter, leaveGoesToTheDocumentThenToNothing)
{
    TXmlWriter writer;
    EXPECT_FALSE(writer.leave());
    EXPECT_FALSE(writer.setAttribute("x", "1"));
    EXPECT_FALSE(writer.setValue("v"));
    EXPECT_FALSE(writer.removeAttribute("x"));
    writer.enter("a");
    EXPECT_TRUE(writer.leave());
    EXPECT_TRUE(writer.leave());
    EXPECT_FALSE(writer.leave());
    // With the cursor on nothing a new element goes to the document again.
    writer.enter("b");
    EXPECT_EQ(saved(writer), "<a/>\n<b/>\n");
}

TEST(TXmlWriter, typedAttributes)
{
    TXmlWriter writer;
    writer.enter("a");
    // The list is joined with single spaces. Whole floats keep one decimal, so 1.0f gives 1.0,
    // while a third is cut to 0.33333.
    const float values[] = {1.0f, 2.5f, -0.125f};
    writer.setAttribute("i", -12);
    writer.setAttribute("f", 2.0f);
    writer.setAttribute("third", 1.0f / 3.0f);
    // Nine billion does not fit in 32 bits, so this value needs the long long overload.
    writer.setAttribute("big", 9000000000LL);
    writer.setAttribute("yes", true);
    writer.setAttribute("no", false);
    writer.setAttribute("v", values, 3);
    // A count of zero still creates the attribute, with an empty value.
    writer.setAttribute("none", values, 0);
    // The cast selects the character overload; a null pointer is written as an empty value instead
    // of being dropped.
    writer.setAttribute("null", static_cast<const char*>(nullptr));
    EXPECT_EQ(saved(writer), "<a i=\"-12\" f=\"2.0\" third=\"0.33333\" big=\"9000000000\" yes=\"true\" no=\"false\" "
                             "v=\"1.0 2.5 -0.125\" none=\"\" null=\"\"/>\n");
}

// An attribute value that contains a double quote is enclosed in single quotes: its double quotes
// stay raw and its apostrophes become &apos;. Without a double quote the usual delimiter is kept
// and an apostrophe stays raw, as in plain. Element text has no delimiter to choose, and there
// both kinds of quote are escaped.
TEST(TXmlWriter, escapingAndTheSingleQuoteSwitch)
{
    TXmlWriter writer;
    writer.enter("a");
    writer.setAttribute("plain", "x&y<z>'");
    writer.setAttribute("quoted", "say \"hi\" & 'bye'");
    writer.enter("b");
    writer.setValue("1 < 2 & \"3\" > '0'");
    EXPECT_EQ(saved(writer), "<a plain=\"x&amp;y&lt;z&gt;'\" quoted='say \"hi\" &amp; &apos;bye&apos;'>\n"
                             "\t<b>1 &lt; 2 &amp; &quot;3&quot; &gt; &apos;0&apos;</b>\n"
                             "</a>\n");
}

// A value handed over as a text prints as its characters would, whatever it holds and wherever the
// cursor stands: plain, to be escaped, long enough for the heap, empty, after a child, on the document.
TEST(TXmlWriter, aTextValuePrintsAsItsCharactersDo)
{
    // One value is 100 plain characters; the other is 84, with its four special characters in the
    // middle, so escaping has to begin and end inside a long run. The list below also holds
    // neighbouring lengths of 15 and 16.
    const std::string longPlain(100, 'v');
    const std::string longEscaped = std::string(40, 'w') + "<\"&>" + std::string(40, 'w');
    const char* values[] = {"plain", "", "a<b", "say \"hi\"", "it's", "tab\there", "exactly15chars.",
                            "sixteen chars..!", longPlain.c_str(), longEscaped.c_str()};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        TXmlWriter byText, byCharacters;
        // Both writers go through identical steps and differ only in the overload called, so a
        // difference in the saved texts can come only from that overload.
        for (TXmlWriter* writer : {&byText, &byCharacters}) {
            const bool asText = writer == &byText;
            const TString text(value);
            writer->enter("a");
            asText ? writer->setAttribute("x", text) : writer->setAttribute("x", value);
            writer->enter("b");
            asText ? writer->setAttribute("y", text) : writer->setAttribute("y", value);
            writer->leave();
            // After its first child the element's start tag is written already.
            asText ? writer->setAttribute("z", text) : writer->setAttribute("z", value);
            writer->leave();
            // The document accepts an attribute and reports true, while one leave further, on
            // nothing, the same call has to report false.
            EXPECT_TRUE(asText ? writer->setAttribute("onDocument", text) : writer->setAttribute("onDocument", value));
            writer->leave();
            EXPECT_FALSE(asText ? writer->setAttribute("onNothing", text) : writer->setAttribute("onNothing", value));
        }
        EXPECT_EQ(saved(byText), saved(byCharacters));
    }
}

// Setting a name twice does not replace the first value: the element then holds x=1, y=2, x=3. One
// removal takes the first match, x=1, which leaves y before x=3. Removing a name that is not there
// returns false and changes nothing.
TEST(TXmlWriter, removeAttributeAndReset)
{
    TXmlWriter writer;
    writer.enter("a");
    writer.setAttribute("x", 1);
    writer.setAttribute("y", 2);
    writer.setAttribute("x", 3);
    EXPECT_TRUE(writer.removeAttribute("x"));
    EXPECT_FALSE(writer.removeAttribute("z"));
    EXPECT_EQ(saved(writer), "<a y=\"2\" x=\"3\"/>\n");
    // After a reset the writer behaves like a new one: the saved text is empty, the cursor is on
    // nothing and the next element becomes the root.
    writer.reset();
    EXPECT_EQ(saved(writer), "");
    EXPECT_FALSE(writer.leave());
    writer.enter("c");
    EXPECT_EQ(saved(writer), "<c/>\n");
}

// Both strings are overwritten between the calls and the save, so a writer that kept pointers to
// them would print changed text or read freed memory. The same string serves as element name and
// attribute name.
TEST(TXmlWriter, namesAndValuesAreCopied)
{
    TXmlWriter writer;
    TString name = "element";
    TString value = "value that is longer than fifteen bytes";
    writer.enter(name);
    writer.setAttribute(name, value.c_str());
    name = "changed";
    value = "changed too";
    EXPECT_EQ(saved(writer), "<element element=\"value that is longer than fifteen bytes\"/>\n");
}

TEST(TXmlWriter, threeLevelsRoundTripThroughTheReader)
{
    TXmlWriter writer;
    writer.enter("scene");
    writer.setAttribute("version", "1.0");
    for (int i = 0; i < 2; ++i) {
        writer.enter("body");
        writer.setAttribute("index", i);
        writer.enter("vox");
        writer.setAttribute("file", "a&b <c>.vox");
        // Without this leave, note would become a child of vox instead of its sibling.
        writer.leave();
        writer.enter("note");
        writer.setValue("text \"quoted\"");
        writer.leave();
        writer.leave();
    }
    writer.leave();
    const std::string text = saved(writer);
    EXPECT_EQ(text, "<scene version=\"1.0\">\n"
                    "\t<body index=\"0\">\n"
                    "\t\t<vox file=\"a&amp;b &lt;c&gt;.vox\"/>\n"
                    "\t\t<note>text &quot;quoted&quot;</note>\n"
                    "\t</body>\n"
                    "\t<body index=\"1\">\n"
                    "\t\t<vox file=\"a&amp;b &lt;c&gt;.vox\"/>\n"
                    "\t\t<note>text &quot;quoted&quot;</note>\n"
                    "\t</body>\n"
                    "</scene>\n");

    TMemoryStream stream;
    stream.writeData(text.data(), text.size());
    TXmlReader reader;
    ASSERT_TRUE(reader.load(stream, int(text.size())));
    EXPECT_EQ(str(reader.getName()), "scene");
    // Moves from scene to its first child; next then goes to the following sibling.
    reader.enter();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(reader.isValid());
        // Starts at a value that is never written, so a read that leaves it untouched cannot pass
        // for index 0.
        int index = -1;
        EXPECT_TRUE(reader.getAttribute("index", index));
        EXPECT_EQ(index, i);
        reader.enter();
        TString file;
        EXPECT_TRUE(reader.getAttribute("file", file));
        EXPECT_EQ(str(file), "a&b <c>.vox");
        reader.next();
        EXPECT_EQ(str(reader.getValue()), "text \"quoted\"");
        // There is no sibling after note, so next fails; leave must still find the way back to
        // body from there.
        EXPECT_FALSE(reader.next());
        reader.leave();
        reader.next();
    }
    // The last next in the loop went past the second body, so the cursor stands on no element.
    EXPECT_FALSE(reader.isValid());
}

// The 200 items make 4105 bytes: 200 lines of 18 characters plus 490 digits, and 15 bytes for the
// list tags. That fills the 1024-byte buffer four times and leaves 9 bytes over, so full pieces
// and a short last piece both occur.
TEST(TXmlWriter, outputGoesOutInPiecesOfTheBufferAndAFailureIsReported)
{
    TXmlWriter writer;
    writer.enter("list");
    for (int i = 0; i < 200; ++i) {
        writer.enter("item");
        writer.setAttribute("index", i);
        writer.leave();
    }
    const std::string whole = saved(writer);
    ASSERT_GT(whole.size(), 3000u);
    // A memory stream is given room for the whole text at once.
    TMemoryStream memory;
    // The byte already in the stream must be counted when room is made: the capacity is exactly
    // the text plus one, with no growth by doubling.
    memory.writeData("x", 1);
    EXPECT_TRUE(writer.save(memory));
    EXPECT_EQ(memory.capacity(), whole.size() + 1);

    RefusingOutput roomy(1u << 20);
    EXPECT_TRUE(writer.save(roomy));
    EXPECT_EQ(roomy.accepted, whole);
    EXPECT_EQ(roomy.bytesWritten(), whole.size());

    // Room for two buffers: the third is refused and nothing after it is tried.
    RefusingOutput full(2048);
    EXPECT_FALSE(writer.save(full));
    EXPECT_EQ(full.accepted, whole.substr(0, 2048));
    // The count includes the refused piece: 3072 is three pieces of 1024, of which two were
    // accepted. A fourth attempt would have raised it further.
    EXPECT_EQ(full.bytesWritten(), 3072u);
}

namespace {

// Our reader over a saved document; the cursor stands on the root element.
bool loadSaved(TXmlReader& reader, const std::string& text)
{
    TMemoryStream stream;
    stream.writeData(text.data(), text.size());
    return reader.load(stream, int(text.size()));
}

} // namespace

TEST(TXmlWriter, everyValueComesBackFromOurReaderAndFromPugixml)
{
    // Attribute values and element text that a conforming reader would change if they were written raw:
    // blanks other than the space are normalised in attributes, line ends in both.
    const char* values[] = {
        "line one\nline two", "tab\there", "carriage\rreturn", "windows\r\nline end", "\n\n", "\r",
        "  leading and trailing  ", "both \"quotes\" and 'apostrophes' & <angles>", "\t\r\n mixed \n\t", " ", "\t \n",
        "UTF-8 \xC3\xA9\xE2\x82\xAC",
    };
    // Each value is written twice, as an attribute and as element text, because the two places
    // have different rules for quotes and blanks.
    for (const char* value : values) {
        SCOPED_TRACE(value);
        TXmlWriter writer;
        writer.enter("property");
        writer.setAttribute("value", value);
        writer.enter("text");
        writer.setValue(value);
        const std::string text = saved(writer);

        TXmlReader reader;
        ASSERT_TRUE(loadSaved(reader, text)) << str(reader.getError());
        TString attribute;
        EXPECT_TRUE(reader.getAttribute("value", attribute));
        EXPECT_EQ(str(attribute), value);
        // The reader's cursor is on property after loading and has to move down to reach the text.
        ASSERT_TRUE(reader.selectChild("text"));
        EXPECT_EQ(str(reader.getValue()), value);

        // A second, independent parser guards against a writer and reader that share the same
        // mistake and so agree with each other. By default pugixml drops text made only of raw
        // blanks, so values such as a single space survive here only because they are written as
        // references.
        pugi::xml_document document;
        ASSERT_TRUE(document.load_buffer(text.data(), text.size()));
        const pugi::xml_node property = document.child("property");
        EXPECT_STREQ(property.attribute("value").value(), value);
        EXPECT_STREQ(property.child("text").child_value(), value);
    }
}

// Text stands directly behind the start tag, and the first child follows it without a line break,
// since added blanks would become part of the text. Later children and the end tag go on lines of
// their own, as <second> shows.
TEST(TXmlWriter, anElementWithTextAndChildrenKeepsBoth)
{
    TXmlWriter writer;
    writer.enter("level");
    writer.setValue("description of the level");
    for (const char* name : {"first", "second"}) {
        writer.enter(name);
        writer.setValue(name);
        writer.enter("leaf");
        writer.leave();
        writer.leave();
    }
    const std::string text = saved(writer);
    EXPECT_EQ(text, "<level>description of the level<first>first<leaf/>\n"
                    "\t</first>\n"
                    "\t<second>second<leaf/>\n"
                    "\t</second>\n"
                    "</level>\n");

    TXmlReader reader;
    ASSERT_TRUE(loadSaved(reader, text)) << str(reader.getError());
    // The line breaks and tabs between the later children must not be added to the value.
    EXPECT_EQ(str(reader.getValue()), "description of the level");
    ASSERT_TRUE(reader.selectChild("second"));
    EXPECT_EQ(str(reader.getValue()), "second");
    EXPECT_TRUE(reader.selectChild("leaf"));

    pugi::xml_document document;
    ASSERT_TRUE(document.load_buffer(text.data(), text.size()));
    const pugi::xml_node level = document.child("level");
    // Here child_value gives the first text node, which works because the text is written before
    // the children.
    EXPECT_STREQ(level.child_value(), "description of the level");
    EXPECT_STREQ(level.child("first").child_value(), "first");
    EXPECT_STREQ(level.child("second").child_value(), "second");
    EXPECT_TRUE(level.child("second").child("leaf"));
}

TEST(TXmlWriter, longValuesCrossTheBufferWithEveryEscapeInPlace)
{
    // Plain runs of every length up to past the 1024-byte buffer, each followed by a character that is
    // escaped, so that runs and references fall on both sides of every buffer boundary.
    std::string value;
    std::string escaped;
    const char specials[] = {'<', '>', '&', '\'', '\r', '\n', '\t'};
    // The apostrophe stands for itself: the value holds no double quote, so the attribute is
    // enclosed in double quotes and an apostrophe needs no escape.
    const char* references[] = {"&lt;", "&gt;", "&amp;", "'", "&#13;", "&#10;", "&#9;"};
    // Runs of 0, 37, 74 up to 1073 characters give 30 rounds. As 37 and 7 share no factor, run % 7
    // goes through 0, 2, 4, 6, 1, 3, 5 and repeats, so each special character gets its turn. The
    // value ends up 16125 characters long.
    for (int run = 0; run < 1100; run += 37) {
        value.append(size_t(run), 'x');
        escaped.append(size_t(run), 'x');
        value += specials[run % 7];
        escaped += references[run % 7];
    }
    TXmlWriter writer;
    writer.enter("a");
    writer.setAttribute("v", value.c_str());
    const std::string expected = "<a v=\"" + escaped + "\"/>\n";
    ASSERT_GT(expected.size(), 3000u);
    EXPECT_EQ(saved(writer), expected);

    // A memory stream gets room for the whole text at once, so the same document also goes to an
    // output that receives it piece by piece.
    RefusingOutput pieces(1u << 20);
    EXPECT_TRUE(writer.save(pieces));
    EXPECT_EQ(pieces.accepted, expected);
}

TEST(TXmlWriter, integersAreWrittenAsPrintfWritesThem)
{
    // The extremes matter most: LLONG_MIN has no positive counterpart in its type, so a conversion
    // that simply negates the number would overflow. 4294967295 is the largest unsigned 32-bit
    // value and would turn into -1 if it were cut to an int.
    const long long values[] = {0, 7, -1, 10, -10, 4294967295LL, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN};
    for (long long value : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "<a v=\"%lld\"/>\n", value);
        TXmlWriter writer;
        writer.enter("a");
        writer.setAttribute("v", value);
        EXPECT_EQ(saved(writer), expected);
        // Values that fit an int are written through the int overload as well and must give the
        // same text. The two long long limits and 4294967295 are left out, as the cast would
        // change them.
        if (value >= INT_MIN && value <= INT_MAX) {
            TXmlWriter narrow;
            narrow.enter("a");
            narrow.setAttribute("v", int(value));
            EXPECT_EQ(saved(narrow), expected);
        }
    }
}

// Changes to an element after its children were written, to the document node, and saves of a document
// whose elements are still open: the text is always the whole document as it stands.
TEST(TXmlWriter, laterChangesAndOpenElementsGiveTheWholeDocument)
{
    TXmlWriter writer;
    writer.enter("root");
    writer.setAttribute("a", "1");
    writer.setAttribute("b", "2");
    writer.enter("child");
    writer.setAttribute("c", "3");
    writer.enter("leaf");
    // Saved with three elements open, the deepest without a child.
    const std::string open = saved(writer);
    writer.leave();
    writer.leave();
    // The start tag of root was followed by a child long ago, yet the attribute must still land
    // inside it. Its double quote also switches the delimiter to single quotes.
    writer.setAttribute("late", "x\"y");
    EXPECT_TRUE(writer.removeAttribute("a"));
    // Text set after a child is still written before that child. It consists only of blanks, so
    // each one becomes a reference: &#32;&#32;&#9;.
    writer.setValue("  \t");
    writer.enter("second");
    writer.setValue("text");
    writer.enter("inner");
    writer.leave();
    // An empty value takes the earlier text away again. With no text left, inner moves to a line
    // of its own, as if the text had never been set.
    writer.setValue("");
    writer.setAttribute("after", 4);
    writer.leave();
    writer.enter("third");
    writer.setValue("v");
    writer.enter("x");
    writer.leave();
    writer.enter("y");
    writer.leave();
    // The same removal with two children: x, which followed the text directly, has to get its line
    // break and indent, while y already has them.
    writer.setValue("");
    writer.leave();
    const std::string whole = saved(writer);
    EXPECT_TRUE(writer.leave());
    // The cursor is on the document now: its attributes and text are kept but never written.
    EXPECT_TRUE(writer.setAttribute("doc", "1"));
    EXPECT_TRUE(writer.setValue("doc text"));
    EXPECT_TRUE(writer.removeAttribute("doc"));
    EXPECT_FALSE(writer.removeAttribute("doc"));
    // Entered from the document, this becomes a second root after </root>, and the first root's
    // text must stay as it was.
    writer.enter("next");
    writer.setValue("n");
    const std::string twoRoots = saved(writer);
    EXPECT_EQ(open, "<root a=\"1\" b=\"2\">\n"
                    "\t<child c=\"3\">\n"
                    "\t\t<leaf/>\n"
                    "\t</child>\n"
                    "</root>\n");
    const std::string expected = "<root b=\"2\" late='x\"y'>&#32;&#32;&#9;<child c=\"3\">\n"
                                 "\t\t<leaf/>\n"
                                 "\t</child>\n"
                                 "\t<second after=\"4\">\n"
                                 "\t\t<inner/>\n"
                                 "\t</second>\n"
                                 "\t<third>\n"
                                 "\t\t<x/>\n"
                                 "\t\t<y/>\n"
                                 "\t</third>\n"
                                 "</root>\n";
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(twoRoots, expected + "<next>n</next>\n");
}

// Attributes printed once and set many times give the text setAttribute gives, in an open start tag,
// after a child and on the document, and each stays an attribute of its own for removeAttribute.
TEST(TXmlWriter, printedAttributesWriteAsSetAttributeWrites)
{
    const char* const pairs[][2] = {{"a", "1"}, {"quoted", "say \"hi\""}, {"b", ""}, {"tab", "x\ty<&>"}};
    std::string printed;
    // Each shape holds the length of one printed attribute and the length of its name. The
    // attributes lie end to end in one string without separators, so these lengths are the only
    // way to tell them apart.
    TXmlWriter::PrintedAttribute shapes[4];
    for (int k = 0; k < 4; k++) {
        const TString text = TXmlWriter::printAttribute(pairs[k][0], pairs[k][1]);
        printed += text.c_str();
        shapes[k] = {text.length(), int(std::strlen(pairs[k][0]))};
    }
    // Runs one fixed series of calls, either with ready-printed text or with setAttribute, so that
    // the two results can be compared. The writer must be new, because the first check expects the
    // cursor on nothing.
    const auto build = [&](TXmlWriter& writer, bool fromPrinted) {
        const auto set = [&](int first, int count) {
            if (fromPrinted) {
                // Finds where the wanted attributes begin by adding up the lengths before them:
                // for first = 2, the printed texts of a and quoted are skipped. The shapes pointer
                // moves by the same number of entries, so text and shapes stay in step.
                int start = 0;
                for (int k = 0; k < first; k++)
                    start += shapes[k].length;
                EXPECT_TRUE(writer.setPrintedAttributes(printed.c_str() + start, shapes + first, count));
                return;
            }
            for (int k = first; k < first + count; k++)
                EXPECT_TRUE(writer.setAttribute(pairs[k][0], pairs[k][1]));
        };
        EXPECT_FALSE(fromPrinted ? writer.setPrintedAttributes(printed.c_str(), shapes, 1)
                                 : writer.setAttribute(pairs[0][0], pairs[0][1]));
        writer.enter("root");
        set(0, 2);
        writer.enter("child");
        set(0, 4);
        writer.leave();
        set(2, 2);
        // Takes one attribute out of a group that was set in a single call; a, b and tab must
        // remain on root.
        EXPECT_TRUE(writer.removeAttribute("quoted"));
        writer.leave();
        set(0, 1);
        EXPECT_TRUE(writer.removeAttribute("a"));
        EXPECT_FALSE(writer.removeAttribute("a"));
    };
    TXmlWriter plain;
    TXmlWriter fromPrinted;
    build(plain, false);
    build(fromPrinted, true);
    EXPECT_EQ(saved(fromPrinted), saved(plain));
    EXPECT_EQ(saved(plain), "<root a=\"1\" b=\"\" tab=\"x&#9;y&lt;&amp;&gt;\">\n"
                            "\t<child a=\"1\" quoted='say \"hi\"' b=\"\" tab=\"x&#9;y&lt;&amp;&gt;\"/>\n"
                            "</root>\n");
}

TEST(TXmlWriter, saveAndResetHandsTheTextToAnEmptyMemoryStreamAndCopiesOtherwise)
{
    // With closeAll false the cursor stays on list, so the document still lacks its end tag when
    // it is saved.
    const auto build = [](TXmlWriter& writer, bool closeAll) {
        writer.enter("list");
        for (int i = 0; i < 300; ++i) {
            writer.enter("item");
            writer.setAttribute("index", i);
            writer.leave();
        }
        if (closeAll)
            writer.leave();
    };
    struct Case
    {
        const char* name;
        bool closeAll;
        const char* already;
    };
    const Case cases[] = {
        {"closed into an empty stream: taken whole", true, ""},
        {"into a stream holding bytes: appended", true, "x"},
        {"with an element open: closed in the copy", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlWriter reference;
        build(reference, c.closeAll);
        const std::string expected = std::string(c.already) + saved(reference);

        TXmlWriter writer;
        build(writer, c.closeAll);
        TMemoryStream out;
        // For an empty string this writes zero bytes, and the stream still counts as empty.
        out.writeData(c.already, std::strlen(c.already));
        ASSERT_TRUE(writer.saveAndReset(out));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), expected);
        // The byte count must match even if the stream took over the finished text instead of
        // having it written.
        EXPECT_EQ(out.bytesWritten(), expected.size());
        // The writer is empty afterwards and builds a new document as a new writer would.
        EXPECT_EQ(saved(writer), "");
        writer.enter("next");
        EXPECT_EQ(saved(writer), "<next/>\n");
    }

    // Any other stream gets the copy.
    TXmlWriter writer;
    build(writer, true);
    TXmlWriter reference;
    build(reference, true);
    RefusingOutput roomy(1u << 20);
    EXPECT_TRUE(writer.saveAndReset(roomy));
    EXPECT_EQ(roomy.accepted, saved(reference));
    // With no room at all the save fails, but the reset happens anyway: the document is gone, and
    // a caller that wants to try again has to build it anew.
    RefusingOutput full(0);
    build(writer, true);
    EXPECT_FALSE(writer.saveAndReset(full));
    EXPECT_EQ(saved(writer), "");
}

TEST(TXmlWriter, aCharacterToEscapeIsFoundAtEveryPlaceOfEveryLength)
{
    // Plain runs are copied several bytes at a time: a character to escape, or a neighbour of one, in
    // any place of a value of any length must be seen, whether the value is a text (held inline or on
    // the heap) or a pointer with a length.
    const char* const specials[] = {"<", ">", "&", "\"", "'", "\t", "\n", "\r", "=", ";", "\x7f", "\xC3\xA9"};
    for (const char* special : specials) {
        for (int length = 1; length <= 26; ++length) {
            for (int at = 0; at < length; ++at) {
                std::string value(size_t(length), 'a');
                // Replaces one a by the special text, so the two-byte character makes the value
                // one byte longer than length.
                value.replace(size_t(at), 1, special);
                // The character is shown as a number because a raw tab or line end would garble
                // the message.
                SCOPED_TRACE(testing::Message() << int(special[0]) << " at " << at << " of " << length);
                TXmlWriter writer;
                writer.enter("e");
                writer.setAttribute("t", TString(value.c_str()));
                writer.setAttribute("c", value.c_str());
                const std::string text = saved(writer);
                pugi::xml_document document;
                ASSERT_TRUE(document.load_buffer(text.data(), text.size()));
                const pugi::xml_node e = document.child("e");
                // Assertions stop at the first mismatch; the loops produce 4212 values, and a
                // broken scan would otherwise flood the log.
                ASSERT_STREQ(e.attribute("t").value(), value.c_str());
                ASSERT_STREQ(e.attribute("c").value(), value.c_str());
            }
        }
    }
}
