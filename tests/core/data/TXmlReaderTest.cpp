/*
 * Feeds short XML texts, and a few files, to TXmlReader and compares what its cursor, getters and
 * error text answer. Most tests go through loadText, which puts the bytes in a memory stream and
 * passes load their exact count; str then copies the answers out for comparison. The cursor starts
 * on the root element, enter is paired with leave and push with pop, and the getters speak of the
 * node the cursor stands on. A failed load leaves the cursor on nothing and, except for a missing
 * file, an error text. Many expected errors are compared whole, so a change to the message, the
 * line count or the excerpt shows up here.
 */
#include "core/streams/TFileInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/data/TXmlReader.h"
#include "core/files/LevelFile.h"

#include "support/CapturedOutput.h"
#include "support/ProjectFile.h"
#include "support/ProcessReads.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The size is passed on its own and not found by a terminator, so texts with zero bytes in them,
// such as the UTF-16 cases, reach the reader whole. Nothing rewinds the stream between the write
// and the read: reading starts at the first byte written.
bool loadText(TXmlReader& reader, const std::string& text)
{
    TMemoryStream stream;
    stream.writeData(text.data(), text.size());
    return reader.load(stream, int(text.size()));
}

// Copies up to the first zero byte, so the result outlives the TString it came from and EXPECT_EQ
// compares contents.
std::string str(const TString& text)
{
    return text.c_str();
}

// The names met by a full walk, children in brackets; text nodes show as their value in quotes.
std::string walk(TXmlReader& reader)
{
    // Expects the cursor on the first of a row of siblings and leaves it on nothing, past the last
    // one. The recursion relies on this: the inner call uses up the children, and the caller's
    // leave brings the cursor back to their parent.
    std::string out;
    while (reader.isValid()) {
        // An empty name is how a text node is told from an element, since elements have names.
        const std::string name = str(reader.getName());
        // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on chains of std::string +.
        if (name.empty()) {
            out += '\'';
            out += str(reader.getValue());
            out += '\'';
        } else {
            out += name;
        }
        // Succeeds for text nodes and childless elements too, with the cursor then on nothing. So
        // leave below must run in either case, while the brackets are written only when there is a
        // child.
        EXPECT_TRUE(reader.enter());
        if (reader.isValid()) {
            out += '[';
            out += walk(reader);
            out += ']';
        }
        EXPECT_TRUE(reader.leave());
        // The space goes between siblings only: next answers false on the last one and leaves the
        // cursor on nothing, which also ends the loop.
        if (reader.next())
            out += " ";
    }
    return out;
}

// Holds one of each thing the walk must drop or keep: declaration, DOCTYPE, comment, instruction,
// empty elements in both spellings, an entity and a CDATA section. The line feed at its very end
// matters to everyTruncationOfADocumentFailsCleanly, which counts on it being the one byte that
// can be lost.
const char* const sceneText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE scene>\n"
                              "<!-- made by hand -->\n"
                              "<scene version=\"2\">\n"
                              "\t<body pos=\"1 2 3\"><vox file=\"a.vox\"/><?pi skipped?></body>\n"
                              "\t<empty></empty>\n"
                              "\t<script>text &amp; more<![CDATA[<raw>]]></script>\n"
                              "</scene>\n";

} // namespace

// The CDATA section stays a text node of its own, so script has two children and not one joined
// text. The line feeds and tabs between elements give no text nodes, and both spellings of an
// empty element come out without brackets.
TEST(TXmlReader, walksElementsAndTextNodesDroppingDeclarationCommentsAndInstructions)
{
    TXmlReader reader;
    ASSERT_TRUE(loadText(reader, sceneText));
    EXPECT_EQ(walk(reader), "scene[body[vox] empty script['text & more' '<raw>']]");
}

TEST(TXmlReader, byteOrderMarkLoadsLikeThePlainDocument)
{
    TXmlReader plain;
    TXmlReader marked;
    ASSERT_TRUE(loadText(plain, sceneText));
    // The mark is the three bytes that UTF-8 uses for it. They must be skipped before parsing, or
    // they would count as text in front of the root.
    ASSERT_TRUE(loadText(marked, std::string("\xEF\xBB\xBF") + sceneText));
    EXPECT_EQ(walk(marked), walk(plain));
}

TEST(TXmlReader, cursorOperations)
{
    TXmlReader reader;
    // With nothing loaded, moves answer false and getters give empty answers. nameText gives an
    // empty text and not null, and the length starts at -1 to show that the call itself writes the
    // 0.
    EXPECT_FALSE(reader.isValid());
    EXPECT_FALSE(reader.enter());
    EXPECT_FALSE(reader.leave());
    EXPECT_FALSE(reader.push());
    EXPECT_EQ(str(reader.getName()), "");
    EXPECT_EQ(reader.getChildCount(), 0);
    int length = -1;
    EXPECT_STREQ(reader.nameText(length), "");
    EXPECT_EQ(length, 0);

    ASSERT_TRUE(loadText(reader, sceneText));
    EXPECT_EQ(str(reader.getName()), "scene");
    EXPECT_STREQ(reader.nameText(length), "scene");
    EXPECT_EQ(length, 5);
    // The children are body, empty and script. The white space between them is not counted.
    EXPECT_EQ(reader.getChildCount(), 3);
    ASSERT_TRUE(reader.selectChild("script"));
    // Text nodes count as children, and have no name.
    EXPECT_EQ(reader.getChildCount(), 2);
    // Lands on the first of script's two text nodes, for which nameText gives an empty text of
    // length 0.
    ASSERT_TRUE(reader.enter());
    EXPECT_STREQ(reader.nameText(length), "");
    EXPECT_EQ(length, 0);
    reader.leave();
    reader.reset();
    ASSERT_TRUE(reader.selectChild("empty"));
    EXPECT_EQ(str(reader.getName()), "empty");
    EXPECT_EQ(reader.getChildCount(), 0);
    // An element without children: enter succeeds and the cursor stands on nothing until leave.
    EXPECT_TRUE(reader.enter());
    EXPECT_FALSE(reader.isValid());
    // A failed enter must not put anything on the stack. If it did, the single leave below would
    // not return to the empty element.
    EXPECT_FALSE(reader.enter());
    EXPECT_TRUE(reader.leave());
    EXPECT_EQ(str(reader.getName()), "empty");
    EXPECT_TRUE(reader.next());
    EXPECT_EQ(str(reader.getName()), "script");
    EXPECT_FALSE(reader.next());
    EXPECT_FALSE(reader.isValid());
    // selectChild did not push: the stack is still empty.
    EXPECT_FALSE(reader.leave());

    // The cursor stands on nothing here, after next ran past the last sibling; reset still finds
    // the root again.
    reader.reset();
    EXPECT_EQ(str(reader.getName()), "scene");
    // A search that fails leaves the cursor where it was, so a caller can try another name without
    // going back first.
    EXPECT_FALSE(reader.selectChild("missing"));
    EXPECT_EQ(str(reader.getName()), "scene");
    // push keeps the place without moving, unlike enter, so pop can undo the selectChild that
    // follows. The second pop fails because the one saved place has been used up.
    EXPECT_TRUE(reader.push());
    ASSERT_TRUE(reader.selectChild("body"));
    EXPECT_TRUE(reader.pop());
    EXPECT_EQ(str(reader.getName()), "scene");
    EXPECT_FALSE(reader.pop());
}

TEST(TXmlReader, valuesAndEntities)
{
    TXmlReader reader;
    // Covers the five named entities and character references in both bases: &#65; is decimal for
    // A, and &#x42; is hexadecimal for 66, which is B. In the text, &#169; lies past ASCII and so
    // becomes two bytes of UTF-8.
    ASSERT_TRUE(loadText(reader, "<a t=\"&lt;&gt;&amp;&quot;&apos;&#65;&#x42;\">x &#169; y</a>"));
    EXPECT_EQ(str(reader.getValue()), "x \xC2\xA9 y");
    TString t;
    EXPECT_TRUE(reader.getAttribute("t", t));
    EXPECT_EQ(str(t), "<>&\"'AB");
}

TEST(TXmlReader, attributesByIndexAndName)
{
    TXmlReader reader;
    // A repeated attribute name is not an error: both stay in the list, in document order, so
    // index 2 is the second "one". The valid indexes are 0 to 2, and those outside give empty
    // texts.
    ASSERT_TRUE(loadText(reader, "<a one=\"1\" two='2' one=\"again\"><b/></a>"));
    ASSERT_EQ(reader.getAttributeCount(), 3);
    EXPECT_EQ(str(reader.getAttributeName(1)), "two");
    EXPECT_EQ(str(reader.getAttribute(2)), "again");
    EXPECT_EQ(str(reader.getAttributeName(3)), "");
    EXPECT_EQ(str(reader.getAttribute(-1)), "");
    // The name in place: terminated right after its length, even where the value follows at once.
    int length = -1;
    const char* name = reader.attributeNameText(1, length);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(name, "two");
    for (int outside : {-1, 3}) {
        // Set back to -1 before each call, so that the 0 is seen to come from the call and not
        // from the round before.
        length = -1;
        EXPECT_EQ(reader.attributeNameText(outside, length), nullptr);
        EXPECT_EQ(length, 0);
    }
    // Both texts at once, in place and terminated; empty texts outside the list.
    const char* value = nullptr;
    int valueLength = -1;
    ASSERT_TRUE(reader.attributeText(2, name, length, value, valueLength));
    EXPECT_STREQ(name, "one");
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(value, "again");
    EXPECT_EQ(valueLength, 5);
    for (int outside : {-1, 3}) {
        EXPECT_FALSE(reader.attributeText(outside, name, length, value, valueLength));
        EXPECT_STREQ(name, "");
        EXPECT_STREQ(value, "");
        // Lengths are not negative, so a sum of 0 means that both are 0.
        EXPECT_EQ(length + valueLength, 0);
    }
    // The first attribute of a name wins; names match with their case.
    TString one;
    EXPECT_TRUE(reader.getAttribute("one", one));
    EXPECT_EQ(str(one), "1");
    EXPECT_TRUE(reader.hasAttribute("two"));
    EXPECT_FALSE(reader.hasAttribute("Two"));

    // The list by index follows the cursor.
    reader.enter();
    // b has no attributes, so a list still kept for a would show here as 3. Coming back with leave
    // must give the 3 again, and a cursor past the last sibling must give an empty list.
    EXPECT_EQ(reader.getAttributeCount(), 0);
    reader.leave();
    EXPECT_EQ(reader.getAttributeCount(), 3);
    reader.enter();
    reader.next();
    EXPECT_EQ(reader.getAttributeCount(), 0);
    EXPECT_EQ(str(reader.getAttribute(0)), "");
}

TEST(TXmlReader, typedGetters)
{
    TXmlReader reader;
    // The names t and T differ only in case, and so do their values. The number in i has a space
    // before it and a letter after it, big does not fit in 32 bits, and v holds fewer numbers than
    // will be asked for.
    ASSERT_TRUE(loadText(reader, "<a t=\"true\" T=\"True\" one=\"1\" yes=\"yes\" i=\" -42x\" f=\"2.5\" "
                                 "big=\"-9000000000\" v=\"1 2\"/>"));
    struct BoolCase
    {
        const char* name;
        bool present;
        bool value;
    };
    // Only the exact text "true" reads as true. "True", "1" and "yes" are found but read as false,
    // so the return value tells presence and not truth. An absent name leaves the true that the
    // variable started with.
    const BoolCase boolCases[] = {
        {"t", true, true}, {"T", true, false}, {"one", true, false}, {"yes", true, false}, {"absent", false, true},
    };
    for (const BoolCase& c : boolCases) {
        SCOPED_TRACE(c.name);
        bool value = true;
        EXPECT_EQ(reader.getAttribute(c.name, value), c.present);
        EXPECT_EQ(value, c.value);
    }

    int i = 7;
    EXPECT_TRUE(reader.getAttribute("i", i));
    // The leading space is skipped and the reading stops at the x, without an error.
    EXPECT_EQ(i, -42);
    float f = 0;
    EXPECT_TRUE(reader.getAttribute("f", f));
    EXPECT_EQ(f, 2.5f);
    long long big = 0;
    EXPECT_TRUE(reader.getAttribute("big", big));
    EXPECT_EQ(big, -9000000000LL);
    // Three numbers are asked for and two are there. The third becomes 0 and does not keep its 9,
    // unlike the array of an absent attribute further down, which is left untouched.
    float v[3] = {9, 9, 9};
    EXPECT_TRUE(reader.getAttribute("v", v, 3));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 0.0f);

    // Absent attributes leave the defaults alone.
    int keptInt = 5;
    float keptFloat = 1.5f;
    float keptArray[2] = {3, 4};
    TString keptText = "default";
    EXPECT_FALSE(reader.getAttribute("none", keptInt));
    EXPECT_FALSE(reader.getAttribute("none", keptFloat));
    EXPECT_FALSE(reader.getAttribute("none", keptArray, 2));
    EXPECT_FALSE(reader.getAttribute("none", keptText));
    EXPECT_EQ(keptInt, 5);
    EXPECT_EQ(keptFloat, 1.5f);
    EXPECT_EQ(keptArray[1], 4.0f);
    EXPECT_EQ(str(keptText), "default");
}

TEST(TXmlReader, errorTextGivesMessageLineAndExcerpt)
{
    // Stands between the line number and the excerpt in the expected texts. The cases of nesting
    // too deep have neither this nor an excerpt.
    const std::string separator = " \xE2\x80\x93\xC2\xA0";
    struct ErrorCase
    {
        const char* name;
        std::string text;
        std::string error;
    };
    const ErrorCase cases[] = {
        {"unquoted value on line 3", "<root>\n\t<a/>\n\t<b x=1/>\n</root>\n",
         "Parse error: expected ' or \"\nLine: 3" + separator + "1/>"},
        // The parser finds these past the broken part; the line and the excerpt are the part's.
        {"element left open on line 3", "<root>\n<a>\n<b>\n", "Parse error: unexpected end of data\nLine: 3" + separator + "<b>"},
        {"element left without its > on line 2", "<root>\n  <a\n</root>\n", "Parse error: expected >\nLine: 2" + separator + "<a"},
        {"value left without its closing quote on line 2", "<root>\n  <a x=\"1/>\n</root>\n",
         "Parse error: expected ' or \"\nLine: 2" + separator + "<a x=\"1/>"},
        {"text outside the root", "hello", "Parse error: expected <\nLine: 1" + separator + "hello"},
        // At a line end there is no text to show: the place is named.
        {"a reference cut by a line end", "<a>&#\n</a>", "Parse error: expected ;\nLine: 1" + separator + "(the end of the line)"},
        // The reading in place has translated the first reference into a line feed by then.
        {"a broken reference after one to a line feed", "<a>&#10;&#x</a>", "Parse error: expected ;\nLine: 1" + separator + "</a>"},
        {"an end tag cut by a line end", "<a>\n</b\n>",
         "Parse error: invalid closing tag name\nLine: 2" + separator + "</b"},
        {"excerpt of at most 63 bytes", "<a b=c" + std::string(100, 'x'),
         "Parse error: expected ' or \"\nLine: 1" + separator + "c" + std::string(62, 'x')},
        {"end tag of another element on line 3", "<root>\n\t<a>\n\t</b>\n</root>\n",
         "Parse error: invalid closing tag name\nLine: 3" + separator + "</b>"},
        {"end tag of another element after CR line ends", "<root>\r\r<a></A>\r</root>",
         "Parse error: invalid closing tag name\nLine: 3" + separator + "</A>"},
        {"declared latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a/>",
         "Parse error: encoding ISO-8859-1 is not read, only UTF-8\nLine: 1" + separator + "ISO-8859-1\"?>"},
        {"declared UTF-16 in single quotes", "<?xml version='1.0' encoding = 'utf-16'?><a/>",
         "Parse error: encoding utf-16 is not read, only UTF-8\nLine: 1" + separator + "utf-16'?><a/>"},
        {"UTF-16 byte-order mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10),
         "Parse error: encoding UTF-16 is not read, only UTF-8\nLine: 1" + separator + "\xFF\xFE<"},
        {"UTF-16 without a mark", std::string("<\0a\0/\0>\0", 8),
         "Parse error: encoding UTF-16 or UTF-32 is not read, only UTF-8\nLine: 1" + separator + "<"},
        // The parser has ended the section's text in place by then: the excerpt stops there.
        {"CDATA section alone", "<![CDATA[]]>",
         "Parse error: character data outside the root element\nLine: 1" + separator + "<![CDATA["},
        {"CDATA section before the root", "<?xml version=\"1.0\"?>\n<![CDATA[x]]><scene/>",
         "Parse error: character data outside the root element\nLine: 2" + separator + "<![CDATA[x"},
        {"CDATA section after the root", "<scene>\n</scene>\n<![CDATA[x]]>\n",
         "Parse error: character data outside the root element\nLine: 3" + separator + "<![CDATA[x"},
        {"empty document", "", "Parse error: the document has no element\nLine: 1" + separator + "(the end of the text)"},
        {"declaration and comment only", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n",
         "Parse error: the document has no element\nLine: 3" + separator + "(the end of the text)"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlReader reader;
        // A reader is made anew for each case, so neither the error nor the cursor can be left
        // over from the case before.
        EXPECT_FALSE(loadText(reader, c.text));
        EXPECT_EQ(str(reader.getError()), c.error);
        EXPECT_FALSE(reader.isValid());
    }
}

// A value whose closing quote is left out runs on to the next quote, and the parser stops wherever the
// quotes that follow leave it: the error names the line where the value opened, the excerpt its tag.
TEST(TXmlReader, aValueLeftOpenIsNamedWhereItOpens)
{
    const std::string separator = " \xE2\x80\x93\xC2\xA0";
    struct Case
    {
        const char* name;
        std::string text;
        std::string error;
    };
    // In the first case the value of file runs on to the quote after pos=. The 0 that follows is
    // then taken for an attribute name, and the 1 stands where its = should be, hence "expected
    // =". The excerpt starts at the tag when the tag opens on the same line as the value; when the
    // value is on a later line of its tag, it starts at the attribute, as in y="2/>.
    const Case cases[] = {
        {"later quotes on the same line", "<root>\n\t<vox file=\"board.vox pos=\"0 1 5.4\"/>\n</root>\n",
         "Parse error: expected =\nLine: 2" + separator + "<vox file=\"board.vox pos=\"0 1 5.4\"/>"},
        {"quotes on the next lines", "<root>\n\t<body name=\"broken>\n\t\t<vox file=\"board.vox\" pos=\"0 1\"/>\n"
         "\t</body>\n</root>\n",
         "Parse error: expected =\nLine: 2" + separator + "<body name=\"broken>"},
        {"an unquoted value after it", "<root>\n\t<body>\n\t\t<vox file=\"board.vox pos=0/>\n\t</body>\n"
         "\t<vox name=\"a\" file=\"a.vox\"/>\n</root>\n",
         "Parse error: expected =\nLine: 3" + separator + "<vox file=\"board.vox pos=0/>"},
        {"no quote to the end of the text", "<root>\n<a x=\"1/>\n<b/>\n</root>\n<!-- end -->\n",
         "Parse error: expected ' or \"\nLine: 2" + separator + "<a x=\"1/>"},
        {"more quotes on later lines", "<root>\n<a x=\"1/>\n<b y=\"2\" z=\"3\"/>\n</root>\n",
         "Parse error: expected =\nLine: 2" + separator + "<a x=\"1/>"},
        {"in single quotes", "<root>\n<a x='1/>\n<b y='2'/>\n</root>\n",
         "Parse error: expected =\nLine: 2" + separator + "<a x='1/>"},
        {"on the second line of its tag", "<root>\n<a x=\"1\"\n   y=\"2/>\n<b z=\"3\"/>\n</root>\n",
         "Parse error: expected =\nLine: 3" + separator + "y=\"2/>"},
        {"closed by the next value's quote on the next line", "<a x=\"1\n   y=\"2\"/>",
         "Parse error: expected =\nLine: 1" + separator + "<a x=\"1"},
        // Quotes in text, comments and names are not values: the fault stays where it is.
        {"quotes in text and comments before the fault", "<root>\n<!-- \"a\" -->\n<a>say \"hi</a>\n<b x=1/>\n</root>",
         "Parse error: expected ' or \"\nLine: 4" + separator + "1/>"},
        {"a value that spans lines before the fault", "<root>\n<a x=\"one\ntwo\" y=1/>\n</root>",
         "Parse error: expected ' or \"\nLine: 3" + separator + "1/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlReader reader;
        EXPECT_FALSE(loadText(reader, c.text));
        EXPECT_EQ(str(reader.getError()), c.error);
    }
}

// The same on the author's own file: whichever value of the first level loses its closing quote, the
// error names the value's line.
TEST(TXmlReader, everyValueOfTheFirstLevelLeftOpenIsNamedOnItsLine)
{
    const std::string level = readProjectFile("data/level/first.xml");
    // Stops here if the file could not be read, since an empty text would give the loop nothing to
    // check.
    ASSERT_FALSE(level.empty());
    // The declaration is not read for its values.
    int values = 0;
    // Finds the places where a value opens by the pair =" and starts past the declaration. The
    // step is in the loop header, so that the continue for comments moves on too.
    for (size_t open = level.find("=\"", level.find("?>")); open != std::string::npos;
         open = level.find("=\"", open + 1)) {
        const size_t lastComment = level.rfind("<!--", open);
        // The place is inside a comment when the nearest <!-- before it has its --> only after it.
        // A comment that never ends counts as well, because npos is larger than any position.
        if (lastComment != std::string::npos && level.find("-->", lastComment) > open)
            continue;
        // The 2 steps over the = and the opening quote, so the quote found is the closing one.
        const size_t close = level.find('"', open + 2);
        ASSERT_NE(close, std::string::npos);
        // Takes out just the closing quote. What comes before it keeps its position, so the line
        // worked out from open holds for the broken text too.
        const std::string broken = level.substr(0, close) + level.substr(close + 1);
        const int line = 1 + int(std::count(level.begin(), level.begin() + long(open), '\n'));
        SCOPED_TRACE(broken.substr(open, close - open));
        TXmlReader reader;
        EXPECT_FALSE(loadText(reader, broken));
        EXPECT_NE(str(reader.getError()).find("\nLine: " + std::to_string(line) + " "), std::string::npos)
            << str(reader.getError()) << " (line " << line << ")";
        ++values;
    }
    // Keeps the test from passing when the search finds few values or none, for example after a
    // change in how the file is written.
    EXPECT_GT(values, 40);
}

TEST(TXmlReader, failedLoadForgetsThePreviousDocument)
{
    TXmlReader reader;
    ASSERT_TRUE(loadText(reader, "<a/>"));
    EXPECT_FALSE(loadText(reader, "<a"));
    EXPECT_FALSE(reader.isValid());
    // reset must not bring back the root of the document loaded before the failure. The successful
    // load after it also has to empty the error text.
    reader.reset();
    EXPECT_FALSE(reader.isValid());
    EXPECT_TRUE(loadText(reader, "<b/>"));
    EXPECT_EQ(str(reader.getError()), "");
    EXPECT_EQ(str(reader.getName()), "b");
}

TEST(TXmlReader, filesLoadAsStreams)
{
    TempFolder folder;
    folder.writeFile("level.xml", "<level name=\"one\"/>");
    TFileInputStream file((folder / "level.xml").c_str());
    // The constructor loads at once and returns no result, so success shows only in where the
    // cursor stands.
    TXmlReader reader(file, file.size());
    EXPECT_EQ(str(reader.getName()), "level");
}

// By path: the file is read through the bounded reader of a level's files. A file one byte past a level
// XML's bound (a sparse file: nothing is written) is refused with the reader's line and none of it read; a
// missing file answers false in silence. Either failure forgets the document loaded before.
TEST(TXmlReader, filesLoadByPathWithinTheLevelXmlBound)
{
    TempFolder folder;
    folder.writeFile("level.xml", "<level name=\"one\">\n\t<body/>\n</level>\n");
    TXmlReader opened(TString((folder / "level.xml").c_str()));
    ASSERT_TRUE(opened.isValid());
    EXPECT_EQ(str(opened.getName()), "level");
    TString name;
    EXPECT_TRUE(opened.getAttribute("name", name));
    EXPECT_EQ(str(name), "one");

    TXmlReader reader;
    folder.writeFile("broken.xml", "<level>\n<body>\n</level>\n");
    EXPECT_FALSE(reader.load(TString((folder / "broken.xml").c_str())));
    // rfind with position 0 can match only at the start, so this asks whether the error begins
    // with the prefix.
    EXPECT_EQ(str(reader.getError()).rfind("Parse error: ", 0), 0u);
    EXPECT_NE(str(reader.getError()).find("\nLine: 3"), std::string::npos);

    ASSERT_TRUE(reader.load(TString((folder / "level.xml").c_str())));
    // The good document loaded just before is what makes the next check tell something: the cursor
    // must be on nothing afterwards. No output and an empty error set a missing file apart from a
    // refused one.
    EXPECT_EQ(printedBy([&] { EXPECT_FALSE(reader.load(TString((folder / "none.xml").c_str()))); }), "");
    EXPECT_FALSE(reader.isValid());
    EXPECT_EQ(str(reader.getError()), "");
    EXPECT_FALSE(TXmlReader(TString((folder / "none.xml").c_str())).isValid());

    // The size comes from the rule itself, but the expected message below spells out 32.0 MB, so a
    // change of the bound needs a change there as well.
    const int64_t bound = levelFileRule(LevelFileKind::LevelXml).maxBytes;
    folder.writeFile("huge.xml", "<level/>");
    std::filesystem::resize_file(folder / "huge.xml", uint64_t(bound) + 1);
    ASSERT_TRUE(reader.load(TString((folder / "level.xml").c_str())));
    const uint64_t readBefore = bytesReadByProcess();
    const std::string printed = printedBy([&] { EXPECT_FALSE(reader.load(TString((folder / "huge.xml").c_str()))); });
    // The count is for the whole process, so a little other reading is allowed for: under 1 MB
    // passes, while reading the file would add more than 32 MB.
    EXPECT_LT(bytesReadByProcess() - readBefore, uint64_t(1) << 20);
    // One byte past the bound shows as 32.1 and not 32.0: the size is rounded up, so that the
    // message never gives two equal numbers. The printed line has "Error: " in front and a line
    // feed behind, and getError has neither.
    const std::string line = "Refused " + (folder / "huge.xml") + ": the file holds 32.1 MB, more than a level XML may (32.0 MB)";
    EXPECT_EQ(printed, "Error: " + line + "\n");
    EXPECT_EQ(str(reader.getError()), line);
    EXPECT_FALSE(reader.isValid());
    EXPECT_FALSE(TXmlReader(TString((folder / "huge.xml").c_str())).isValid());
}

TEST(TXmlReader, aShortStreamIsAFailureNotAShorterDocument)
{
    const std::string text = "<a><b/></a><c/>";
    TMemoryStream stream;
    stream.writeData(text.data(), text.size());
    TXmlReader reader;
    // The text has 15 bytes and 25 are asked for. The 15 that could be read must not be parsed as
    // if they were the document. A negative size is refused as well.
    EXPECT_FALSE(reader.load(stream, int(text.size()) + 10));
    EXPECT_FALSE(reader.isValid());
    EXPECT_NE(str(reader.getError()), "");
    EXPECT_FALSE(reader.load(stream, -1));
}

TEST(TXmlReader, deepNestingIsAnErrorNotACrash)
{
    // Writes depth opening tags and then as many closing ones, so the text is well formed and only
    // its depth can make it fail.
    auto nested = [](int depth, const char* open) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    TXmlReader reader;
    EXPECT_TRUE(loadText(reader, nested(1000, "<a>\n")));
    EXPECT_TRUE(reader.isValid());
    // Deep enough to run the stack out in a parser that recursed into it unchecked, with and without
    // attributes to fill the parser's memory faster.
    for (const char* open : {"<a>", "<a x=\"1\" y='2'>"}) {
        SCOPED_TRACE(open);
        EXPECT_FALSE(loadText(reader, nested(200000, open)));
        // This error names no place: the line is 0 and no excerpt follows.
        EXPECT_EQ(str(reader.getError()), "Parse error: element nested too deeply\nLine: 0");
        EXPECT_FALSE(reader.isValid());
    }
    // The limit is left behind with the parse: the next document loads.
    EXPECT_TRUE(loadText(reader, nested(1000, "<a>")));
}

// The depth writers keep to is exactly the depth the reader takes, in every build: the stack guard lies
// far past it. Text inside the deepest element is not an element and does not count.
TEST(TXmlReader, documentsLoadUpToMaxDepthExactly)
{
    auto nested = [](int depth, const char* inside) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a x=\"1\">";
        text += inside;
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    TXmlReader reader;
    EXPECT_TRUE(loadText(reader, nested(TXmlReader::maxDepth, "text")));
    // The r takes one level, so maxDepth - 1 elements inside it reach the limit exactly. The b
    // after them shows that closing an element gives its level back.
    EXPECT_TRUE(loadText(reader, "<r>" + nested(TXmlReader::maxDepth - 1, "") + "<b/></r>"));
    // Both texts are one level too deep: the first by a plain chain of maxDepth + 1, the second
    // because r adds its level to a chain of maxDepth.
    for (const std::string& text : {nested(TXmlReader::maxDepth + 1, ""), "<r><b/>" + nested(TXmlReader::maxDepth, "") + "</r>"}) {
        EXPECT_FALSE(loadText(reader, text));
        EXPECT_EQ(str(reader.getError()), "Parse error: element nested too deeply\nLine: 0");
        EXPECT_FALSE(reader.isValid());
    }
}

TEST(TXmlReader, everyTruncationOfADocumentFailsCleanly)
{
    const std::string text = sceneText;
    for (size_t length = 0; length < text.size(); ++length) {
        TXmlReader reader;
        // A document cut before its root element has no element; once the root has begun, only its
        // closing tag's line feed can go without harm.
        if (loadText(reader, text.substr(0, length))) {
            // The loop stops one short of the full text, so the longest piece lacks only the last
            // line feed. It is the only length at which a load may succeed.
            EXPECT_EQ(length, text.size() - 1);
            EXPECT_TRUE(reader.isValid());
            continue;
        }
        const std::string error = str(reader.getError());
        EXPECT_EQ(error.rfind("Parse error: ", 0), 0u) << length;
    }
}

TEST(TXmlReader, declaredUtf8AndAsciiLoad)
{
    // ASCII bytes mean the same in UTF-8, so a document declared as ASCII needs no conversion.
    // Other encodings are refused, as the error cases show.
    for (const char* encoding : {"UTF-8", "utf-8", "US-ASCII", "ascii"}) {
        SCOPED_TRACE(encoding);
        TXmlReader reader;
        EXPECT_TRUE(loadText(reader, std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?><a/>"));
        EXPECT_EQ(str(reader.getName()), "a");
    }
}

TEST(TXmlReader, lineEndsBecomeLineFeedsButAWrittenCarriageReturnStays)
{
    struct Case { const char* name; std::string text; };
    // The three texts differ only in their line ends and must give the same value, with CRLF
    // becoming one line feed and not two.
    const Case cases[] = {
        {"CRLF", "<a v=\"x\">\r\n<b>one\r\ntwo\r\n</b>\r\n</a>\r\n"},
        {"lone CR", "<a v=\"x\">\r<b>one\rtwo\r</b>\r</a>\r"},
        {"LF", "<a v=\"x\">\n<b>one\ntwo\n</b>\n</a>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlReader reader;
        ASSERT_TRUE(loadText(reader, c.text));
        ASSERT_TRUE(reader.selectChild("b"));
        EXPECT_EQ(str(reader.getValue()), "one\ntwo\n");
    }
    TXmlReader reader;
    // Line ends have to be told from references: the CR and LF written as &#13;&#10; both stay in
    // the attribute. In the text, the written CR stays and the real CRLF after it becomes one line
    // feed, which gives x, CR, LF, y.
    ASSERT_TRUE(loadText(reader, "<a v=\"1&#13;&#10;2\">x&#13;\r\ny</a>"));
    TString value;
    EXPECT_TRUE(reader.getAttribute("v", value));
    EXPECT_EQ(str(value), "1\r\n2");
    EXPECT_EQ(str(reader.getValue()), "x\r\ny");
}
